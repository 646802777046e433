// The first worksheet of a workbook in the converter's XML form: the texts read from it straight,
// and the workbook the converter is to render for the rest.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

class QIODevice;

namespace corvane {

// The largest first worksheet read as a transfer sheet: the limits of the .xls format (65,536
// rows, 256 columns), which every transfer workbook fits, and the most text a spreadsheet cell
// holds. Beyond them a sheet is no transfer sheet, and exporting it would only fill the disk.
struct SheetBounds {
    int rows = 65'536;
    int columns = 256;
    int cellText = 32'767;
};

// A cell of the worksheet, counted from 1 as a spreadsheet counts.
struct CellAt {
    int row = 0;
    int column = 0;
    friend bool operator==(const CellAt&, const CellAt&) = default;
};

struct SheetPlan {
    QString sheetName;
    // From A1 to the last used cell; 0 when the sheet holds no cell.
    int rowCount = 0;
    int columnCount = 0;
    // Cells whose displayed text is their own: text under the General or the text format, and
    // numbers under General in the range where General shows them plainly.
    QList<std::pair<CellAt, QString>> known;
    // The workbook for the converter to export as CSV, with every column wide enough for its
    // text and every number at 15 significant digits; empty when no cell needs it.
    QByteArray renderXml;
    // The CSV is the first worksheet from A1 (it holds formulas or conditional formats, whose
    // texts depend on other cells); otherwise it holds each distinct value and style once.
    bool wholeSheet = false;
    // Not whole-sheet: the CSV's cell `at` is the text of every cell in `cells`.
    struct Rendered {
        CellAt at;
        QList<CellAt> cells;
    };
    QList<Rendered> rendered;
};

struct SheetPlanError {
    enum Kind { NoSheet, Malformed, TooManyRows, TooManyColumns, TextTooLong };
    Kind kind;
    int found = 0; // the rows, columns or characters found
};

// Reads the uncompressed XML workbook the converter writes (UTF-8). Only the first sheet (by
// position) is read; a sheet or a cell beyond `bounds` is refused without going further.
std::variant<SheetPlan, SheetPlanError> planFirstSheet(QIODevice& xml, const SheetBounds& bounds = {});

// The number at 15 significant digits, as a spreadsheet holds it (a binary value read from an
// .xls file otherwise shows its binary tail: 1.2 as 1.1999999999999999556); the text itself when
// it is no plain number.
QString roundedNumber(const QString& text);

} // namespace corvane
