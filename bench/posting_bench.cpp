// Posting a transfer sheet of N lines, beside two floors measured in the same run: the statements
// a line-by-line posting sends, and the set-based statements the posting sends, each issued bare.
#include "bench/benchsupport.h"
#include "data/callcontext.h"
#include "platform/db/connection.h"
#include "platform/db/transactionguard.h"
#include "tests/support/dbhelpers.h"
#include "transfer/cktb.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <map>

#include <sqlite3.h>

using namespace corvane;
using namespace corvane::bench;
using namespace corvane::test;

namespace {

struct Sheet : BenchDatabase {
    int lines = 0;
};

// The databases of the run, by backend and line count; emptied before the application ends.
std::map<std::pair<int, int>, Sheet>& sheets()
{
    static std::map<std::pair<int, int>, Sheet> all;
    return all;
}

// N goods with stock in 甲, posted once to 乙 so that both stock rows exist.
Sheet& sheet(Backend backend, int lines)
{
    Sheet& s = sheets()[{static_cast<int>(backend), lines}];
    if (!s.open(backend, QStringLiteral("obrin.sdb"), QStringLiteral("bench%1").arg(lines)))
        return s;
    s.lines = lines;
    TransactionGuard seed(*s.db);
    QSqlQuery q(s.db->database());
    q.prepare(QStringLiteral("INSERT INTO 商品库 (商品ID, 名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量) "
                             "VALUES (0, ?, '甲', '', 'B1', '', '', '个', 1, 1000000)"));
    QSqlQuery g(s.db->database());
    g.prepare(QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 单位) VALUES (?, ?, '个')"));
    for (int i = 0; i < lines; ++i) {
        q.bindValue(0, goodsName(i));
        q.exec();
        g.bindValue(0, QString::number(690000 + i));
        g.bindValue(1, goodsName(i));
        g.exec();
    }
    exec(*s.db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('甲', '仓库')"));
    seed.commit();
    return s;
}

// The transfer form on the sheet's database, its sheet filled with one line per goods.
std::unique_ptr<TForm_cktb> formFor(Sheet& s)
{
    callContext().HostConnection = s.db.get();
    callContext().SettingsConnection = nullptr;
    return std::make_unique<TForm_cktb>();
}

void fill(TForm_cktb& form, int lines)
{
    fillSheet(form, lines, QStringLiteral("甲"), QStringLiteral("乙"));
}

// 确认调拨 on a filled sheet: two moves and one log row a line, in one transaction.
void post(TForm_cktb& form, int lines)
{
    recorder().clear();
    form.Button2Click();
    if (recorder().messages.size() != 1 || form.EduStringGrid1->rowCount() != 2)
        throw std::runtime_error("posting failed: " + recorder().texts().join(u'|').toStdString());
    (void)lines;
}

// The floor: the statements the posting sends, each prepared once, bound and run in a loop.
class Floor {
public:
    explicit Floor(Connection& c) : db_(c.database()), server_(c.dialect() != Dialect::Sqlite)
    {
        auto make = [&](const char* sql) {
            auto q = std::make_unique<QSqlQuery>(db_);
            q->setForwardOnly(true);
            if (!q->prepare(QString::fromUtf8(sql)))
                throw std::runtime_error(q->lastError().text().toStdString());
            return q;
        };
        probe_ = make("SELECT * FROM 系统设置 WHERE 1=0");
        warehouse_ = make("SELECT * FROM 常用对象 where (名称=?) and (对象类型=?)");
        baseUnit_ = make("SELECT 单位 FROM 商品基本信息 where (名称=?)");
        unit_ = make("SELECT 比率 FROM 商品单位 where (商品名称=?) and (单位名称=?)");
        row_ = make("SELECT * FROM 商品库 where (名称=?) and (仓库=?) and (批号=?) and (规格=?) and (尺码=?) "
                    "and (颜色=?) and (单位=?) and (生产日期 is null) and (有效日期 is null)");
        update_ = make("UPDATE 商品库 SET 比率=?, 库存数量=? WHERE ID=?");
        logOpen_ = make("SELECT * FROM 商品调整记录 WHERE 1=0");
        log_ = make("INSERT INTO 商品调整记录 (操作类型, 源仓库, 目标仓库, 名称, 批号, 生产日期, 有效日期, 规格, 尺码, "
                    "颜色, 单位, 操作员, 时间, 原数量, 调整量) VALUES (?, ?, ?, ?, ?, NULL, NULL, '', '', '', ?, ?, ?, ?, ?)");
    }
    quint64 statements = 0;
    void post(int lines)
    {
        statements += 2; // begin and commit
        db_.transaction();
        for (int i = 0; i < lines; ++i) {
            const QString name = goodsName(i);
            move(QStringLiteral("甲"), name, -1);
            move(QStringLiteral("乙"), name, 1);
            run(*probe_, {});
            run(*logOpen_, {});
            run(*log_, {QStringLiteral("物品库存调拨"), QStringLiteral("甲"), QStringLiteral("乙"), name,
                        QStringLiteral("B1"), QStringLiteral("个"), QStringLiteral("张三"),
                        server_ ? QVariant(QDateTime::currentDateTime())
                                : QVariant(QStringLiteral("2026-12-22 10:00:00")),
                        1000000.0, 1.0});
        }
        db_.commit();
    }

private:
    void run(QSqlQuery& q, const QVariantList& values)
    {
        ++statements;
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
    }
    void probed(QSqlQuery& q, const QVariantList& values)
    {
        if (server_)
            run(*probe_, {});
        run(q, values);
    }
    void move(const QString& warehouse, const QString& name, double quantity)
    {
        probed(*warehouse_, {warehouse, QStringLiteral("仓库")});
        while (warehouse_->next()) {}
        probed(*baseUnit_, {name});
        while (baseUnit_->next()) {}
        probed(*unit_, {name, QStringLiteral("个")});
        while (unit_->next()) {}
        probed(*row_, {name, warehouse, QStringLiteral("B1"), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
                       QStringLiteral("个")});
        row_->next();
        const QVariant id = row_->value(0);
        const double stock = row_->value(QStringLiteral("库存数量")).toDouble();
        row_->finish();
        run(*update_, {1.0, stock + quantity, id});
    }

    QSqlDatabase db_;
    bool server_;
    std::unique_ptr<QSqlQuery> probe_, warehouse_, baseUnit_, unit_, row_, update_, logOpen_, log_;
};

// The set-based floor: the statements the posting sends for a sheet whose stock rows all exist,
// issued bare (prepared Qt statements on PostgreSQL, SQLite's own statements on a file) with the
// values built in place, the rows read and nothing worked out beyond stock plus quantity.
class SetFloor {
public:
    explicit SetFloor(Connection& c) : db_(c.database()), pg_(c.dialect() == Dialect::PostgreSql) {}

    quint64 statements = 0;

    void post(int lines)
    {
        run(pg_ ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
        if (pg_)
            select(QStringLiteral("SELECT * FROM 系统设置 WHERE 1=0"));
        if (pg_) {
            const auto exists = select(QStringLiteral(
                "SELECT to_regclass('pg_temp.corvane_moves') IS NOT NULL AS moves, "
                "to_regclass('pg_temp.corvane_stock') IS NOT NULL AS stock, "
                "to_regclass('pg_temp.corvane_log') IS NOT NULL AS log, "
                "to_regclass('pg_temp.corvane_units') IS NOT NULL AS units"));
            if (!exists.at(0).at(0).toBool()) {
                run(QStringLiteral("CREATE TEMP TABLE corvane_moves (seq BIGINT PRIMARY KEY, wh VARCHAR, goods VARCHAR, batch VARCHAR, "
                                   "spec VARCHAR, sz VARCHAR, colour VARCHAR, runit VARCHAR, pd DATE, ed DATE) ON COMMIT DELETE ROWS"));
                run(QStringLiteral("CREATE TEMP TABLE corvane_stock (id BIGINT PRIMARY KEY, qty DOUBLE PRECISION) ON COMMIT DELETE ROWS"));
                run(QStringLiteral("CREATE TEMP TABLE corvane_units (seq BIGINT PRIMARY KEY, goods VARCHAR, unit VARCHAR) ON COMMIT DELETE ROWS"));
                run(QStringLiteral("CREATE TEMP TABLE corvane_log (seq BIGINT PRIMARY KEY, optype VARCHAR, src VARCHAR, dst VARCHAR, "
                                   "goods VARCHAR, batch VARCHAR, pd DATE, ed DATE, spec VARCHAR, sz VARCHAR, colour VARCHAR, "
                                   "unit VARCHAR, op VARCHAR, before DOUBLE PRECISION, adjust DOUBLE PRECISION) ON COMMIT DELETE ROWS"));
            }
        } else {
            const auto exists = select(QStringLiteral(
                "SELECT EXISTS (SELECT 1 FROM sqlite_temp_master WHERE name = 'corvane_moves') AS moves, "
                "EXISTS (SELECT 1 FROM sqlite_temp_master WHERE name = 'corvane_stock') AS stock, "
                "EXISTS (SELECT 1 FROM sqlite_temp_master WHERE name = 'corvane_log') AS log, "
                "EXISTS (SELECT 1 FROM sqlite_temp_master WHERE name = 'corvane_units') AS units"));
            if (!exists.at(0).at(0).toBool()) {
                run(QStringLiteral("CREATE TEMP TABLE corvane_moves (seq INTEGER PRIMARY KEY, wh TEXT, goods TEXT, batch TEXT, "
                                   "spec TEXT, sz TEXT, colour TEXT, runit TEXT, pd DATE, ed DATE)"));
                run(QStringLiteral("CREATE TEMP TABLE corvane_stock (id INTEGER PRIMARY KEY, qty REAL)"));
                run(QStringLiteral("CREATE TEMP TABLE corvane_units (seq INTEGER PRIMARY KEY, goods TEXT, unit TEXT)"));
                run(QStringLiteral("CREATE TEMP TABLE corvane_log (seq INTEGER PRIMARY KEY, optype TEXT, src TEXT, dst TEXT, "
                                   "goods TEXT, batch TEXT, pd DATE, ed DATE, spec TEXT, sz TEXT, colour TEXT, unit TEXT, "
                                   "op TEXT, before REAL, adjust REAL)"));
            } else {
                run(QStringLiteral("DELETE FROM corvane_moves"));
                run(QStringLiteral("DELETE FROM corvane_stock"));
                run(QStringLiteral("DELETE FROM corvane_log"));
                run(QStringLiteral("DELETE FROM corvane_units"));
            }
        }
        QVariantList units;
        for (int i = 0; i < lines; ++i)
            units << qlonglong(i) << goodsName(i) << QStringLiteral("个");
        load(QStringLiteral("corvane_units (seq, goods, unit)"), 3, units);
        const QString fence = pg_ ? QStringLiteral(" OFFSET 0") : QString();
        select(QStringLiteral("SELECT x.seq, x.uid, u.比率 AS ratio, x.gid, g.单位 AS gunit FROM (SELECT y.seq, "
                              "(SELECT MIN(u2.ID) FROM 商品单位 u2 WHERE u2.商品名称 = y.goods AND u2.单位名称 = y.unit) AS uid, "
                              "(SELECT MIN(g2.ID) FROM 商品基本信息 g2 WHERE g2.名称 = y.goods) AS gid FROM corvane_units y%1) x "
                              "LEFT JOIN 商品单位 u ON u.ID = x.uid LEFT JOIN 商品基本信息 g ON g.ID = x.gid")
                   .arg(fence));
        QVariantList moves;
        for (int i = 0; i < lines; ++i) {
            for (int side = 0; side < 2; ++side)
                moves << qlonglong(2 * i + side) << (side ? QStringLiteral("乙") : QStringLiteral("甲")) << goodsName(i)
                      << QStringLiteral("B1") << QStringLiteral("") << QStringLiteral("") << QStringLiteral("")
                      << QStringLiteral("个") << QVariant() << QVariant();
        }
        load(QStringLiteral("corvane_moves (seq, wh, goods, batch, spec, sz, colour, runit, pd, ed)"), 10, moves);
        if (pg_)
            select(QStringLiteral("SELECT pg_advisory_xact_lock(1668248182, k) FROM (SELECT DISTINCT CAST(hashtextextended("
                                  "CAST(goods AS TEXT) || chr(31) || CAST(wh AS TEXT), 0) & 255 AS INTEGER) AS k FROM corvane_moves "
                                  "ORDER BY k) keys"));
        const QString text = pg_ ? QStringLiteral("VARCHAR") : QStringLiteral("TEXT");
        const auto rows = select(QStringLiteral(
            "SELECT x.seq, s.ID AS sid, s.库存数量 AS stock FROM (SELECT m.seq, (SELECT MIN(s2.ID) "
            "FROM 商品库 s2 WHERE s2.名称 = m.goods AND s2.仓库 = m.wh AND s2.批号 = m.batch AND "
            "s2.规格 = m.spec AND s2.尺码 = m.sz AND s2.颜色 = m.colour AND s2.单位 = m.runit AND "
            "(s2.生产日期 = m.pd OR (s2.生产日期 IS NULL AND m.pd IS NULL)) AND (s2.有效日期 = m.ed OR "
            "(s2.有效日期 IS NULL AND m.ed IS NULL))) AS sid FROM corvane_moves m%1) x JOIN 商品库 s ON s.ID = "
            "x.sid ORDER BY s.ID, x.seq%2")
                                     .arg(fence, pg_ ? QStringLiteral(" FOR UPDATE OF s") : QString()));
        run(QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) SELECT m.wh, CAST(? AS %1) FROM corvane_moves m JOIN (SELECT "
                           "MIN(seq) AS first FROM corvane_moves GROUP BY wh) f ON m.seq = f.first WHERE NOT "
                           "EXISTS (SELECT 1 FROM 常用对象 o WHERE o.名称 = m.wh AND o.对象类型 = CAST(? AS %1)) ORDER BY m.seq")
                .arg(text),
            {QStringLiteral("仓库"), QStringLiteral("仓库")});
        QVariantList stock;
        for (const QVariantList& row : rows)
            stock << row.at(1).toLongLong() << row.at(2).toDouble() + (row.at(0).toLongLong() % 2 ? 1.0 : -1.0);
        load(QStringLiteral("corvane_stock (id, qty)"), 2, stock);
        run(QStringLiteral("UPDATE 商品库 SET 比率 = ?, 库存数量 = v.qty FROM corvane_stock v WHERE 商品库.ID = v.id"), {1.0});
        QVariantList log;
        for (int i = 0; i < lines; ++i)
            log << qlonglong(i) << QStringLiteral("物品库存调拨") << QStringLiteral("甲") << QStringLiteral("乙") << goodsName(i)
                << QStringLiteral("B1") << QVariant() << QVariant() << QStringLiteral("") << QStringLiteral("")
                << QStringLiteral("") << QStringLiteral("个") << QStringLiteral("张三") << 1000000.0 << 1.0;
        load(QStringLiteral("corvane_log (seq, optype, src, dst, goods, batch, pd, ed, spec, sz, colour, unit, op, before, adjust)"),
             15, log);
        const QVariant now = pg_ ? QVariant(QDateTime::currentDateTime()) : QVariant(QStringLiteral("2026-12-22 10:00:00"));
        run(QStringLiteral("INSERT INTO 商品调整记录 (操作类型, 源仓库, 目标仓库, 名称, 批号, 生产日期, 有效日期, 规格, 尺码, 颜色, "
                           "单位, 操作员, 时间, 原数量, 调整量) SELECT optype, src, dst, goods, batch, pd, ed, spec, sz, "
                           "colour, unit, op, %1, before, adjust FROM corvane_log ORDER BY seq")
                .arg(pg_ ? QStringLiteral("CAST(? AS TIMESTAMP)") : QStringLiteral("?")),
            {now});
        run(QStringLiteral("COMMIT"));
    }

private:
    // Rows into "table (columns)": COPY on PostgreSQL, multi-row INSERTs on SQLite.
    void load(const QString& target, int columns, const QVariantList& values)
    {
        if (!pg_) {
            insertRows(QStringLiteral("INSERT INTO ") + target + QStringLiteral(" VALUES "), columns, values);
            return;
        }
        ++statements;
        copyRows(db_, target, columns, values);
    }
    void insertRows(const QString& head, int columns, const QVariantList& values)
    {
        const int perStatement = (pg_ ? 60000 : 32000) / columns;
        const int rows = static_cast<int>(values.size()) / columns;
        for (int first = 0; first < rows; first += perStatement) {
            const int count = std::min(perStatement, rows - first);
            QString sql = head;
            const QString row = u'(' + QStringList(columns, QStringLiteral("?")).join(u',') + u')';
            for (int r = 0; r < count; ++r)
                sql += (r ? QStringLiteral(",") : QString()) + row;
            run(sql, values.mid(qsizetype(first) * columns, qsizetype(count) * columns));
        }
    }
    // Runs a statement; a SELECT's rows are read whole.
    QList<QVariantList> execute(const QString& sql, const QVariantList& values, bool rowsWanted)
    {
        ++statements;
        QList<QVariantList> out;
        if (pg_) {
            QSqlQuery& q = prepared(sql);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values[i]);
            if (!(values.isEmpty() && !rowsWanted ? q.exec(sql) : q.exec()))
                throw std::runtime_error(q.lastError().text().toStdString());
            const int columns = rowsWanted ? q.record().count() : 0;
            while (rowsWanted && q.next()) {
                QVariantList row;
                for (int c = 0; c < columns; ++c)
                    row.append(q.value(c));
                out.append(row);
            }
            q.finish();
            return out;
        }
        sqlite3* db = *static_cast<sqlite3* const*>(db_.driver()->handle().constData());
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare16_v2(db, sql.utf16(), int(sql.size() * 2), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (v.isNull())
                sqlite3_bind_null(st, i + 1);
            else if (v.metaType().id() == QMetaType::Double)
                sqlite3_bind_double(st, i + 1, v.toDouble());
            else if (v.metaType().id() == QMetaType::LongLong)
                sqlite3_bind_int64(st, i + 1, v.toLongLong());
            else {
                const QString t = v.toString();
                sqlite3_bind_text16(st, i + 1, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
            }
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: row.append(qlonglong(sqlite3_column_int64(st, c))); break;
                case SQLITE_FLOAT: row.append(sqlite3_column_double(st, c)); break;
                case SQLITE_NULL: row.append(QVariant()); break;
                default: row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
                }
            }
            out.append(row);
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        return out;
    }
    void run(const QString& sql, const QVariantList& values = {}) { execute(sql, values, false); }
    QList<QVariantList> select(const QString& sql) { return execute(sql, {}, true); }
    QSqlQuery& prepared(const QString& sql)
    {
        auto& q = statements_[sql];
        if (!q) {
            q = std::make_unique<QSqlQuery>(db_);
            q->setForwardOnly(true);
            if (!sql.startsWith(QLatin1String("CREATE")) && !sql.startsWith(QLatin1String("BEGIN")) &&
                !sql.startsWith(QLatin1String("COMMIT")) && !q->prepare(sql))
                throw std::runtime_error(q->lastError().text().toStdString());
        }
        return *q;
    }

    QSqlDatabase db_;
    bool pg_;
    std::map<QString, std::unique_ptr<QSqlQuery>> statements_;
};

// Every run starts from the same database: the log would otherwise grow with each one.
// The server's dead rows of the run before go too, so that each run finds the tables as the
// first one did.
void clearLog(Sheet& s)
{
    exec(*s.db, QStringLiteral("DELETE FROM 商品调整记录"));
    if (s.db->dialect() == Dialect::PostgreSql)
        exec(*s.db, QStringLiteral("VACUUM 商品库, 商品调整记录"));
}

void report(benchmark::State& state, int lines, quint64 statements)
{
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = lines;
    state.counters["statements"] =
        static_cast<double>(statements) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// Both stock rows of every line exist once the first posting is in.
void postOnce(Sheet& s)
{
    auto form = formFor(s);
    fill(*form, s.lines);
    post(*form, s.lines);
}

void BM_Posting(benchmark::State& state, Backend backend)
{
    const int lines = static_cast<int>(state.range(0));
    Sheet& s = sheet(backend, lines);
    auto form = formFor(s);
    fill(*form, lines);
    post(*form, lines);
    quint64 statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(*form, lines);
        clearLog(s);
        const quint64 before = s.db->statementCount();
        state.ResumeTiming();
        post(*form, lines);
        statements += s.db->statementCount() - before;
    }
    report(state, lines, statements);
}

// A floor's postings, each from the same database as the posting's.
template <class FloorType>
void BM_Floor(benchmark::State& state, Backend backend)
{
    const int lines = static_cast<int>(state.range(0));
    Sheet& s = sheet(backend, lines);
    postOnce(s);
    FloorType floor(*s.db);
    for (auto _ : state) {
        state.PauseTiming();
        clearLog(s);
        state.ResumeTiming();
        floor.post(lines);
    }
    report(state, lines, floor.statements);
}

void BM_LineByLineFloor(benchmark::State& state, Backend backend)
{
    BM_Floor<Floor>(state, backend);
}

void BM_SetBasedFloor(benchmark::State& state, Backend backend)
{
    BM_Floor<SetFloor>(state, backend);
}

// Interleaved per size, so that each figure stands beside its floors measured moments apart.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_Posting, Sqlite, Backend::Sqlite)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SetBasedFloor, Sqlite, Backend::Sqlite)->Apply(sizes);
BENCHMARK_CAPTURE(BM_LineByLineFloor, Sqlite, Backend::Sqlite)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Posting, Postgres, Backend::Postgres)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SetBasedFloor, Postgres, Backend::Postgres)->Apply(sizes);
BENCHMARK_CAPTURE(BM_LineByLineFloor, Postgres, Backend::Postgres)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    callContext().ClockBase = 46000.5;
    // Connections close while the application still exists.
    return runBenchmarks(argc, argv, [] { sheets().clear(); });
}
