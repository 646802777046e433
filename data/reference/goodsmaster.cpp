// The line-by-line reference the bulk goods master copy (GoodsReplication) is tested against:
// ReplicateGoodsMaster, one goods name at a time. The product does not link it.
#include "data/reference/goodsmaster.h"

#include "data/queryrunner.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"

namespace corvane {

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
