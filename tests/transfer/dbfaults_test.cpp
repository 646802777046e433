// Posting (确认调拨) when the database fails under it: a statement that fails shows its cause; a
// stopped server and a row held by another session end within the time-out as a failed
// posting; a connection whose server went away posts again once it is back.
#include "tests/support/form/formfixture.h"

#include "data/transfersheet.h"
#include "tests/support/pgserver.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const MessageRecorder::Message kFailed{QString(), QStringLiteral("  更新库存失败!              ")};
const MessageRecorder::Message kDone{QStringLiteral("系统提示"), QStringLiteral("  库存调拨成功!              ")};

class DbFaultsTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // Short time-outs, set before the host connection opens; a lock is given up on first.
        qputenv("CORVANE_LOCKTIMEOUT", "1");
        qputenv("CORVANE_STATEMENTTIMEOUT", "2");
        t = std::make_unique<TransferForm>(GetParam());
        ASSERT_TRUE(t->ready());
        t->open();
        t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("3")});
    }
    void TearDown() override
    {
        t.reset();
        qunsetenv("CORVANE_LOCKTIMEOUT");
        qunsetenv("CORVANE_STATEMENTTIMEOUT");
    }
    // Posts the sheet and expects it booked: 3 out of 甲库 into 乙库.
    void expectPosted()
    {
        recorder().clear();
        t->clickButton(t->form().Button2);
        EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{kDone}));
        EXPECT_EQ(stockOf(QStringLiteral("甲库")), QStringLiteral("7"));
        EXPECT_EQ(stockOf(QStringLiteral("乙库")), QStringLiteral("3"));
    }

    QString stockOf(const QString& warehouse)
    {
        return scalar(t->host(), QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE 名称='牙刷' AND 仓库='%1'").arg(warehouse));
    }
    // The posting failed as a whole: its cause and the failure shown, nothing booked, the sheet
    // kept for another try.
    void expectFailedPosting(const QString& cause)
    {
        ASSERT_EQ(recorder().messages.size(), 2) << recorder().texts().join(u'\n').toStdString();
        EXPECT_TRUE(recorder().messages[0].text.contains(cause)) << recorder().messages[0].text.toStdString();
        EXPECT_EQ(recorder().messages[1], kFailed);
        EXPECT_FALSE(t->host().inTransaction());
        EXPECT_EQ(t->sheet().rowCount(), 3);
        EXPECT_EQ(t->columnTexts(caption::kQuantity).value(0), QStringLiteral("3"));
    }

    std::unique_ptr<TransferForm> t;
};

TEST_P(DbFaultsTest, AStatementThatFailsShowsTheDatabasesCauseNotOnlyAClosedRecordset)
{
    // The log table is gone: the posting used to say only "记录集没有打开"; it shows the
    // database's own text, which names the table.
    exec(t->host(), QStringLiteral("ALTER TABLE 商品调整记录 RENAME TO 商品调整记录旧"));
    t->clickButton(t->form().Button2);
    expectFailedPosting(QStringLiteral("商品调整记录"));
    EXPECT_EQ(stockOf(QStringLiteral("甲库")), QStringLiteral("10"));
    EXPECT_EQ(stockOf(QStringLiteral("乙库")), QStringLiteral("<none>"));
}

TEST_P(DbFaultsTest, ARowHeldByAnotherSessionEndsAsAFailedPostingWithinTheLockTimeOut)
{
    // Another poster holds the stock row (on a file: the file's write lock) and does not finish.
    Connection other;
    other.setConnectionString(t->host().connectionString());
    other.open();
    auto holding = std::make_unique<TransactionGuard>(other);
    other.execute(QStringLiteral("UPDATE 商品库 SET 库存数量 = 库存数量 WHERE 名称 = '牙刷' AND 仓库 = '甲库'"));

    t->clickButton(t->form().Button2);
    expectFailedPosting(GetParam() == Backend::Sqlite ? QStringLiteral("database is locked")
                                                      : QStringLiteral("lock timeout"));
    holding.reset();
    EXPECT_EQ(stockOf(QStringLiteral("甲库")), QStringLiteral("10"));
    // Once the row is free the same sheet posts.
    expectPosted();
}

INSTANTIATE_TEST_SUITE_P(Backends, DbFaultsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(backendName(info.param)); });

class ServerFaultsTest : public DbFaultsTest {};

TEST_P(ServerFaultsTest, AStoppedServerEndsAsAFailedPostingAndTheSheetPostsOnceItRunsAgain)
{
    PgServer& server = PgServer::shared();
    server.pause();
    t->clickButton(t->form().Button2);
    server.resume();
    expectFailedPosting(QStringLiteral("没有应答"));
    expectPosted();
}

TEST_P(ServerFaultsTest, ARestartedServerOrAnEndedSessionDoesNotStopTheNextPosting)
{
    // Before, the lost connection stayed marked as in a transaction and refused every posting.
    PgServer::shared().restart();
    expectPosted();
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("7.00"), .quantity = QStringLiteral("1")});
    PgServer::shared().terminateSessions();
    recorder().clear();
    t->clickButton(t->form().Button2);
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{kDone}));
    EXPECT_EQ(stockOf(QStringLiteral("甲库")), QStringLiteral("6"));
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerFaultsTest, ::testing::Values(Backend::Postgres),
                         [](const auto& info) { return std::string(backendName(info.param)); });

} // namespace
