// Addressing a text grid's columns by their caption in row 0.
#pragma once

#include <QString>

namespace corvane {

// What the grid routines need of a string grid; the transfer sheet implements it.
class TextGrid {
public:
    virtual ~TextGrid() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString cell(int column, int row) const = 0;
    virtual void setCell(int column, int row, const QString& text) = 0;
};

// The first column whose row-0 text equals `caption` exactly; -1 when there is none.
int FindColumnByCaption(const QString& caption, const TextGrid& grid);
// Writes `value` into row (row count - k) of the caption's column, and the row number into
// column 0; writes nothing when the caption is not found.
void SetCellFromEnd(const QString& caption, const QString& value, TextGrid& grid, int k);
// The text in the caption's column of `row`; empty when the caption is not found.
QString GetCellByCaption(const QString& caption, int row, const TextGrid& grid);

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
