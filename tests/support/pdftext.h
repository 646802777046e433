// The text of a PDF file, as pdftotext reads it.
#pragma once

#include <QString>

namespace corvane::test {

// The text of every page, in reading order with the layout kept (pages separated by form
// feeds). A file pdftotext cannot read fails the current test and gives "".
QString pdfText(const QString& fileName);

} // namespace corvane::test
