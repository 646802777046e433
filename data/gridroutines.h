// Addressing a text grid's columns by their caption in row 0.
#pragma once

#include "platform/text/textgrid.h"

#include <QString>

namespace corvane {

// The first column whose row-0 text equals `caption` exactly; -1 when there is none.
int FindColumnByCaption(const QString& caption, const TextGrid& grid);
// Writes `value` into row (row count - k) of the caption's column, and the row number into
// column 0; writes nothing when the caption is not found.
void SetCellFromEnd(const QString& caption, const QString& value, TextGrid& grid, int k);
// The text in the caption's column of `row`; empty when the caption is not found.
QString GetCellByCaption(const QString& caption, int row, const TextGrid& grid);

} // namespace corvane
