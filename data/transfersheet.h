// The transfer sheet's column captions and the transfer line read from one of its rows.
#pragma once

#include "platform/text/textgrid.h"

#include <QList>
#include <QString>

namespace corvane {

// Captions of the transfer sheet's 13 columns, in the order of creation and display.
namespace caption {
inline const QString kNumber = QStringLiteral("序号");
inline const QString kGoodsName = QStringLiteral("商品名称");
inline const QString kSourceWarehouse = QStringLiteral("调出仓库");
inline const QString kCurrentStock = QStringLiteral("当前库存");
inline const QString kUnit = QStringLiteral("单位");
inline const QString kQuantity = QStringLiteral("调拨数量");
inline const QString kDestinationWarehouse = QStringLiteral("调入仓库");
inline const QString kSpecification = QStringLiteral("规格");
inline const QString kBatch = QStringLiteral("批号");
inline const QString kSize = QStringLiteral("尺码");
inline const QString kColour = QStringLiteral("颜色");
inline const QString kProductionDate = QStringLiteral("生产日期");
inline const QString kExpiryDate = QStringLiteral("有效日期");
} // namespace caption

// One transfer line in memory, read from a sheet row.
struct TShanPin_info {
    QString GoodsName;
    QString Specification;
    QString Batch;
    QString Size;
    QString Colour;
    QString Unit;
    QString ProductionDate;
    QString ExpiryDate;
    QString SourceWarehouse;
    float CurrentStock = 0;
    float OutgoingChange = 0;
    float Quantity = 0;
    QString DestinationWarehouse;
};

// The columns of the captions a transfer line is read from, found once for many rows (-1 for a
// caption not in row 0, whose cells read as empty).
struct TransferColumns {
    explicit TransferColumns(const TextGrid& grid);
    int goodsName, specification, batch, size, colour, unit, productionDate, expiryDate,
        sourceWarehouse, currentStock, quantity, destinationWarehouse;
};

// The line of a sheet row. Numbers that do not read as numbers, and numbers single precision
// cannot hold, read as 0 (see beyondSinglePrecision).
TShanPin_info readLine(const TextGrid& grid, int row);
TShanPin_info readLine(const TextGrid& grid, int row, const TransferColumns& columns);

// Whether a cell's text reads as a number that single precision cannot hold: beyond its range
// (1e39, 3.5e38), infinite or not a number (inf, nan, 1e999).
bool beyondSinglePrecision(const QString& text);

// Rows 1 to the last (the blank entry row included) as transfer lines, the columns found once.
// A row whose stock or quantity lies beyond single precision stops the reading: `refusal` then
// names the row and the number, and the result is empty.
QList<TShanPin_info> readTransferLines(const TextGrid& grid, QString& refusal);

} // namespace corvane
