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

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane {
namespace {

// The scratch rows of a posting, named and typed as the database holds them: in tables of the
// session (where their rows outlast a commit, a posting empties them before it fills them), or,
// for a posting whose transaction is to be prepared for a two-phase commit on a database that
// cannot prepare one that has touched a temporary table, in settings of the transaction, which
// go when it ends (the dialect's scratchSettingSql; parsed again at each statement that reads
// them, so slower). *Rows is what a statement reads them from.
struct Scratch {
    Scratch(const SqlDialect& sql, bool forTwoPhase)
        : sql(sql),
          inSettings(forTwoPhase && !sql.scratchSettingSql().isEmpty()),
          moves(sql.scratchTableName(QStringLiteral("corvane_moves"))),
          stock(sql.scratchTableName(QStringLiteral("corvane_stock"))),
          log(sql.scratchTableName(QStringLiteral("corvane_log"))),
          units(sql.scratchTableName(QStringLiteral("corvane_units"))),
          warehouses(sql.scratchTableName(QStringLiteral("corvane_warehouses"))),
          text(sql.scratchColumnType(ColumnKind::Text)),
          real(sql.scratchColumnType(ColumnKind::Number)),
          key(sql.scratchColumnType(ColumnKind::Integer)),
          movesRows(source(moves, movesColumns())),
          stockRows(source(stock, stockColumns())),
          unitsRows(source(units, unitsColumns())),
          warehousesRows(source(warehouses, warehousesColumns()))
    {
    }

    // What a statement reads the rows of scratch table `name` from, its columns `columns`.
    QString source(const QString& name, const QString& columns) const
    {
        return inSettings ? sql.scratchSource(name, columns) : name;
    }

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
    // The log rows, their dates of the kinds of the log's own columns.
    QString logColumns(ColumnKind production, ColumnKind expiry) const
    {
        auto dateType = [&](ColumnKind kind) {
            return sql.scratchColumnType(kind == ColumnKind::Text || kind == ColumnKind::DateTime ? kind
                                                                                                 : ColumnKind::Date);
        };
        QString columns = QStringLiteral("seq %1").arg(key);
        for (const char* name : {"optype", "src", "dst", "goods", "batch"})
            columns += QStringLiteral(", %1 %2").arg(QLatin1String(name), text);
        columns += QStringLiteral(", pd %1, ed %2").arg(dateType(production), dateType(expiry));
        for (const char* name : {"spec", "sz", "colour", "unit", "op"})
            columns += QStringLiteral(", %1 %2").arg(QLatin1String(name), text);
        return columns + QStringLiteral(", before %1, adjust %1").arg(real);
    }
    // The warehouses of the moves, each with its first move.
    QString warehousesColumns() const { return QStringLiteral("seq %1, wh %2").arg(key, text); }

    // Whether the session has the scratch tables: one row with the flags moves, stock, units,
    // warehouses and log.
    QString existence() const
    {
        return QStringLiteral("SELECT %1 AS moves, %2 AS stock, %3 AS units, %4 AS warehouses, %5 AS log")
            .arg(sql.scratchTableExists(moves), sql.scratchTableExists(stock), sql.scratchTableExists(units),
                 sql.scratchTableExists(warehouses), sql.scratchTableExists(log));
    }

    const SqlDialect& sql;
    bool inSettings;
    QString moves;
    QString stock;
    QString log;
    QString units;
    QString warehouses;
    QString text;
    QString real;
    QString key;
    QString movesRows;
    QString stockRows;
    QString unitsRows;
    QString warehousesRows;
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

// Statistics of scratch table `table` just filled, where the planner needs them.
void analyze(Connection& connection, const Scratch& scratch, const QString& table)
{
    if (scratch.inSettings)
        return;
    if (const QString statement = scratch.sql.analyzeScratchTable(table); !statement.isEmpty())
        connection.execute(statement);
}

// Fills the scratch rows of `table` with `values`, `columns.size()` a row: into the table, or
// as JSON into its setting.
void fillScratch(Connection& connection, const Scratch& scratch, const QString& table,
                 const QStringList& columns, const QVariantList& values)
{
    if (!scratch.inSettings) {
        connection.appendRows(table, columns, values);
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
    connection.execute(scratch.sql.scratchSettingSql(), {scratch.sql.scratchSetting(table), QString::fromUtf8(json)});
}

// A goods variant key of a move, compared as SQLite and PostgreSQL compare texts: character for
// character.
struct VariantKey {
    QString parts[7]; // warehouse, goods, batch, specification, size, colour, unit
    qint64 productionDay = 0;
    qint64 expiryDay = 0;
    bool operator==(const VariantKey& other) const
    {
        return productionDay == other.productionDay && expiryDay == other.expiryDay &&
               std::equal(std::begin(parts), std::end(parts), std::begin(other.parts));
    }
};

size_t qHash(const VariantKey& key, size_t seed = 0)
{
    QtPrivate::QHashCombine combine;
    for (const QString& part : key.parts)
        seed = combine(seed, part);
    seed = combine(seed, key.productionDay);
    return combine(seed, key.expiryDay);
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

// A cell read as a number, as a field reads it.
double numberCell(const QVariant& value)
{
    if (const auto n = numberOf(value))
        return *n;
    throw DbError(QStringLiteral("“%1”不是有效的数值").arg(value.toString()));
}

// The seq column of a scratch row read back: a move's or a pair's index below `count`.
qsizetype sequenceCell(const QVariant& value, qsizetype count)
{
    const qlonglong seq = value.toLongLong();
    if (value.isNull() || seq < 0 || seq >= count)
        throw DbError(QStringLiteral("调拨明细读取有误"));
    return static_cast<qsizetype>(seq);
}

} // namespace

void LockOrder::waitForFirst(int phase)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ >= phase; });
}

void LockOrder::firstHolds(int phase)
{
    {
        const std::lock_guard lock(mutex_);
        held_ = std::max(held_, phase);
    }
    changed_.notify_all();
}

void StockPosting::beforeLocks(int phase)
{
    if (lockOrder_ && !firstInOrder_)
        lockOrder_->waitForFirst(phase);
}

void StockPosting::locksHeld(int phase)
{
    if (lockOrder_ && firstInOrder_)
        lockOrder_->firstHolds(phase);
}

StockPosting::StockPosting(Connection& connection, bool forTwoPhaseCommit)
    : connection_(connection), forTwoPhase_(forTwoPhaseCommit)
{
}

void StockPosting::reserve(qsizetype moves, qsizetype logRows)
{
    moves_.reserve(moves);
    logRows_.reserve(logRows);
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
        if (!connection_.sql().isLocalFile()) {
            Query probe(&connection_);
            probe.setAppendOnly(true);
            if (!RunQuery(probe, QStringLiteral("SELECT * FROM ") + schema::kSystemSettings))
                return Failure{Failure::Database, -1, QString()};
        }
        prepareScratchTables();
        if (!moves_.isEmpty()) {
            loadMoves();
            readStockRows();
            locksHeld(0);
            groupMoves();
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

// The session's scratch tables, made at its first posting (or again after that posting was rolled
// back), empty. Nothing where the scratch rows are settings of the transaction.
void StockPosting::prepareScratchTables()
{
    const Scratch scratch(connection_.sql(), forTwoPhase_);
    if (scratch.inSettings)
        return;
    Query q(&connection_);
    q.setSql(scratch.existence());
    q.open();
    const bool moves = !q.eof() && q.fieldByName(QStringLiteral("moves")).asBoolean();
    const bool stock = !q.eof() && q.fieldByName(QStringLiteral("stock")).asBoolean();
    const bool units = !q.eof() && q.fieldByName(QStringLiteral("units")).asBoolean();
    const bool warehouses = !q.eof() && q.fieldByName(QStringLiteral("warehouses")).asBoolean();
    const bool log = !q.eof() && q.fieldByName(QStringLiteral("log")).asBoolean();
    auto keyed = [&](QString columns) {
        return columns.replace(QStringLiteral("seq %1").arg(scratch.key), QStringLiteral("seq %1 PRIMARY KEY").arg(scratch.key))
            .replace(QStringLiteral("id %1").arg(scratch.key), QStringLiteral("id %1 PRIMARY KEY").arg(scratch.key));
    };
    if (!moves) {
        QString columns = keyed(scratch.movesColumns());
        // A database that groups the moves itself (groupMoves) does so by this index.
        if (!scratch.sql.textsEqualByCharacters())
            columns += scratch.sql.scratchIndex(QStringLiteral("corvane_moves_key"), QStringLiteral("goods, wh"));
        connection_.execute(scratch.sql.createScratchTable(scratch.moves, columns));
    }
    if (!stock)
        connection_.execute(scratch.sql.createScratchTable(scratch.stock, keyed(scratch.stockColumns())));
    if (!units)
        connection_.execute(scratch.sql.createScratchTable(scratch.units, keyed(scratch.unitsColumns())));
    if (!warehouses)
        connection_.execute(scratch.sql.createScratchTable(scratch.warehouses, keyed(scratch.warehousesColumns())));
    // Log rows are staged where rows go by COPY (writeLogRows).
    if (!log && !logRows_.isEmpty() && scratch.sql.copiesRows()) {
        const auto table = connection_.tableInfo(QStringLiteral("商品调整记录"));
        connection_.execute(scratch.sql.createScratchTable(
            scratch.log, keyed(scratch.logColumns(table->kind(QStringLiteral("生产日期")),
                                                  table->kind(QStringLiteral("有效日期"))))));
    }
    // Left by an earlier posting of this session, or by an earlier prepare() of this one.
    for (const auto& [there, table] :
         {std::pair{moves, &scratch.moves}, std::pair{stock, &scratch.stock}, std::pair{units, &scratch.units},
          std::pair{warehouses, &scratch.warehouses}, std::pair{log, &scratch.log}})
        if (there && (scratch.sql.scratchRowsOutlastCommit() || loaded_))
            connection_.execute(QStringLiteral("DELETE FROM ") + *table);
    loaded_ = true;
}

void StockPosting::loadMoves()
{
    const Scratch scratch(connection_.sql(), forTwoPhase_);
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
    fillScratch(connection_, scratch, scratch.moves,
               {QStringLiteral("seq"), QStringLiteral("wh"), QStringLiteral("goods"), QStringLiteral("batch"),
                QStringLiteral("spec"), QStringLiteral("sz"), QStringLiteral("colour"), QStringLiteral("runit"),
                QStringLiteral("pd"), QStringLiteral("ed")},
               values);

    analyze(connection_, scratch, scratch.moves);

    // Every goods in every warehouse the sheet names, locked in one order by every poster.
    beforeLocks(0);
    const QString lockKey = connection_.sql().goodsLockKey(QStringLiteral("goods"), QStringLiteral("wh"));
    if (!lockKey.isEmpty())
        connection_.select(QStringLiteral("SELECT %1 FROM (SELECT DISTINCT %2 AS k FROM %3 m ORDER BY k) keys")
                               .arg(connection_.sql().goodsLockCall(QStringLiteral("k")), lockKey, scratch.movesRows),
                           {}, {});
}

// Per goods and unit of the sheet, once each: whether the unit is one of the goods' secondary
// units, with its 比率 (the first unit row), and the goods' base unit (of its first master row;
// 件 when it has none). A move books into a stock row in the base unit when its unit is a
// secondary one, in its own unit otherwise.
void StockPosting::readUnits()
{
    const Scratch scratch(connection_.sql(), forTwoPhase_);
    QHash<std::pair<QString, QString>, qsizetype> pairs;
    QList<qsizetype> pairOfMove(moves_.size());
    QVariantList values;
    for (qsizetype i = 0; i < moves_.size(); ++i) {
        const StockMove& m = moves_.at(i);
        // A line's two moves come one after the other.
        if (i > 0 && m.goodsName == moves_.at(i - 1).goodsName && m.unit == moves_.at(i - 1).unit) {
            pairOfMove[i] = pairOfMove[i - 1];
            continue;
        }
        auto it = pairs.constFind({m.goodsName, m.unit});
        if (it == pairs.cend()) {
            it = pairs.insert({m.goodsName, m.unit}, pairs.size());
            values << qlonglong(*it) << m.goodsName << m.unit;
        }
        pairOfMove[i] = *it;
    }
    fillScratch(connection_, scratch, scratch.units,
               {QStringLiteral("seq"), QStringLiteral("goods"), QStringLiteral("unit")}, values);
    analyze(connection_, scratch, scratch.units);

    struct Unit {
        bool secondary = false;
        double ratio = 0;
        QString ratioError;
        QString baseUnit;
    };
    QList<Unit> units(pairs.size());
    // The first rows are found once per pair in a derived table that the server may not merge
    // into the joins (it would test the lookups against every row of the tables). "First" is
    // each table's own row order (Connection::rowOrder): a host database need not give its
    // unit and goods master rows an ID.
    const QString unitRow = connection_.rowOrder(QStringLiteral("商品单位"));
    const QString goodsRow = connection_.rowOrder(QStringLiteral("商品基本信息"));
    connection_.select(
        QStringLiteral(
            "SELECT x.seq, x.uid, u.比率 AS ratio, x.gid, g.单位 AS gunit FROM (SELECT y.seq, "
            "(SELECT MIN(u2.%3) FROM 商品单位 u2 WHERE u2.商品名称 = y.goods AND u2.单位名称 = y.unit) AS uid, "
            "(SELECT MIN(g2.%4) FROM 商品基本信息 g2 WHERE g2.名称 = y.goods) AS gid FROM %1 y%2) x "
            "LEFT JOIN 商品单位 u ON u.%3 = x.uid LEFT JOIN 商品基本信息 g ON g.%4 = x.gid")
            .arg(scratch.unitsRows, scratch.sql.derivedTableFence(), unitRow, goodsRow),
        {}, [&](const QVariant* cells) {
            Unit& unit = units[sequenceCell(cells[0], units.size())];
            unit.secondary = !cells[1].isNull();
            if (unit.secondary) {
                try {
                    unit.ratio = numberCell(cells[2]);
                } catch (const DbError& e) {
                    unit.ratioError = e.message();
                }
            }
            unit.baseUnit = cells[3].isNull() ? schema::kDefaultUnit : displayText(cells[4]);
        });
    for (qsizetype i = 0; i < moves_.size(); ++i) {
        const Unit& unit = units.at(pairOfMove.at(i));
        MoveInfo& in = info_[i];
        in.unitRow = unit.secondary;
        in.ratio = unit.ratio;
        in.ratioError = unit.ratioError;
        in.resolvedUnit = unit.secondary ? unit.baseUnit : moves_.at(i).unit;
    }
}

// For each move that finds no stock row the first move with the same goods variant key: a row
// one move appends is the row the later moves of its key find (moves of one key find the same
// row, so a move that finds one needs no group). The texts compare as the database compares
// them: byte for byte on SQLite and PostgreSQL, so here; in the database's collation on SQL
// Server, so there.
void StockPosting::groupMoves()
{
    if (std::all_of(info_.cbegin(), info_.cend(), [](const MoveInfo& in) { return in.existing >= 0; }))
        return;
    if (connection_.sql().textsEqualByCharacters()) {
        QHash<VariantKey, int> first;
        for (qsizetype i = 0; i < moves_.size(); ++i) {
            const StockMove& m = moves_.at(i);
            MoveInfo& in = info_[i];
            if (in.existing >= 0)
                continue;
            // A missing date is day number 0, a date its day number.
            const VariantKey key{{warehouseOf(m), m.goodsName, m.batch, m.specification, m.size, m.colour,
                                  in.resolvedUnit},
                                 in.productionDate.isNull() ? 0 : in.productionDate.toDate().toJulianDay(),
                                 in.expiryDate.isNull() ? 0 : in.expiryDate.toDate().toJulianDay()};
            auto found = first.constFind(key);
            in.group = found != first.cend() ? found.value() : static_cast<int>(i);
            if (found == first.cend())
                first.insert(key, in.group);
        }
        return;
    }
    const Scratch scratch(connection_.sql(), forTwoPhase_);
    Query q(&connection_);
    q.setSql(QStringLiteral(
                 "SELECT m.seq, (SELECT MIN(p.seq) FROM %1 p WHERE p.goods = m.goods AND p.wh = m.wh "
                 "AND p.batch = m.batch AND p.spec = m.spec AND p.sz = m.sz AND p.colour = m.colour AND "
                 "p.runit = m.runit AND (p.pd = m.pd OR (p.pd IS NULL AND m.pd IS NULL)) AND (p.ed = m.ed "
                 "OR (p.ed IS NULL AND m.ed IS NULL))) AS grp FROM %1 m")
                 .arg(scratch.movesRows));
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
    const Scratch scratch(connection_.sql(), forTwoPhase_);
    const QString hint = connection_.rowLockHint();
    const QString clause = connection_.rowLockClause();
    connection_.select(
        QStringLiteral(
            "SELECT x.seq, s.ID AS sid, s.库存数量 AS stock FROM (SELECT m.seq, (SELECT MIN(s2.ID) "
            "FROM 商品库 s2%2 WHERE s2.名称 = m.goods AND s2.仓库 = m.wh AND s2.批号 = m.batch AND "
            "s2.规格 = m.spec AND s2.尺码 = m.sz AND s2.颜色 = m.colour AND s2.单位 = m.runit AND "
            "(s2.生产日期 = m.pd OR (s2.生产日期 IS NULL AND m.pd IS NULL)) AND (s2.有效日期 = m.ed OR "
            "(s2.有效日期 IS NULL AND m.ed IS NULL))) AS sid FROM %1 m%4) x JOIN 商品库 s%2 ON s.ID = "
            "x.sid ORDER BY s.ID, x.seq%3")
            .arg(scratch.movesRows, hint, clause.isEmpty() ? QString() : clause + QStringLiteral(" OF s"),
                 scratch.sql.derivedTableFence()),
        {}, [&](const QVariant* cells) {
            const qsizetype seq = sequenceCell(cells[0], info_.size());
            const qint64 id = cells[1].toLongLong();
            MoveInfo& in = info_[seq];
            // The rows come in the order of their IDs: the moves of one row one after the other.
            if (!existing_.isEmpty() && existing_.constLast().id == id) {
                in.existing = static_cast<int>(existing_.size() - 1);
                return;
            }
            in.existing = static_cast<int>(existing_.size());
            Existing& row = existing_.emplace_back();
            row.id = id;
            try {
                row.value = numberCell(cells[2]);
            } catch (const DbError& e) {
                row.readError = e.message();
            }
        });
}

// Applies the moves in order as the mover would, to the values read once.
std::optional<StockPosting::Failure> StockPosting::simulate(bool allowNegativeStock)
{
    QHash<int, qsizetype> createdByGroup;
    // What the moves out of a row alone leave of its stock, in the same arithmetic.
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
            if (in.existing >= 0) {
                Existing& row = existing_[in.existing];
                if (!row.touched) {
                    if (!row.readError.isEmpty())
                        throw DbError(row.readError);
                    row.before = stockrules::heldStock(row.value, m.goodsName, warehouse);
                    row.touched = true;
                    row.outOnly = row.before;
                }
                const float held = stockrules::heldStock(row.value, m.goodsName, warehouse);
                row.value = static_cast<double>(
                    stockrules::movedStock(held, m.quantity, factor, m.goodsName, warehouse));
                takeOut(row.outOnly);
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
    for (const Existing& row : std::as_const(existing_))
        if (row.firstOut >= 0 && row.outOnly < 0)
            shortRows.append({row.firstOut, static_cast<double>(row.before), row.out});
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
        // Warehouses not yet registered, once each (as the database compares them), in the order
        // of their first move: read from a list of the sheet's warehouses, not from its moves.
        const Scratch scratch(connection_.sql(), forTwoPhase_);
        QSet<QString> seen;
        QVariantList warehouses;
        for (qsizetype i = 0; i < moves_.size(); ++i) {
            const QString warehouse = warehouseOf(moves_.at(i));
            if (!seen.contains(warehouse)) {
                seen.insert(warehouse);
                warehouses << qlonglong(i) << warehouse;
            }
        }
        fillScratch(connection_, scratch, scratch.warehouses, {QStringLiteral("seq"), QStringLiteral("wh")}, warehouses);
        beforeLocks(1);
        const QString lockKey = scratch.sql.warehouseLockKey(QStringLiteral("w.wh"));
        if (!lockKey.isEmpty())
            connection_.select(QStringLiteral("SELECT %1 FROM (SELECT DISTINCT %2 AS k FROM %3 w WHERE NOT EXISTS "
                                              "(SELECT 1 FROM 常用对象 o WHERE o.名称 = w.wh AND o.对象类型 = ?) "
                                              "ORDER BY k) keys")
                                   .arg(scratch.sql.warehouseLockCall(QStringLiteral("k")), lockKey,
                                        scratch.warehousesRows),
                               {schema::kWarehouseType}, {});
        connection_.execute(
            QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) SELECT w.wh, %2 FROM %1 w JOIN (SELECT "
                           "MIN(w2.seq) AS first FROM %1 w2 GROUP BY w2.wh) f ON w.seq = f.first WHERE NOT "
                           "EXISTS (SELECT 1 FROM 常用对象 o WHERE o.名称 = w.wh AND o.对象类型 = %2) "
                           "ORDER BY w.seq")
                .arg(scratch.warehousesRows, scratch.sql.textCast(QStringLiteral("?"))),
            {schema::kWarehouseType, schema::kWarehouseType});
        locksHeld(1);
        writeStockRows();
    }
    writeLogRows();
    prepared_ = false;
}

void StockPosting::writeStockRows()
{
    const Scratch scratch(connection_.sql(), forTwoPhase_);
    QVariantList values;
    int touched = 0;
    // In the order of their IDs, as the scratch table keeps them.
    values.reserve(existing_.size() * 2);
    for (const Existing& row : std::as_const(existing_)) {
        if (!row.touched)
            continue;
        values << qlonglong(row.id) << row.value;
        ++touched;
    }
    if (touched > 0) {
        fillScratch(connection_, scratch, scratch.stock, {QStringLiteral("id"), QStringLiteral("qty")}, values);
        const int changed = connection_.execute(
            scratch.sql.updateFromSql(QStringLiteral("商品库"), QStringLiteral("比率 = ?, 库存数量 = v.qty"),
                                      scratch.stockRows + QStringLiteral(" v"), QStringLiteral("商品库.ID = v.id")),
            {1.0});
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
    values.clear();
    values.reserve(created_.size() * 12);
    for (const Created& row : std::as_const(created_)) {
        const StockMove& m = moves_.at(row.move);
        values << 0 << m.goodsName << warehouseOf(m) << m.specification << m.batch
               << dateValue(productionKind, m.productionDate, false)
               << dateValue(expiryKind, m.expiryDate, false) << m.size << m.colour
               << info_.at(row.move).resolvedUnit << row.ratio << row.value;
    }
    connection_.appendRows(QStringLiteral("商品库"),
                           {QStringLiteral("商品ID"), QStringLiteral("名称"), QStringLiteral("仓库"),
                            QStringLiteral("规格"), QStringLiteral("批号"), QStringLiteral("生产日期"),
                            QStringLiteral("有效日期"), QStringLiteral("尺码"), QStringLiteral("颜色"),
                            QStringLiteral("单位"), QStringLiteral("比率"), QStringLiteral("库存数量")},
                           values);
}

// The log rows in their order, all with the same time, as the driver binds a time for one row:
// straight into the log in multi-row INSERTs, or where rows go by COPY (which reads a time
// otherwise than a bound value) or scratch rows are settings into the scratch rows first and
// from there with the time bound once.
void StockPosting::writeLogRows()
{
    if (logRows_.isEmpty())
        return;
    const Scratch scratch(connection_.sql(), forTwoPhase_);
    const auto table = connection_.tableInfo(QStringLiteral("商品调整记录"));
    const ColumnKind productionKind = table->kind(QStringLiteral("生产日期"));
    const ColumnKind expiryKind = table->kind(QStringLiteral("有效日期"));
    const bool staged = scratch.inSettings || scratch.sql.copiesRows();
    // Converted once for every row, as binding would convert it for each.
    const QVariant now = staged ? QVariant(oleDateToDateTime(BusinessNow()))
                                : connection_.toDriverValue(oleDateToDateTime(BusinessNow()));
    QVariantList values;
    values.reserve(logRows_.size() * 15);
    qlonglong seq = 0;
    for (const AdjustmentRow& row : std::as_const(logRows_)) {
        if (staged)
            values << seq++;
        values << row.operationType << row.sourceWarehouse << row.destinationWarehouse << row.goodsName
               << row.batch << dateValue(productionKind, row.productionDate, true)
               << dateValue(expiryKind, row.expiryDate, true) << row.specification << row.size
               << row.colour << row.unit << row.operatorName;
        if (!staged)
            values << now;
        values << static_cast<double>(row.quantityBefore) << static_cast<double>(row.adjustment);
    }
    if (!staged) {
        connection_.insertRows(
            QStringLiteral("商品调整记录"),
            {QStringLiteral("操作类型"), QStringLiteral("源仓库"), QStringLiteral("目标仓库"), QStringLiteral("名称"),
             QStringLiteral("批号"), QStringLiteral("生产日期"), QStringLiteral("有效日期"), QStringLiteral("规格"),
             QStringLiteral("尺码"), QStringLiteral("颜色"), QStringLiteral("单位"), QStringLiteral("操作员"),
             QStringLiteral("时间"), QStringLiteral("原数量"), QStringLiteral("调整量")},
            values);
        return;
    }
    fillScratch(connection_, scratch, scratch.log,
                {QStringLiteral("seq"), QStringLiteral("optype"), QStringLiteral("src"), QStringLiteral("dst"),
                 QStringLiteral("goods"), QStringLiteral("batch"), QStringLiteral("pd"), QStringLiteral("ed"),
                 QStringLiteral("spec"), QStringLiteral("sz"), QStringLiteral("colour"), QStringLiteral("unit"),
                 QStringLiteral("op"), QStringLiteral("before"), QStringLiteral("adjust")},
                values);
    connection_.execute(
        QStringLiteral("INSERT INTO 商品调整记录 (操作类型, 源仓库, 目标仓库, 名称, 批号, 生产日期, 有效日期, 规格, 尺码, 颜色, "
                       "单位, 操作员, 时间, 原数量, 调整量) SELECT optype, src, dst, goods, batch, pd, ed, spec, sz, "
                       "colour, unit, op, %2, before, adjust FROM %1 l ORDER BY seq")
            .arg(scratch.source(scratch.log, scratch.logColumns(productionKind, expiryKind)),
                 scratch.sql.timeParameter()),
        {now});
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
    posting.reserve(2 * lines.size(), lines.size());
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
