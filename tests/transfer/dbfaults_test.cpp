// Posting (确认调拨) when the database fails under it: a statement that fails shows its cause.
#include "tests/transfer/formfixture.h"

#include "data/transfersheet.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const MessageRecorder::Message kFailed{QString(), QStringLiteral("  更新库存失败!              ")};

class DbFaultsTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        t = std::make_unique<TransferForm>(GetParam());
        ASSERT_TRUE(t->ready());
        t->open();
        t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("3")});
    }
    void TearDown() override { t.reset(); }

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
    // The log table is gone: the log's select fails in the query runner, silently, and the
    // append after it used to say only "记录集没有打开".
    exec(t->host(), QStringLiteral("ALTER TABLE 商品调整记录 RENAME TO 商品调整记录旧"));
    t->clickButton(t->form().Button2);
    expectFailedPosting(QStringLiteral("商品调整记录"));
    EXPECT_TRUE(recorder().messages[0].text.startsWith(QStringLiteral("记录集没有打开：")));
    EXPECT_EQ(stockOf(QStringLiteral("甲库")), QStringLiteral("10"));
    EXPECT_EQ(stockOf(QStringLiteral("乙库")), QStringLiteral("<none>"));
}

INSTANTIATE_TEST_SUITE_P(Backends, DbFaultsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(backendName(info.param)); });

} // namespace
