// The grid routines.
#include "data/gridroutines.h"


namespace corvane {

// Looks captions up by scanning row 0 afresh on each call; the writer and the reader below both
// rely on its -1 to do nothing.
int FindColumnByCaption(const QString& caption, const TextGrid& grid)
{
    for (int c = 0; c < grid.columnCount(); ++c)
        if (grid.cell(c, 0) == caption)
            return c;
    return -1;
}

void SetCellFromEnd(const QString& caption, const QString& value, TextGrid& grid, int k)
{
    // With 10 rows, k = 1 is row 9, the last; k = 11 gives -1 and nothing is written.
    const int r = grid.rowCount() - k;
    const int c = FindColumnByCaption(caption, grid);
    if (c < 0 || r < 0)
        return;
    grid.setCell(c, r, value);
    // Comes second, so for a caption found in column 0 the row number replaces the value.
    grid.setCell(0, r, QString::number(r));
}

QString GetCellByCaption(const QString& caption, int row, const TextGrid& grid)
{
    const int c = FindColumnByCaption(caption, grid);
    return c < 0 ? QString() : grid.cell(c, row);
}

} // namespace corvane
