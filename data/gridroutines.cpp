// The grid routines and the reading of a sheet row into a transfer line.
#include "data/gridroutines.h"

#include "text/numbers.h"

namespace corvane {

int FindColumnByCaption(const QString& caption, const TextGrid& grid)
{
    for (int c = 0; c < grid.columnCount(); ++c)
        if (grid.cell(c, 0) == caption)
            return c;
    return -1;
}

void SetCellFromEnd(const QString& caption, const QString& value, TextGrid& grid, int k)
{
    const int r = grid.rowCount() - k;
    const int c = FindColumnByCaption(caption, grid);
    if (c < 0 || r < 0)
        return;
    grid.setCell(c, r, value);
    grid.setCell(0, r, QString::number(r));
}

QString GetCellByCaption(const QString& caption, int row, const TextGrid& grid)
{
    const int c = FindColumnByCaption(caption, grid);
    return c < 0 ? QString() : grid.cell(c, row);
}

TShanPin_info readLine(const TextGrid& grid, int row)
{
    auto cell = [&](const QString& caption) { return GetCellByCaption(caption, row, grid); };
    TShanPin_info line;
    line.GoodsName = cell(caption::kGoodsName);
    line.Specification = cell(caption::kSpecification);
    line.Batch = cell(caption::kBatch);
    line.Size = cell(caption::kSize);
    line.Colour = cell(caption::kColour);
    line.Unit = cell(caption::kUnit);
    line.ProductionDate = cell(caption::kProductionDate);
    line.ExpiryDate = cell(caption::kExpiryDate);
    line.SourceWarehouse = cell(caption::kSourceWarehouse);
    line.CurrentStock = static_cast<float>(readNumber(cell(caption::kCurrentStock)));
    line.Quantity = static_cast<float>(readNumber(cell(caption::kQuantity)));
    line.OutgoingChange = 0.0f - line.Quantity;
    line.DestinationWarehouse = cell(caption::kDestinationWarehouse);
    return line;
}

} // namespace corvane
