// TSP_info: the barcode bar's current pick, the stock row chosen from the search list.
#pragma once

#include <QString>

namespace corvane {

// Held from the moment a row is picked until its line is added; a pick with an empty goods
// name counts as no pick.
struct TSP_info {
    QString GoodsCode;      // 编码 of the goods master row with the same name
    QString GoodsName;      // 名称
    QString Specification;  // 规格
    QString Batch;          // 批号
    QString Size;           // 尺码
    QString Colour;         // 颜色
    QString Unit;           // 单位
    QString ProductionDate; // 生产日期, short date form, empty when null
    QString ExpiryDate;     // 有效日期, likewise
    float Stock = 0;        // 库存数量, held in single precision
};

} // namespace corvane
