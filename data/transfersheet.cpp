// Reading sheet rows into transfer lines.
#include "data/transfersheet.h"

#include "data/gridroutines.h"
#include "platform/text/numbers.h"

#include <cstdlib>
#include <locale.h>
#include <stdlib.h>

namespace corvane {
namespace {

QString cellAt(const TextGrid& grid, int column, int row)
{
    // A negative column marks a caption that was not found, so the grid is not asked for it.
    return column < 0 ? QString() : grid.cell(column, row);
}

float singleOf(const QString& text)
{
    // The fallback 0 hides an out-of-range number such as 1e39. readTransferLines refuses such
    // cells beforehand; a direct caller of readLine gets the 0 without notice.
    return toSingle(readNumber(text)).value_or(0.0f);
}

} // namespace

// Only indexes are kept, so the object must be built again once the grid's columns move or its
// captions change.
TransferColumns::TransferColumns(const TextGrid& grid)
    : goodsName(FindColumnByCaption(caption::kGoodsName, grid)),
      specification(FindColumnByCaption(caption::kSpecification, grid)),
      batch(FindColumnByCaption(caption::kBatch, grid)),
      size(FindColumnByCaption(caption::kSize, grid)),
      colour(FindColumnByCaption(caption::kColour, grid)),
      unit(FindColumnByCaption(caption::kUnit, grid)),
      productionDate(FindColumnByCaption(caption::kProductionDate, grid)),
      expiryDate(FindColumnByCaption(caption::kExpiryDate, grid)),
      sourceWarehouse(FindColumnByCaption(caption::kSourceWarehouse, grid)),
      currentStock(FindColumnByCaption(caption::kCurrentStock, grid)),
      quantity(FindColumnByCaption(caption::kQuantity, grid)),
      destinationWarehouse(FindColumnByCaption(caption::kDestinationWarehouse, grid))
{
}

TShanPin_info readLine(const TextGrid& grid, int row)
{
    // This searches row 0 for every caption on each call; a loop over rows should build the
    // columns once and use the other overload.
    return readLine(grid, row, TransferColumns(grid));
}

TShanPin_info readLine(const TextGrid& grid, int row, const TransferColumns& columns)
{
    auto cell = [&](int column) { return cellAt(grid, column, row); };
    TShanPin_info line;
    line.GoodsName = cell(columns.goodsName);
    line.Specification = cell(columns.specification);
    line.Batch = cell(columns.batch);
    line.Size = cell(columns.size);
    line.Colour = cell(columns.colour);
    line.Unit = cell(columns.unit);
    line.ProductionDate = cell(columns.productionDate);
    line.ExpiryDate = cell(columns.expiryDate);
    line.SourceWarehouse = cell(columns.sourceWarehouse);
    line.CurrentStock = singleOf(cell(columns.currentStock));
    line.Quantity = singleOf(cell(columns.quantity));
    // Subtracting from 0 gives -5 for 5 and a plain 0 for 0, where a unary minus would give
    // negative zero.
    line.OutgoingChange = 0.0f - line.Quantity;
    line.DestinationWarehouse = cell(columns.destinationWarehouse);
    return line;
}

bool beyondSinglePrecision(const QString& text)
{
    // Text that parses is decided here: 1e39 fits a double but not a single, so the result is
    // true.
    if (const auto value = parseNumber(text))
        return !toSingle(*value);
    // What the sheet's own reading refuses but is still a number to the C library: infinities,
    // NaNs and exponents beyond double precision.
    const QByteArray latin = text.trimmed().toLatin1();
    if (latin.isEmpty())
        return false;
    // Created once on first use and kept for the life of the process. The C locale keeps the point
    // as decimal separator whatever locale the program runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double value = strtod_l(latin.constData(), &end, cLocale);
    // The whole text must be consumed: "nan" is and counts as beyond range, while "12abc" stops at
    // the "a" and does not.
    return end == latin.constData() + latin.size() && !toSingle(value);
}

QList<TShanPin_info> readTransferLines(const TextGrid& grid, QString& refusal)
{
    // The refusal text is set only on failure and not cleared here, so a caller that tells the two
    // outcomes apart by it must pass it in empty.
    const TransferColumns columns(grid);
    QList<TShanPin_info> lines;
    const int rows = grid.rowCount();
    lines.reserve(rows);
    for (int row = 1; row < rows; ++row) {
        // Stock is checked before quantity, so a row with both out of range is reported for its
        // stock.
        for (const auto& [column, caption] : {std::pair{columns.currentStock, &caption::kCurrentStock},
                                              std::pair{columns.quantity, &caption::kQuantity}}) {
            const QString text = cellAt(grid, column, row);
            if (beyondSinglePrecision(text)) {
                // The row number goes in first, then the three texts in a single call, so that a
                // goods name containing something like "%3" is not itself taken for a placeholder.
                refusal = QStringLiteral("第 %1 行商品“%2”的%3“%4”超出数值范围，不能调拨，请改正后再调拨。")
                              .arg(row)
                              .arg(cellAt(grid, columns.goodsName, row), *caption, text.trimmed());
                // Lines already read are dropped too, so a refused sheet yields no partial list.
                return {};
            }
        }
        lines.append(readLine(grid, row, columns));
    }
    return lines;
}

} // namespace corvane
