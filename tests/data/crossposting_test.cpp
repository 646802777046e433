// Posting across two databases against the line-by-line posting it stands for (the goods master
// copy, the two moves and the two log rows of every line in order, in one transaction on each
// side): random sheets posted both ways on two pairs of identical databases must leave every table
// identical and show the same first message. Statement counts, and the shortfall check. SQLite and
// PostgreSQL.
#include "data/crossposting.h"
#include "data/schema.h"
#include "data/reference/goodsmaster.h"
#include "data/reference/stockmover.h"
#include "data/transfersheet.h"
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/sys/messages.h"
#include "platform/sys/settings.h"
#include "tests/support/callcontextscope.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testsupport.h"

#include <optional>

#include <gtest/gtest.h>

#include <random>

using namespace corvane;
using namespace corvane::test;

namespace {

// The tests build databases in pairs, post a sheet with PostAcrossAccountSets on one pair and,
// where a reference is needed, with postLineByLine on the copies. The reference runs first and
// supplies the expected result, messages and table contents. Both postings share this one
// transfer, so a difference between the pairs comes from the way of posting and not from its
// input. Anything seeded must therefore go through both(), which keeps a database and its copy
// equal until the posting starts.
const CrossTransfer kTransfer{QStringLiteral("总店"), QStringLiteral("总店仓库"), QStringLiteral("分店"),
                              QStringLiteral("分店仓库"), QStringLiteral("张三")};
// Both wipe and expectSameTables walk this list, so a table the posting writes has to be here to
// be emptied between rounds and compared.
const QStringList kTables{QStringLiteral("商品库"), QStringLiteral("商品基本信息"), QStringLiteral("商品单位"),
                          QStringLiteral("常用对象"), QStringLiteral("商品调整记录")};

// What the posting stands for, line by line.
bool postLineByLine(Connection& source, Connection& destination, const CrossTransfer& t,
                    const QList<TShanPin_info>& lines)
{
    // Each log row names its own side by the warehouse alone and the other side as account set,
    // bar, warehouse. The row at the source, for instance, has 总店仓库 as origin and 分店|分店仓库 as
    // target.
    const QString sourceSide = t.sourceAccountSet + u'|' + t.sourceWarehouse;
    const QString destinationSide = t.destinationAccountSet + u'|' + t.destinationWarehouse;
    // Both transactions are open before the first line and committed after the last, so a return
    // or an exception in between keeps no line on either side.
    TransactionGuard out(source);
    TransactionGuard in(destination);
    for (const TShanPin_info& l : lines) {
        // The master copy comes before the quantity check, so a line with quantity 0 still brings
        // its goods to the destination.
        ReplicateGoodsMaster(source, destination, l.GoodsName);
        // Written as "not greater than zero", the test skips zero and negative quantities, and NaN
        // as well.
        if (!(l.Quantity > 0))
            continue;
        // The source moves first, and a failure there keeps the destination's move from being
        // tried. This order decides which message is shown first.
        if (!MoveStock(source, 0, t.sourceWarehouse, l.GoodsName, l.Batch, l.ProductionDate,
                       l.ExpiryDate, l.Specification, l.Size, l.Colour, l.Unit, l.OutgoingChange) ||
            !MoveStock(destination, 0, t.destinationWarehouse, l.GoodsName, l.Batch,
                       l.ProductionDate, l.ExpiryDate, l.Specification, l.Size, l.Colour, l.Unit,
                       l.Quantity))
            return false;
        // Both log rows are attempted before either result is looked at, so a failure at the
        // source does not keep the destination's row from being tried.
        const bool a = LogAdjustment(source, t.operatorName, schema::kTransferOperation,
                                     t.sourceWarehouse, destinationSide, l.GoodsName, l.Batch,
                                     l.ProductionDate, l.ExpiryDate, l.Specification, l.Size,
                                     l.Colour, l.Unit, l.CurrentStock, l.Quantity);
        const bool b = LogAdjustment(destination, t.operatorName, schema::kTransferOperation,
                                     sourceSide, t.destinationWarehouse, l.GoodsName, l.Batch,
                                     l.ProductionDate, l.ExpiryDate, l.Specification, l.Size,
                                     l.Colour, l.Unit, l.CurrentStock, l.Quantity);
        if (!a || !b)
            return false;
    }
    out.commit();
    in.commit();
    return true;
}

// Specification, size, colour and expiry date stay at their defaults; rows seeded for a line to
// match therefore carry empty texts there.
TShanPin_info line(const QString& goods, const QString& unit, float quantity, float stock = 10,
                   const QString& batch = {}, const QString& production = {})
{
    TShanPin_info l;
    l.GoodsName = goods;
    l.Unit = unit;
    l.Batch = batch;
    l.ProductionDate = production;
    l.Quantity = quantity;
    // Subtracting from zero gives plain 0 for a quantity of 0, where a unary minus would give
    // negative zero.
    l.OutgoingChange = 0.0f - quantity;
    l.CurrentStock = stock;
    return l;
}

// Two pairs of account sets: source and destination for the posting, and a copy of each for
// the line-by-line posting. The business clock stands still, so both stamp the same time.
class CrossPostingTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The tick source is replaced before the clock starts, so the clock takes its starting
        // point from the frozen value.
        setTickSource([] { return 5000u; });
        context.startClock();
        openDatabases();
    }
    // The tick source is set through a free function and not held by the fixture, so it has to be
    // taken out again here.
    void TearDown() override { setTickSource({}); }

    // Also called in the middle of a test: a scenario that drops a column cannot be undone by
    // wipe, which only removes rows.
    void openDatabases()
    {
        source = freshDatabase(backend(), QStringLiteral("source.db"), QStringLiteral("vornx"));
        destination = freshDatabase(backend(), QStringLiteral("destination.db"), QStringLiteral("vornx_in"));
        sourceCopy = freshDatabase(backend(), QStringLiteral("source-copy.db"), QStringLiteral("vornx_ref"));
        destinationCopy =
            freshDatabase(backend(), QStringLiteral("destination-copy.db"), QStringLiteral("vornx_ref_in"));
        ASSERT_TRUE(source && destination && sourceCopy && destinationCopy);
    }

    void wipe(Connection& db)
    {
        for (const QString& t : kTables) {
            // The ID counters have to start over too. PostgreSQL does not give back sequence
            // values when a transaction rolls back, so a failed round could leave the two pairs at
            // different next IDs and make later rounds differ for no real reason.
            if (!sqlite())
                exec(db, QStringLiteral("TRUNCATE %1 RESTART IDENTITY").arg(t));
            else
                exec(db, QStringLiteral("DELETE FROM %1").arg(t));
        }
        // SQLite keeps its AUTOINCREMENT counters in this table; without its rows numbering begins
        // at 1 again.
        if (sqlite())
            exec(db, QStringLiteral("DELETE FROM sqlite_sequence"));
    }
    // Runs `sql` on a database and its copy.
    void both(Connection& db, const QString& sql)
    {
        exec(db, sql);
        // The database is recognised by its address, and whatever is not the source counts as the
        // destination. Pass one of those two, not a copy.
        exec(&db == source.get() ? *sourceCopy : *destinationCopy, sql);
    }
    // The copies hold the expected rows. The comparison is also made after a failed posting, where
    // it shows rows that one way kept and the other took back.
    void expectSameTables()
    {
        for (const auto& [db, copy, side] : {std::tuple{source.get(), sourceCopy.get(), "source"},
                                             std::tuple{destination.get(), destinationCopy.get(), "destination"}}) {
            for (const QString& t : kTables) {
                const auto expected = tableRows(*copy, t);
                const auto actual = tableRows(*db, t);
                EXPECT_EQ(actual, expected) << side << " " << t.toStdString() << "\nline by line:\n"
                                            << describeRows(expected) << "\nposted:\n" << describeRows(actual);
            }
        }
    }

    // Members are destroyed in reverse order, so the connections go before the context and the
    // folder their files were created under.
    TempHostFolder folder;
    ScopedCallContext context;
    std::unique_ptr<Connection> source, destination, sourceCopy, destinationCopy;
};

TEST_P(CrossPostingTest, RandomSheetsPostAsLineByLine)
{
    // Stock that goes below zero is the line-by-line posting's too.
    ScopedEnv negative("CORVANE_ALLOWNEGATIVESTOCK", "1");
    // Only the first four get records below. 无档案 and the empty name appear on sheets without any
    // master record or stock, and the quote and percent sign test how names reach the SQL.
    const QStringList goods{QStringLiteral("可乐"), QStringLiteral("纯牛奶"), QStringLiteral("O'Brien 饼干"),
                            QStringLiteral("100%果汁"), QStringLiteral("无档案"), QString()};
    const QStringList units{QStringLiteral("瓶"), QStringLiteral("箱"), QStringLiteral("盒"), QStringLiteral("提")};
    const QStringList batches{QString(), QStringLiteral("B1")};
    // The impossible date must stay last, because the line generator recognises it by
    // dates.last().
    const QStringList dates{QString(), QStringLiteral("2026-01-05"), QStringLiteral("2026-02-30")};
    // 0 and -1 stop after the master copy. 0.1f has no exact binary form, so a different order of
    // rounding or adding could show up in the stock.
    const float quantities[] = {0, -1, 1, 2.5f, 3, 0.1f, 7};
    // The fixed seed lets a failing round be repeated by running the test again.
    std::mt19937 random(1223);
    auto pick = [&](const QStringList& list) { return list.at(random() % list.size()); };

    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        for (Connection* db : {source.get(), destination.get(), sourceCopy.get(), destinationCopy.get()})
            wipe(*db);
        for (Connection* side : {source.get(), destination.get()}) {
            const QString warehouse = side == source.get() ? QStringLiteral("总店仓库") : QStringLiteral("分店仓库");
            // About one round in three leaves the warehouse unregistered on a side, so the posting
            // also meets a warehouse it has no record of.
            if (random() % 3)
                both(*side, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('%1', '仓库')").arg(warehouse));
            for (const QString& g : goods.mid(0, 4)) {
                // These statements are put together as text, so a quote in a name is doubled:
                // O'Brien becomes O''Brien.
                const QString quoted = QString(g).replace(u'\'', QStringLiteral("''"));
                // The destination knows some goods already, perhaps in other units.
                if (side == source.get() || random() % 3 == 0)
                    both(*side, QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 单位, 类别) VALUES ('%1', '%2', '%3', 3)")
                                    .arg(random() % 100).arg(quoted, pick(units)));
                // A unit is known for about one goods in three, and roughly one ratio in eight is
                // 0, which makes a move that has to convert by it fail.
                for (const QString& u : units)
                    if (random() % 3 == 0)
                        both(*side, QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('%1', '%2', %3)")
                                        .arg(quoted, u, random() % 8 ? QStringLiteral("0.25") : QStringLiteral("0")));
                // Up to two stock rows per goods, which may fall on the same batch and unit. Stock
                // runs from 0 to 12.25 in quarters, which are exact in binary, so seeding adds no
                // rounding of its own.
                for (int k = random() % 3; k > 0; --k)
                    both(*side, QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量, 生产日期) "
                                               "VALUES ('%1', '%2', '', '%3', '', '', '%4', %5, %6, %7)")
                                    .arg(quoted, warehouse, pick(batches), pick(units))
                                    .arg(random() % 2)
                                    .arg(double(random() % 50) / 4)
                                    .arg(random() % 2 ? QStringLiteral("NULL") : QStringLiteral("'2026-01-05'")));
            }
        }
        QList<TShanPin_info> lines;
        for (int k = random() % 12; k > 0; --k) {
            // An impossible date is drawn for one line in three and kept for a quarter of those,
            // about one line in twelve. More of them would make nearly every sheet fail and leave
            // few successful postings to compare.
            const QString date = pick(dates);
            // An impossible date now and then: that line's move fails.
            lines.append(line(pick(goods), pick(units), quantities[random() % std::size(quantities)],
                              float(random() % 40), pick(batches),
                              date == dates.last() && random() % 4 ? QString() : date));
        }
        lines.append(line(QString(), QString(), 0, 0)); // the blank entry row

        recorder().clear();
        // The reference works on the copies and leaves its messages in the same recorder, so they
        // are taken out and the recorder is cleared before the real posting runs.
        const bool expected = postLineByLine(*sourceCopy, *destinationCopy, kTransfer, lines);
        const QStringList expectedMessages = recorder().texts();
        recorder().clear();
        EXPECT_EQ(PostAcrossAccountSets(source.get(), destination.get(), kTransfer, lines) == CrossOutcome::Done, expected);
        EXPECT_EQ(recorder().texts(), expectedMessages);
        // Holds for failed sheets too: a transaction left open would carry over into the next
        // round.
        EXPECT_FALSE(source->inTransaction() || destination->inTransaction());
        expectSameTables();
        // The first round that differs ends the test, with its number in the trace.
        if (HasFailure())
            return;
    }
}

// Where lines fail on different sides or in different steps, the message is the one of the
// failure the line-by-line posting meets first.
TEST_P(CrossPostingTest, TheFirstFailureShownIsTheLineByLinePostings)
{
    // The two string lists are SQL statements run on each side and its copy before the lines are
    // posted.
    struct Scenario {
        const char* name;
        QStringList source, destination;
        QList<TShanPin_info> lines;
    };
    const QString cola = QStringLiteral("可乐");
    const QString milk = QStringLiteral("纯牛奶");
    const QString box = QStringLiteral("箱");
    const QString carton = QStringLiteral("盒");
    // A ratio of 0 makes the source's move of 可乐 in 箱 fail.
    const QString colaRatioZero = QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('可乐', '箱', 0)");
    const QString milkKnown = QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 单位) VALUES ('2', '纯牛奶', '袋')");
    // The same failure at the destination: 纯牛奶 is known there in 袋, and its ratio for 盒 is 0.
    const QString milkRatioZero = QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('纯牛奶', '盒', 0)");
    const QString colaKnown = QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 单位) VALUES ('1', '可乐', '瓶')");
    // Without this column a master copy that has to add goods raises an error. Where it is used,
    // 可乐 is already at the destination, so only the copy of 纯牛奶 runs into it.
    const QString noShortCode = QStringLiteral("ALTER TABLE 商品基本信息 DROP COLUMN 简码");
    const QString milkAtSource = QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 单位) VALUES ('2', '纯牛奶', '盒')");
    const Scenario scenarios[] = {
        {"the destination's move of line 1 before the source's of line 2",
         {colaRatioZero}, {milkKnown, milkRatioZero}, {line(milk, carton, 1), line(cola, box, 1)}},
        {"the source's move of line 1 before the destination's of line 2",
         {colaRatioZero}, {milkKnown, milkRatioZero}, {line(cola, box, 1), line(milk, carton, 1)}},
        {"a move of line 1 before the goods master copy of line 2",
         {colaRatioZero, milkAtSource}, {colaKnown, noShortCode}, {line(cola, box, 1), line(milk, carton, 1)}},
        {"the goods master copy of line 1 before a move of line 2",
         {colaRatioZero, milkAtSource}, {colaKnown, noShortCode}, {line(milk, carton, 1), line(cola, box, 1)}},
        {"a copy not reached after a failing move of line 1",
         {colaRatioZero, milkAtSource}, {colaKnown, noShortCode}, {line(cola, box, 1), line(milk, carton, 0)}},
    };
    for (const Scenario& c : scenarios) {
        SCOPED_TRACE(c.name);
        // Each scenario needs untouched tables, since some of the earlier ones altered the schema.
        openDatabases();
        for (const QString& sql : c.source)
            both(*source, sql);
        for (const QString& sql : c.destination)
            both(*destination, sql);

        recorder().clear();
        // Stays false when the reference throws, which is the result the real posting must report
        // as anything but Done.
        bool expected = false;
        try {
            expected = postLineByLine(*sourceCopy, *destinationCopy, kTransfer, c.lines);
        } catch (const DbError& e) {
            showMessage(e.message()); // a raised error is shown and fails the posting
        }
        const QStringList expectedMessages = recorder().texts();
        recorder().clear();
        EXPECT_EQ(PostAcrossAccountSets(source.get(), destination.get(), kTransfer, c.lines) == CrossOutcome::Done, expected);
        EXPECT_EQ(recorder().texts(), expectedMessages);
        expectSameTables();
    }
}

// The statements of a posting do not grow with its lines beyond one per few hundred.
TEST_P(CrossPostingTest, StatementsHardlyGrowWithTheLines)
{
    // The goods exist at the source only, so the destination has to receive master records as well
    // as stock. The stock of 100000 is far above what both runs take out.
    for (int i = 0; i < 700; ++i) {
        const QString name = QStringLiteral("商品%1").arg(i);
        source->execute(QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 单位) VALUES ('X', ?, '瓶')"), {name});
        source->execute(QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量) "
                                       "VALUES (?, '总店仓库', '', '', '', '', '瓶', 1, 100000)"),
                        {name});
    }
    auto statements = [&](int count) {
        QList<TShanPin_info> lines;
        // Goods repeat after 700 lines. Of 2000 lines, the first 600 goods get three each and the
        // other 100 get two, so lines that share a stock row are covered too.
        for (int i = 0; i < count; ++i)
            lines.append(line(QStringLiteral("商品%1").arg(i % 700), QStringLiteral("瓶"), 1, 5));
        // The counters run on over the life of a connection, so the cost of one posting is the
        // difference.
        const quint64 out = source->statementCount();
        const quint64 in = destination->statementCount();
        EXPECT_EQ(PostAcrossAccountSets(source.get(), destination.get(), kTransfer, lines), CrossOutcome::Done)
            << recorder().texts().join(u'\n').toStdString();
        return std::pair{source->statementCount() - out, destination->statementCount() - in};
    };
    // The small run sets the fixed cost of a posting, which the large run is measured against.
    const auto [out10, in10] = statements(10);
    const auto [out2000, in2000] = statements(2000);
    // Four more statements are allowed for 1990 more lines; a single statement per line would
    // exceed this at once.
    EXPECT_LE(out2000, out10 + 4) << out10 << " against " << out2000;
    EXPECT_LE(in2000, in10 + 4) << in10 << " against " << in2000;
    // Every line moves one unit: 10 from the first run and 2000 from the second.
    EXPECT_EQ(scalar(*destination, QStringLiteral("SELECT sum(库存数量) FROM 商品库")), QStringLiteral("2010"));
}

// With AllowNegativeStock off, two lines of one source row over its stock refuse the whole
// posting, naming the row; by default it posts.
TEST_P(CrossPostingTest, AShortfallAtTheSourceRefusesThePosting)
{
    exec(*source, QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量) "
                                 "VALUES ('可乐', '总店仓库', '', '', '', '', '瓶', 1, 10)"));
    // Each line of 6 fits the stock of 10, but together they need 12. A check that looked at one
    // line at a time against the starting stock would let both pass.
    const QList<TShanPin_info> lines{line(QStringLiteral("可乐"), QStringLiteral("瓶"), 6),
                                     line(QStringLiteral("可乐"), QStringLiteral("瓶"), 6)};
    // Held in an optional so that the setting can be ended halfway through the test.
    std::optional<ScopedEnv> refused(std::in_place, "CORVANE_ALLOWNEGATIVESTOCK", "0");
    EXPECT_EQ(PostAcrossAccountSets(source.get(), destination.get(), kTransfer, lines), CrossOutcome::Failed);
    // Two lines share the short row, yet it is reported once.
    ASSERT_EQ(recorder().texts().size(), 1);
    EXPECT_TRUE(recorder().texts().first().contains(QStringLiteral("库存不足")))
        << recorder().texts().first().toStdString();
    // Neither side may keep part of a refused posting: the source still has its 10 and the
    // destination has no row.
    EXPECT_EQ(scalar(*source, QStringLiteral("SELECT 库存数量 FROM 商品库")), QStringLiteral("10"));
    EXPECT_EQ(scalar(*destination, QStringLiteral("SELECT count(*) FROM 商品库")), QStringLiteral("0"));

    // Ends the override, so the same lines now post: 10 - 12 leaves -2 at the source, and 6 + 6
    // gives 12 at the destination.
    refused.reset();
    EXPECT_EQ(PostAcrossAccountSets(source.get(), destination.get(), kTransfer, lines), CrossOutcome::Done);
    EXPECT_EQ(scalar(*source, QStringLiteral("SELECT 库存数量 FROM 商品库")), QStringLiteral("-2"));
    EXPECT_EQ(scalar(*destination, QStringLiteral("SELECT 库存数量 FROM 商品库")), QStringLiteral("12"));
}

// A statement that fails on a source that answers (its unit table lacks a column the copy reads)
// is told with the database's words: on PostgreSQL it aborts the transaction, and the probe of
// the next statement must not read that as a server out of reach.
TEST_P(CrossPostingTest, AStatementFailingOnAServerThatAnswersIsShownAsTheDatabasesError)
{
    exec(*source, QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 单位) VALUES ('1', '可乐', '瓶')"));
    // The master record of 可乐 can still be read; it is the read of its units by 商品名称 that fails.
    exec(*source, QStringLiteral("ALTER TABLE 商品单位 RENAME COLUMN 商品名称 TO 品名"));
    EXPECT_EQ(PostAcrossAccountSets(source.get(), destination.get(), kTransfer,
                                    {line(QStringLiteral("可乐"), QStringLiteral("瓶"), 1)}),
              CrossOutcome::Failed);
    ASSERT_EQ(recorder().messages.size(), 1) << recorder().texts().join(u'\n').toStdString();
    EXPECT_EQ(recorder().messages[0].title, QStringLiteral("系统提示"));
    // The missing column's name can only come from the database's own error text, so finding it
    // shows that the text reached the user.
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("商品名称")))
        << recorder().messages[0].text.toStdString();
    EXPECT_FALSE(source->inTransaction() || destination->inTransaction());
    // The goods record must not arrive without its units.
    EXPECT_EQ(scalar(*destination, QStringLiteral("SELECT count(*) FROM 商品基本信息")), QStringLiteral("0"));
}

// Runs every test of the fixture once for each store that allStores returns.
INSTANTIATE_TEST_SUITE_P(Backends, CrossPostingTest, ::testing::ValuesIn(allStores()), storeName);

} // namespace
