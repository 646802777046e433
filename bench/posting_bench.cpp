// Posting a transfer sheet of N lines, beside the same statements issued by a bare prepared loop.
#include "data/transfersheet.h"
#include "transfer/cktb.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"
#include "data/callcontext.h"
#include "tests/support/messagerecorder.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <map>

using namespace corvane;
using namespace corvane::test;

namespace {

MessageRecorder g_recorder;

struct Sheet {
    std::unique_ptr<TempHostFolder> folder;
    std::unique_ptr<Connection> db;
    int lines = 0;
};

QString goodsName(int i)
{
    return QStringLiteral("商品%1").arg(i, 5, 10, QLatin1Char('0'));
}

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
    if (s.db)
        return s;
    if (backend == Backend::Sqlite)
        s.folder = std::make_unique<TempHostFolder>();
    s.db = freshDatabase(backend, QStringLiteral("obrin.sdb"), QStringLiteral("bench%1").arg(lines));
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
    for (int i = 0; i < lines; ++i)
        form.appendSheetLine({{caption::kGoodsName, goodsName(i)},
                              {caption::kBatch, QStringLiteral("B1")},
                              {caption::kCurrentStock, QStringLiteral("1000000")},
                              {caption::kUnit, QStringLiteral("个")},
                              {caption::kSourceWarehouse, QStringLiteral("甲")},
                              {caption::kDestinationWarehouse, QStringLiteral("乙")},
                              {caption::kQuantity, QStringLiteral("1")}});
}

// 确认调拨 on a filled sheet: two moves and one log row a line, in one transaction.
void post(TForm_cktb& form, int lines)
{
    g_recorder.clear();
    form.Button2Click();
    if (g_recorder.messages.size() != 1 || form.EduStringGrid1->rowCount() != 2)
        throw std::runtime_error("posting failed");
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
    void post(int lines)
    {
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

// Every run starts from the same database: the log would otherwise grow with each one.
void clearLog(Sheet& s)
{
    exec(*s.db, QStringLiteral("DELETE FROM 商品调整记录"));
}

void report(benchmark::State& state, int lines)
{
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = lines;
}

void BM_Posting(benchmark::State& state, Backend backend)
{
    const int lines = static_cast<int>(state.range(0));
    Sheet& s = sheet(backend, lines);
    auto form = formFor(s);
    fill(*form, lines);
    post(*form, lines); // both stock rows of every line exist from here on
    for (auto _ : state) {
        state.PauseTiming();
        fill(*form, lines);
        clearLog(s);
        state.ResumeTiming();
        post(*form, lines);
    }
    report(state, lines);
}

void BM_PostingFloor(benchmark::State& state, Backend backend)
{
    const int lines = static_cast<int>(state.range(0));
    Sheet& s = sheet(backend, lines);
    {
        auto form = formFor(s);
        fill(*form, lines);
        post(*form, lines);
    }
    Floor floor(*s.db);
    for (auto _ : state) {
        state.PauseTiming();
        clearLog(s);
        state.ResumeTiming();
        floor.post(lines);
    }
    report(state, lines);
}

BENCHMARK_CAPTURE(BM_Posting, Sqlite, Backend::Sqlite)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostingFloor, Sqlite, Backend::Sqlite)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Posting, Postgres, Backend::Postgres)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostingFloor, Postgres, Backend::Postgres)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setMessageService(&g_recorder); // messages are recorded instead of shown
    callContext().ClockBase = 46000.5;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sheets().clear(); // connections close while the application still exists
    return 0;
}
