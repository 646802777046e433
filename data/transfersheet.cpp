// Reading a sheet row into a transfer line.
#include "data/transfersheet.h"

#include "data/gridroutines.h"
#include "platform/text/numbers.h"

namespace corvane {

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
