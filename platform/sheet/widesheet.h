// Prepares a workbook in the converter's own XML form so that its first worksheet shows every
// cell's text in full.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

struct WideSheet {
    QByteArray xml;    // the workbook with its first worksheet prepared (UTF-8)
    QString sheetName; // the name of the first worksheet
    bool empty = true; // the first worksheet holds no cell
};

// Takes the uncompressed XML workbook the converter writes (UTF-8) and changes only its first
// worksheet:
// - every column becomes wide enough for its text, as after fitting the column widths: a
//   number in the General format is otherwise shortened to the column ("1200" in a narrow column
//   shows as "1E+03");
// - every number holds at most 15 significant digits, as a spreadsheet holds them: a binary
//   value read from an .xls file otherwise shows its binary tail in a wide column (1.2 as
//   1.1999999999999999556);
// - cell A1 is present (empty when the sheet had none), so the sheet is written from A1 and
//   not from its first used cell.
// nullopt when the text holds no worksheet.
std::optional<WideSheet> widenFirstSheet(const QByteArray& xml);

} // namespace corvane
