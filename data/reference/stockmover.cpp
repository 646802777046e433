// The line-by-line reference the batched posting (StockPosting) is tested against: MoveStock and
// LogAdjustment, one move and one log row at a time. The product does not link it.
#include "data/reference/stockmover.h"

#include "data/queryrunner.h"
#include "data/stockrules.h"
#include "data/businessclock.h"
#include "platform/sys/oledate.h"
#include "data/schema.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "platform/db/valuetext.h"
#include "platform/sys/messages.h"

#include <QDate>

namespace corvane {
namespace {

// "(column=?)" with the date bound, or "(column is null)" for the empty text.
QString dateCondition(const QString& column, const QString& date, QVariantList& values)
{
    if (date.isEmpty())
        return u'(' + column + QStringLiteral(" is null)");
    values.append(stockrules::shortDate(date));
    return u'(' + column + QStringLiteral("=?)");
}

} // namespace

bool MoveStock(Connection& connection, int goodsId, const QString& warehouseName,
               const QString& goodsName, const QString& batch, const QString& productionDate,
               const QString& expiryDate, const QString& specification, const QString& size,
               const QString& colour, const QString& unit, float quantity)
{
    Query unitQuery(&connection);
    Query query(&connection);
    try {
        const QString warehouse =
            warehouseName.isEmpty() ? schema::kDefaultWarehouse : warehouseName;

        RunQuery(query, QStringLiteral("SELECT * FROM 常用对象 where (名称=?) and (对象类型=?)"),
                 {warehouse, schema::kWarehouseType});
        // The stock row is locked as it is read below, so the new stock comes from its value at
        // the moment of writing, whoever else posts the same goods; the goods lock comes before
        // the warehouse's, in the order every posting path takes them.
        stockrules::lockGoodsInWarehouse(connection, goodsName, warehouse);
        if (query.eof()) {
            // Another posting may be registering it at this moment: wait for it, then look again.
            stockrules::lockWarehouse(connection, warehouse);
            RunQuery(query, QStringLiteral("SELECT * FROM 常用对象 where (名称=?) and (对象类型=?)"),
                     {warehouse, schema::kWarehouseType});
        }
        if (query.eof()) {
            query.append();
            query.fieldByName(QStringLiteral("名称")).setAsString(warehouse);
            query.fieldByName(QStringLiteral("对象类型")).setAsString(schema::kWarehouseType);
            query.post();
            query.updateBatch();
        }

        // "The first row" in the table's own order (Connection::rowOrder): a host database
        // need not give its goods master or unit rows an ID.
        RunQuery(query,
                 QStringLiteral("SELECT 单位 FROM 商品基本信息 where (名称=?) order by ") +
                     connection.rowOrder(QStringLiteral("商品基本信息")),
                 {goodsName});
        const QString baseUnit = query.eof()
                                     ? schema::kDefaultUnit
                                     : query.fieldByName(QStringLiteral("单位")).asString();

        RunQuery(unitQuery,
                 QStringLiteral("SELECT 比率 FROM 商品单位 where (商品名称=?) and (单位名称=?) order by ") +
                     connection.rowOrder(QStringLiteral("商品单位")),
                 {goodsName, unit});
        float factor = 0;
        if (!unitQuery.eof())
            factor = stockrules::unitFactor(
                goodsName, unit, unitQuery.fieldByName(QStringLiteral("比率")).asFloat());

        QVariantList values{goodsName, warehouse, batch, specification, size, colour,
                            factor == 0 ? unit : baseUnit};
        const QString production = dateCondition(QStringLiteral("生产日期"), productionDate, values);
        const QString expiry = dateCondition(QStringLiteral("有效日期"), expiryDate, values);
        RunQuery(query,
                 QStringLiteral("SELECT * FROM 商品库") + connection.rowLockHint() +
                     QStringLiteral(" where (名称=?) and (仓库=?) and (批号=?) and "
                                    "(规格=?) and (尺码=?) and (颜色=?) and (单位=?) and ") +
                     production + QStringLiteral(" and ") + expiry +
                     QStringLiteral(" order by ID") + connection.rowLockClause(),
                 values);

        if (!query.eof()) {
            const float stock = stockrules::heldStock(
                query.fieldByName(QStringLiteral("库存数量")).asFloat(), goodsName, warehouse);
            // new stock = stock + quantity, or quantity × factor + stock, rounded to single
            // once. Worked out here rather than by the posting's shared arithmetic, so that the
            // batched posting is held to the rule and not to itself.
            const long double exact = factor == 0
                                          ? static_cast<long double>(stock) + quantity
                                          : static_cast<long double>(quantity) * factor + stock;
            const float newStock =
                stockrules::checkedStock(static_cast<float>(exact), goodsName, warehouse);
            query.edit();
            query.fieldByName(QStringLiteral("比率")).setAsFloat(1);
            query.fieldByName(QStringLiteral("库存数量")).setAsFloat(newStock);
            query.post();
            query.updateBatch();
        } else {
            query.append();
            query.fieldByName(QStringLiteral("商品ID")).setAsInteger(goodsId);
            query.fieldByName(QStringLiteral("名称")).setAsString(goodsName);
            query.fieldByName(QStringLiteral("仓库")).setAsString(warehouse);
            query.fieldByName(QStringLiteral("规格")).setAsString(specification);
            query.fieldByName(QStringLiteral("批号")).setAsString(batch);
            if (!productionDate.isEmpty())
                query.fieldByName(QStringLiteral("生产日期")).setAsString(productionDate);
            if (!expiryDate.isEmpty())
                query.fieldByName(QStringLiteral("有效日期")).setAsString(expiryDate);
            query.fieldByName(QStringLiteral("尺码")).setAsString(size);
            query.fieldByName(QStringLiteral("颜色")).setAsString(colour);
            // A unit of unknown factor is kept as it stands, with ratio 0; a known one is
            // booked in the base unit.
            query.fieldByName(QStringLiteral("单位")).setAsString(factor == 0 ? unit : baseUnit);
            query.fieldByName(QStringLiteral("比率")).setAsFloat(factor == 0 ? 0 : 1);
            // quantity × factor at full precision, not rounded to single.
            query.fieldByName(QStringLiteral("库存数量"))
                .setAsFloat(factor == 0 ? static_cast<double>(quantity)
                                        : static_cast<double>(quantity) * factor);
            query.post();
            query.updateBatch();
        }
        return true;
    } catch (const DbError& e) {
        showMessage(e.message(), kDefaultTitle);
        return false;
    }
}

bool LogAdjustment(Connection& connection, const QString& operatorName,
                   const QString& operationType, const QString& sourceWarehouse,
                   const QString& destinationWarehouse, const QString& goodsName,
                   const QString& batch, const QString& productionDate,
                   const QString& expiryDate, const QString& specification, const QString& size,
                   const QString& colour, const QString& unit, float quantityBefore,
                   float adjustment)
{
    Query query(&connection);
    try {
        // Opened only to append: none of the day's rows is fetched.
        query.setAppendOnly(true);
        const QString today = oleDateToDateTime(BusinessNow()).date().toString(kShortDateFormat);
        RunQuery(query, QStringLiteral("SELECT * FROM 商品调整记录 where (时间>=#") + today +
                            QStringLiteral("#)"));
        query.append();
        const std::pair<const char16_t*, const QString*> texts[] = {
            {u"操作类型", &operationType}, {u"源仓库", &sourceWarehouse},
            {u"目标仓库", &destinationWarehouse}, {u"名称", &goodsName}, {u"批号", &batch},
            {u"生产日期", &productionDate}, {u"有效日期", &expiryDate},
            {u"规格", &specification}, {u"尺码", &size}, {u"颜色", &colour}, {u"单位", &unit},
            {u"操作员", &operatorName}};
        for (const auto& [column, value] : texts)
            query.fieldByName(QString::fromUtf16(column)).setAsString(*value);
        query.fieldByName(QStringLiteral("时间")).setAsDateTime(oleDateToDateTime(BusinessNow()));
        query.fieldByName(QStringLiteral("原数量")).setAsFloat(quantityBefore);
        query.fieldByName(QStringLiteral("调整量")).setAsFloat(adjustment);
        query.post();
        query.updateBatch();
        return true;
    } catch (const DbError& e) {
        showMessage(e.message(), kDefaultTitle);
        return false;
    }
}

} // namespace corvane
