// The transfer sheet's column captions and the transfer line read from one of its rows.
#pragma once

#include "platform/text/textgrid.h"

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

TShanPin_info readLine(const TextGrid& grid, int row);

} // namespace corvane
