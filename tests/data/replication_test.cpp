// The goods master copy of a whole name list against the copy of one name called for every name
// in order: random sources and destinations, each copied both ways into two copies of the same
// destination, which must end up identical value for value, IDs included. SQLite and PostgreSQL.
#include "data/goodsreplication.h"
#include "data/reference/goodsmaster.h"
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"

#include <gtest/gtest.h>

#include <random>

using namespace corvane;
using namespace corvane::test;

namespace {

// Names that stress matching: quotes, wildcards, blanks, case, the empty name.
const QStringList kNames{
    QStringLiteral("矿泉水"), QStringLiteral("可乐"),   QStringLiteral("O'Brien 饼干"),
    QStringLiteral("100%果汁"), QStringLiteral("a_b"), QStringLiteral("可乐 "),
    QStringLiteral("abc"),    QStringLiteral("ABC"),   QString(),
    QStringLiteral("牛奶"),   QStringLiteral("纸巾"),  QStringLiteral("没有的商品"),
};

// Copies goods and their units from one source into two destinations that start out equal. The
// destination `one` is filled by calling ReplicateGoodsMaster for each name in turn and serves as
// the expected result; `bulk` gets the whole list through ReplicateGoodsMasters. The tables of
// both are then compared row by row. Both destinations must go through the same inserts and
// deletes beforehand, or their IDs drift apart and the comparison fails for the wrong reason.
class GoodsReplicationTest : public StoreTest {
protected:
    void SetUp() override
    {
        source = freshDatabase(backend(), QStringLiteral("source.db"), QStringLiteral("vornx"));
        one = freshDatabase(backend(), QStringLiteral("one.db"), QStringLiteral("vornx_one"));
        bulk = freshDatabase(backend(), QStringLiteral("bulk.db"), QStringLiteral("vornx_bulk"));
        ASSERT_TRUE(source && one && bulk);
    }

    // Null comes up about one time in four. The value is worked out by the caller first, so its
    // own random draw is used up even when null replaces it.
    static QVariant orNull(std::mt19937& random, const QVariant& value)
    {
        return random() % 4 == 0 ? QVariant() : value;
    }
    // A goods master row with every copied column set, or null now and then.
    static void insertGoods(Connection& db, std::mt19937& random, const QString& name, int n)
    {
        // The values stand in a braced list, which C++ evaluates from left to right, so the random
        // draws come in a fixed order. Numbers such as 1/7 and 1e-7 would show a loss if the copy
        // passed them on as rounded text. The number n ends up in 编码, for example 693 for n = 3,
        // and tells rows of the same name apart.
        db.execute(QStringLiteral(
                       "INSERT INTO 商品基本信息 (编码, 名称, 简码, 类型, 规格, 单位, 采购价, 销售价, 库存上限, "
                       "库存下限, 生产单位, 保质期, 状态, 条形码, 商品ID, 成本, 批发价, 特价, 参与折扣, 参与积分, "
                       "生产日期, 类别, 颜色组, 尺码组, 批量颜色尺码, 普客售价, 会员售价, 启用价格策略, 普客折扣, "
                       "会员折扣) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                   {QStringLiteral("69%1").arg(n), name, orNull(random, QStringLiteral("JM")),
                    orNull(random, QStringLiteral("食品")), orNull(random, QStringLiteral("500ml")),
                    orNull(random, QStringLiteral("瓶")), orNull(random, 1.0 / (1 + random() % 7)),
                    orNull(random, 2.5), orNull(random, 100.0), orNull(random, 0.0),
                    orNull(random, QStringLiteral("厂")), orNull(random, QStringLiteral("12个月")),
                    orNull(random, QStringLiteral("正常")), orNull(random, QStringLiteral("6901234")),
                    orNull(random, int(random() % 50)), orNull(random, 0.1 * (random() % 90)),
                    orNull(random, 3.25), orNull(random, 1e-7), orNull(random, bool(random() % 2)),
                    orNull(random, bool(random() % 2)), orNull(random, QStringLiteral("2026-01-01")),
                    orNull(random, int(random() % 5)), orNull(random, QStringLiteral("红蓝")),
                    orNull(random, QStringLiteral("SML")), orNull(random, bool(random() % 2)),
                    orNull(random, QStringLiteral("9.9")), orNull(random, QStringLiteral("8.8")),
                    orNull(random, bool(random() % 2)), orNull(random, 0.95), orNull(random, 0.9)});
    }
    static void insertUnit(Connection& db, std::mt19937& random, const QString& name)
    {
        // Nine unit names are possible, 箱0 to 箱8, so a goods can hold the same unit twice.
        db.execute(QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率, 采购价, 销售价, 条码, 批发价, "
                                  "特价, 会员价) VALUES (?,?,?,?,?,?,?,?,?)"),
                   {name, QStringLiteral("箱%1").arg(random() % 9), orNull(random, 1.0 / (1 + random() % 24)),
                    orNull(random, 30.0), orNull(random, 48.5), orNull(random, QStringLiteral("1690")),
                    orNull(random, 40.0), orNull(random, 35.0), orNull(random, 44.0)});
    }
    static void wipe(Connection& db)
    {
        // The ID counters are left running. They stay level in both destinations as long as each
        // round adds the same rows to both.
        db.execute(QStringLiteral("DELETE FROM 商品基本信息"));
        db.execute(QStringLiteral("DELETE FROM 商品单位"));
    }
    // The same rows, with the same IDs to come, in both destinations.
    void seedDestinations(std::mt19937& random)
    {
        // The engine is copied and put back for each destination, so both receive the same rows.
        // As it is passed by reference, the caller's engine ends up advanced by one seeding and
        // not two.
        const std::mt19937 start = random;
        for (Connection* db : {one.get(), bulk.get()}) {
            random = start;
            for (const QString& name : kNames) {
                if (random() % 4 == 0)
                    insertGoods(*db, random, name, 1);
                if (random() % 3 == 0)
                    insertUnit(*db, random, name); // orphans too: removed when the goods arrive
            }
        }
    }
    void expectSameDestinations()
    {
        // Units are compared as well as goods, because the copy of a name replaces records in both
        // tables.
        for (const char* name : {"商品基本信息", "商品单位"}) {
            const QString t = QString::fromUtf8(name);
            const auto expected = tableRows(*one, t);
            const auto actual = tableRows(*bulk, t);
            EXPECT_EQ(actual, expected) << name << "\nper name:\n" << describeRows(expected)
                                        << "\nwhole list:\n" << describeRows(actual);
        }
    }

    TempHostFolder folder;
    std::unique_ptr<Connection> source;
    std::unique_ptr<Connection> one;
    std::unique_ptr<Connection> bulk;
};

TEST_P(GoodsReplicationTest, WholeListCopiesWhatEveryNameCopiedInOrderWould)
{
    std::mt19937 random(20261223);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        for (Connection* db : {source.get(), one.get(), bulk.get()})
            wipe(*db);
        // Counts the goods rows across the whole round, so two rows of one name differ in 编码 and
        // the comparison shows which of them was copied.
        int n = 0;
        for (const QString& name : kNames) {
            // This name is kept out of the source but may be seeded in the destinations and asked
            // for, which covers a name the source does not know.
            if (name == QStringLiteral("没有的商品"))
                continue;
            // None, one or two goods rows of a name: only the first is copied.
            for (unsigned k = random() % 3; k > 0; --k)
                insertGoods(*source, random, name, ++n);
            for (unsigned k = random() % 3; k > 0; --k)
                insertUnit(*source, random, name);
        }
        seedDestinations(random);
        QStringList names;
        // Up to 29 draws from twelve names, so lists with repeats are common and an empty list can
        // occur too.
        for (unsigned k = random() % 30; k > 0; --k)
            names.append(kNames.at(random() % kNames.size()));

        // One call per name, repeats included: a second copy of a name meets the result of the
        // first, and the whole-list copy has to end in the same state.
        for (const QString& name : names)
            ReplicateGoodsMaster(*source, *one, name);
        ReplicateGoodsMasters(*source, *bulk, names);
        expectSameDestinations();
        // After a difference the destinations may no longer agree on their next IDs, so further
        // rounds would prove nothing.
        if (HasFailure())
            return;
    }
}

// More names than one statement takes: the lists are sent in parts, repeats across them.
TEST_P(GoodsReplicationTest, ManyNamesAreCopiedInParts)
{
    std::mt19937 random(7);
    QStringList names;
    for (int i = 0; i < 1300; ++i) {
        const QString name = QStringLiteral("商品%1").arg(i);
        // Every third name has no goods row at the source. Some of these still get a unit, as for
        // i = 5, which gives units without goods.
        if (i % 3 != 2)
            insertGoods(*source, random, name, i);
        if (i % 5 == 0)
            insertUnit(*source, random, name);
        names.append(name);
        // Every seventh name is also put at the front, 186 of them, for a list of 1486. Its two
        // places are usually far apart, so they can fall into different parts.
        if (i % 7 == 0)
            names.prepend(name);
    }
    // Every eleventh goods is at both destinations already, among them some the source lacks, such
    // as number 11.
    for (Connection* db : {one.get(), bulk.get()})
        for (int i = 0; i < 1300; i += 11)
            db->execute(QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称) VALUES ('X', ?)"),
                        {QStringLiteral("商品%1").arg(i)});

    for (const QString& name : names)
        ReplicateGoodsMaster(*source, *one, name);
    // The source serves both ways of copying, so the count is taken only after the name-by-name
    // copy has finished.
    const quint64 before = bulk->statementCount() + source->statementCount();
    ReplicateGoodsMasters(*source, *bulk, names);
    expectSameDestinations();
    // A few statements per thousand names, probes included.
    EXPECT_LE(bulk->statementCount() + source->statementCount() - before, 30u);
}

// A value the destination cannot take stops the copy at its name, as the copy of one name
// raises it there: the names before it are copied, nothing after.
TEST_P(GoodsReplicationTest, AValueThatDoesNotConvertStopsAtItsName)
{
    std::mt19937 random(3);
    for (Connection* db : {one.get(), bulk.get()}) {
        // Both destinations get a date column where the source goes on holding text, so each value
        // has to convert on its way over.
        exec(*db, QStringLiteral("ALTER TABLE 商品基本信息 DROP COLUMN 生产日期"));
        exec(*db, QStringLiteral("ALTER TABLE 商品基本信息 ADD COLUMN 生产日期 DATE"));
    }
    const QStringList names{QStringLiteral("可乐"), QStringLiteral("牛奶"), QStringLiteral("矿泉水"),
                            QStringLiteral("纸巾")};
    for (const QString& name : names) {
        insertGoods(*source, random, name, 1);
        insertUnit(*source, random, name);
    }
    // First gives every row a valid date, nulls included, so that the one set next is the only
    // value that fails.
    source->execute(QStringLiteral("UPDATE 商品基本信息 SET 生产日期 = '2026-01-01'"));
    source->execute(QStringLiteral("UPDATE 商品基本信息 SET 生产日期 = '来年春天' WHERE 名称 = '矿泉水'"));

    QString expected;
    // The loop ends at the error, which leaves `one` with just the goods copied before it and
    // gives the message to expect.
    try {
        for (const QString& name : names)
            ReplicateGoodsMaster(*source, *one, name);
    } catch (const DbError& e) {
        expected = e.message();
    }
    // Without an error here there would be nothing to compare the whole-list copy with.
    ASSERT_FALSE(expected.isEmpty());

    GoodsReplication replication(*source, *bulk);
    replication.plan(names);
    // The index counts from 0, so 2 is 矿泉水, the third name. The two goods before it remain in the
    // plan.
    EXPECT_EQ(replication.failedName(), 2);
    EXPECT_EQ(replication.failure(), expected);
    EXPECT_EQ(replication.goodsCount(), 2);
    try {
        ReplicateGoodsMasters(*source, *bulk, names);
        // Reached only when the copy did not throw. It records a failure without leaving the test,
        // so the tables are still compared.
        ADD_FAILURE() << "no error raised";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), expected);
    }
    // The names before the failing one must have been written although the call threw.
    expectSameDestinations();
}

TEST_P(GoodsReplicationTest, FailedDestinationLookupCopiesNothing)
{
    std::mt19937 random(5);
    insertGoods(*source, random, QStringLiteral("矿泉水"), 1);
    insertUnit(*source, random, QStringLiteral("矿泉水"));
    // With the table renamed, looking up the goods at the destination fails.
    exec(*bulk, QStringLiteral("ALTER TABLE 商品基本信息 RENAME TO 商品档案旧"));
    EXPECT_NO_THROW(ReplicateGoodsMasters(*source, *bulk, {QStringLiteral("矿泉水")}));
    // The units must not be written when the goods could not be looked up, or they would be left
    // without a goods record.
    EXPECT_TRUE(tableRows(*bulk, QStringLiteral("商品单位")).isEmpty());
}

// Each store gets its own run, since conversion and ID numbering differ between the databases.
INSTANTIATE_TEST_SUITE_P(Backends, GoodsReplicationTest,
                         ::testing::ValuesIn(allStores()), storeName);

} // namespace
