// The stock mover, the adjustment log and the goods master replicator.
#include "data/stock.h"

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

void ReplicateGoodsMaster(Connection& source, Connection& destination, const QString& goodsName)
{
    Query from(&source);
    Query to(&destination);
    // The rows of a name in each table's own order (Connection::rowOrder), so that "the first
    // row" is the same on every server; a table that cannot be read is a failed lookup.
    auto rowsOf = [](Connection& connection, const QString& table, const QString& column) {
        try {
            return QStringLiteral("SELECT * FROM %1 where (%2=?) order by %3")
                .arg(table, column, connection.rowOrder(table));
        } catch (const DbError&) {
            return QString();
        }
    };
    const QString goods = QStringLiteral("商品基本信息");
    const QString nameColumn = QStringLiteral("名称");
    const QString sourceGoodsSql = rowsOf(source, goods, nameColumn);
    const QString destinationGoodsSql = rowsOf(destination, goods, nameColumn);
    // A failed lookup must not read as goods the destination lacks: copy nothing then.
    if (destinationGoodsSql.isEmpty() || !RunQuery(to, destinationGoodsSql, {goodsName}) ||
        !to.eof())
        return;
    if (sourceGoodsSql.isEmpty() || !RunQuery(from, sourceGoodsSql, {goodsName}) || from.eof())
        return;

    enum Kind { Text, Number, Whole, Flag };
    static const std::pair<const char16_t*, Kind> goodsColumns[] = {
        {u"编码", Text},      {u"名称", Text},     {u"简码", Text},       {u"类型", Text},
        {u"规格", Text},      {u"单位", Text},     {u"采购价", Number},   {u"销售价", Number},
        {u"库存上限", Number}, {u"库存下限", Number}, {u"生产单位", Text}, {u"保质期", Text},
        {u"状态", Text},      {u"条形码", Text},   {u"商品ID", Whole},    {u"成本", Number},
        {u"批发价", Number},  {u"特价", Number},   {u"参与折扣", Flag},   {u"参与积分", Flag},
        {u"生产日期", Text},  {u"类别", Whole},    {u"颜色组", Text},     {u"尺码组", Text},
        {u"批量颜色尺码", Flag}, {u"普客售价", Text}, {u"会员售价", Text}, {u"启用价格策略", Flag},
        {u"普客折扣", Number}, {u"会员折扣", Number}};
    static const std::pair<const char16_t*, Kind> unitColumns[] = {
        {u"单位名称", Text}, {u"比率", Number}, {u"采购价", Number}, {u"销售价", Number},
        {u"条码", Text},     {u"商品名称", Text}, {u"批发价", Number}, {u"特价", Number},
        {u"会员价", Number}};

    auto copyColumn = [](Query& src, Query& dst, const QString& column, Kind kind) {
        Field out = dst.fieldByName(column);
        const Field in = src.fieldByName(column);
        switch (kind) {
        case Text: out.setAsString(in.asString()); break;
        case Number: out.setAsFloat(in.asFloat()); break;
        case Whole: out.setAsInteger(in.asInteger()); break;
        case Flag: out.setAsBoolean(in.asBoolean()); break;
        }
    };

    to.append();
    for (const auto& [name, kind] : goodsColumns) {
        const QString column = QString::fromUtf16(name);
        if (column == QStringLiteral("类别"))
            to.fieldByName(column).setAsInteger(2); // copied goods always arrive in category 2
        else
            copyColumn(from, to, column, kind);
    }
    to.post();
    to.updateBatch();

    RunQuery(to, QStringLiteral("delete * from 商品单位 where (商品名称=?)"), {goodsName});
    const QString units = QStringLiteral("商品单位");
    const QString unitGoods = QStringLiteral("商品名称");
    const QString sourceUnitSql = rowsOf(source, units, unitGoods);
    if (sourceUnitSql.isEmpty())
        from.close(); // no unit rows to copy
    else
        RunQuery(from, sourceUnitSql, {goodsName});
    // Opened only to append to; a table that cannot be read fails at the append as its
    // select would.
    RunQuery(to, QStringLiteral("SELECT * FROM 商品单位 where (商品名称=?)"), {goodsName});
    for (; !from.eof(); from.next()) {
        to.append();
        for (const auto& [name, kind] : unitColumns)
            copyColumn(from, to, QString::fromUtf16(name), kind);
        to.post();
        to.updateBatch();
    }
}

} // namespace corvane
