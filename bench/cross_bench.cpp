// 确认调拨 of the account-set bar on sheets of 1,000 and 5,000 lines between two local PostgreSQL
// servers, beside a set-based floor: the same statements sent bare through the driver, prepared
// once, one transaction on each connection, with the stock worked out in a plain loop. Prints
// both, their ratio and the statements each sends per connection.
#include "bench/benchsupport.h"
#include "data/callcontext.h"
#include "platform/db/connection.h"
#include "platform/db/transactionguard.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"
#include "transfer/cktb.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <map>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using namespace corvane::test;

namespace {

// Times the form's posting and a hand-written equivalent on the same pair of databases. Each pair
// is made and seeded at first use and kept for the run; one untimed posting then creates the
// destination's goods and stock rows, which the floor relies on. The form posts over connections
// of its own, while the floor and the clearing of the logs use the pair's. Every benchmark call
// adds its mean to g_figures, from which the closing tables are printed.
const QString kSourceWarehouse = QStringLiteral("总店仓库");
const QString kDestinationWarehouse = QStringLiteral("分店仓库");

// The folder is declared first, so it outlives the servers when the struct is destroyed.
struct Servers {
    TempHostFolder folder;
    PgServer source{QStringLiteral("127.0.0.2")};
    PgServer destination{QStringLiteral("127.0.0.3")};
    // Servers without prepared transactions: the posting commits one side after the other.
    PgServer sourceInOrder{QStringLiteral("127.0.0.4"), 0};
    PgServer destinationInOrder{QStringLiteral("127.0.0.5"), 0};
};

// Built at the first call, so the servers are made during the run and not before main().
Servers& servers()
{
    static Servers s;
    return s;
}

// One pair of account sets per sheet size: N goods in the source's goods master, stock of each
// in 总店仓库; the destination starts knowing none of them.
struct Pair {
    std::unique_ptr<Connection> source;
    std::unique_ptr<Connection> destination;
};

std::map<std::pair<int, bool>, Pair>& pairs()
{
    static std::map<std::pair<int, bool>, Pair> all;
    return all;
}

// Starts from a reset database each time and throws with the server's own error text when the
// server is not available.
std::unique_ptr<Connection> openCatalog(PgServer& server, const QString& catalog)
{
    if (!server.available())
        throw std::runtime_error(server.error().toStdString());
    server.resetDatabase(catalog);
    auto db = std::make_unique<Connection>();
    db->setConnectionString(server.connectionString(catalog));
    db->open();
    return db;
}

// `inOrder`: on the servers without prepared transactions.
Pair& pair(int lines, bool inOrder = false)
{
    Pair& p = pairs()[{lines, inOrder}];
    // A source connection marks the pair as already made.
    if (p.source)
        return p;
    // Both sides use the same catalog name, such as cross1000; they differ by server.
    const QString catalog = QStringLiteral("cross%1").arg(lines);
    p.source = openCatalog(inOrder ? servers().sourceInOrder : servers().source, catalog);
    p.destination = openCatalog(inOrder ? servers().destinationInOrder : servers().destination, catalog);
    TransactionGuard seed(*p.source);
    QSqlQuery stock(p.source->database());
    // Batch B1 and unit 个 must match the lines fillSheet() writes, or the posting would not find
    // this stock. Each posting takes 1 of the 1,000,000, so repeated runs do not use it up.
    stock.prepare(QStringLiteral("INSERT INTO 商品库 (商品ID, 名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量) "
                                 "VALUES (0, ?, '总店仓库', '', 'B1', '', '', '个', 1, 1000000)"));
    QSqlQuery goods(p.source->database());
    goods.prepare(QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 单位, 类别) VALUES (?, ?, '个', 1)"));
    for (int i = 0; i < lines; ++i) {
        stock.bindValue(0, goodsName(i));
        stock.exec();
        goods.bindValue(0, QString::number(690000 + i));
        goods.bindValue(1, goodsName(i));
        goods.exec();
    }
    exec(*p.source, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('总店仓库', '仓库')"));
    seed.commit();
    exec(*p.destination, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('分店仓库', '仓库')"));
    return p;
}

// The form in cross-database mode on the pair's connections, both warehouses chosen.
std::unique_ptr<TForm_cktb> formFor(Pair& p)
{
    callContext().HostConnection = nullptr;
    callContext().SettingsConnection = nullptr;
    auto form = std::make_unique<TForm_cktb>();
    form->setCrossDatabaseMode();
    // The form gets sessions of its own to the same databases, so its statement counters are not
    // touched by the seeding or by clearLogs(), which run on the pair's connections.
    form->ADO_OUT.setConnectionString(p.source->connectionString());
    form->ADO_OUT.open();
    form->ADO_IN.setConnectionString(p.destination->connectionString());
    form->ADO_IN.open();
    for (auto [box, text] : {std::pair{form->ComboBox3, QStringLiteral("总店")},
                             std::pair{form->ComboBox4, QStringLiteral("分店")},
                             std::pair{form->ComboBox5, kSourceWarehouse},
                             std::pair{form->ComboBox6, kDestinationWarehouse}}) {
        // Index 0 is the text just added only as long as the box was empty before.
        box->addItem(text);
        box->setCurrentIndex(0);
    }
    return form;
}

void fill(TForm_cktb& form, int lines)
{
    fillSheet(form, lines, kSourceWarehouse, kDestinationWarehouse);
}

void post(TForm_cktb& form)
{
    // Cleared first, so that the single message expected below can only come from this posting.
    recorder().clear();
    form.Button8Click();
    // Success is exactly one message and a grid back at two rows; anything else ends the run with
    // the recorded texts, so a failed posting is never timed as a fast one.
    if (recorder().messages.size() != 1 || form.EduStringGrid1->rowCount() != 2)
        throw std::runtime_error("posting failed: " + recorder().texts().join(u'\n').toStdString());
}

// Each posting logs every line on both sides. Without this the log would grow by the sheet's size
// per iteration, and later iterations would work on a larger table.
void clearLogs(Pair& p)
{
    exec(*p.source, QStringLiteral("DELETE FROM 商品调整记录"));
    exec(*p.destination, QStringLiteral("DELETE FROM 商品调整记录"));
}

// The floor on one connection: the statements the posting sends to that side for a sheet whose
// stock rows all exist and whose goods the destination knows, sent bare (prepared Qt statements,
// COPY through libpq) with the values built in place and the stock worked out as stock plus
// quantity.
class FloorSide {
public:
    // The scratch tables the posting makes at its first use in a session, made here at once.
    FloorSide(Connection& c, bool destination) : db_(c.database()), destination_(destination)
    {
        // Temporary tables belong to the session, which outlives this object, so IF NOT EXISTS
        // lets the next benchmark call reuse them, and the first setting silences the notice that
        // brings. ON COMMIT DELETE ROWS empties them after each posting, so seq can start at 0
        // again without breaking the primary key.
        QSqlQuery q(db_);
        for (const char* sql :
             {"SET client_min_messages = warning",
              "CREATE TEMP TABLE IF NOT EXISTS corvane_moves (seq BIGINT PRIMARY KEY, wh VARCHAR, goods VARCHAR, "
              "batch VARCHAR, spec VARCHAR, sz VARCHAR, colour VARCHAR, runit VARCHAR, pd DATE, ed DATE) ON COMMIT "
              "DELETE ROWS",
              "CREATE TEMP TABLE IF NOT EXISTS corvane_stock (id BIGINT PRIMARY KEY, qty DOUBLE PRECISION) ON COMMIT "
              "DELETE ROWS",
              "CREATE TEMP TABLE IF NOT EXISTS corvane_units (seq BIGINT PRIMARY KEY, goods VARCHAR, unit VARCHAR) ON "
              "COMMIT DELETE ROWS",
              "CREATE TEMP TABLE IF NOT EXISTS corvane_log (seq BIGINT PRIMARY KEY, optype VARCHAR, src VARCHAR, dst "
              "VARCHAR, goods VARCHAR, batch VARCHAR, pd DATE, ed DATE, spec VARCHAR, sz VARCHAR, colour VARCHAR, unit "
              "VARCHAR, op VARCHAR, before DOUBLE PRECISION, adjust DOUBLE PRECISION) ON COMMIT DELETE ROWS"})
            if (!q.exec(QString::fromUtf8(sql)))
                throw std::runtime_error(q.lastError().text().toStdString());
    }

    // Counts each statement, BEGIN, COMMIT and COPY as one; preparing a statement is not counted.
    // The benchmark resets it before every iteration.
    quint64 statements = 0;

    // book() must run between begin() and commit(). Outside a transaction the scratch rows would
    // vanish after each COPY, and the advisory and row locks would end with their own statement.
    void begin() { run(QStringLiteral("BEGIN")); }
    void commit() { run(QStringLiteral("COMMIT")); }

    // One move of `quantity` of each goods into or out of `warehouse`, one log row each.
    void book(int lines, const QString& warehouse, double quantity, const QString& sourceSide,
              const QString& destinationSide)
    {
        // WHERE 1=0 lets no row through, but the statement still costs a round trip and counts in
        // the total.
        const QString probe = QStringLiteral("SELECT * FROM (SELECT * FROM 系统设置) corvane_append WHERE 1=0");
        if (destination_) {
            // The goods master copy's question, a thousand names at a time: which does the
            // destination lack.
            for (int first = 0; first < lines; first += 1000) {
                // A sheet of 5000 lines makes five batches of 1000, hence ten more statements on
                // the destination than on the source. Full batches have the same text and share
                // one prepared statement.
                const int n = std::min(1000, lines - first);
                QVariantList names;
                for (int i = first; i < first + n; ++i)
                    names.append(goodsName(i));
                select(probe);
                select(QStringLiteral("SELECT n.corvane_name FROM (VALUES %1) AS n (corvane_name) WHERE NOT EXISTS "
                                      "(SELECT 1 FROM 商品基本信息 g WHERE g.名称 = n.corvane_name)")
                           .arg(QStringList(n, QStringLiteral("(?)")).join(u',')),
                       names);
            }
        }
        select(probe);
        select(QStringLiteral(
            "SELECT to_regclass('pg_temp.corvane_moves') IS NOT NULL AS moves, "
            "to_regclass('pg_temp.corvane_stock') IS NOT NULL AS stock, "
            "to_regclass('pg_temp.corvane_log') IS NOT NULL AS log, "
            "to_regclass('pg_temp.corvane_units') IS NOT NULL AS units"));
        // A flat list, row after row: three values per line, to match the column count given to
        // copy().
        QVariantList units;
        for (int i = 0; i < lines; ++i)
            units << qlonglong(i) << goodsName(i) << QStringLiteral("个");
        copy(QStringLiteral("corvane_units (seq, goods, unit)"), 3, units);
        // The MIN(ID) subqueries pick at most one unit and one goods per line, so the joins cannot
        // multiply rows; LEFT JOIN keeps lines that have no entry in 商品单位.
        select(QStringLiteral("SELECT x.seq, u.ID AS uid, u.比率 AS ratio, g.ID AS gid, g.单位 AS gunit FROM corvane_units x "
                              "LEFT JOIN 商品单位 u ON u.ID = (SELECT MIN(u2.ID) FROM 商品单位 u2 WHERE u2.商品名称 = "
                              "x.goods AND u2.单位名称 = x.unit) LEFT JOIN 商品基本信息 g ON g.ID = (SELECT MIN(g2.ID) "
                              "FROM 商品基本信息 g2 WHERE g2.名称 = x.goods)"));
        // Ten values per line. The two empty variants travel as null dates, which the stock lookup
        // below matches through its IS NULL branches, since null = null is not true in SQL.
        QVariantList moves;
        for (int i = 0; i < lines; ++i)
            moves << qlonglong(i) << warehouse << goodsName(i) << QStringLiteral("B1") << QStringLiteral("")
                  << QStringLiteral("") << QStringLiteral("") << QStringLiteral("个") << QVariant() << QVariant();
        copy(QStringLiteral("corvane_moves (seq, wh, goods, batch, spec, sz, colour, runit, pd, ed)"), 10, moves);
        // Hashes goods and warehouse into 256 keys, so a sheet of 5000 lines takes at most 256
        // locks. chr(31) keeps the two texts apart. Taking the keys in ascending order keeps two
        // postings from waiting on each other in a circle; the locks last until the transaction
        // ends.
        select(QStringLiteral("SELECT pg_advisory_xact_lock(1668248182, k) FROM (SELECT DISTINCT CAST(hashtextextended("
                              "CAST(goods AS TEXT) || chr(31) || CAST(wh AS TEXT), 0) & 255 AS INTEGER) AS k FROM corvane_moves "
                              "ORDER BY k) keys"));
        // Finds one stock row per move and locks it until commit, in order of ID. Moves without a
        // stock row drop out of the join; the untimed posting before the loop has made sure that
        // all rows exist.
        const auto rows = select(QStringLiteral(
            "SELECT m.seq, s.ID AS sid, s.库存数量 AS stock FROM corvane_moves m JOIN 商品库 s ON s.ID = "
            "(SELECT MIN(s2.ID) FROM 商品库 s2 WHERE s2.名称 = m.goods AND s2.仓库 = m.wh AND "
            "s2.批号 = m.batch AND s2.规格 = m.spec AND s2.尺码 = m.sz AND s2.颜色 = m.colour AND "
            "s2.单位 = m.runit AND (s2.生产日期 = m.pd OR (s2.生产日期 IS NULL AND m.pd IS NULL)) "
            "AND (s2.有效日期 = m.ed OR (s2.有效日期 IS NULL AND m.ed IS NULL))) ORDER BY s.ID, m.seq FOR UPDATE"));
        // Adds the warehouse once, from the first move that names it, if it is not registered yet.
        // The seed has registered it on its own side, so here it inserts nothing.
        run(QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) SELECT m.wh, CAST(? AS VARCHAR) FROM corvane_moves m JOIN "
                           "(SELECT MIN(seq) AS first FROM corvane_moves GROUP BY wh) f ON m.seq = f.first WHERE NOT "
                           "EXISTS (SELECT 1 FROM 常用对象 o WHERE o.名称 = m.wh AND o.对象类型 = CAST(? AS VARCHAR)) "
                           "ORDER BY m.seq"),
            {QStringLiteral("仓库"), QStringLiteral("仓库")});
        // Column 1 is the stock row's ID and column 2 its quantity: 1000000 with a quantity of -1
        // becomes 999999. The ID is the scratch table's primary key, so no two moves may share a
        // stock row; the goods names are distinct, which ensures it.
        QVariantList stock;
        for (const QVariantList& row : rows)
            stock << row.at(1).toLongLong() << row.at(2).toDouble() + quantity;
        copy(QStringLiteral("corvane_stock (id, qty)"), 2, stock);
        // Writes the finished quantity, not a difference. That is correct only because the rows
        // have stayed locked since they were read.
        run(QStringLiteral("UPDATE 商品库 SET 比率 = ?, 库存数量 = v.qty FROM corvane_stock v WHERE 商品库.ID = v.id"), {1.0});
        // Fifteen values per line in the order of the column list below. The old quantity and the
        // adjustment are constants, not the figures just read.
        QVariantList log;
        for (int i = 0; i < lines; ++i)
            log << qlonglong(i) << QStringLiteral("物品库存调拨") << sourceSide << destinationSide << goodsName(i)
                << QStringLiteral("B1") << QVariant() << QVariant() << QStringLiteral("") << QStringLiteral("")
                << QStringLiteral("") << QStringLiteral("个") << QStringLiteral("张三") << 1000000.0 << 1.0;
        copy(QStringLiteral("corvane_log (seq, optype, src, dst, goods, batch, pd, ed, spec, sz, colour, unit, op, before, adjust)"),
             15, log);
        // All rows get the same time, bound once, and ORDER BY seq inserts them in sheet order.
        run(QStringLiteral("INSERT INTO 商品调整记录 (操作类型, 源仓库, 目标仓库, 名称, 批号, 生产日期, 有效日期, 规格, 尺码, 颜色, "
                           "单位, 操作员, 时间, 原数量, 调整量) SELECT optype, src, dst, goods, batch, pd, ed, spec, sz, "
                           "colour, unit, op, CAST(? AS TIMESTAMP), before, adjust FROM corvane_log ORDER BY seq"),
            {QDateTime::currentDateTime()});
    }

private:
    void copy(const QString& target, int columns, const QVariantList& values)
    {
        ++statements;
        copyRows(db_, target, columns, values);
    }
    // Runs a statement, prepared once per text; a SELECT's rows are read whole.
    QList<QVariantList> execute(const QString& sql, const QVariantList& values, bool rowsWanted)
    {
        ++statements;
        // A reference into the map: still null at the first use of a text, and filled in below for
        // later calls.
        auto& q = prepared_[sql];
        // PostgreSQL's PREPARE does not take transaction commands, so these two are sent as plain
        // text every time.
        const bool plain = sql == QLatin1String("BEGIN") || sql == QLatin1String("COMMIT");
        if (!q) {
            q = std::make_unique<QSqlQuery>(db_);
            q->setForwardOnly(true);
            // Only the first iteration pays for preparing; later ones find the query in the map.
            if (!plain && !q->prepare(sql))
                throw std::runtime_error(q->lastError().text().toStdString());
        }
        for (int i = 0; i < values.size(); ++i)
            q->bindValue(i, values[i]);
        if (!(plain ? q->exec(sql) : q->exec()))
            throw std::runtime_error(q->lastError().text().toStdString());
        QList<QVariantList> out;
        // Without wanted rows the column count stays 0 and the loop below does not run.
        const int columns = rowsWanted ? q->record().count() : 0;
        while (rowsWanted && q->next()) {
            QVariantList row;
            for (int c = 0; c < columns; ++c)
                row.append(q->value(c));
            out.append(row);
        }
        // Releases the result but keeps the statement prepared for the next call.
        q->finish();
        return out;
    }
    void run(const QString& sql, const QVariantList& values = {}) { execute(sql, values, false); }
    QList<QVariantList> select(const QString& sql, const QVariantList& values = {})
    {
        return execute(sql, values, true);
    }

    QSqlDatabase db_;
    bool destination_;
    // Declared after db_, so the queries are destroyed before the connection handle they use.
    std::map<QString, std::unique_ptr<QSqlQuery>> prepared_;
};

// Each repetition's mean time of one posting, and its statements.
struct Figures {
    // report() adds one value per call of the benchmark function.
    std::vector<double> ms;
    quint64 sourceStatements = 0;
    quint64 destinationStatements = 0;
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        // With five values this is the third smallest; with an even number it is the upper of the
        // middle two, so 3, 4, 5, 6 gives 5.
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};
// Keyed by kind and sheet size; the kinds "posting", "in order" and "floor" must be spelled the
// same in printMedians().
std::map<std::pair<std::string, int>, Figures> g_figures;

void report(benchmark::State& state, const char* kind, int lines, double totalMs, quint64 out, quint64 in)
{
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = lines;
    state.counters["statements_source"] = static_cast<double>(out);
    state.counters["statements_destination"] = static_cast<double>(in);
    // Times accumulate over the calls, while the statement counts are replaced, so the tables show
    // those of the latest call.
    Figures& f = g_figures[{kind, lines}];
    f.ms.push_back(totalMs / static_cast<double>(state.iterations()));
    f.sourceStatements = out;
    f.destinationStatements = in;
}

// On servers that prepare transactions the posting commits in two phases; on the others
// (BM_CrossPostingInOrder) one side after the other.
void crossPosting(benchmark::State& state, bool inOrder)
{
    const int lines = static_cast<int>(state.range(0));
    Pair& p = pair(lines, inOrder);
    auto form = formFor(p);
    fill(*form, lines);
    post(*form); // the goods master is copied, and both stock rows of every line exist from here on
    double totalMs = 0;
    quint64 out = 0, in = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Posting leaves the sheet empty, so it is filled again for every iteration while the
        // clock is paused.
        fill(*form, lines);
        clearLogs(p);
        // Read after filling and clearing, so the difference taken after post() covers the posting
        // alone. Each iteration overwrites it and the last one is reported.
        const quint64 out0 = form->ADO_OUT.statementCount();
        const quint64 in0 = form->ADO_IN.statementCount();
        state.ResumeTiming();
        // A clock of its own, started after ResumeTiming(), because the summary needs the time as
        // a number and the library does not hand it back here.
        const auto start = std::chrono::steady_clock::now();
        post(*form);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        out = form->ADO_OUT.statementCount() - out0;
        in = form->ADO_IN.statementCount() - in0;
    }
    report(state, inOrder ? "in order" : "posting", lines, totalMs, out, in);
}

void BM_CrossPosting(benchmark::State& state)
{
    crossPosting(state, false);
}

void BM_CrossPostingInOrder(benchmark::State& state)
{
    crossPosting(state, true);
}

void BM_CrossFloor(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    Pair& p = pair(lines);
    {
        // One real posting gives the destination its goods and both sides their stock rows. The
        // block then destroys the form, and its connections with it, before the floor starts.
        auto form = formFor(p);
        fill(*form, lines);
        post(*form);
    }
    // Built before the loop, so creating the scratch tables is not timed.
    FloorSide source(*p.source, false);
    FloorSide destination(*p.destination, true);
    double totalMs = 0;
    quint64 out = 0, in = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearLogs(p);
        source.statements = destination.statements = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // Both transactions are open before either side books, and they commit one after the
        // other: the floor has no prepare phase.
        source.begin();
        destination.begin();
        // The source books -1 and the destination +1. Each names its own warehouse plainly and the
        // other side's as account set and warehouse joined by a bar.
        source.book(lines, kSourceWarehouse, -1, kSourceWarehouse, QStringLiteral("分店|分店仓库"));
        destination.book(lines, kDestinationWarehouse, 1, QStringLiteral("总店|总店仓库"), kDestinationWarehouse);
        source.commit();
        destination.commit();
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        out = source.statements;
        in = destination.statements;
    }
    report(state, "floor", lines, totalMs, out, in);
}

// Repetitions of the posting and of the floor run interleaved, so that both meet the machine in
// the same state; the summary takes the median of each.
BENCHMARK(BM_CrossPosting)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_CrossFloor)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_CrossPostingInOrder)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

void printMedians()
{
    std::printf("\nmedians of the repetitions\n%-8s %12s %12s %7s %22s %22s\n", "lines", "posting ms", "floor ms", "ratio",
                "posting stmts out/in", "floor stmts out/in");
    // The sizes must match the Arg() values of the registrations; a size or kind that the command
    // line left out is skipped.
    for (int lines : {1000, 5000}) {
        const auto posting = g_figures.find({"posting", lines});
        const auto floor = g_figures.find({"floor", lines});
        if (posting == g_figures.end() || floor == g_figures.end())
            continue;
        std::printf("%-8d %12.1f %12.1f %6.2fx %11llu / %-8llu %11llu / %-8llu\n", lines, posting->second.median(),
                    floor->second.median(), posting->second.median() / floor->second.median(),
                    static_cast<unsigned long long>(posting->second.sourceStatements),
                    static_cast<unsigned long long>(posting->second.destinationStatements),
                    static_cast<unsigned long long>(floor->second.sourceStatements),
                    static_cast<unsigned long long>(floor->second.destinationStatements));
    }
    // The posting in two phases (above) against the same posting committed one side after the
    // other, on servers without prepared transactions.
    std::printf("\n%-8s %12s %12s %7s\n", "lines", "two-phase ms", "in order ms", "ratio");
    // Here a ratio above 1 is what the two-phase commit costs over committing in order: 110 ms
    // against 100 ms prints 1.10x.
    for (int lines : {1000, 5000}) {
        const auto posting = g_figures.find({"posting", lines});
        const auto inOrder = g_figures.find({"in order", lines});
        if (posting == g_figures.end() || inOrder == g_figures.end())
            continue;
        std::printf("%-8d %12.1f %12.1f %6.2fx\n", lines, posting->second.median(), inOrder->second.median(),
                    posting->second.median() / inOrder->second.median());
    }
}

} // namespace

int main(int argc, char** argv)
{
    callContext().ClockBase = 46000.5;
    return runBenchmarks(
        argc, argv,
        [] {
            printMedians();
            pairs().clear(); // connections close while the application still exists
        },
        {.interleave = true});
}
