// Copying the goods master rows a destination lacks, for many names in a few statements: the
// names go to each server as a list of values, the server finds which it lacks and which rows the
// source holds, the values are converted here as the single copy's fields convert them, and the
// rows are written back in multi-row statements.
#include "data/goodsreplication.h"

#include "data/queryrunner.h"
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "platform/db/valuetext.h"
#include "platform/text/numbers.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {
namespace {

// The most names one lookup binds on `connection`: as many as its VALUES list holds (SQL Server
// binds at most 2,100 values).
qsizetype namesPerStatement(const Connection& connection)
{
    return std::min(connection.sql().maxValuesRows(), connection.sql().maxBoundValues());
}

enum class Accessor { Text, Number, Whole, Flag };

struct CopiedColumn {
    const char16_t* name;
    Accessor accessor;
};

// The goods master columns in the order the single copy writes them; 类别 is not copied.
const CopiedColumn kGoodsColumns[] = {
    {u"编码", Accessor::Text},       {u"名称", Accessor::Text},     {u"简码", Accessor::Text},
    {u"类型", Accessor::Text},       {u"规格", Accessor::Text},     {u"单位", Accessor::Text},
    {u"采购价", Accessor::Number},   {u"销售价", Accessor::Number}, {u"库存上限", Accessor::Number},
    {u"库存下限", Accessor::Number}, {u"生产单位", Accessor::Text}, {u"保质期", Accessor::Text},
    {u"状态", Accessor::Text},       {u"条形码", Accessor::Text},   {u"商品ID", Accessor::Whole},
    {u"成本", Accessor::Number},     {u"批发价", Accessor::Number}, {u"特价", Accessor::Number},
    {u"参与折扣", Accessor::Flag},   {u"参与积分", Accessor::Flag}, {u"生产日期", Accessor::Text},
    {u"类别", Accessor::Whole},      {u"颜色组", Accessor::Text},   {u"尺码组", Accessor::Text},
    {u"批量颜色尺码", Accessor::Flag}, {u"普客售价", Accessor::Text}, {u"会员售价", Accessor::Text},
    {u"启用价格策略", Accessor::Flag}, {u"普客折扣", Accessor::Number}, {u"会员折扣", Accessor::Number}};
const CopiedColumn kUnitColumns[] = {
    {u"单位名称", Accessor::Text}, {u"比率", Accessor::Number},   {u"采购价", Accessor::Number},
    {u"销售价", Accessor::Number}, {u"条码", Accessor::Text},     {u"商品名称", Accessor::Text},
    {u"批发价", Accessor::Number}, {u"特价", Accessor::Number},   {u"会员价", Accessor::Number}};

const QString kCategory = QStringLiteral("类别");
constexpr int kCopiedCategory = 2; // copied goods always arrive in category 2

// The value a field of `kind` stores when written with an accessor, as Field's setters convert.
QVariant wholeValue(ColumnKind kind, int value)
{
    switch (kind) {
    case ColumnKind::Text:
        return QString::number(value);
    case ColumnKind::Number:
        return static_cast<double>(value);
    case ColumnKind::Boolean:
        return value != 0;
    default:
        return value;
    }
}

QVariant numberValue(ColumnKind kind, double value)
{
    switch (kind) {
    case ColumnKind::Text:
        return QString::number(value, 'g', 15);
    case ColumnKind::Integer:
        return static_cast<qlonglong>(std::llround(value));
    case ColumnKind::Boolean:
        return value != 0.0;
    default:
        return value;
    }
}

QVariant flagValue(ColumnKind kind, bool value)
{
    switch (kind) {
    case ColumnKind::Text:
        return value ? QStringLiteral("True") : QStringLiteral("False");
    case ColumnKind::Boolean:
        return value;
    default:
        return value ? 1 : 0;
    }
}

QVariant textValue(ColumnKind kind, const QString& value)
{
    if (value.isEmpty() && kind != ColumnKind::Text)
        return QVariant();
    switch (kind) {
    case ColumnKind::Text:
        return value;
    case ColumnKind::Date: {
        const QDate d = dateFromText(value);
        if (!d.isValid())
            throw DbError(QStringLiteral("“%1”不是有效的日期").arg(value));
        return d;
    }
    case ColumnKind::DateTime: {
        const QDateTime dt = dateTimeFromText(value);
        if (!dt.isValid())
            throw DbError(QStringLiteral("“%1”不是有效的日期时间").arg(value));
        return dt;
    }
    case ColumnKind::Boolean: {
        const QString t = value.trimmed().toLower();
        return t == QLatin1String("true") || readNumber(t) != 0.0;
    }
    case ColumnKind::Integer:
    case ColumnKind::Number: {
        const auto n = parseNumber(value);
        if (!n)
            throw DbError(QStringLiteral("“%1”不是有效的数值").arg(value));
        if (kind == ColumnKind::Integer)
            return wholeValue(kind, static_cast<int>(std::lround(*n)));
        return *n;
    }
    }
    return value;
}

// A destination table's columns for the copied ones, as it spells them; a column it lacks fails
// as the single copy's field lookup fails.
QStringList destinationColumns(Connection& destination, const QString& table,
                               const CopiedColumn* columns, std::size_t count,
                               QList<ColumnKind>& kinds)
{
    const auto info = destination.tableInfo(table);
    QStringList names;
    for (std::size_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf16(columns[i].name);
        const auto it = std::find_if(info->columns.cbegin(), info->columns.cend(), [&](const QString& c) {
            return c.compare(name, Qt::CaseInsensitive) == 0;
        });
        names.append(it == info->columns.cend() ? QString() : *it);
        kinds.append(info->kind(name));
    }
    return names;
}

// The values of the current row of `from` for the copied columns, converted for the destination.
QVariantList copiedValues(Query& from, const CopiedColumn* columns, std::size_t count,
                          const QStringList& destinationNames, const QList<ColumnKind>& kinds)
{
    QVariantList values;
    values.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf16(columns[i].name);
        const auto c = static_cast<qsizetype>(i);
        if (destinationNames.at(c).isEmpty())
            throw DbError(QStringLiteral("找不到字段“%1”").arg(name));
        const ColumnKind kind = kinds.at(c);
        if (name == kCategory && columns == kGoodsColumns) {
            values.append(wholeValue(kind, kCopiedCategory));
            continue;
        }
        const Field in = from.fieldByName(name);
        switch (columns[i].accessor) {
        case Accessor::Text: values.append(textValue(kind, in.asString())); break;
        case Accessor::Number: values.append(numberValue(kind, in.asFloat())); break;
        case Accessor::Whole: values.append(wholeValue(kind, in.asInteger())); break;
        case Accessor::Flag: values.append(flagValue(kind, in.asBoolean())); break;
        }
    }
    return values;
}

// The list of names as a table n with the one column corvane_name, for `count` bound values.
QString namesTable(const Connection& connection, qsizetype count)
{
    return connection.sql().valuesTable(QStringLiteral("n"), {QStringLiteral("corvane_name")},
                                        static_cast<int>(count));
}

QVariantList namesOf(const QStringList& names)
{
    QVariantList values;
    values.reserve(names.size());
    for (const QString& n : names)
        values.append(n);
    return values;
}

// Writes `rows` (each the values of `columns`, in the order given) in as few statements as the
// database takes, in their order.
void insertRows(Connection& connection, const QString& table, const QStringList& columns,
                const QList<QVariantList>& rows)
{
    if (rows.isEmpty())
        return;
    QStringList quoted;
    for (const QString& c : columns)
        quoted.append(connection.quoteName(c));
    QVariantList values;
    values.reserve(rows.size() * columns.size());
    for (const QVariantList& row : rows)
        values.append(row);
    connection.insertRows(connection.quoteName(table), quoted, values);
}

} // namespace

GoodsReplication::GoodsReplication(Connection& source, Connection& destination)
    : source_(source), destination_(destination)
{
}

void GoodsReplication::plan(const QStringList& names)
{
    goods_.clear();
    units_.clear();
    failedName_ = -1;
    failure_.clear();

    // Each name once, in the order of its first line: a later line of it finds it copied.
    QStringList distinct;
    QList<int> firstLine;
    QHash<QString, int> seen;
    for (int i = 0; i < names.size(); ++i) {
        if (seen.contains(names.at(i)))
            continue;
        seen.insert(names.at(i), static_cast<int>(distinct.size()));
        distinct.append(names.at(i));
        firstLine.append(i);
    }
    if (distinct.isEmpty())
        return;

    QList<ColumnKind> goodsKinds;
    QList<ColumnKind> unitKinds;
    bool described = false;
    // A source row reached by two names is one goods to the server: the second name finds the
    // row the first one copied.
    QSet<QString> copiedRows;

    // The source's lookups bind no more names than the destination's.
    const qsizetype perStatement = std::min(namesPerStatement(destination_), namesPerStatement(source_));
    for (qsizetype first = 0; first < distinct.size(); first += perStatement) {
        const QStringList chunk = distinct.mid(first, perStatement);

        Query lacking(&destination_);
        if (!RunQuery(lacking,
                      QStringLiteral("SELECT n.corvane_name FROM ") +
                          namesTable(destination_, chunk.size()) +
                          QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM 商品基本信息 g WHERE g.名称 = "
                                         "n.corvane_name)"),
                      namesOf(chunk)))
            return;
        QSet<QString> lackingNames;
        for (; !lacking.eof(); lacking.next())
            lackingNames.insert(lacking.fieldByName(QStringLiteral("corvane_name")).asString());
        QStringList wanted;
        for (const QString& n : chunk)
            if (lackingNames.contains(n))
                wanted.append(n);
        if (wanted.isEmpty())
            continue;

        // The first source row of each name the destination lacks, in the table's own row
        // order (Connection::rowOrder): a host database need not give goods master rows an ID.
        QString goodsRow;
        QString unitRow;
        try {
            goodsRow = source_.rowOrder(QStringLiteral("商品基本信息"));
            unitRow = source_.rowOrder(QStringLiteral("商品单位"));
        } catch (const DbError&) {
            return; // a table that cannot be read is a failed lookup
        }
        Query from(&source_);
        if (!RunQuery(from,
                      QStringLiteral("SELECT n.corvane_name, g.%1 AS corvane_row, g.* FROM ").arg(goodsRow) +
                          namesTable(source_, wanted.size()) +
                          QStringLiteral(" JOIN 商品基本信息 g ON g.%1 = (SELECT MIN(g2.%1) FROM 商品基本信息 g2 "
                                         "WHERE g2.名称 = n.corvane_name)")
                              .arg(goodsRow),
                      namesOf(wanted)))
            return;
        QList<std::pair<int, int>> goodsRows; // (index in distinct, row of `from`)
        for (; !from.eof(); from.next())
            goodsRows.append({seen.value(from.fieldByName(QStringLiteral("corvane_name")).asString()),
                              from.currentRow()});
        std::sort(goodsRows.begin(), goodsRows.end());
        QList<std::pair<int, int>> copied;
        QStringList copiedNames;
        for (const auto& [index, row] : std::as_const(goodsRows)) {
            from.setCurrentRow(row);
            const QString sourceRow = from.fieldByName(QStringLiteral("corvane_row")).asString();
            if (copiedRows.contains(sourceRow))
                continue;
            copiedRows.insert(sourceRow);
            copied.append({index, row});
            copiedNames.append(distinct.at(index));
        }
        if (copied.isEmpty())
            continue;

        // Their unit rows, by name in the table's own row order; a failed lookup copies none.
        Query units(&source_);
        QHash<int, QList<int>> unitRows; // index in distinct -> rows of `units`
        if (RunQuery(units,
                     QStringLiteral("SELECT n.corvane_name, u.* FROM ") +
                         namesTable(source_, copiedNames.size()) +
                         QStringLiteral(" JOIN 商品单位 u ON u.商品名称 = n.corvane_name ORDER BY u.%1")
                             .arg(unitRow),
                     namesOf(copiedNames))) {
            for (; !units.eof(); units.next())
                unitRows[seen.value(units.fieldByName(QStringLiteral("corvane_name")).asString())]
                    .append(units.currentRow());
        }

        try {
            if (!described) {
                goodsColumns_ = destinationColumns(destination_, QStringLiteral("商品基本信息"),
                                                   kGoodsColumns, std::size(kGoodsColumns), goodsKinds);
                unitColumns_ = destinationColumns(destination_, QStringLiteral("商品单位"), kUnitColumns,
                                                  std::size(kUnitColumns), unitKinds);
                described = true;
            }
        } catch (const DbError& e) {
            failedName_ = firstLine.at(copied.first().first);
            failure_ = e.message();
            return;
        }
        for (const auto& [index, row] : std::as_const(copied)) {
            try {
                from.setCurrentRow(row);
                goods_.append({distinct.at(index), copiedValues(from, kGoodsColumns,
                                                                std::size(kGoodsColumns),
                                                                goodsColumns_, goodsKinds)});
                for (const int unitAt : std::as_const(unitRows[index])) {
                    units.setCurrentRow(unitAt);
                    units_.append(copiedValues(units, kUnitColumns, std::size(kUnitColumns),
                                               unitColumns_, unitKinds));
                }
            } catch (const DbError& e) {
                failedName_ = firstLine.at(index);
                failure_ = e.message();
                return;
            }
        }
    }
}

void GoodsReplication::write()
{
    if (goods_.isEmpty())
        return;
    QList<QVariantList> rows;
    rows.reserve(goods_.size());
    QStringList names;
    for (const Goods& g : std::as_const(goods_)) {
        rows.append(g.values);
        names.append(g.name);
    }
    insertRows(destination_, QStringLiteral("商品基本信息"), goodsColumns_, rows);

    // Unit rows the destination holds for these names go; what the delete does is not looked at.
    const qsizetype perStatement = namesPerStatement(destination_);
    for (qsizetype first = 0; first < names.size(); first += perStatement) {
        const QStringList chunk = names.mid(first, perStatement);
        Query remove(&destination_);
        RunQuery(remove,
                 QStringLiteral("delete * from 商品单位 where (商品名称 IN (") +
                     QStringList(chunk.size(), QStringLiteral("?")).join(u',') + QStringLiteral("))"),
                 namesOf(chunk));
    }
    insertRows(destination_, QStringLiteral("商品单位"), unitColumns_, units_);
}

void ReplicateGoodsMasters(Connection& source, Connection& destination, const QStringList& names)
{
    GoodsReplication replication(source, destination);
    replication.plan(names);
    replication.write();
    if (replication.failedName() >= 0)
        throw DbError(replication.failure());
}

} // namespace corvane
