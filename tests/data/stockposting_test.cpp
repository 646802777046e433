// The set-based posting against the line-by-line routines, and its stock check, on SQLite and
// PostgreSQL.
#include "data/reference/stockmover.h"
#include "data/stockposting.h"
#include "data/transfersheet.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/sys/settings.h"
#include "platform/text/numbers.h"
#include "tests/support/callcontextscope.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testsupport.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Both ways of posting log under this one name, so their log rows can be compared in full.
const QString kOperator = QStringLiteral("张三");

// Returns void because the ASSERT macros leave a function with a plain return. A failed insert
// therefore ends only this helper: the test is marked as failed, but the caller carries on. Values
// are bound and not pasted, so quotes need no care and a double arrives with all its bits.
void insert(Connection& c, const QString& table, const QStringList& columns,
            const QList<QVariantList>& rows)
{
    QSqlQuery q(c.database());
    QStringList marks(columns.size(), QStringLiteral("?"));
    ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(table, columns.join(u','), marks.join(u','))));
    // The statement is prepared once and run for each row. A row needs exactly as many values as
    // there are columns: a missing one would leave the value bound for the row before.
    for (const QVariantList& row : rows) {
        for (int i = 0; i < row.size(); ++i)
            q.bindValue(i, row[i]);
        ASSERT_TRUE(q.exec()) << q.lastQuery().toStdString();
    }
}

// Every table of the inventory database, row by row in its own row order, each value as its
// type and bits: doubles by their bit pattern, so 0.1 and 0.1f differ. On PostgreSQL a table
// without an ID is compared sorted: where a rolled-back row lay, a later one may land.
QStringList snapshot(Connection& c)
{
    // The strict schema's 系统设置 may have no column at all: its rows are counted.
    QStringList out{QStringLiteral("系统设置|") + scalar(c, QStringLiteral("SELECT count(*) FROM 系统设置"))};
    // The table order is fixed, and each row begins with its table's name, so two snapshots can be
    // compared entry by entry and a difference names its table.
    for (const char* table : {"常用对象", "商品库", "商品基本信息", "商品单位", "商品调整记录"}) {
        const QString name = QString::fromUtf8(table);
        const QString order = c.rowOrder(name);
        QSqlQuery q(c.database());
        q.setForwardOnly(true);
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(name, order)));
        const int columns = q.record().count();
        // Marks where this table's rows begin, so that the sort below reorders them alone and
        // leaves the earlier tables in place.
        const qsizetype first = out.size();
        while (q.next()) {
            QStringList row{QString::fromUtf8(table)};
            for (int i = 0; i < columns; ++i) {
                const QVariant v = q.value(i);
                if (v.isNull()) {
                    row.append(QStringLiteral("null"));
                } else if (v.metaType().id() == QMetaType::Double) {
                    // 0.1 gives the bits 3fb999999999999a, while 0.1f widened to double gives
                    // 3fb99999a0000000. The 17 digits in front are for the person reading a
                    // failure. The bits are copied with memcpy because reading a double through an
                    // integer pointer is undefined.
                    const double d = v.toDouble();
                    quint64 bits = 0;
                    std::memcpy(&bits, &d, sizeof bits);
                    row.append(QStringLiteral("%1=%2").arg(d, 0, 'g', 17).arg(bits, 16, 16, QLatin1Char('0')));
                } else {
                    // The type name is part of the text, so the number 1 and the text "1" do not
                    // pass for the same value.
                    row.append(QString::fromLatin1(v.metaType().name()) + u':' + v.toString());
                }
            }
            out.append(row.join(u'|'));
        }
        if (order == QLatin1String("ctid"))
            std::sort(out.begin() + first, out.end());
    }
    return out;
}

struct Goods {
    QString name;
    QStringList units; // the units lines may name
};

// The shop both databases start from: goods with base and secondary units (ratios that are
// not exact in binary, a ratio of 0, two rows for one unit), goods without a master row, names
// with quotes and wildcards, stock rows with and without dates, repeated keys, 比率 0 rows and
// stocks that single precision rounds.
void seedShop(Connection& c, bool sqlite)
{
    // 丙库 is registered, but as 客户 and not as 仓库, and 丁库 is not registered although seeded stock
    // lies there. Both ways of posting have to treat these two names alike.
    insert(c, QStringLiteral("常用对象"), {QStringLiteral("名称"), QStringLiteral("对象类型")},
           {{QStringLiteral("甲库"), QStringLiteral("仓库")}, {QStringLiteral("乙库"), QStringLiteral("仓库")},
            {QStringLiteral("丙库"), QStringLiteral("客户")}});
    insert(c, QStringLiteral("商品基本信息"), {QStringLiteral("名称"), QStringLiteral("单位")},
           {{QStringLiteral("牙刷"), QStringLiteral("支")},
            {QStringLiteral("矿泉水"), QStringLiteral("瓶")},
            {QStringLiteral("O'Brien 茶"), QStringLiteral("盒")},
            {QStringLiteral("50%_折扣"), QStringLiteral("件")},
            {QStringLiteral("50%_折扣"), QStringLiteral("个")}, // a second master row: the first counts
            {QStringLiteral("无单位"), QVariant()}});
    // The factor is 1 / 比率, so 1.0 / 24 stands for 24 瓶 in a 箱, but only as nearly as binary
    // allows. 无档案 has a unit row without a master row, and 无单位 a master row without a unit.
    insert(c, QStringLiteral("商品单位"),
           {QStringLiteral("商品名称"), QStringLiteral("单位名称"), QStringLiteral("比率")},
           {{QStringLiteral("矿泉水"), QStringLiteral("箱"), 1.0 / 24},
            {QStringLiteral("矿泉水"), QStringLiteral("半打"), 1.0 / 6},
            {QStringLiteral("矿泉水"), QStringLiteral("分瓶"), 7.0},
            {QStringLiteral("O'Brien 茶"), QStringLiteral("条"), 0.1},
            {QStringLiteral("O'Brien 茶"), QStringLiteral("条"), 0.5}, // the first one counts
            {QStringLiteral("牙刷"), QStringLiteral("坏单位"), 0.0},
            {QStringLiteral("无档案"), QStringLiteral("包"), 0.3},
            {QStringLiteral("无单位"), QStringLiteral("打"), 1.0 / 12}});
    const QStringList stockColumns{QStringLiteral("商品ID"), QStringLiteral("名称"), QStringLiteral("仓库"),
                                   QStringLiteral("规格"), QStringLiteral("批号"), QStringLiteral("尺码"),
                                   QStringLiteral("颜色"), QStringLiteral("单位"), QStringLiteral("比率"),
                                   QStringLiteral("库存数量"), QStringLiteral("生产日期"), QStringLiteral("有效日期")};
    const QString e;
    const QVariant none;
    const QString d1 = QStringLiteral("2025-03-01");
    const QString d2 = QStringLiteral("2026-03-01");
    // The first two rows share every key column but hold 10 and 99, so both ways must choose the
    // same one. 16777217 is 2^24 + 1, the first whole number single precision cannot hold; it
    // becomes 16777216. 3e38 lies just below the single limit of about 3.4e38, so adding another
    // 3e38 overflows. The 矿泉水 in 丁库 is kept in 箱, not in its base unit.
    insert(c, QStringLiteral("商品库"), stockColumns,
           {{1, QStringLiteral("牙刷"), QStringLiteral("甲库"), e, e, e, e, QStringLiteral("支"), 1.0, 10.0, none, none},
            {1, QStringLiteral("牙刷"), QStringLiteral("甲库"), e, e, e, e, QStringLiteral("支"), 1.0, 99.0, none, none},
            {1, QStringLiteral("牙刷"), QStringLiteral("甲库"), e, QStringLiteral("B'1"), e, e, QStringLiteral("支"), 0.0, 0.1, d1, none},
            {2, QStringLiteral("矿泉水"), QStringLiteral("甲库"), e, e, e, e, QStringLiteral("瓶"), 1.0, 16777217.0, none, none},
            {2, QStringLiteral("矿泉水"), QStringLiteral("乙库"), e, e, e, e, QStringLiteral("瓶"), 1.0, 123456.789, d1, d2},
            {2, QStringLiteral("矿泉水"), QStringLiteral("丁库"), e, e, e, e, QStringLiteral("箱"), 1.0, 3.0, none, none},
            {3, QStringLiteral("O'Brien 茶"), QStringLiteral("甲库"), QStringLiteral("大"), e, QStringLiteral("L"),
             QStringLiteral("红"), QStringLiteral("盒"), 0.0, none, none, none},
            {4, QStringLiteral("50%_折扣"), QStringLiteral("甲库"), e, e, e, e, QStringLiteral("件"), 1.0, 1e-3, none, none},
            {5, QStringLiteral("无档案"), QStringLiteral("乙库"), e, e, e, e, QStringLiteral("件"), 1.0, -5.0, none, none},
            {6, QStringLiteral("溢出"), QStringLiteral("甲库"), e, e, e, e, QStringLiteral("个"), 1.0, 3e38, none, none}});
    if (sqlite) {
        // Only a SQLite file can hold text where numbers belong: both paths must refuse alike.
        exec(c, QStringLiteral("INSERT INTO 商品库 (商品ID, 名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量) "
                               "VALUES (7, '坏数据', '甲库', '', '', '', '', '个', 1, 'abc')"));
        exec(c, QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('坏数据', '箱', 'x')"));
    }
}

// Both lists are built on the first call and live until the program ends, so randomSheet may hold
// a reference to an entry. The goods with unreadable numbers are offered only on SQLite, because
// seedShop adds their rows only there.
const QList<Goods>& shopGoods(bool sqlite)
{
    static const QList<Goods> common{
        {QStringLiteral("牙刷"), {QStringLiteral("支"), QStringLiteral("个"), QStringLiteral("坏单位")}},
        {QStringLiteral("矿泉水"), {QStringLiteral("瓶"), QStringLiteral("箱"), QStringLiteral("半打"),
                                    QStringLiteral("分瓶")}},
        {QStringLiteral("O'Brien 茶"), {QStringLiteral("盒"), QStringLiteral("条")}},
        {QStringLiteral("50%_折扣"), {QStringLiteral("件"), QStringLiteral("个")}},
        {QStringLiteral("无档案"), {QStringLiteral("件"), QStringLiteral("包")}},
        {QStringLiteral("无单位"), {QString(), QStringLiteral("打"), QStringLiteral("件")}},
        {QStringLiteral("溢出"), {QStringLiteral("个")}},
        {QStringLiteral("a\"b[c]"), {QStringLiteral("个")}},
    };
    static const QList<Goods> withBad = [] {
        QList<Goods> all = common;
        all.append({QStringLiteral("坏数据"), {QStringLiteral("个"), QStringLiteral("箱")}});
        return all;
    }();
    return sqlite ? withBad : common;
}

// A random sheet: lines on few goods and warehouses, so that stock rows repeat, with secondary,
// unknown and unconvertible units, dates, texts with quotes, unregistered and empty warehouses,
// and quantities that are not exact in binary; some lines are not posted (empty, 0, text).
QList<TShanPin_info> randomSheet(std::mt19937& random, bool sqlite, bool withFailures)
{
    // The list must not be empty, or the upper bound would be -1. Every draw advances the one
    // generator, so adding, removing or reordering a draw changes all the sheets that follow.
    auto pick = [&](const auto& list) { return list[std::uniform_int_distribution<int>(0, int(list.size()) - 1)(random)]; };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    // Repeated entries are weights: 甲库 comes up in two picks of six, which makes lines meet on the
    // same stock rows. The empty name stands for a line without a warehouse.
    const QStringList warehouses{QStringLiteral("甲库"), QStringLiteral("甲库"), QStringLiteral("乙库"),
                                 QStringLiteral("丙库"), QStringLiteral("丁库"), QString()};
    const QStringList quantities{QStringLiteral("1"), QStringLiteral("2.5"), QStringLiteral("0.1"),
                                 QStringLiteral("0.3333"), QStringLiteral("7"), QStringLiteral("1e3"),
                                 QStringLiteral("3e38"), QStringLiteral(""), QStringLiteral("0"),
                                 QStringLiteral("abc")};
    const QStringList dates{QString(), QString(), QStringLiteral("2025-03-01"), QStringLiteral("2026-03-01")};
    const QStringList texts{QString(), QString(), QString(), QStringLiteral("B'1"), QStringLiteral("大"),
                            QStringLiteral("L"), QStringLiteral("红"), QStringLiteral("%")};
    QList<TShanPin_info> lines;
    const int count = std::uniform_int_distribution<int>(1, 25)(random);
    for (int i = 0; i < count; ++i) {
        const Goods& goods = pick(shopGoods(sqlite));
        TShanPin_info line;
        line.GoodsName = goods.name;
        line.Unit = pick(goods.units);
        if (!withFailures && (line.Unit == QStringLiteral("坏单位") || goods.name == QStringLiteral("坏数据") ||
                              goods.name == QStringLiteral("溢出")))
            line.Unit = QStringLiteral("个");
        line.Specification = chance(0.7) ? QString() : pick(texts);
        line.Batch = chance(0.7) ? QString() : pick(texts);
        line.Size = chance(0.8) ? QString() : pick(texts);
        line.Colour = chance(0.8) ? QString() : pick(texts);
        line.ProductionDate = pick(dates);
        line.ExpiryDate = chance(0.8) ? QString() : pick(dates);
        // The chance is drawn only when failures are wanted, because && stops before it otherwise.
        if (withFailures && chance(0.02))
            line.ExpiryDate = QStringLiteral("2025-13-01");
        line.SourceWarehouse = pick(warehouses);
        // About one line in ten is made to move goods within a single warehouse. Both moves then
        // fall on the same stock row, so the second has to start from what the first left.
        line.DestinationWarehouse = chance(0.1) ? line.SourceWarehouse : pick(warehouses);
        QString quantity = pick(quantities);
        if (!withFailures && quantity == QStringLiteral("3e38"))
            quantity = QStringLiteral("2");
        // Replaces the picked quantity in about three lines of ten, including one that would not
        // have been posted. Seven digits go through text like the fixed quantities, so both kinds
        // reach the line through readNumber.
        if (chance(0.3))
            quantity = QString::number(std::uniform_real_distribution<double>(0, 50)(random), 'g', 7);
        line.Quantity = static_cast<float>(readNumber(quantity));
        // Subtracting from 0.0f gives plain 0 for a quantity of 0, where a minus sign would give
        // -0. For 2.5 the result is -2.5.
        line.OutgoingChange = 0.0f - line.Quantity;
        // Goes only into the log row, never into the stock, so any number will do; it need not
        // agree with the stock rows.
        line.CurrentStock = static_cast<float>(std::uniform_real_distribution<double>(-5, 100)(random));
        lines.append(line);
    }
    return lines;
}

// The yardstick for the batched posting: source, destination and log for each line in turn. This
// order decides which warehouse or stock row is appended first, and so which ID it gets. On a
// failure the earlier lines remain written, so the caller must roll back, as postIn does.
bool postLineByLine(Connection& c, const QList<TShanPin_info>& lines)
{
    for (const TShanPin_info& line : lines) {
        // Written as a negated comparison so that a NaN is skipped as well; Quantity <= 0 would
        // let it through.
        if (!(line.Quantity > 0))
            continue;
        // && stops at the first routine that fails, so no log row is written for a line whose
        // moves did not both succeed, and no later message is added.
        const bool posted =
            MoveStock(c, 0, line.SourceWarehouse, line.GoodsName, line.Batch, line.ProductionDate,
                      line.ExpiryDate, line.Specification, line.Size, line.Colour, line.Unit,
                      line.OutgoingChange) &&
            MoveStock(c, 0, line.DestinationWarehouse, line.GoodsName, line.Batch,
                      line.ProductionDate, line.ExpiryDate, line.Specification, line.Size,
                      line.Colour, line.Unit, line.Quantity) &&
            LogAdjustment(c, kOperator, QStringLiteral("物品库存调拨"), line.SourceWarehouse,
                          line.DestinationWarehouse, line.GoodsName, line.Batch,
                          line.ProductionDate, line.ExpiryDate, line.Specification, line.Size,
                          line.Colour, line.Unit, line.CurrentStock, line.Quantity);
        if (!posted)
            return false;
    }
    return true;
}

// Posts in a transaction of its own: committed when `post` succeeds, rolled back otherwise.
template <typename Post>
std::pair<bool, QStringList> postIn(Connection& c, Post&& post)
{
    // Messages of an earlier posting are dropped, so the returned texts belong to this one alone.
    // The tests compare them along with the success flag.
    recorder().clear();
    TransactionGuard transaction(c);
    const bool ok = post();
    // Without the commit, the guard undoes everything when it goes out of scope at the return. A
    // failed posting thus leaves no half-written sheet for the next one to build on.
    if (ok)
        transaction.commit();
    return {ok, recorder().texts()};
}

class StockPostingTest : public StoreTest {
protected:
    void SetUp() override
    {
        // A clock that stands still: both paths stamp their log rows with the same second.
        setTickSource([] { return 5'000'000u; });
        // Follows the tick source, which gives 5,000,000 at every reading. No time passes after
        // the start, however long a test runs.
        context.startClock();
    }
    void TearDown() override { setTickSource({}); }

    // The name serves as file name and as database name. Tests that compare two ways of posting
    // need two different names, as both databases are open together.
    std::unique_ptr<Connection> database(const char* name)
    {
        return freshDatabase(backend(), QString::fromUtf8(name) + QStringLiteral(".sdb"),
                             QString::fromUtf8(name));
    }

    TempHostFolder folder;
    ScopedCallContext context;
};

TEST_P(StockPostingTest, BooksEveryTableAsTheLineByLineRoutinesDo)
{
    // Unchecked, as the routines book: the stock check is tested on its own.
    const ScopedEnv unchecked("CORVANE_ALLOWNEGATIVESTOCK", "1");
    auto batched = database("diffa");
    ASSERT_TRUE(batched);
    auto lineByLine = database("diffb");
    ASSERT_TRUE(lineByLine);
    seedShop(*batched, sqlite());
    seedShop(*lineByLine, sqlite());
    // Both databases must start out equal to the bit; otherwise a later difference would say
    // nothing about the posting.
    ASSERT_EQ(snapshot(*batched), snapshot(*lineByLine));

    // A fixed seed, so a sheet number in a failure leads back to the same lines on the next run
    // with the same standard library; another library may draw different values from it.
    std::mt19937 random(20261222);
    int posted = 0;
    // The databases are not reset between sheets. Each sheet posts onto the stock its predecessors
    // left, which makes repeated rows, negative stocks and accumulated rounding part of the
    // comparison.
    for (int sheet = 0; sheet < 120; ++sheet) {
        // One sheet in four may fail (比率 0, a bad date, unreadable numbers, an overflow).
        const QList<TShanPin_info> lines = randomSheet(random, sqlite(), sheet % 4 == 3);
        const auto expected = postIn(*lineByLine, [&] { return postLineByLine(*lineByLine, lines); });
        const auto actual = postIn(*batched, [&] { return PostTransferLines(*batched, lines, kOperator); });

        // Compares success and message texts together: a sheet that fails must fail both ways with
        // the same messages in the same order.
        ASSERT_EQ(actual, expected) << "sheet " << sheet;
        if (!sqlite()) {
            // A rolled-back transaction still uses up sequence numbers, as many as it appended:
            // both databases go on from their highest ID, as after a clean start.
            for (auto* c : {batched.get(), lineByLine.get()}) {
                // These are the tables a posting appends to. The master and unit tables are only
                // seeded, so their sequences stay in step.
                for (const char* name : {"常用对象", "商品库", "商品调整记录"}) {
                    const QString table = QString::fromUtf8(name);
                    if (c->rowOrder(table) == QLatin1String("ctid"))
                        continue; // no ID in the strict schema
                    // With false as its last argument, setval makes the next ID exactly the given
                    // number: a highest ID of 57 gives 58, and an empty table gives 1 through
                    // coalesce. The column is written in lower case because PostgreSQL folds an
                    // unquoted ID to id.
                    exec(*c, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), "
                                            "coalesce((SELECT max(ID) FROM %1), 0) + 1, false)")
                                 .arg(table));
                }
            }
        }
        const QStringList want = snapshot(*lineByLine);
        const QStringList got = snapshot(*batched);
        // Compared by hand, so that a failure prints only the rows that differ and not two whole
        // databases.
        if (got != want) {
            // Runs to the longer of the two lists. value gives an empty text past the end, so a
            // surplus row on either side is reported too.
            for (qsizetype r = 0; r < std::max(got.size(), want.size()); ++r)
                if (got.value(r) != want.value(r))
                    ADD_FAILURE() << "sheet " << sheet << " row " << r << "\n batched:      "
                                  << got.value(r).toStdString() << "\n line by line: "
                                  << want.value(r).toStdString();
            // Later sheets build on this state and would only repeat the same difference, so the
            // test ends at the first one.
            return;
        }
        // The flag counts as 1 for a posted sheet. Of the 120 sheets, 30 are drawn with failures
        // allowed, which leaves 90 without and some room above the 80 required below.
        posted += expected.first;
    }
    // The sheets did post, most of them.
    EXPECT_GT(posted, 80);
    // A posted line leaves one log row. This keeps the comparison from passing on sheets whose
    // lines were mostly skipped.
    EXPECT_GT(scalar(*batched, QStringLiteral("SELECT count(*) FROM 商品调整记录")).toInt(), 800);
}

TEST_P(StockPostingTest, StatementsDoNotGrowWithTheLines)
{
    auto db = database("counted");
    ASSERT_TRUE(db);
    seedShop(*db, sqlite());
    // Posts a sheet of the given length and returns by how much the connection's statement counter
    // rose meanwhile.
    auto statementsFor = [&](int lineCount) {
        QList<TShanPin_info> lines;
        for (int i = 0; i < lineCount; ++i) {
            TShanPin_info line;
            // 2,000 lines name 700 goods, so each comes up two or three times. None is in the
            // seeded master data, so the 箱 used by every third line has no ratio to convert with.
            line.GoodsName = QStringLiteral("商品%1").arg(i % 700); // most stock rows are new
            line.Unit = i % 3 ? QStringLiteral("个") : QStringLiteral("箱");
            line.SourceWarehouse = QStringLiteral("甲库");
            // Odd lines go to 乙库, even ones to five warehouses the seed does not register. Ten
            // lines are enough to reach all five, so the first call has registered them before the
            // counted ones run.
            line.DestinationWarehouse = i % 2 ? QStringLiteral("乙库") : QStringLiteral("新库%1").arg(i % 5);
            line.Quantity = 1.5f;
            line.OutgoingChange = -1.5f;
            lines.append(line);
        }
        const quint64 before = db->statementCount();
        const ScopedEnv unchecked("CORVANE_ALLOWNEGATIVESTOCK", "1");
        EXPECT_TRUE(postIn(*db, [&] { return PostTransferLines(*db, lines, kOperator); }).first);
        return db->statementCount() - before;
    };
    statementsFor(10); // the stock rows of the first lines exist from here on
    // The same ten lines as in the call before, now onto rows and warehouses that exist. This
    // count is the base for the comparison.
    const quint64 few = statementsFor(10);
    const quint64 many = statementsFor(2000);
    // The sheet is 200 times as long but may take only four statements more. One statement per
    // line, or per new stock row, would go far past that.
    EXPECT_LE(many, few + 4) << few << " statements for 10 lines, " << many << " for 2,000";
    // Limits the base itself. Ten lines posted one by one write at least 30 times, with two moves
    // and a log row each, so 25 is below what the line-by-line way needs.
    EXPECT_LE(few, 25u);
}

// A move in a secondary unit onto an existing row: quantity × factor + stock rounded to single
// once. In each case rounding the product first gives another single; both paths store the one.
TEST_P(StockPostingTest, ConvertedMovesRoundTheNewStockOnce)
{
    // Input and expected result of one move. The field once holds the single nearest to the new
    // stock when nothing is rounded in between.
    struct Case {
        double ratio; // 商品单位.比率: the factor is 1 / 比率
        float quantity;
        float stock;
        float once;
    };
    // In the first case the factor is 1 / 24, so 0.75 adds 0.03125 to 0.1 and gives about 0.13125.
    // The nine digits of each expected value pin down one single exactly, and its neighbours count
    // as wrong.
    const Case cases[] = {
        {24, 0.75f, 0.1f, 0.131250009f},   {12, -7.7f, 0.1f, -0.541666687f},
        {6, 12.34f, 10.0f, 12.0566664f},    {7, -7.7f, 3.7f, 2.60000014f},
        {3, 2.5f, 0.3f, 1.13333333f},       {0.3, 2.5f, 10.0f, 18.333334f},
    };
    auto batched = database("oncea");
    auto lineByLine = database("onceb");
    ASSERT_TRUE(batched && lineByLine);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        // The databases are kept from case to case, so each case has goods of its own and meets
        // exactly one stock row.
        const QString goods = QStringLiteral("商品%1").arg(i);
        // volatile makes the factor and the product be stored as singles. Otherwise a compiler
        // could join the multiplication and the addition into one step that rounds once, and the
        // check below would no longer compute the two roundings it is meant to.
        const volatile float factor = static_cast<float>(1.0 / c.ratio);
        const volatile float product = c.quantity * factor;
        // Guards the case itself: if rounding twice gave the same single, a posting that did so
        // would pass unnoticed.
        ASSERT_NE(product + c.stock, c.once) << "case " << i << " does not tell one rounding from two";
        for (Connection* db : {batched.get(), lineByLine.get()}) {
            insert(*db, QStringLiteral("商品基本信息"), {QStringLiteral("名称"), QStringLiteral("单位")},
                   {{goods, QStringLiteral("个")}});
            insert(*db, QStringLiteral("商品单位"),
                   {QStringLiteral("商品名称"), QStringLiteral("单位名称"), QStringLiteral("比率")},
                   {{goods, QStringLiteral("箱"), c.ratio}});
            // Has to be the row the move finds: base unit 个, empty texts and no dates. The single
            // is widened to double, which keeps its value, so both ways start from exactly the
            // stock in the table.
            insert(*db, QStringLiteral("商品库"),
                   {QStringLiteral("名称"), QStringLiteral("仓库"), QStringLiteral("规格"), QStringLiteral("批号"),
                    QStringLiteral("尺码"), QStringLiteral("颜色"), QStringLiteral("单位"), QStringLiteral("比率"),
                    QStringLiteral("库存数量")},
                   {{goods, QStringLiteral("甲库"), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
                     QStringLiteral(""), QStringLiteral("个"), 1.0, static_cast<double>(c.stock)}});
        }
        const StockMove move{QStringLiteral("甲库"), goods, QString(), QString(), QString(), QString(),
                             QString(), QString(), QStringLiteral("箱"), c.quantity};
        EXPECT_TRUE(postIn(*batched, [&] {
                        // The calls have an order: add the moves, prepare, then write. A result
                        // from prepare that tests true ends the attempt before anything is
                        // written, and postIn then rolls back.
                        StockPosting posting(*batched);
                        posting.addMove(move);
                        if (posting.prepare(true))
                            return false;
                        posting.write();
                        return true;
                    }).first);
        EXPECT_TRUE(postIn(*lineByLine, [&] {
                        // The same move through the single routine, which must store the same
                        // value to the last bit.
                        return MoveStock(*lineByLine, 0, move.warehouse, goods, {}, {}, {}, {}, {}, {},
                                         move.unit, move.quantity);
                    }).first);
        for (Connection* db : {batched.get(), lineByLine.get()}) {
            QSqlQuery q(db->database());
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE 名称 = '%1'").arg(goods)) && q.next());
            const double stored = q.value(0).toDouble();
            // Compared as doubles and without tolerance, since a neighbouring single is just the
            // error this test looks for.
            EXPECT_EQ(stored, static_cast<double>(c.once))
                << "case " << i << ": " << QString::number(stored, 'g', 9).toStdString();
            // A second row would mean that the move missed the seeded one, and then the value
            // checked above was never updated.
            EXPECT_FALSE(q.next()) << "case " << i << ": the move appended a row";
        }
    }
}

// Stock may go below zero unless a shop turns the refusal on with AllowNegativeStock off.
TEST(NegativeStockSetting, IsOnUnlessSetOff)
{
    // Reads the setting before any value is put in place, so it expects the variable to be unset
    // where the tests run.
    EXPECT_TRUE(negativeStockAllowed());
    // Letter case and surrounding spaces do not matter, as " No " and "OFF" show. An empty value
    // counts as not set and allows negative stock.
    const std::pair<const char*, bool> cases[] = {
        {"0", false}, {"false", false}, {" No ", false}, {"OFF", false},
        {"1", true},  {"true", true},   {"yes", true},   {"on", true}, {"", true}};
    for (const auto& [value, allowed] : cases) {
        // Lives for one round of the loop, so each value is gone before the next is tried.
        const ScopedEnv setting("CORVANE_ALLOWNEGATIVESTOCK", value);
        EXPECT_EQ(negativeStockAllowed(), allowed) << '"' << value << '"';
    }
}

// Runs the posting tests on each store. NegativeStockSetting above is a plain TEST without a
// database and runs once.
INSTANTIATE_TEST_SUITE_P(Backends, StockPostingTest, ::testing::ValuesIn(allStores()), storeName);

} // namespace
