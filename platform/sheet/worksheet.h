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
    int rowCount() const { return static_cast<int>(rows_.size()); }
    int columnCount() const { return columns_; }
    QString text(int row, int column) const;

    // Adds a row below the last; rows shorter than the widest are padded with empty cells.
    void appendRow(QStringList cells);

private:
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
