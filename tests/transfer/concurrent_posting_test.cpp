// Two postings at once from two processes on one SQLite file and one PostgreSQL database.
#include "tests/support/dbhelpers.h"
#include "tests/support/scopedenv.h"
#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// A poster process, started with its sheet filled and waiting to post.
class Poster {
public:
    // Returns without waiting for the program, so two posters can start side by side; call
    // waitUntilReady() before go(). The goods follow the four fixed arguments, and a name given
    // several times stands for several lines of the sheet.
    Poster(const QString& connectionString, const QString& source, const QString& destination,
           const QString& quantity, const QStringList& goods)
    {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(CORVANE_POSTER_BINARY),
                       QStringList{connectionString, source, destination, quantity} + goods);
    }
    // Ends a poster that a failed assertion left waiting, so that it does not outlive its test.
    ~Poster()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Output is collected across reads, so a "ready" line that arrives in pieces is still found.
    // The 30 seconds apply to each read; false means that no more output came in that time or the
    // process ended.
    bool waitUntilReady()
    {
        while (!output_.contains("ready\n")) {
            if (!process_.waitForReadyRead(30000))
                return false;
            output_ += process_.readAllStandardOutput();
        }
        return true;
    }
    void go()
    {
        process_.write("go\n");
        // No event loop runs here, so without this wait the line could stay in QProcess's buffer
        // and the poster would not start.
        process_.waitForBytesWritten(5000);
    }
    // Waits for the posting to end; whether it succeeded, with its messages in `messages`.
    bool succeeded()
    {
        process_.waitForFinished(60000);
        output_ += process_.readAllStandardOutput();
        // The prefix "message\t" is 8 bytes long, hence mid(8); a later tab, such as the one
        // between title and text, stays in the message. Call this once per poster: the output is
        // kept, so a second call would append the messages again.
        for (const QByteArray& line : output_.split('\n'))
            if (line.startsWith("message\t"))
                messages.append(QString::fromUtf8(line.mid(8)));
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    // Reading drains the channel, so a second call returns only what was written since.
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

    QStringList messages;

private:
    QProcess process_;
    QByteArray output_;
};

class ConcurrentPostingTest : public StoreTest {
protected:
    void SetUp() override
    {
        db = freshDatabase(backend(), QStringLiteral("obrin.sdb"));
        ASSERT_TRUE(db);
        exec(*db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('甲库', '仓库'), ('乙库', '仓库')"));
    }
    // Puts the goods into 甲库 alone, so the first posting into 乙库 has to create the row there and
    // two at once could both try.
    void stock(const QStringList& goods, int quantity)
    {
        for (const QString& name : goods)
            exec(*db, QStringLiteral("INSERT INTO 商品库 (商品ID, 名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量) "
                                     "VALUES (0, '%1', '甲库', '', '', '', '', '个', 1, %2)")
                          .arg(name)
                          .arg(quantity));
    }
    // Both posters post at once, the same goods out of 甲库 into 乙库.
    std::pair<std::unique_ptr<Poster>, std::unique_ptr<Poster>> postAtOnce(const QString& first,
                                                                           const QString& second,
                                                                           const QStringList& goods)
    {
        auto a = std::make_unique<Poster>(db->connectionString(), QStringLiteral("甲库"), QStringLiteral("乙库"), first, goods);
        auto b = std::make_unique<Poster>(db->connectionString(), QStringLiteral("甲库"), QStringLiteral("乙库"), second, goods);
        // Both posters are started before either is waited for, and both are ready before the
        // first "go", so start-up time does not pull the postings apart. EXPECT is used because
        // ASSERT cannot return from a function with a result.
        EXPECT_TRUE(a->waitUntilReady()) << a->errors().toStdString();
        EXPECT_TRUE(b->waitUntilReady()) << b->errors().toStdString();
        a->go();
        b->go();
        return {std::move(a), std::move(b)};
    }
    // One row gives "300", two rows "300,300" and none an empty string, so a doubled row fails the
    // comparison even if its total is right.
    QString stockIn(const QString& goods, const QString& warehouse)
    {
        QStringList values; // one per stock row: a second row would be a row appended twice
        for (const QStringList& row : rows(*db, QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE 名称='%1' AND 仓库='%2'").arg(goods, warehouse)))
            values.append(row.join(u' '));
        return values.join(u',');
    }

    TempHostFolder folder;
    std::unique_ptr<Connection> db;
};

QStringList goodsNamed(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("商品%1").arg(i));
    return names;
}

TEST_P(ConcurrentPostingTest, BothPostersSucceedAndEveryLineIsBookedOnce)
{
    // Sheets long enough that the two postings overlap: 15 goods, each on 100 lines.
    const QStringList goods = goodsNamed(15);
    stock(goods, 100000);
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines += goods;
    for (int round = 1; round <= 3; ++round) {
        auto [a, b] = postAtOnce(QStringLiteral("1"), QStringLiteral("2"), lines);
        EXPECT_TRUE(a->succeeded()) << a->messages.join(u'\n').toStdString() << a->errors().toStdString();
        EXPECT_TRUE(b->succeeded()) << b->messages.join(u'\n').toStdString() << b->errors().toStdString();
        // Stock conserved to the unit, the destination row appended once.
        for (const QString& name : goods) {
            // A round moves 100 lines of 1 and 100 lines of 2 per goods, 300 in all: after round
            // 2, 甲库 holds 99400 and 乙库 600. The log grows by 2 x 1500 = 3000 rows per round.
            ASSERT_EQ(stockIn(name, QStringLiteral("甲库")), QString::number(100000 - 300 * round)) << name.toStdString();
            ASSERT_EQ(stockIn(name, QStringLiteral("乙库")), QString::number(300 * round)) << name.toStdString();
        }
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 商品调整记录")), QString::number(3000 * round));
    }
}

TEST_P(ConcurrentPostingTest, TwoPostersTogetherOverTheStockPostOnlyOnce)
{
    // The posters, programs of their own, take the refusal from the environment.
    const ScopedEnv refusal("CORVANE_ALLOWNEGATIVESTOCK", "0");
    const QStringList goods{QStringLiteral("牙刷")};
    // 48 covers one posting of 30 but not both, so whichever comes first leaves 18.
    stock(goods, 48);
    auto [a, b] = postAtOnce(QStringLiteral("30"), QStringLiteral("30"), goods);
    // Both results are taken before the comparison, because succeeded() also fills the messages
    // read below.
    const bool first = a->succeeded();
    const bool second = b->succeeded();
    EXPECT_NE(first, second) << a->messages.join(u'\n').toStdString() << "\n"
                             << b->messages.join(u'\n').toStdString();
    // Which poster loses is left to chance, so the refusal is taken from the one that failed.
    const QStringList refused = first ? b->messages : a->messages;
    // The 18 in the text shows that the loser checked the stock after the winner's posting was
    // booked; a check against the old stock would have seen 48 and let it pass.
    EXPECT_EQ(refused,
              (QStringList{QStringLiteral("系统提示\t库存不足，不能调拨：仓库“甲库”中商品“牙刷”的库存为 18 个，本单调出合计 30 个。"),
                           QStringLiteral("\t  更新库存失败!              ")}));
    EXPECT_EQ(stockIn(goods[0], QStringLiteral("甲库")), QStringLiteral("18"));
    EXPECT_EQ(stockIn(goods[0], QStringLiteral("乙库")), QStringLiteral("30"));
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 商品调整记录")), QStringLiteral("1"));
}

TEST_P(ConcurrentPostingTest, TwoPostersIntoANewWarehouseRegisterItOnce)
{
    // One goods each, and goods whose locks differ, so that nothing but the registration can hold
    // one poster back until the other has ended; on many lines, so that the postings overlap.
    const QStringList goods = goodsNamed(2);
    stock(goods, 100000);
    QStringList first, second;
    for (int i = 0; i < 300; ++i) {
        first.append(goods[0]);
        second.append(goods[1]);
    }
    // A new name per round, since the warehouse of the round before is registered by now and would
    // no longer test the registration.
    for (int round = 1; round <= 5; ++round) {
        const QString warehouse = QStringLiteral("新库%1").arg(round);
        Poster a(db->connectionString(), QStringLiteral("甲库"), warehouse, QStringLiteral("1"), first);
        Poster b(db->connectionString(), QStringLiteral("甲库"), warehouse, QStringLiteral("1"), second);
        ASSERT_TRUE(a.waitUntilReady()) << a.errors().toStdString();
        ASSERT_TRUE(b.waitUntilReady()) << b.errors().toStdString();
        a.go();
        b.go();
        EXPECT_TRUE(a.succeeded()) << a.messages.join(u'\n').toStdString() << a.errors().toStdString();
        EXPECT_TRUE(b.succeeded()) << b.messages.join(u'\n').toStdString() << b.errors().toStdString();
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 常用对象 WHERE 名称='%1'").arg(warehouse)),
                  QStringLiteral("1"));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentPostingTest, ::testing::ValuesIn(allStores()), storeName);

} // namespace
