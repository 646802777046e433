// 数据导入 of a 10,000-row .xlsx with 2,000 distinct goods names on a stock of 100,000 rows,
// beside its floor measured in the same run: one bare converter run from the workbook to CSV, and
// the 2,000 stock-total lookups, prepared and run bare. Prints the memory the import takes too,
// and the converter's own.
#include "bench/benchsupport.h"
#include "data/callcontext.h"
#include "platform/db/connection.h"
#include "platform/db/transactionguard.h"
#include "platform/sheet/workbookreader.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/workbooks.h"
#include "transfer/cktb.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

// Times the form's workbook import on SQLite and PostgreSQL and sets it against what the work
// costs without the form. store() seeds a stock database per backend and book() writes the
// workbook once; every benchmark draws on one or both. The benchmarks leave their times and memory
// peaks in `figures`, keyed by backend, and printSummary() combines them after the last one has
// run, so a ratio appears only if the benchmarks it needs were run. BM_Import starts a converter
// process before each import, while BM_LookupFloor and BM_DisplayedTextConversion supply the
// further reference values.
extern char** environ;

using namespace corvane;
using namespace corvane::bench;
using namespace corvane::test;

namespace {

constexpr int kRows = 10000;
// Fewer than the rows, so each name comes up five times in the workbook, and the lookup floor runs
// one query per distinct name rather than one per row.
constexpr int kNames = 2000;
constexpr int kStockNames = 20000;
constexpr int kWarehouses = 5; // every stock name in each: 100,000 stock rows

// An aggregate without GROUP BY returns exactly one row, with NULL for a name that has no stock,
// so a failed next() in BM_LookupFloor means an error and not a missing name.
const QString kStockTotal = QStringLiteral(
    "SELECT SUM(库存数量*比率) AS 库存 FROM 商品库 WHERE (名称=?) AND (比率<>0) AND (库存数量<>0)");

std::map<int, BenchDatabase> stores;

// Returns the backend's database and fills it only when open() reports true; otherwise the entry
// is handed back as it stands. Map entries stay in place, so the reference holds until main clears
// `stores`.
BenchDatabase& store(Backend backend)
{
    BenchDatabase& s = stores[static_cast<int>(backend)];
    if (!s.open(backend, QStringLiteral("host.db"), QStringLiteral("importbench")))
        return s;
    TransactionGuard seed(*s.db);
    const char* const warehouses[kWarehouses] = {"甲", "乙", "丙", "丁", "戊"};
    // Twenty INSERTs of 1,000 names times 5 warehouses, 5,000 rows each, which keeps a single
    // statement's text bounded while avoiding 100,000 separate statements.
    for (int from = 0; from < kStockNames; from += 1000) {
        QStringList stock;
        for (int i = from; i < from + 1000; ++i)
            for (int w = 0; w < kWarehouses; ++w)
                stock << QStringLiteral("('%1', '%2', 'B%3', '个', 1, %4)")
                             .arg(goodsName(i), QString::fromUtf8(warehouses[w]))
                             .arg(i)
                             .arg(1 + (i + w) % 50);
        exec(*s.db, QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 批号, 单位, 比率, 库存数量) VALUES ") +
                        stock.join(u','));
    }
    // BM_Import selects these two names in the form's warehouse boxes.
    exec(*s.db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('甲', '仓库'), ('乙', '仓库')"));
    seed.commit();
    // Run after the commit, so that the planner's statistics describe the full stock table before
    // a lookup is timed.
    exec(*s.db, QStringLiteral("ANALYZE"));
    return s;
}

// The workbook, in the layout shops use, made once for the run.
struct Book {
    QTemporaryDir folder;
    QString xlsx;
};

// The path doubles as the mark that the workbook exists: the first call writes it and later calls
// return at once. The folder lives in the static object, so the file stays until the program
// exits.
Book& book()
{
    static Book b;
    if (!b.xlsx.isEmpty())
        return b;
    BookSheet sheet{.name = QStringLiteral("调拨"), .rows = {}};
    sheet.rows.append(textRow({QStringLiteral("商品编码"), QStringLiteral("商品名"), QStringLiteral("规格"),
                               QStringLiteral("批号"), QStringLiteral("颜色"), QStringLiteral("尺码"),
                               QStringLiteral("生产日期"), QStringLiteral("有效日期"), QStringLiteral("单位"),
                               QStringLiteral("数量"), QStringLiteral("售价"), QStringLiteral("备注")}));
    for (int i = 0; i < kRows; ++i) {
        // Days run from 01 to 28 and wrap: row 27 gets 2025-03-28 and row 28 gets 2025-03-01. The
        // padding to two digits keeps every date well formed.
        const QString day = QStringLiteral("2025-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        // 7 and 2,000 share no factor, so stepping by 7 visits all names before repeating: row 285
        // takes name 1995, row 286 takes 2002 % 2000 = 2. Neighbouring rows thus never share a
        // name. The quantity reaches 1500, which its format displays with a thousands separator,
        // so shown text and stored value differ.
        sheet.rows.append({{text(QStringLiteral("C%1").arg(i)), text(goodsName((i * 7) % kNames)),
                            text(QStringLiteral("规格%1").arg(i % 7)), text(QStringLiteral("B%1").arg(i % 13)),
                            text(QStringLiteral("红")), text(QStringLiteral("L")),
                            date(day, QStringLiteral("yyyy.mm.dd")), date(day, QStringLiteral("yyyy.mm.dd")),
                            text(QStringLiteral("个")),
                            number(QString::number(1 + i % 1500), QStringLiteral("#,##0.00")),
                            number(QStringLiteral("%1.5").arg(i % 100)), text(QStringLiteral("备注%1").arg(i))}});
    }
    b.xlsx = b.folder.filePath(QStringLiteral("调拨.xlsx"));
    writeWorkbook(b.xlsx, {sheet});
    return b;
}

// Kilobytes from /proc/<pid>/status.
long statusKb(const char* key, const QString& pid = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    status.open(QIODevice::ReadOnly);
    // A line such as "VmHWM:   5120 kB" loses its key, is trimmed to "5120 kB" and yields 5120.
    // The key must include the colon.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    // Also the answer for a process that has ended and has no memory lines left, which leaves a
    // running maximum untouched.
    return 0;
}

struct Figures {
    // Medians of interleaved runs: an import, then a bare converter run, and again.
    double importSeconds = 0;
    double bareSeconds = 0;
    // The median of the per-iteration ratios, not the ratio of the two medians. Imports of 200,
    // 300 and 400 ms beside bare runs of 100, 200 and 100 ms give ratios 2, 1.5 and 4, hence 2,
    // where the medians alone would give 3.
    double ratio = 0;
    double lookupSeconds = 0;
    double preserveSeconds = 0;
    // The largest growth over the iterations, measured from the resident size just before each
    // import.
    long peakGrowthKb = 0;
    long barePeakKb = 0;
    long preservePeakKb = 0;
};
std::map<int, Figures> figures;

struct Run {
    double seconds = 0;
    long peakKb = 0;
};

// One converter run, timed, with the peak resident size of its own process. The peak is read
// from /proc/<pid>/status (VmHWM) every 2 ms while it runs: the rusage of a child carries the
// resident size its parent had when it was spawned.
Run runConverter(const QStringList& arguments)
{
    // The first element is the program's own name, as argv[0] requires; the caller's arguments
    // follow.
    QList<QByteArray> args{"ssconvert"};
    for (const QString& argument : arguments)
        args.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    // The pointers lead into the byte arrays of `args`, which must not change from here until the
    // process has been spawned.
    for (QByteArray& a : args)
        argv.push_back(a.data());
    // The spawn call finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input and error output go to /dev/null; standard output stays the benchmark's own.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    Run run;
    if (posix_spawnp(&pid, "ssconvert", &actions, nullptr, argv.data(), environ) == 0) {
        const QString child = QString::number(pid);
        int status = 0;
        // WNOHANG returns 0 while the child runs, its pid once it has been reaped and -1 on error,
        // so both of the latter end the loop. A peak reached after the last sample is missed.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            run.peakKb = std::max(run.peakKb, statusKb("VmHWM:", child));
            usleep(2000);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    // Covers the spawn, the run and the wait, so it can exceed the child's own time by up to about
    // one 2 ms sleep.
    run.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return run;
}

// Takes its own copy to sort. Seven values give the fourth smallest; an even count gives the upper
// of the two middle values.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The form is built once and reused, so its construction is not part of any timed import. Each
// iteration runs the converter, empties the sheet, resets the memory peak and then times
// importWorkbook() alone.
void BM_Import(benchmark::State& state, Backend backend)
{
    BenchDatabase& s = store(backend);
    const QString file = book().xlsx;
    // Set before the form is constructed, so that the form finds this backend's database in the
    // call context.
    callContext().HostConnection = s.db.get();
    MessageRecorder recorder;
    // Messages are captured for the check below. The recorder is a local object, so the previous
    // service must be put back before returning.
    MessageService* previous = setMessageService(&recorder);
    TForm_cktb form;
    form.show();
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(QStringLiteral("甲")));
    form.ComboBox2->setCurrentIndex(form.ComboBox2->findText(QStringLiteral("乙")));
    ManualTime times;
    QTemporaryDir bareWork;
    std::vector<double> imports;
    std::vector<double> bares;
    std::vector<double> ratios;
    for (auto _ : state) {
        // The floor beside each import, so that both see the same load.
        const Run bare = runConverter({file, bareWork.filePath(QStringLiteral("sheet.csv"))});
        form.emptySheet();
        recorder.clear();
        // Read after the sheet has been emptied and the converter has ended, so the growth counts
        // from the state the import starts in.
        const long before = statusKb("VmRSS:");
        // Resets the peak resident size, so VmHWM afterwards is this import's peak.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        QElapsedTimer timer;
        timer.start();
        form.importWorkbook(file);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        times.record(state, seconds);
        imports.push_back(seconds);
        bares.push_back(bare.seconds);
        ratios.push_back(seconds / bare.seconds);
        Figures& f = figures[static_cast<int>(backend)];
        f.barePeakKb = std::max(f.barePeakKb, bare.peakKb);
        // The first import shows the growth: later ones reuse what the allocator kept.
        long& growth = figures[static_cast<int>(backend)].peakGrowthKb;
        growth = std::max(growth, statusKb("VmHWM:") - before);
        // The import must have produced this one message and nothing else; clearing the recorder
        // in each iteration keeps earlier messages out of the comparison.
        if (recorder.texts() != QStringList{QStringLiteral("共导入 %1条数据!").arg(kRows)})
            state.SkipWithError(recorder.texts().join(u' ').toUtf8().constData());
    }
    Figures& f = figures[static_cast<int>(backend)];
    f.importSeconds = median(imports);
    f.bareSeconds = median(bares);
    f.ratio = median(ratios);
    setMessageService(previous);
    callContext().HostConnection = nullptr;
}

// For reference: the file straight to CSV with every cell's displayed text, in one run (which
// shows General numbers as narrow columns cut them).
void BM_DisplayedTextConversion(benchmark::State& state, Backend backend)
{
    Book& b = book();
    QTemporaryDir work;
    ManualTime times;
    for (auto _ : state) {
        const Run run = runConverter(
            {QStringLiteral("-T"), QStringLiteral("Gnumeric_stf:stf_assistant"), QStringLiteral("-O"),
             QStringLiteral("sheet=\"调拨\" format=preserve separator=, charset=UTF-8 eol=unix"), b.xlsx,
             work.filePath(QStringLiteral("sheet.csv"))});
        Figures& f = figures[static_cast<int>(backend)];
        // The figures for this conversion are filed under the backend it was registered with,
        // although no database takes part in it.
        f.preservePeakKb = std::max(f.preservePeakKb, run.peakKb);
        times.record(state, run.seconds);
    }
    figures[static_cast<int>(backend)].preserveSeconds = times.mean();
}

// The workbook reader alone: the import without the form and the lookups.
void BM_Reader(benchmark::State& state)
{
    // Fetched before the loop, so that writing the workbook is never timed.
    const QString file = book().xlsx;
    ManualTime times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<Worksheet> sheet = readFirstWorksheet(file);
        times.record(state, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // One row more than kRows, for the header.
        if (!sheet || sheet->rowCount() != kRows + 1)
            state.SkipWithError("the workbook was not read");
    }
}

// The 2,000 distinct stock totals, one prepared statement run bare.
void BM_LookupFloor(benchmark::State& state, Backend backend)
{
    BenchDatabase& s = store(backend);
    QSqlQuery q(s.db->database());
    // Results are read once from front to back, so the driver need not keep rows for going
    // backwards.
    q.setForwardOnly(true);
    if (!q.prepare(kStockTotal)) {
        state.SkipWithError(q.lastError().text().toUtf8().constData());
        return;
    }
    ManualTime times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kNames; ++i) {
            // Names 0 to 1,999 are exactly those the workbook uses, all within the 20,000 in
            // stock.
            q.bindValue(0, goodsName(i));
            if (!q.exec() || !q.next())
                state.SkipWithError(q.lastError().text().toUtf8().constData());
            // Keeps the compiler from discarding a value that nothing else reads.
            benchmark::DoNotOptimize(q.value(0));
        }
        times.record(state, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    figures[static_cast<int>(backend)].lookupSeconds = times.mean();
}

BENCHMARK_CAPTURE(BM_Import, Sqlite, Backend::Sqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(BM_LookupFloor, Sqlite, Backend::Sqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Reader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_DisplayedTextConversion, Sqlite, Backend::Sqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Import, Postgres, Backend::Postgres)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(BM_LookupFloor, Postgres, Backend::Postgres)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void printSummary()
{
    for (const auto& [backend, f] : figures) {
        // A backend may have an entry from the lookup or display benchmark alone; without both
        // times there is no ratio to print.
        if (f.importSeconds <= 0 || f.bareSeconds <= 0)
            continue;
        const char* name = backendName(static_cast<Backend>(backend));
        std::printf("%s: import %.0f ms; one bare converter run to CSV %.0f ms; ratio %.2f (goal: at most 2; "
                    "medians of interleaved runs)\n",
                    name, f.importSeconds * 1e3, f.bareSeconds * 1e3, f.ratio);
        // Adds the two floors: with 400 ms bare and 100 ms of lookups, an import of 750 ms prints
        // 1.50 here and, were the pair ratio the same, 1.88 above.
        if (f.lookupSeconds > 0)
            std::printf("%s: import against the bare run plus %d bare lookups (%.0f ms): ratio %.2f\n", name, kNames,
                        f.lookupSeconds * 1e3, f.importSeconds / (f.bareSeconds + f.lookupSeconds));
        std::printf("%s: memory: the import %.1f MB above the program's resident size at its peak; the converter's "
                    "own peak resident %.1f MB in the bare run",
                    name, static_cast<double>(f.peakGrowthKb) / 1024.0, static_cast<double>(f.barePeakKb) / 1024.0);
        if (f.preservePeakKb > 0)
            std::printf(", %.1f MB with every displayed text", static_cast<double>(f.preservePeakKb) / 1024.0);
        std::printf("\n");
        if (f.preserveSeconds > 0)
            std::printf("%s: for reference, the file straight to CSV with every displayed text in one run: %.0f ms "
                        "(import ratio %.2f)\n",
                        name, f.preserveSeconds * 1e3, f.importSeconds / f.preserveSeconds);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        // The summary comes first, then the databases are closed here instead of during static
        // destruction after main.
        printSummary();
        stores.clear();
    });
}
