// The stock mover, the adjustment log and the goods master replicator, on SQLite and PostgreSQL.
#include "data/reference/goodsmaster.h"
#include "data/reference/stockmover.h"
#include "platform/db/connection.h"
#include "platform/sys/settings.h"
#include "tests/support/callcontextscope.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The name is pasted in as it stands, so a goods name with a quote cannot go through this query.
// Ordering by ID gives the rows in the order they were added, which the tests rely on when they
// index them: within a row, 2 is 比率, 3 the quantity, 4 and 5 the dates.
const QString kStockColumns = QStringLiteral(
    "SELECT 仓库, 单位, 比率, 库存数量, 生产日期, 有效日期 FROM 商品库 where 名称='%1' order by ID");

// Runs each test once per store. Every test starts from a database of its own, so it may drop
// tables or count rows without regard to the others.
class StockTest : public StoreTest {
protected:
    void SetUp() override
    {
        db = freshDatabase(backend(), QStringLiteral("obrin.sdb"));
        ASSERT_TRUE(db);
    }
    // LogRowRecordsTheMoveAtTheBusinessClock installs a tick source that refers to a local
    // variable of the test. It has to go before anything reads the clock again, because that local
    // no longer exists.
    void TearDown() override { setTickSource({}); }

    TempHostFolder folder;
    ScopedCallContext context; // the clock at 2025-12-09 12:00
    // Moves with the warehouse, goods name, unit and quantity given; the rest empty.
    bool move(const QString& warehouse, const QString& goods, const QString& unit, float q,
              const QString& production = {}, const QString& expiry = {})
    {
        // Batch, specification, size and colour go in as empty texts. That is why seedStock stores
        // '' in those columns: the rows it adds are the ones these moves find.
        return MoveStock(*db, 0, warehouse, goods, QString(), production, expiry, QString(),
                         QString(), QString(), unit, q);
    }
    QList<QStringList> stock(const QString& goods)
    {
        return rows(*db, kStockColumns.arg(goods));
    }
    // Ratio, quantity and both dates are pasted as SQL, not as quoted text. NULL can therefore be
    // passed as it is, while a date must bring its own quotes, as in "'2026-01-05'".
    void seedStock(const QString& goods, const QString& warehouse, const QString& unit,
                   const QString& ratio, const QString& quantity, const QString& production = QStringLiteral("NULL"),
                   const QString& expiry = QStringLiteral("NULL"))
    {
        exec(*db, QStringLiteral("INSERT INTO 商品库 (商品ID, 名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量, 生产日期, 有效日期) "
                                 "VALUES (7, '%1', '%2', '', '', '', '', '%3', %4, %5, %6, %7)")
                      .arg(goods, warehouse, unit, ratio, quantity, production, expiry));
    }

    // Declared last and so destroyed first: the connection is gone before the context and the
    // folder are taken down.
    std::unique_ptr<Connection> db;
};

TEST_P(StockTest, RegistersANewWarehouseOnce)
{
    ASSERT_TRUE(move(QStringLiteral("新仓库"), QStringLiteral("牙刷"), QStringLiteral("支"), 5));
    ASSERT_TRUE(move(QStringLiteral("新仓库"), QStringLiteral("牙刷"), QStringLiteral("支"), 2));
    // Two moves into the same unknown warehouse must leave one registration: the first adds it,
    // the second has to find it.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 常用对象 where 名称='新仓库' and 对象类型='仓库'")),
              QStringLiteral("1"));
    // An empty warehouse name books into 主仓库.
    ASSERT_TRUE(move(QString(), QStringLiteral("牙刷"), QStringLiteral("支"), 1));
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 常用对象 where 名称='主仓库'")), QStringLiteral("1"));
    EXPECT_TRUE(recorder().messages.isEmpty());
}

TEST_P(StockTest, UnknownGoodsAndUnitAreBookedUnconvertedWithRatioZero)
{
    ASSERT_TRUE(move(QStringLiteral("甲"), QStringLiteral("无档案商品"), QStringLiteral("包"), 4));
    ASSERT_TRUE(move(QStringLiteral("甲"), QStringLiteral("无档案商品"), QStringLiteral("包"), 1.5f));
    const auto r = stock(QStringLiteral("无档案商品"));
    ASSERT_EQ(r.size(), 1);
    // The first move appends with 比率 0; the second finds the row and sets 比率 1.
    EXPECT_EQ(r[0], (QStringList{QStringLiteral("甲"), QStringLiteral("包"), QStringLiteral("1"),
                                 QStringLiteral("5.5"), QString(), QString()}));
    // A different warehouse means a different stock row. This one has been booked only once, so it
    // still has the 比率 0 it was appended with, while the row of 甲 already shows 1.
    ASSERT_TRUE(move(QStringLiteral("乙"), QStringLiteral("无档案商品"), QStringLiteral("包"), 2));
    EXPECT_EQ(stock(QStringLiteral("无档案商品"))[1][2], QStringLiteral("0"));
}

TEST_P(StockTest, SecondaryUnitIsConvertedIntoTheBaseUnit)
{
    exec(*db, QStringLiteral("INSERT INTO 商品基本信息 (名称, 单位) VALUES ('矿泉水', '瓶')"));
    // 比率 says how many of this unit make one base unit, so the factor is its inverse: 1 / 0.5 = 2,
    // and one 半箱 counts as two 瓶.
    exec(*db, QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('矿泉水', '半箱', 0.5)"));
    seedStock(QStringLiteral("矿泉水"), QStringLiteral("甲"), QStringLiteral("瓶"), QStringLiteral("1"), QStringLiteral("10"));
    ASSERT_TRUE(move(QStringLiteral("甲"), QStringLiteral("矿泉水"), QStringLiteral("半箱"), -3));
    ASSERT_TRUE(move(QStringLiteral("乙"), QStringLiteral("矿泉水"), QStringLiteral("半箱"), 3));
    const auto r = stock(QStringLiteral("矿泉水"));
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0][3], QStringLiteral("4"));                         // 10 - 3 × 2
    // The appended row is kept in the base unit 瓶, not in the 半箱 of the move: 3 × 2 = 6. Its 比率 is
    // 1 because the goods and the unit are known; unknown ones start at 0.
    EXPECT_EQ(r[1].mid(0, 4), (QStringList{QStringLiteral("乙"), QStringLiteral("瓶"),
                                           QStringLiteral("1"), QStringLiteral("6")}));
}

TEST_P(StockTest, ExistingRowWithRatioZeroGetsRatioOneAndMayGoNegative)
{
    seedStock(QStringLiteral("毛巾"), QStringLiteral("甲"), QStringLiteral("条"), QStringLiteral("0"), QStringLiteral("10"));
    // MoveStock itself does not refuse to go below zero: 10 - 12 is stored as -2. The same update
    // turns the row's 比率 from 0 into 1.
    ASSERT_TRUE(move(QStringLiteral("甲"), QStringLiteral("毛巾"), QStringLiteral("条"), -12));
    const auto r = stock(QStringLiteral("毛巾"));
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][2], QStringLiteral("1"));
    EXPECT_EQ(r[0][3], QStringLiteral("-2"));
}

TEST_P(StockTest, EmptyDatesMatchOnlyRowsWithNullDates)
{
    seedStock(QStringLiteral("饼干"), QStringLiteral("甲"), QStringLiteral("盒"), QStringLiteral("1"), QStringLiteral("5"),
              QStringLiteral("'2026-01-05'"), QStringLiteral("'2026-07-05'"));
    // No row with null dates yet: a new one is appended, the dated row is untouched.
    ASSERT_TRUE(move(QStringLiteral("甲"), QStringLiteral("饼干"), QStringLiteral("盒"), 2));
    // This move has to find the undated row appended by the one before: 2 + 1 = 3 in a single row,
    // not a third row.
    ASSERT_TRUE(move(QStringLiteral("甲"), QStringLiteral("饼干"), QStringLiteral("盒"), 1));
    // The dated row is found by its dates.
    ASSERT_TRUE(move(QStringLiteral("甲"), QStringLiteral("饼干"), QStringLiteral("盒"), -1,
                     QStringLiteral("2026-01-05"), QStringLiteral("2026-07-05")));
    const auto r = stock(QStringLiteral("饼干"));
    ASSERT_EQ(r.size(), 2);
    // The dated row took only the move that named both of its dates: 5 - 1 = 4.
    EXPECT_EQ(r[0].mid(3), (QStringList{QStringLiteral("4"), QStringLiteral("2026-01-05"), QStringLiteral("2026-07-05")}));
    EXPECT_EQ(r[1].mid(3), (QStringList{QStringLiteral("3"), QString(), QString()}));
    // A production date alone does not match a row whose expiry date differs.
    ASSERT_TRUE(move(QStringLiteral("甲"), QStringLiteral("饼干"), QStringLiteral("盒"), 1,
                     QStringLiteral("2026-01-05")));
    EXPECT_EQ(stock(QStringLiteral("饼干")).size(), 3);
}

TEST_P(StockTest, UnitWithRatioZeroFailsWithItsMessage)
{
    // The factor is 1 / 比率, so a unit with 比率 0 cannot be converted at all. This differs from a 比率
    // of 0 in a stock row, which is accepted and set to 1.
    exec(*db, QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('纸巾', '提', 0)"));
    EXPECT_FALSE(move(QStringLiteral("甲"), QStringLiteral("纸巾"), QStringLiteral("提"), 1));
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_EQ(recorder().messages[0].title, QStringLiteral("系统提示"));
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("比率为 0"))) << recorder().messages[0].text.toStdString();
    // The refusal has to come before the stock is written; a row appended first would be left
    // behind.
    EXPECT_TRUE(stock(QStringLiteral("纸巾")).isEmpty());
}

TEST_P(StockTest, BadDateTextFailsWithAMessage)
{
    // Month 13 and day 45 make no date. The move has to fail instead of booking without a date,
    // because an empty date would select a different stock row.
    EXPECT_FALSE(move(QStringLiteral("甲"), QStringLiteral("饼干"), QStringLiteral("盒"), 1, QStringLiteral("2026-13-45")));
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("2026-13-45")));
}

TEST_P(StockTest, QuotesAndWildcardsArePlainText)
{
    const QString odd = QStringLiteral("O'Brien 100%_牌");
    // A bystander row. It would change if a % or _ in the move were taken as a pattern, and it
    // would be lost if the text in the colour argument ran as SQL.
    seedStock(QStringLiteral("普通商品"), QStringLiteral("甲"), QStringLiteral("个"), QStringLiteral("1"), QStringLiteral("3"));
    ASSERT_TRUE(MoveStock(*db, 0, QStringLiteral("仓'库%"), odd, QStringLiteral("批'_"), {}, {},
                          QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("'; drop table 商品库; --"),
                          QStringLiteral("个"), 2));
    // The same move again has to find the row the first one appended, which needs each odd text to
    // be stored and compared exactly as given.
    ASSERT_TRUE(MoveStock(*db, 0, QStringLiteral("仓'库%"), odd, QStringLiteral("批'_"), {}, {},
                          QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("'; drop table 商品库; --"),
                          QStringLiteral("个"), 2));
    // 2 + 2 = 4 in one row. Had the second call appended a row of its own, each would hold 2. The
    // quote is doubled here because this query is written out by hand.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT 库存数量 FROM 商品库 where 仓库='仓''库%'")), QStringLiteral("4"));
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT 库存数量 FROM 商品库 where 名称='普通商品'")), QStringLiteral("3"));
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 常用对象 where 名称='仓''库%'")), QStringLiteral("1"));
}

TEST_P(StockTest, LogRowRecordsTheMoveAtTheBusinessClock)
{
    uint32_t ticks = 1'000'000;
    // The source has to be in place before startClock, so that the clock starts from these ticks.
    // The lambda refers to the variable, so raising it later moves the clock.
    setTickSource([&] { return ticks; });
    context.startClock();
    ticks += 1500; // 1.5 s later: the clock shows one whole second
    ASSERT_TRUE(LogAdjustment(*db, QStringLiteral("张三"), QStringLiteral("物品库存调拨"), QStringLiteral("甲"),
                              QStringLiteral("乙"), QStringLiteral("O'Brien%"), QStringLiteral("B1"), QString(),
                              QStringLiteral("2027-01-01"), QStringLiteral("500ml"), QStringLiteral("L"),
                              QStringLiteral("红"), QStringLiteral("瓶"), 10, 2.5f));
    // 1500 + 400 = 1900 ms since the start, still short of two whole seconds, so the second row
    // must again read 12:00:01.
    ticks += 400;
    ASSERT_TRUE(LogAdjustment(*db, QStringLiteral("张三"), QStringLiteral("物品库存调拨"), QStringLiteral("甲"),
                              QStringLiteral("乙"), QStringLiteral("x"), {}, {}, {}, {}, {}, {}, {}, 1, 1));
    // The order of this column list fixes the indexes used below: 5 is 生产日期 and 12 is 时间. The sort
    // expression comes from rowOrder because the table need not have an ID in every schema.
    const auto r = rows(*db, QStringLiteral("SELECT 操作类型, 源仓库, 目标仓库, 名称, 批号, 生产日期, 有效日期, 规格, 尺码, 颜色, 单位, 操作员, 时间, 原数量, 调整量 FROM 商品调整记录 order by ") + db->rowOrder(QStringLiteral("商品调整记录")));
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0], (QStringList{QStringLiteral("物品库存调拨"), QStringLiteral("甲"), QStringLiteral("乙"),
                                 QStringLiteral("O'Brien%"), QStringLiteral("B1"), QString(), QStringLiteral("2027-01-01"),
                                 QStringLiteral("500ml"), QStringLiteral("L"), QStringLiteral("红"), QStringLiteral("瓶"),
                                 QStringLiteral("张三"), QStringLiteral("2025-12-09 12:00:01"), QStringLiteral("10"),
                                 QStringLiteral("2.5")}));
    // Two rows written within the same second carry the same time.
    EXPECT_EQ(r[1][12], r[0][12]);
    EXPECT_EQ(r[1][5], QString());
}

TEST_P(StockTest, LogFailsWithAMessageWhenItsTableIsMissing)
{
    // Dropping the table is harmless to the other tests, as each gets a fresh database. It makes
    // the write itself fail, which has to come back as false with a message.
    exec(*db, QStringLiteral("DROP TABLE 商品调整记录"));
    EXPECT_FALSE(LogAdjustment(*db, QStringLiteral("张三"), QStringLiteral("物品库存调拨"), {}, {}, QStringLiteral("x"),
                               {}, {}, {}, {}, {}, {}, {}, 1, 1));
    EXPECT_FALSE(recorder().messages.isEmpty());
}

// Creates every StockTest case once for each store that allStores lists; without it the TEST_P
// bodies would not run at all.
INSTANTIATE_TEST_SUITE_P(Backends, StockTest, ::testing::ValuesIn(allStores()), storeName);

// Replication copies between two databases of the same backend.
class ReplicationTest : public StoreTest {
protected:
    // Both databases are open at the same time, so each needs a name of its own on either backend;
    // with a shared name the second call could hand back the first database.
    void SetUp() override
    {
        source = freshDatabase(backend(), QStringLiteral("source.db"), QStringLiteral("vornx"));
        destination = freshDatabase(backend(), QStringLiteral("destination.db"), QStringLiteral("vornx_in"));
        ASSERT_TRUE(source && destination);
    }
    // The first arg call fills %1 and %2 together. Each later one fills the lowest number still
    // open, so category goes to %3, goodsId to %4 and the flag to %5, whatever their place in the
    // text. The flag is written per backend because PostgreSQL does not take the number 1 for a
    // boolean. 批发价 and 状态 are left out so that they are null.
    void seedGoods(Connection& db, const QString& name, const QString& code, int category, int goodsId)
    {
        exec(db, QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 简码, 单位, 采购价, 销售价, 商品ID, 参与折扣, 类别, 生产日期) "
                                "VALUES ('%2', '%1', 'KQS', '瓶', 1.25, 2.5, %4, %5, %3, '2026-01-01')")
                     .arg(name, code).arg(category).arg(goodsId)
                     .arg(sqlite() ? QStringLiteral("1") : QStringLiteral("true")));
    }
    QList<QStringList> goods(Connection& db)
    {
        // 批发价 and 状态 are read although seedGoods leaves them out, so the tests see what becomes of
        // nulls. The row order makes two readings of an unchanged table equal.
        return rows(db, QStringLiteral("SELECT 编码, 名称, 简码, 单位, 采购价, 销售价, 商品ID, 参与折扣, 类别, 生产日期, 批发价, 状态 FROM 商品基本信息 order by ") + db.rowOrder(QStringLiteral("商品基本信息")));
    }
    QList<QStringList> units(Connection& db)
    {
        return rows(db, QStringLiteral("SELECT 商品名称, 单位名称, 比率, 条码 FROM 商品单位 order by ") + db.rowOrder(QStringLiteral("商品单位")));
    }
    TempHostFolder folder;
    std::unique_ptr<Connection> source;
    std::unique_ptr<Connection> destination;
};

TEST_P(ReplicationTest, CopiesTheFirstGoodsRowAndReplacesTheUnitRows)
{
    seedGoods(*source, QStringLiteral("矿泉水"), QStringLiteral("6901"), 5, 42);
    // A second source row with the same name. Only the first, 6901 with 商品ID 42, may arrive; this
    // one must not become a further row.
    seedGoods(*source, QStringLiteral("矿泉水"), QStringLiteral("6902"), 5, 43);
    exec(*source, QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率, 条码) VALUES ('矿泉水', '箱', 0.0833, '16901')"));
    exec(*source, QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率, 条码) VALUES ('矿泉水', '半箱', 0.5, NULL)"));
    // The destination knows unit rows of the name but no goods row; 商品ID 42 is taken there.
    exec(*destination, QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('矿泉水', '旧单位', 3)"));
    seedGoods(*destination, QStringLiteral("别的商品"), QStringLiteral("1"), 1, 42);

    ReplicateGoodsMaster(*source, *destination, QStringLiteral("矿泉水"));

    const auto g = goods(*destination);
    ASSERT_EQ(g.size(), 2);
    // Most values arrive as they were, and 商品ID stays 42 although another row there already has
    // it. 类别 is the exception: 5 at the source, 2 in the copy.
    EXPECT_EQ(g[1], (QStringList{QStringLiteral("6901"), QStringLiteral("矿泉水"), QStringLiteral("KQS"),
                                 QStringLiteral("瓶"), QStringLiteral("1.25"), QStringLiteral("2.5"),
                                 QStringLiteral("42"), sqlite() ? QStringLiteral("1") : QStringLiteral("True"),
                                 QStringLiteral("2"), QStringLiteral("2026-01-01"),
                                 QStringLiteral("0"), QString()})); // nulls arrive as 0 and ""
    // The order in which the unit rows are written is not part of the expectation, so they are
    // sorted first. 半箱 sorts before 箱 by character code. 旧单位 must be missing, since the old rows
    // are replaced and not added to.
    auto copied = units(*destination);
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied,
              (QList<QStringList>{{QStringLiteral("矿泉水"), QStringLiteral("半箱"), QStringLiteral("0.5"), QString()},
                                  {QStringLiteral("矿泉水"), QStringLiteral("箱"), QStringLiteral("0.0833"), QStringLiteral("16901")}}));
}

TEST_P(ReplicationTest, WritesNothingWhenThereIsNothingToDo)
{
    seedGoods(*source, QStringLiteral("矿泉水"), QStringLiteral("6901"), 5, 42);
    exec(*source, QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('矿泉水', '箱', 0.0833)"));
    // Code, category and ID all differ from the source row, so even a partial refresh of a known
    // goods row would show in the comparison.
    seedGoods(*destination, QStringLiteral("矿泉水"), QStringLiteral("DIFFERENT"), 9, 1);
    exec(*destination, QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('矿泉水', '旧单位', 3)"));
    const auto goodsBefore = goods(*destination);
    // The destination still has 旧单位 while the source has 箱. The unit rows are replaced only along
    // with a newly copied goods row, so this one has to survive all four calls.
    const auto unitsBefore = units(*destination);

    ReplicateGoodsMaster(*source, *destination, QStringLiteral("矿泉水")); // known at the destination
    ReplicateGoodsMaster(*source, *destination, QStringLiteral("没有的商品")); // unknown at the source
    ReplicateGoodsMaster(*source, *destination, QString());
    // A wildcard is an ordinary name that no goods have; it must not match 矿泉水.
    ReplicateGoodsMaster(*source, *destination, QStringLiteral("%"));
    EXPECT_EQ(goods(*destination), goodsBefore);
    EXPECT_EQ(units(*destination), unitsBefore);
}

TEST_P(ReplicationTest, FailedDestinationLookupCopiesNothing)
{
    seedGoods(*source, QStringLiteral("矿泉水"), QStringLiteral("6901"), 5, 42);
    exec(*source, QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('矿泉水', '箱', 0.0833)"));
    // With the table renamed the lookup fails, which is not the same as finding no row. Taking the
    // failure for an unknown name would start the copy. The unit table is left in place so that
    // the check below can see whether anything was written.
    exec(*destination, QStringLiteral("ALTER TABLE 商品基本信息 RENAME TO 商品档案旧"));
    EXPECT_NO_THROW(ReplicateGoodsMaster(*source, *destination, QStringLiteral("矿泉水")));
    EXPECT_TRUE(units(*destination).isEmpty());
}

// The replication tests need an instantiation of their own, since parameters are bound to the
// fixture class.
INSTANTIATE_TEST_SUITE_P(Backends, ReplicationTest, ::testing::ValuesIn(allStores()), storeName);

} // namespace
