// Workbooks made for a test: rows written as spreadsheet XML, turned into .xls, .xlsx or .ods by
// the spreadsheet converter.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvane::test {

// One cell. Text cells hold their text; number cells hold a number shown through a format;
// dates are "yyyy-MM-dd" shown through a format.
struct BookCell {
    enum Kind { Text, Number, Date };
    Kind kind = Text;
    QString value;
    QString format{};   // number format, such as "#,##0.00" or "yyyy.mm.dd"; empty: General
    int column = 0;     // 1-based column; 0: the column after the previous cell
    QString formula{};  // a formula in R1C1 notation ("=RC[-1]*2"), `value` its last result
};

// Text cells, the common case.
BookCell text(const QString& value, int column = 0);
BookCell number(const QString& value, const QString& format = {}, int column = 0);
BookCell date(const QString& isoDate, const QString& format, int column = 0);

struct BookRow {
    QList<BookCell> cells;
    int row = 0; // 1-based row; 0: the row after the previous one
};

struct BookSheet {
    QString name = QStringLiteral("Sheet1");
    QList<BookRow> rows;
    QList<double> columnWidths{}; // points, from column A; the default width for the others
};

// A row of text cells from column A.
BookRow textRow(const QStringList& texts);

// Writes the sheets as spreadsheet XML and converts them into `path`, whose extension (.xls,
// .xlsx, .ods) chooses the format. A failure fails the current test.
void writeWorkbook(const QString& path, const QList<BookSheet>& sheets);

// The formats a workbook is written in by the tests that run on each.
inline const QStringList kBookFormats{QStringLiteral("xls"), QStringLiteral("xlsx"),
                                      QStringLiteral("ods")};

} // namespace corvane::test
