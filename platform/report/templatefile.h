// Reading a report template file: its size capped, its text UTF-8 or GBK.
#pragma once

#include <QString>

namespace corvane {

// The largest template the engine takes, in bytes of the file and in characters of the text.
// A slip or print template is a few kilobytes of HTML; one far past this is no template.
inline constexpr qint64 kTemplateSizeLimit = 1024 * 1024;

// The text of a template file: UTF-8, or GBK when it is not valid UTF-8; a leading byte order
// mark is dropped. Throws ReportError, naming the file, when it is missing, cannot be read or is
// larger than kTemplateSizeLimit (then it is not read at all).
QString readTemplateFile(const QString& path);

// "12 KB" or "10.0 MB": a size as the template messages give it.
QString templateSizeText(qint64 bytes);

} // namespace corvane
