// Barcode quick entry on a stock of 100,000 rows and 20,000 goods: from Enter in the search box
// to the appended line, beside the search statement alone, prepared and run bare.
#include "bench/benchsupport.h"
#include "data/callcontext.h"
#include "platform/db/connection.h"
#include "platform/db/transactionguard.h"
#include "tests/support/dbhelpers.h"
#include "transfer/cktb.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace corvane;
using namespace corvane::bench;
using namespace corvane::test;

namespace {

// Seeds one database per backend at first use and runs two benchmarks on it: one sends Return to
// the real form, the other executes the bare search. Both take their codes from scanned(),
// starting at step 0, so they look up the same goods in the same order. Each leaves its mean time
// in a shared map, and the callback in main() divides the two once the run is over. The host
// connection must be in the call context before the form is made.
constexpr int kGoods = 20000;
constexpr int kWarehouses = 5; // every goods is stocked in each: 100,000 stock rows
const char* const kWarehouseNames[kWarehouses] = {"甲", "乙", "丙", "丁", "戊"};

// The statement the search box runs (transfer/cktb_barcode.cpp), for the floor.
const QString kGoodsSearch = QStringLiteral(
    "SELECT 商品库.*, (SELECT MIN(g.编码) FROM 商品基本信息 g WHERE g.名称 = 商品库.名称) AS 编码 "
    "FROM 商品库 WHERE 商品库.仓库=? AND (商品库.名称 IN (SELECT m.名称 FROM 商品基本信息 m "
    "WHERE m.编码=? OR m.名称 LIKE ? OR m.简码 LIKE ?) OR 商品库.批号=?) ORDER BY 商品库.名称");

// Gives seven digits for every seeded goods, 6900000 to 6919999. With equal lengths no code
// contains another, so the LIKE '%code%' of the search cannot match a second goods.
QString code(int i)
{
    return QString::number(6900000 + i);
}

// Lives across calls because Google Benchmark may call a benchmark function several times; a map
// also keeps a reference to one store valid when another backend's is added.
std::map<int, BenchDatabase> stores;

BenchDatabase& store(Backend backend)
{
    BenchDatabase& s = stores[static_cast<int>(backend)];
    // False means an earlier call has opened and seeded this backend.
    if (!s.open(backend, QStringLiteral("host.db"), QStringLiteral("barcode")))
        return s;
    TransactionGuard seed(*s.db);
    // Each pass sends one statement of 1,000 goods and one of 5,000 stock rows. kGoods must stay a
    // multiple of 1000: with 1500 the inner loop would seed 2000 goods.
    for (int from = 0; from < kGoods; from += 1000) {
        QStringList goods, stock;
        for (int i = from; i < from + 1000; ++i) {
            const QString name = goodsName(i);
            // The two-argument arg() fills %1 and %2, then arg(i) takes the remaining %3: goods 42
            // becomes ('6900042', '商品00042', 'SP42', '个').
            goods << QStringLiteral("('%1', '%2', 'SP%3', '个')").arg(code(i), name).arg(i);
            for (int w = 0; w < kWarehouses; ++w)
                stock << QStringLiteral("('%1', '%2', 'B%3-%4', '个', 1, 1000)")
                             .arg(name, QString::fromUtf8(kWarehouseNames[w]))
                             .arg(i)
                             .arg(w);
        }
        exec(*s.db, QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 简码, 单位) VALUES ") + goods.join(u','));
        exec(*s.db, QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 批号, 单位, 比率, 库存数量) VALUES ") +
                        stock.join(u','));
    }
    exec(*s.db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('甲', '仓库'), ('乙', '仓库')"));
    seed.commit();
    // Run after the commit, so that the planner's statistics describe the full tables.
    exec(*s.db, QStringLiteral("ANALYZE"));
    return s;
}

// The goods scanned at step k: spread over the whole master.
int scanned(int64_t k)
{
    // 7919 has no common factor with 20000, so every goods comes up once before one repeats: 0,
    // 7919, 15838, 3757 and so on.
    return static_cast<int>((k * 7919) % kGoods);
}

// Zero means the benchmark has not run; main() then leaves the backend out of the summary.
struct Figures {
    double enterSeconds = 0;
    double floorSeconds = 0;
};
std::map<int, Figures> figures;

void BM_EnterToLine(benchmark::State& state, Backend backend)
{
    BenchDatabase& s = store(backend);
    callContext().HostConnection = s.db.get();
    TForm_cktb form;
    form.show();
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(QStringLiteral("甲")));
    form.ComboBox2->setCurrentIndex(form.ComboBox2->findText(QStringLiteral("乙")));
    form.CheckBox1->setChecked(true);
    form.Edit3->setFocus();
    int64_t k = 0;
    ManualTime times;
    for (auto _ : state) {
        // Emptied outside the timed part to keep the grid bounded; the row count is taken
        // afterwards, so the check for exactly one more row still holds.
        if (form.EduStringGrid1->rowCount() > 1000)
            form.emptySheet();
        const int rows = form.EduStringGrid1->rowCount();
        form.Edit3->setText(code(scanned(k++)));
        // Started after the text is set, so only the handling of the key is timed.
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(form.Edit3, Qt::Key_Return);
        times.record(state, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (form.EduStringGrid1->rowCount() != rows + 1)
            state.SkipWithError("no line was added");
    }
    // A later call with more iterations overwrites the figure, so the last call's mean is the one
    // reported.
    figures[static_cast<int>(backend)].enterSeconds = times.mean();
    callContext().HostConnection = nullptr;
}

void BM_SearchFloor(benchmark::State& state, Backend backend)
{
    BenchDatabase& s = store(backend);
    QSqlQuery q(s.db->database());
    q.setForwardOnly(true);
    // Prepared once outside the loop; the iterations pay for binding, executing and fetching.
    if (!q.prepare(kGoodsSearch)) {
        state.SkipWithError(q.lastError().text().toUtf8().constData());
        return;
    }
    int64_t k = 0;
    ManualTime times;
    for (auto _ : state) {
        const QString text = code(scanned(k++));
        const QString contains = u'%' + text + u'%';
        QElapsedTimer timer;
        timer.start();
        q.bindValue(0, QStringLiteral("甲"));
        q.bindValue(1, text);
        q.bindValue(2, contains);
        q.bindValue(3, contains);
        // The code is also compared with the batch, but seeded batches look like B42-0 and never
        // equal a code.
        q.bindValue(4, text);
        if (!q.exec())
            state.SkipWithError(q.lastError().text().toUtf8().constData());
        int found = 0;
        // Reading to the end belongs to the timed work, since SQLite produces rows as they are
        // fetched.
        while (q.next())
            ++found;
        times.record(state, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // One goods in one warehouse is one stock row; any other count means the seed or the
        // statement has changed.
        if (found != 1)
            state.SkipWithError("the search did not find exactly one row");
    }
    figures[static_cast<int>(backend)].floorSeconds = times.mean();
}

BENCHMARK_CAPTURE(BM_EnterToLine, Sqlite, Backend::Sqlite)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchFloor, Sqlite, Backend::Sqlite)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EnterToLine, Postgres, Backend::Postgres)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchFloor, Postgres, Backend::Postgres)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The plan of the search for one code, to see which indexes serve it.
void printPlan(Backend backend)
{
    BenchDatabase& s = store(backend);
    QString sql = kGoodsSearch;
    // One literal for each placeholder, in the order of the statement. None contains a question
    // mark, so indexOf() moves on to the next placeholder each time.
    const char* const values[] = {"'甲'", "'6900001'", "'%6900001%'", "'%6900001%'", "'6900001'"};
    for (const char* value : values)
        sql.replace(sql.indexOf(u'?'), 1, QString::fromUtf8(value));
    QSqlQuery q(s.db->database());
    const bool ok = q.exec((backend == Backend::Sqlite ? QStringLiteral("EXPLAIN QUERY PLAN ")
                                                       : QStringLiteral("EXPLAIN ")) + sql);
    if (!ok)
        return;
    std::printf("plan (%s):\n", backendName(backend));
    // The last column holds the readable text on both: SQLite puts the detail after its id
    // columns, PostgreSQL has a single column.
    while (q.next())
        std::printf("  %s\n", q.value(q.record().count() - 1).toString().toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        for (const auto& [backend, f] : figures) {
            if (f.enterSeconds <= 0 || f.floorSeconds <= 0)
                continue;
            printPlan(static_cast<Backend>(backend));
            std::printf("%s: Enter to line %.1f us, search statement alone %.1f us, ratio %.2f\n",
                        backendName(static_cast<Backend>(backend)), f.enterSeconds * 1e6,
                        f.floorSeconds * 1e6, f.enterSeconds / f.floorSeconds);
        }
        // The map is global and would otherwise close its connections after the application object
        // is gone.
        stores.clear();
    });
}
