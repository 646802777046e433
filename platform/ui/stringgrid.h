// The string grid: text cells under a fixed caption row and beside a fixed column.
#pragma once

#include "platform/text/textgrid.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

namespace corvane {

namespace detail {
class GridTable;
}

// Cells are addressed (column, row) as in a string grid: row 0 is the fixed row of column
// captions and column 0 the fixed column; both are drawn like headers and stay in place when
// the data area scrolls. The data cells are columns 1.. and rows 1... Fixed cells cannot be
// selected; ranges of data cells can. The grid has no in-place editor of its own: texts change
// only through setCell. GUI thread only.
class StringGrid : public QWidget, public TextGrid {
    Q_OBJECT
public:
    // What one cell is drawn with: the text starts as the cell's own text; a colour left
    // invalid keeps the grid's own (fixed cells: the header look).
    struct CellFormat {
        QString text;
        QColor brushColor;
        QColor fontColor;
    };
    // Called before a cell, fixed or not, is drawn; may change the format.
    using CellFormatter = std::function<void(int column, int row, CellFormat& format)>;

    explicit StringGrid(QWidget* parent = nullptr);
    ~StringGrid() override;

    // TextGrid. Reading outside the grid gives the empty text; writing there does nothing.
    int rowCount() const override;
    int columnCount() const override;
    QString cell(int column, int row) const override;
    void setCell(int column, int row, const QString& text) override;

    // The counts include the fixed row and column and are at least 1. Cells that stay inside
    // keep their texts; new cells are empty.
    void setRowCount(int rows);
    void setColumnCount(int columns);
    int fixedRowCount() const { return 1; }
    int fixedColumnCount() const { return 1; }

    // Column widths (column 0 included) can also be changed by the user dragging the borders
    // of the caption row.
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    // The height of every row, the caption row included.
    int rowHeight() const;
    void setRowHeight(int height);

    // The current cell: a data cell, (1, 1) until another one is chosen.
    int currentColumn() const;
    int currentRow() const;
    // Makes a data cell the current and only selected one and reports it through
    // cellSelected; anything else is ignored.
    void setCurrentCell(int column, int row);

    // The cell's rectangle in this widget's coordinates, its column's width and its row's height
    // (it may lie outside the visible part).
    QRect cellRect(int column, int row) const;

    // Deletes a data row: the rows below move up with all their texts (fixed column included)
    // and the row count drops by one; when it is the only data row it is only emptied. Fixed
    // rows and rows beyond the end are ignored. Reports no cell selection.
    void deleteRow(int row);
    // Deletes `count` data rows from `row` in one step, with the result of deleteRow on each of
    // them from the last up: rows outside the data rows are left alone, and when the rows are
    // all the data rows the first of them stays, emptied.
    void deleteRows(int row, int count);

    void setCellFormatter(CellFormatter formatter);
    // The format the cell is drawn with: its text and no colours, passed through the formatter.
    CellFormat cellFormat(int column, int row) const;

    // Ends the mouse drag begun by the last press in the data area: moving the held button no
    // longer extends the selection.
    void cancelMode();

    // The widget that receives the mouse events of the data cells (for cellRect points mapped
    // into it).
    QWidget* viewport() const;

Q_SIGNALS:
    // A data cell became the current one (mouse, keyboard or setCurrentCell), or the current
    // cell was pressed again.
    void cellSelected(int column, int row);
    // A data cell was clicked.
    void clicked(int column, int row);

private:
    friend class detail::GridTable;
    detail::GridTable* table_;
    CellFormatter formatter_;
    QString corner_; // cell (0, 0)
    bool silent_ = false;
};

} // namespace corvane
