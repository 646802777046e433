// Posting a sheet set-based: the moves go into a scratch table of the session in a few multi-row
// statements, are matched against units and stock there, are worked out here in single
// precision as the mover works them out, and are written back in a few statements more.
#include "data/stockposting.h"

#include "data/businessclock.h"
#include "data/queryrunner.h"
#include "data/schema.h"
#include "data/stockrules.h"
#include "data/texthelpers.h"
#include "data/transfersheet.h"
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "platform/db/valuetext.h"
#include "platform/sys/messages.h"
#include "platform/sys/oledate.h"
#include "platform/sys/settings.h"
#include "platform/text/numbers.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace corvane {
namespace {

// The most values one statement binds, and the most rows one VALUES list holds, per server.
struct Limits {
    int parameters;
    int rows;
};

Limits limitsOf(Dialect dialect)
{
    switch (dialect) {
    case Dialect::SqlServer:
        return {2000, 1000};
    case Dialect::PostgreSql:
        return {60000, 60000};
    case Dialect::Sqlite:
        break;
    }
    return {32000, 32000};
}

// The scratch tables' names and column types on each server. They are tables of the session: on
// PostgreSQL their rows go at every commit, elsewhere a posting empties them before it fills
// them. A posting whose transaction is to be prepared for a two-phase commit (`inSettings`, on
// PostgreSQL) keeps its rows in settings of the transaction instead, read as record sets, since a
// transaction that has touched a temporary table cannot be prepared; they go when it ends. Its
// rows are parsed again at each statement that reads them, so this is slower.
struct Scratch {
    Scratch(Dialect dialect, bool inSettings) : dialect(dialect), inSettings(inSettings && dialect == Dialect::PostgreSql)
    {
        const bool sqlServer = dialect == Dialect::SqlServer;
        switch (dialect) {
        case Dialect::Sqlite:
            text = QStringLiteral("TEXT");
            real = QStringLiteral("REAL");
            key = QStringLiteral("INTEGER");
            break;
        case Dialect::PostgreSql:
            text = QStringLiteral("VARCHAR");
            real = QStringLiteral("DOUBLE PRECISION");
            key = QStringLiteral("BIGINT");
            break;
        case Dialect::SqlServer:
            // Compared with the database's own columns, so in the database's collation.
            text = QStringLiteral("NVARCHAR(400) COLLATE DATABASE_DEFAULT");
            real = QStringLiteral("FLOAT");
            key = QStringLiteral("BIGINT");
            break;
        }
        moves = source(QStringLiteral("moves"), movesColumns());
        stock = source(QStringLiteral("stock"), stockColumns());
        units = source(QStringLiteral("units"), unitsColumns());
        log = sqlServer ? QStringLiteral("#corvane_log") : QStringLiteral("corvane_log");
    }

    // Whether the rows live in tables of the session (else in settings of the transaction).
    bool inTables() const { return !inSettings; }

    QString movesColumns() const
    {
        QString columns = QStringLiteral("seq %1").arg(key);
        for (const char* name : {"wh", "goods", "batch", "spec", "sz", "colour", "runit"})
            columns += QStringLiteral(", %1 %2").arg(QLatin1String(name), text);
        // Dates as the stock table holds them, so that they compare the same.
        return columns + QStringLiteral(", pd DATE, ed DATE");
    }
    QString stockColumns() const { return QStringLiteral("id %1, qty %2").arg(key, real); }
    QString unitsColumns() const { return QStringLiteral("seq %1, goods %2, unit %2").arg(key, text); }

    // What a statement reads the rows of scratch table `name` from, its columns `columns`.
    QString source(const QString& name, const QString& columns) const
    {
        if (inTables())
            return (dialect == Dialect::SqlServer ? QStringLiteral("#corvane_") : QStringLiteral("corvane_")) + name;
        return QStringLiteral("(SELECT * FROM json_to_recordset(current_setting('corvane.%1')::json) AS r (%2))")
            .arg(name, columns);
    }

    // Whether the session has the scratch tables: one row with the flags moves, stock and log.
    QString existence() const
    {
        QStringList flags;
        for (const char* table : {"moves", "stock", "log", "units"}) {
            const QString name = QStringLiteral("corvane_") + QLatin1String(table);
            switch (dialect) {
            case Dialect::Sqlite:
                flags.append(QStringLiteral("EXISTS (SELECT 1 FROM sqlite_temp_master WHERE name = '%1') AS %2")
                                 .arg(name, QLatin1String(table)));
                break;
            case Dialect::PostgreSql:
                flags.append(QStringLiteral("to_regclass('pg_temp.%1') IS NOT NULL AS %2").arg(name, QLatin1String(table)));
                break;
            case Dialect::SqlServer:
                flags.append(QStringLiteral("CASE WHEN OBJECT_ID('tempdb..#%1') IS NULL THEN 0 ELSE 1 END AS %2")
                                 .arg(name, QLatin1String(table)));
                break;
            }
        }
        return QStringLiteral("SELECT ") + flags.join(QStringLiteral(", "));
    }
    // A scratch table for the session. On PostgreSQL its rows go at every commit; elsewhere the
    // next posting empties it.
    QString create(const QString& table, const QString& columns) const
    {
        switch (dialect) {
        case Dialect::Sqlite:
            return QStringLiteral("CREATE TEMP TABLE %1 (%2)").arg(table, columns);
        case Dialect::PostgreSql:
            return QStringLiteral("CREATE TEMP TABLE %1 (%2) ON COMMIT DELETE ROWS").arg(table, columns);
        case Dialect::SqlServer:
            break;
        }
        return QStringLiteral("CREATE TABLE %1 (%2)").arg(table, columns);
    }
    // Rows a transaction leaves in the scratch tables outlast its commit.
    bool keepsRows() const { return dialect != Dialect::PostgreSql; }
    // Ends a derived table that PostgreSQL must plan on its own, not merged into the query
    // around it.
    QString fence() const
    {
        return dialect == Dialect::PostgreSql ? QStringLiteral(" OFFSET 0") : QString();
    }
    QString cast(const QString& expression) const
    {
        return QStringLiteral("CAST(%1 AS %2)")
            .arg(expression, dialect == Dialect::SqlServer ? QStringLiteral("NVARCHAR(400)") : text);
    }

    Dialect dialect;
    bool inSettings;
    QString moves;
    QString stock;
    QString log;
    QString units;
    QString text;
    QString real;
    QString key;
};

// A value as JSON text, for the scratch rows held in a setting: null, or a string of the text
// the server reads the column's type from.
void appendJson(QByteArray& out, const QVariant& value)
{
    if (value.isNull()) {
        out += "null";
        return;
    }
    out += '"';
    for (const char c : serverText(value)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[7];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// "(?,?,?),(?,?,?)" for `rows` rows of `columns` values.
QString placeholders(int rows, int columns)
{
    QString row = QStringLiteral("(?");
    for (int c = 1; c < columns; ++c)
        row += QStringLiteral(",?");
    row += u')';
    QString all;
    all.reserve((row.size() + 1) * rows);
    for (int r = 0; r < rows; ++r) {
        if (r)
            all += u',';
        all += row;
    }
    return all;
}

// Runs `head` + VALUES lists of `columns` values a row over all `values`, as few statements as
// the server takes. `head` ends where the VALUES lists begin; `tail` follows them.
void insertRows(Connection& connection, const QString& head, int columns,
                const QVariantList& values, const QString& tail = QString())
{
    const Limits limits = limitsOf(connection.dialect());
    const int perStatement = std::max(1, std::min(limits.rows, limits.parameters / columns));
    const int rows = static_cast<int>(values.size()) / columns;
    QString fullSql;
    for (int first = 0; first < rows; first += perStatement) {
        const int count = std::min(perStatement, rows - first);
        if (count == perStatement && fullSql.isEmpty())
            fullSql = head + placeholders(count, columns) + tail;
        const QString sql =
            count == perStatement ? fullSql : head + placeholders(count, columns) + tail;
        connection.execute(sql, values.mid(qsizetype(first) * columns, qsizetype(count) * columns));
    }
}

// Rows into a table in their order: COPY where the server has it, multi-row INSERTs elsewhere.
void appendRows(Connection& connection, const QString& table, const QStringList& columns,
                const QVariantList& values)
{
    if (connection.copyRows(table, columns, values))
        return;
    insertRows(connection,
               QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, columns.join(QStringLiteral(", "))),
               static_cast<int>(columns.size()), values);
}

QString warehouseOf(const StockMove& move)
{
    return move.warehouse.isEmpty() ? schema::kDefaultWarehouse : move.warehouse;
}

// A date as written into a column of `kind`: the empty text stores null unless `emptyAsText` (a
// text column written with the empty text); a date column takes the date, a text column the
// text as given.
QVariant dateValue(ColumnKind kind, const QString& text, bool emptyAsText)
{
    if (text.isEmpty())
        return emptyAsText && kind == ColumnKind::Text ? QVariant(QStringLiteral("")) : QVariant();
    switch (kind) {
    case ColumnKind::Text:
        return text;
    case ColumnKind::DateTime:
        return QDateTime(stockrules::shortDate(text), QTime(0, 0));
    default:
        return stockrules::shortDate(text);
    }
}

QString formatQuantity(double value)
{
    return TrimZeros(formatFixed(value, 5));
}

} // namespace

StockPosting::StockPosting(Connection& connection, bool forTwoPhaseCommit)
    : connection_(connection), forTwoPhase_(forTwoPhaseCommit)
{
}

void StockPosting::addMove(const StockMove& move)
{
    moves_.append(move);
    prepared_ = false;
}

void StockPosting::addLogRow(const AdjustmentRow& row)
{
    logRows_.append(row);
    prepared_ = false;
}

std::optional<StockPosting::Failure> StockPosting::prepare(bool allowNegativeStock)
{
    info_.clear();
    existing_.clear();
    created_.clear();
    prepared_ = false;
    if (moves_.isEmpty() && logRows_.isEmpty()) {
        prepared_ = true;
        return std::nullopt;
    }
    try {
        // One probe for the whole posting: a server that does not answer is told as the query
        // runner tells it (it shows its own message).
        if (connection_.dialect() != Dialect::Sqlite) {
            Query probe(&connection_);
            probe.setAppendOnly(true);
            if (!RunQuery(probe, QStringLiteral("SELECT * FROM ") + schema::kSystemSettings))
                return Failure{Failure::Database, -1, QString()};
        }
        prepareScratchTables();
        if (!moves_.isEmpty()) {
            loadMoves();
            readStockRows();
        }
    } catch (const DbError& e) {
        return Failure{Failure::Database, -1, e.message()};
    }
    if (std::optional<Failure> failure = simulate(allowNegativeStock))
        return failure;
    // Log rows name the dates of their moves, which have passed; a log row of its own may not.
    for (const AdjustmentRow& row : std::as_const(logRows_)) {
        for (const QString* date : {&row.productionDate, &row.expiryDate}) {
            try {
                if (!date->isEmpty())
                    stockrules::shortDate(*date);
            } catch (const DbError& e) {
                return Failure{Failure::Database, -1, e.message()};
            }
        }
    }
    prepared_ = true;
    return std::nullopt;
}

namespace {

// The column types of the log's scratch rows: its dates of the kinds of the log's own columns.
QString logColumns(Connection& connection, const Scratch& scratch)
{
    const auto table = connection.tableInfo(QStringLiteral("商品调整记录"));
    auto dateType = [&](const char* column) {
        switch (table->kind(QString::fromUtf8(column))) {
        case ColumnKind::Text:
            return scratch.text;
        case ColumnKind::DateTime:
            return connection.dialect() == Dialect::SqlServer ? QStringLiteral("DATETIME")
                                                              : QStringLiteral("TIMESTAMP");
        default:
            return QStringLiteral("DATE");
        }
    };
    QString columns = QStringLiteral("seq %1").arg(scratch.key);
    for (const char* name : {"optype", "src", "dst", "goods", "batch"})
        columns += QStringLiteral(", %1 %2").arg(QLatin1String(name), scratch.text);
    columns += QStringLiteral(", pd %1, ed %2").arg(dateType("生产日期"), dateType("有效日期"));
    for (const char* name : {"spec", "sz", "colour", "unit", "op"})
        columns += QStringLiteral(", %1 %2").arg(QLatin1String(name), scratch.text);
    return columns + QStringLiteral(", before %1, adjust %1").arg(scratch.real);
}

// Fills the scratch rows `name` (read from `table`, Scratch's source of them) with `values`,
// `columns.size()` a row.
void fillScratch(Connection& connection, const Scratch& scratch, const QString& name,
                 const QString& table, const QStringList& columns, const QVariantList& values)
{
    if (scratch.inTables()) {
        appendRows(connection, table, columns, values);
        return;
    }
    const qsizetype width = columns.size();
    QList<QByteArray> keys;
    for (const QString& column : columns)
        keys.append('"' + column.toUtf8() + "\":");
    QByteArray json;
    json.reserve(values.size() * 16 + 2);
    json += '[';
    for (qsizetype i = 0; i < values.size(); ++i) {
        const qsizetype c = i % width;
        if (c == 0)
            json += i == 0 ? "{" : ",{";
        else
            json += ',';
        json += keys.at(c);
        appendJson(json, connection.toDriverValue(values.at(i)));
        if (c + 1 == width)
            json += '}';
    }
    json += ']';
    connection.execute(QStringLiteral("SELECT set_config(?, ?, true)"),
                       QVariantList{QString(QStringLiteral("corvane.") + name), QString::fromUtf8(json)});
}

} // namespace

// The session's scratch tables, made at its first posting (or again after that posting was rolled
// back), empty. Nothing for a posting whose scratch rows are settings of the transaction.
void StockPosting::prepareScratchTables()
{
    const Scratch scratch(connection_.dialect(), forTwoPhase_);
    if (!scratch.inTables())
        return;
    Query q(&connection_);
    q.setSql(scratch.existence());
    q.open();
    const bool moves = !q.eof() && q.fieldByName(QStringLiteral("moves")).asBoolean();
    const bool stock = !q.eof() && q.fieldByName(QStringLiteral("stock")).asBoolean();
    const bool log = !q.eof() && q.fieldByName(QStringLiteral("log")).asBoolean();
    const bool units = !q.eof() && q.fieldByName(QStringLiteral("units")).asBoolean();
    if (!moves) {
        QString columns = scratch.movesColumns().replace(QStringLiteral("seq %1").arg(scratch.key),
                                                         QStringLiteral("seq %1 PRIMARY KEY").arg(scratch.key));
        // SQL Server groups the moves itself (groupMoves) by this index.
        if (connection_.dialect() == Dialect::SqlServer)
            columns += QStringLiteral(", INDEX corvane_moves_key (goods, wh)");
        connection_.execute(scratch.create(scratch.moves, columns));
    }
    if (!stock)
        connection_.execute(scratch.create(
            scratch.stock, QStringLiteral("id %1 PRIMARY KEY, qty %2").arg(scratch.key, scratch.real)));
    if (!units)
        connection_.execute(scratch.create(
            scratch.units, QStringLiteral("seq %1 PRIMARY KEY, goods %2, unit %2").arg(scratch.key, scratch.text)));
    if (!log && !logRows_.isEmpty())
        connection_.execute(scratch.create(
            scratch.log, logColumns(connection_, scratch)
                             .replace(QStringLiteral("seq %1").arg(scratch.key),
                                      QStringLiteral("seq %1 PRIMARY KEY").arg(scratch.key))));
    // Left by an earlier posting of this session, or by an earlier prepare() of this one.
    for (const auto& [there, table] : {std::pair{moves, &scratch.moves}, std::pair{stock, &scratch.stock},
                                       std::pair{log, &scratch.log}, std::pair{units, &scratch.units}})
        if (there && (scratch.keepsRows() || loaded_))
            connection_.execute(QStringLiteral("DELETE FROM ") + *table);
    loaded_ = true;
}

void StockPosting::loadMoves()
{
    const Scratch scratch(connection_.dialect(), forTwoPhase_);
    info_.resize(moves_.size());
    for (qsizetype i = 0; i < moves_.size(); ++i) {
        const StockMove& m = moves_.at(i);
        MoveInfo& in = info_[i];
        // The production date is checked before the expiry date, as the mover checks them.
        for (auto [text, value] : {std::pair{&m.productionDate, &in.productionDate},
                                   std::pair{&m.expiryDate, &in.expiryDate}}) {
            if (text->isEmpty() || !in.dateError.isEmpty())
                continue;
            try {
                *value = stockrules::shortDate(*text);
            } catch (const DbError& e) {
                in.dateError = e.message();
            }
        }
    }
    readUnits();

    QVariantList values;
    values.reserve(moves_.size() * 10);
    for (qsizetype i = 0; i < moves_.size(); ++i) {
        const StockMove& m = moves_.at(i);
        const MoveInfo& in = info_.at(i);
        values << qlonglong(i) << warehouseOf(m) << m.goodsName << m.batch << m.specification
               << m.size << m.colour << in.resolvedUnit << in.productionDate << in.expiryDate;
    }
    fillScratch(connection_, scratch, QStringLiteral("moves"), scratch.moves,
               {QStringLiteral("seq"), QStringLiteral("wh"), QStringLiteral("goods"), QStringLiteral("batch"),
                QStringLiteral("spec"), QStringLiteral("sz"), QStringLiteral("colour"), QStringLiteral("runit"),
                QStringLiteral("pd"), QStringLiteral("ed")},
               values);

    // Every goods in every warehouse the sheet names, locked in one order by every poster.
    if (connection_.dialect() == Dialect::PostgreSql) {
        Query lock(&connection_);
        lock.setSql(QStringLiteral("SELECT %1 FROM (SELECT DISTINCT %2 AS k FROM %3 m ORDER BY k) keys")
                        .arg(stockrules::goodsLockSql(QStringLiteral("k")),
                             stockrules::goodsLockKey(QStringLiteral("goods"), QStringLiteral("wh")),
                             scratch.moves));
        lock.open();
    }
    groupMoves();
}

// Per goods and unit of the sheet, once each: whether the unit is one of the goods' secondary
// units, with its 比率 (the first unit row), and the goods' base unit (of its first master row;
// 件 when it has none). A move books into a stock row in the base unit when its unit is a
// secondary one, in its own unit otherwise.
void StockPosting::readUnits()
{
    const Scratch scratch(connection_.dialect(), forTwoPhase_);
    QHash<std::pair<QString, QString>, qsizetype> pairs;
    QList<qsizetype> pairOfMove(moves_.size());
    QVariantList values;
    for (qsizetype i = 0; i < moves_.size(); ++i) {
        const StockMove& m = moves_.at(i);
        auto it = pairs.constFind({m.goodsName, m.unit});
        if (it == pairs.cend()) {
            it = pairs.insert({m.goodsName, m.unit}, pairs.size());
            values << qlonglong(*it) << m.goodsName << m.unit;
        }
        pairOfMove[i] = *it;
    }
    fillScratch(connection_, scratch, QStringLiteral("units"), scratch.units,
               {QStringLiteral("seq"), QStringLiteral("goods"), QStringLiteral("unit")}, values);

    struct Unit {
        bool secondary = false;
        double ratio = 0;
        QString ratioError;
        QString baseUnit;
    };
    QList<Unit> units(pairs.size());
    Query q(&connection_);
    // The first rows are found once per pair in a derived table that the server may not merge
    // into the joins (it would test the lookups against every row of the tables). "First" is
    // each table's own row order (Connection::rowOrder): a host database need not give its
    // unit and goods master rows an ID.
    const QString unitRow = connection_.rowOrder(QStringLiteral("商品单位"));
    const QString goodsRow = connection_.rowOrder(QStringLiteral("商品基本信息"));
    q.setSql(QStringLiteral(
                 "SELECT x.seq, x.uid, u.比率 AS ratio, x.gid, g.单位 AS gunit FROM (SELECT y.seq, "
                 "(SELECT MIN(u2.%3) FROM 商品单位 u2 WHERE u2.商品名称 = y.goods AND u2.单位名称 = y.unit) AS uid, "
                 "(SELECT MIN(g2.%4) FROM 商品基本信息 g2 WHERE g2.名称 = y.goods) AS gid FROM %1 y%2) x "
                 "LEFT JOIN 商品单位 u ON u.%3 = x.uid LEFT JOIN 商品基本信息 g ON g.%4 = x.gid")
                 .arg(scratch.units, scratch.fence(), unitRow, goodsRow));
    q.open();
    const Field seqField = q.fieldByName(QStringLiteral("seq"));
    const Field unitId = q.fieldByName(QStringLiteral("uid"));
    const Field ratio = q.fieldByName(QStringLiteral("ratio"));
    const Field goodsId = q.fieldByName(QStringLiteral("gid"));
    const Field baseUnit = q.fieldByName(QStringLiteral("gunit"));
    for (; !q.eof(); q.next()) {
        const qsizetype seq = seqField.asInteger();
        if (seq < 0 || seq >= units.size())
            throw DbError(QStringLiteral("调拨明细读取有误"));
        Unit& unit = units[seq];
        unit.secondary = !unitId.isNull();
        if (unit.secondary) {
            try {
                unit.ratio = ratio.asFloat();
            } catch (const DbError& e) {
                unit.ratioError = e.message();
            }
        }
        unit.baseUnit = goodsId.isNull() ? schema::kDefaultUnit : baseUnit.asString();
    }
    for (qsizetype i = 0; i < moves_.size(); ++i) {
        const Unit& unit = units.at(pairOfMove.at(i));
        MoveInfo& in = info_[i];
        in.unitRow = unit.secondary;
        in.ratio = unit.ratio;
        in.ratioError = unit.ratioError;
        in.resolvedUnit = unit.secondary ? unit.baseUnit : moves_.at(i).unit;
    }
}

// For each move the first move with the same goods variant key: a row one move appends is the
// row the later moves of its key find. The texts compare as the database compares them: byte for
// byte on SQLite and PostgreSQL, so here; in the database's collation on SQL Server, so there.
void StockPosting::groupMoves()
{
    if (connection_.dialect() != Dialect::SqlServer) {
        QHash<QString, int> first;
        for (qsizetype i = 0; i < moves_.size(); ++i) {
            const StockMove& m = moves_.at(i);
            MoveInfo& in = info_[i];
            // Each part after its length, so that no two keys run together; a missing date is
            // an empty part, a date its day number.
            QString key;
            for (const QString& part :
                 {warehouseOf(m), m.goodsName, m.batch, m.specification, m.size, m.colour,
                  in.resolvedUnit,
                  in.productionDate.isNull() ? QString() : QString::number(in.productionDate.toDate().toJulianDay()),
                  in.expiryDate.isNull() ? QString() : QString::number(in.expiryDate.toDate().toJulianDay())})
                key += QString::number(part.size()) + u':' + part;
            in.group = first.value(key, -1);
            if (in.group < 0) {
                in.group = static_cast<int>(i);
                first.insert(key, in.group);
            }
        }
        return;
    }
    const Scratch scratch(connection_.dialect(), forTwoPhase_);
    Query q(&connection_);
    q.setSql(QStringLiteral(
                 "SELECT m.seq, (SELECT MIN(p.seq) FROM %1 p WHERE p.goods = m.goods AND p.wh = m.wh "
                 "AND p.batch = m.batch AND p.spec = m.spec AND p.sz = m.sz AND p.colour = m.colour AND "
                 "p.runit = m.runit AND (p.pd = m.pd OR (p.pd IS NULL AND m.pd IS NULL)) AND (p.ed = m.ed "
                 "OR (p.ed IS NULL AND m.ed IS NULL))) AS grp FROM %1 m")
                 .arg(scratch.moves));
    q.open();
    for (; !q.eof(); q.next()) {
        const qsizetype seq = q.fieldByName(QStringLiteral("seq")).asInteger();
        if (seq < 0 || seq >= info_.size())
            throw DbError(QStringLiteral("调拨明细读取有误"));
        info_[seq].group = q.fieldByName(QStringLiteral("grp")).asInteger();
    }
}

// The first stock row of each move's key, locked until the transaction ends.
void StockPosting::readStockRows()
{
    const Scratch scratch(connection_.dialect(), forTwoPhase_);
    const QString hint = connection_.rowLockHint();
    Query q(&connection_);
    const QString clause = connection_.rowLockClause();
    q.setSql(QStringLiteral(
                 "SELECT x.seq, s.ID AS sid, s.库存数量 AS stock FROM (SELECT m.seq, (SELECT MIN(s2.ID) "
                 "FROM 商品库 s2%2 WHERE s2.名称 = m.goods AND s2.仓库 = m.wh AND s2.批号 = m.batch AND "
                 "s2.规格 = m.spec AND s2.尺码 = m.sz AND s2.颜色 = m.colour AND s2.单位 = m.runit AND "
                 "(s2.生产日期 = m.pd OR (s2.生产日期 IS NULL AND m.pd IS NULL)) AND (s2.有效日期 = m.ed OR "
                 "(s2.有效日期 IS NULL AND m.ed IS NULL))) AS sid FROM %1 m%4) x JOIN 商品库 s%2 ON s.ID = "
                 "x.sid ORDER BY s.ID, x.seq%3")
                 .arg(scratch.moves, hint, clause.isEmpty() ? QString() : clause + QStringLiteral(" OF s"),
                      scratch.fence()));
    q.open();
    const Field seqField = q.fieldByName(QStringLiteral("seq"));
    const Field rowId = q.fieldByName(QStringLiteral("sid"));
    const Field stock = q.fieldByName(QStringLiteral("stock"));
    for (; !q.eof(); q.next()) {
        const qsizetype seq = seqField.asInteger();
        if (seq < 0 || seq >= info_.size())
            throw DbError(QStringLiteral("调拨明细读取有误"));
        const qint64 id = rowId.value().toLongLong();
        info_[seq].stockRow = id;
        if (existing_.contains(id))
            continue;
        Existing& row = existing_[id];
        try {
            row.value = stock.asFloat();
        } catch (const DbError& e) {
            row.readError = e.message();
        }
    }
}

// Applies the moves in order as the mover would, to the values read once.
std::optional<StockPosting::Failure> StockPosting::simulate(bool allowNegativeStock)
{
    QHash<int, qsizetype> createdByGroup;
    // What the moves out of a row alone leave of its stock, in the same arithmetic.
    QHash<qint64, float> outOnlyExisting;
    QList<float> outOnlyCreated;
    for (qsizetype i = 0; i < moves_.size(); ++i) {
        const StockMove& m = moves_.at(i);
        const MoveInfo& in = info_.at(i);
        const QString warehouse = warehouseOf(m);
        try {
            float factor = 0;
            if (in.unitRow) {
                if (!in.ratioError.isEmpty())
                    throw DbError(in.ratioError);
                factor = stockrules::unitFactor(m.goodsName, m.unit, in.ratio);
            }
            if (!in.dateError.isEmpty())
                throw DbError(in.dateError);
            const bool out = m.quantity < 0;
            const double taken = out ? -static_cast<double>(m.quantity) *
                                           (factor == 0 ? 1.0 : static_cast<double>(factor))
                                     : 0.0;
            auto takeOut = [&](float& outOnly) {
                if (out)
                    outOnly = stockrules::stockAfter(outOnly, m.quantity, factor);
            };
            if (in.stockRow >= 0) {
                Existing& row = existing_[in.stockRow];
                if (!row.touched) {
                    if (!row.readError.isEmpty())
                        throw DbError(row.readError);
                    row.before = stockrules::heldStock(row.value, m.goodsName, warehouse);
                    row.touched = true;
                    outOnlyExisting.insert(in.stockRow, row.before);
                }
                const float held = stockrules::heldStock(row.value, m.goodsName, warehouse);
                row.value = static_cast<double>(
                    stockrules::movedStock(held, m.quantity, factor, m.goodsName, warehouse));
                takeOut(outOnlyExisting[in.stockRow]);
                if (out) {
                    row.out += taken;
                    if (row.firstOut < 0)
                        row.firstOut = static_cast<int>(i);
                }
            } else if (auto it = createdByGroup.constFind(in.group); it != createdByGroup.cend()) {
                Created& row = created_[*it];
                const float held = stockrules::heldStock(row.value, m.goodsName, warehouse);
                row.value = static_cast<double>(
                    stockrules::movedStock(held, m.quantity, factor, m.goodsName, warehouse));
                row.ratio = 1;
                takeOut(outOnlyCreated[*it]);
                if (out) {
                    row.out += taken;
                    if (row.firstOut < 0)
                        row.firstOut = static_cast<int>(i);
                }
            } else {
                Created row;
                row.move = static_cast<int>(i);
                row.ratio = factor == 0 ? 0 : 1;
                row.value = stockrules::newRowStock(m.quantity, factor);
                float outOnly = 0;
                takeOut(outOnly);
                if (out) {
                    row.out = taken;
                    row.firstOut = static_cast<int>(i);
                }
                createdByGroup.insert(in.group, created_.size());
                created_.append(row);
                outOnlyCreated.append(outOnly);
            }
        } catch (const DbError& e) {
            return Failure{Failure::Move, static_cast<int>(i), e.message()};
        }
    }
    if (allowNegativeStock)
        return std::nullopt;

    // Every row whose stock the moves out of it exceed, in the order of its first move out.
    struct Short {
        int firstOut;
        double stock;
        double asked;
    };
    QList<Short> shortRows;
    for (auto it = existing_.cbegin(); it != existing_.cend(); ++it)
        if (it->firstOut >= 0 && outOnlyExisting.value(it.key()) < 0)
            shortRows.append({it->firstOut, static_cast<double>(it->before), it->out});
    for (qsizetype r = 0; r < created_.size(); ++r) {
        const Created& row = created_.at(r);
        if (row.firstOut >= 0 && outOnlyCreated.at(r) < 0)
            shortRows.append({row.firstOut, 0.0, row.out});
    }
    if (shortRows.isEmpty())
        return std::nullopt;
    std::sort(shortRows.begin(), shortRows.end(),
              [](const Short& a, const Short& b) { return a.firstOut < b.firstOut; });
    QStringList rows;
    for (const Short& row : std::as_const(shortRows)) {
        const StockMove& m = moves_.at(row.firstOut);
        const QString unit = info_.at(row.firstOut).resolvedUnit;
        const QString goods = u'“' + m.goodsName + u'”' +
                              variantDetails(m.specification, m.batch, m.size, m.colour,
                                             m.productionDate, m.expiryDate);
        rows.append(QStringLiteral("仓库“%1”中商品%2的库存为 %3 %4，本单调出合计 %5 %4")
                        .arg(warehouseOf(m), goods, formatQuantity(row.stock), unit,
                             formatQuantity(row.asked)));
    }
    // One row on the line of the refusal; several one a line below it.
    const QString message = rows.size() == 1
                                ? QStringLiteral("库存不足，不能调拨：") + rows.first() + u'。'
                                : QStringLiteral("库存不足，不能调拨：\n") +
                                      rows.join(QStringLiteral("；\n")) + u'。';
    return Failure{Failure::Shortfall, shortRows.first().firstOut, message};
}

void StockPosting::write()
{
    if (!prepared_)
        throw DbError(QStringLiteral("调拨尚未核算，不能记账"));
    if (!moves_.isEmpty()) {
        // Warehouses not yet registered, once each, in the order of their first move.
        const Scratch scratch(connection_.dialect(), forTwoPhase_);
        if (connection_.dialect() == Dialect::PostgreSql) {
            Query lock(&connection_);
            lock.setSql(QStringLiteral("SELECT %1 FROM (SELECT DISTINCT %2 AS k FROM %3 m WHERE NOT EXISTS "
                                       "(SELECT 1 FROM 常用对象 o WHERE o.名称 = m.wh AND o.对象类型 = ?) "
                                       "ORDER BY k) keys")
                            .arg(stockrules::warehouseLockSql(QStringLiteral("k")),
                                 stockrules::warehouseLockKey(QStringLiteral("m.wh")), scratch.moves));
            lock.setParameters({schema::kWarehouseType});
            lock.open();
        }
        connection_.execute(
            QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) SELECT m.wh, %2 FROM %1 m JOIN (SELECT "
                           "MIN(m2.seq) AS first FROM %1 m2 GROUP BY m2.wh) f ON m.seq = f.first WHERE NOT "
                           "EXISTS (SELECT 1 FROM 常用对象 o WHERE o.名称 = m.wh AND o.对象类型 = %2) "
                           "ORDER BY m.seq")
                .arg(scratch.moves, scratch.cast(QStringLiteral("?"))),
            {schema::kWarehouseType, schema::kWarehouseType});
        writeStockRows();
    }
    writeLogRows();
    prepared_ = false;
}

void StockPosting::writeStockRows()
{
    const Scratch scratch(connection_.dialect(), forTwoPhase_);
    QVariantList values;
    int touched = 0;
    for (auto it = existing_.cbegin(); it != existing_.cend(); ++it) {
        if (!it->touched)
            continue;
        values << qlonglong(it.key()) << it->value;
        ++touched;
    }
    if (touched > 0) {
        fillScratch(connection_, scratch, QStringLiteral("stock"), scratch.stock,
                    {QStringLiteral("id"), QStringLiteral("qty")}, values);
        const QString update =
            connection_.dialect() == Dialect::SqlServer
                ? QStringLiteral("UPDATE s SET 比率 = ?, 库存数量 = v.qty FROM 商品库 s JOIN %1 v ON s.ID = v.id")
                : QStringLiteral("UPDATE 商品库 SET 比率 = ?, 库存数量 = v.qty FROM %1 v WHERE 商品库.ID = v.id");
        const int changed = connection_.execute(update.arg(scratch.stock), {1.0});
        // Every row was locked when read: one that is gone now means the posting is not sound.
        if (changed != touched)
            throw DbError(QStringLiteral("库存记录已被删除或修改：应更新 %1 行，实际更新 %2 行")
                              .arg(touched)
                              .arg(changed));
    }
    if (created_.isEmpty())
        return;

    const auto table = connection_.tableInfo(QStringLiteral("商品库"));
    const ColumnKind productionKind = table->kind(QStringLiteral("生产日期"));
    const ColumnKind expiryKind = table->kind(QStringLiteral("有效日期"));
    const bool sqlServer = connection_.dialect() == Dialect::SqlServer;
    values.clear();
    for (qsizetype r = 0; r < created_.size(); ++r) {
        const Created& row = created_.at(r);
        const StockMove& m = moves_.at(row.move);
        if (sqlServer)
            values << qlonglong(r);
        values << 0 << m.goodsName << warehouseOf(m) << m.specification << m.batch
               << dateValue(productionKind, m.productionDate, false)
               << dateValue(expiryKind, m.expiryDate, false) << m.size << m.colour
               << info_.at(row.move).resolvedUnit << row.ratio << row.value;
    }
    const QString columns =
        QStringLiteral("商品ID, 名称, 仓库, 规格, 批号, 生产日期, 有效日期, 尺码, 颜色, 单位, 比率, 库存数量");
    if (sqlServer) {
        // Identities follow the order of an INSERT ... SELECT ... ORDER BY, and only that.
        insertRows(connection_,
                   QStringLiteral("INSERT INTO 商品库 (%1) SELECT %1 FROM (VALUES ").arg(columns), 13,
                   values,
                   QStringLiteral(") AS v (seq, %1) ORDER BY seq").arg(columns));
    } else {
        appendRows(connection_, QStringLiteral("商品库"), columns.split(QStringLiteral(", ")), values);
    }
}

// The log rows go to the scratch table first, then into the log in their order with the time
// bound once, as the driver binds a time for one row.
void StockPosting::writeLogRows()
{
    if (logRows_.isEmpty())
        return;
    const Scratch scratch(connection_.dialect(), forTwoPhase_);
    const auto table = connection_.tableInfo(QStringLiteral("商品调整记录"));
    const ColumnKind productionKind = table->kind(QStringLiteral("生产日期"));
    const ColumnKind expiryKind = table->kind(QStringLiteral("有效日期"));
    QVariantList values;
    values.reserve(logRows_.size() * 15);
    qlonglong seq = 0;
    for (const AdjustmentRow& row : std::as_const(logRows_))
        values << seq++ << row.operationType << row.sourceWarehouse << row.destinationWarehouse
               << row.goodsName << row.batch << dateValue(productionKind, row.productionDate, true)
               << dateValue(expiryKind, row.expiryDate, true) << row.specification << row.size
               << row.colour << row.unit << row.operatorName
               << static_cast<double>(row.quantityBefore) << static_cast<double>(row.adjustment);
    const QString logRows = scratch.inTables()
                                ? scratch.log
                                : scratch.source(QStringLiteral("log"), logColumns(connection_, scratch));
    fillScratch(connection_, scratch, QStringLiteral("log"), logRows,
               {QStringLiteral("seq"), QStringLiteral("optype"), QStringLiteral("src"), QStringLiteral("dst"),
                QStringLiteral("goods"), QStringLiteral("batch"), QStringLiteral("pd"), QStringLiteral("ed"),
                QStringLiteral("spec"), QStringLiteral("sz"), QStringLiteral("colour"), QStringLiteral("unit"),
                QStringLiteral("op"), QStringLiteral("before"), QStringLiteral("adjust")},
               values);
    // PostgreSQL must be told the type of a value in a select list; SQLite must not (a cast to a
    // time type would read its text as a number).
    const QString time = connection_.dialect() == Dialect::PostgreSql
                             ? QStringLiteral("CAST(? AS TIMESTAMP)")
                             : QStringLiteral("?");
    connection_.execute(
        QStringLiteral("INSERT INTO 商品调整记录 (操作类型, 源仓库, 目标仓库, 名称, 批号, 生产日期, 有效日期, 规格, 尺码, 颜色, "
                       "单位, 操作员, 时间, 原数量, 调整量) SELECT optype, src, dst, goods, batch, pd, ed, spec, sz, "
                       "colour, unit, op, %2, before, adjust FROM %1 l ORDER BY seq")
            .arg(logRows, time),
        {oleDateToDateTime(BusinessNow())});
}

QString variantDetails(const QString& specification, const QString& batch, const QString& size,
                       const QString& colour, const QString& productionDate, const QString& expiryDate)
{
    QStringList parts;
    const std::pair<const char*, const QString*> fields[] = {
        {"规格", &specification}, {"批号", &batch},               {"尺码", &size},
        {"颜色", &colour},        {"生产日期", &productionDate}, {"有效日期", &expiryDate}};
    for (const auto& [name, value] : fields)
        if (!value->isEmpty())
            parts.append(QString::fromUtf8(name) + u'：' + *value);
    return parts.isEmpty() ? QString() : u'（' + parts.join(QStringLiteral("，")) + u'）';
}

bool negativeStockAllowed()
{
    const QString value = settingValue(setting::AllowNegativeStock).trimmed().toLower();
    return !(value == QLatin1String("0") || value == QLatin1String("false") ||
             value == QLatin1String("no") || value == QLatin1String("off"));
}

bool PostTransferLines(Connection& connection, const QList<TShanPin_info>& lines,
                       const QString& operatorName)
{
    StockPosting posting(connection);
    for (const TShanPin_info& line : lines) {
        if (!(line.Quantity > 0))
            continue;
        StockMove move{line.SourceWarehouse, line.GoodsName,     line.Batch,
                       line.ProductionDate,  line.ExpiryDate,    line.Specification,
                       line.Size,            line.Colour,        line.Unit,
                       line.OutgoingChange};
        posting.addMove(move);
        move.warehouse = line.DestinationWarehouse;
        move.quantity = line.Quantity;
        posting.addMove(move);
        posting.addLogRow({operatorName, schema::kTransferOperation, line.SourceWarehouse,
                           line.DestinationWarehouse, line.GoodsName, line.Batch,
                           line.ProductionDate, line.ExpiryDate, line.Specification, line.Size,
                           line.Colour, line.Unit, line.CurrentStock, line.Quantity});
    }
    try {
        if (const auto failure = posting.prepare(negativeStockAllowed())) {
            if (!failure->message.isEmpty())
                showMessage(failure->message, kDefaultTitle);
            return false;
        }
        posting.write();
        return true;
    } catch (const DbError& e) {
        showMessage(e.message(), kDefaultTitle);
        return false;
    }
}

} // namespace corvane
