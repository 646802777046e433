// The displayed texts of one worksheet, and the CSV text they are read from.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Rows and columns are counted from 1, as a spreadsheet counts them; row 1 is the sheet's first
// row. Every row has columnCount() cells; a cell outside the sheet reads as the empty text.
class Worksheet {
public:
    Worksheet() = default;
    // A sheet of empty cells.
    Worksheet(int rows, int columns);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    int columnCount() const { return columns_; }
    QString text(int row, int column) const;

    // Adds a row below the last; the sheet becomes as wide as its widest row.
    void appendRow(QStringList cells);
    // Sets a cell inside the sheet.
    void setText(int row, int column, const QString& text);

private:
    // A row holds its cells up to its last given one: a wide, sparse sheet costs no more than
    // its texts.
    QList<QStringList> rows_;
    int columns_ = 0;
};

// Reads the CSV text the converter writes (UTF-8, comma separated, '"' quoting with doubled
// quotes inside, fields that may hold commas and line breaks, LF at the end of every row) into a
// worksheet, one CSV record per row. Blanks around a field are kept. A number the converter
// shows with the minus sign U+2212 is given the ASCII '-' a spreadsheet shows. nullopt when the
// text is not well-formed CSV (a stray or unclosed quote).
std::optional<Worksheet> parseWorksheetCsv(const QByteArray& csv);

} // namespace corvane
