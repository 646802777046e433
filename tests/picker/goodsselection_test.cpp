// 选择商品 on the real transfer form through a picker whose answer the test chooses: the
// recording test sibling, built as Mordake.dll beside this program, on SQLite and PostgreSQL.
#include "data/transfersheet.h"
#include "tests/support/form/stockedform.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The sibling hands back CORVANE_TEST_SIBLING_RESULT and leaves what it received in
// CORVANE_TEST_SIBLING_SEEN.
class GoodsSelection : public StockedForm {
protected:
    // The environment belongs to the whole process, so values left by an earlier test are removed
    // before the base class sets up the form.
    void SetUp() override
    {
        qunsetenv("CORVANE_TEST_SIBLING_RESULT");
        qunsetenv("CORVANE_TEST_SIBLING_SEEN");
        StockedForm::SetUp();
    }
    void TearDown() override
    {
        StockedForm::TearDown();
        qunsetenv("CORVANE_TEST_SIBLING_RESULT");
    }
};

TEST_P(GoodsSelection, PickedRowsBecomeLinesInNameOrderAgainAndAgain)
{
    // Set before the click, because the sibling answers during it. The ids are deliberately out of
    // name order to show that the form sorts the lines itself.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "2,3,1,");
    form_->Button1->click();

    const auto seen = qEnvironmentVariable("CORVANE_TEST_SIBLING_SEEN");
    // The closing semicolon is part of the match, so a longer value that merely starts the same
    // way does not pass.
    EXPECT_TRUE(seen.contains(QStringLiteral("scope=主仓库;"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("extra=empty;")));
    EXPECT_TRUE(seen.contains(QStringLiteral("user=张三;")));
    // The form's address as a decimal number. It is cast to QWidget* first because a base class
    // pointer may differ from the pointer to the derived object.
    EXPECT_TRUE(seen.contains(QStringLiteral("restore=%1;").arg(
        reinterpret_cast<quintptr>(static_cast<QWidget*>(form_.get())))));

    auto sheet = lines();
    ASSERT_EQ(sheet.size(), 3);
    EXPECT_EQ(column(sheet, caption::kGoodsName),
              (QStringList{QStringLiteral("可乐"), QStringLiteral("牛奶"), QStringLiteral("雪碧")}));
    EXPECT_EQ(column(sheet, caption::kNumber), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // Stock is shown with two decimals, so a whole 7 reads "7.00".
    EXPECT_EQ(column(sheet, caption::kCurrentStock), (QStringList{QStringLiteral("7.00"), QStringLiteral("2.30"), QStringLiteral("3.46")}));
    EXPECT_EQ(column(sheet, caption::kProductionDate), (QStringList{QStringLiteral("2026-01-05"), QString(), QString()}));
    EXPECT_EQ(column(sheet, caption::kExpiryDate), (QStringList{QStringLiteral("2027-01-05"), QString(), QString()}));
    EXPECT_EQ(column(sheet, caption::kSourceWarehouse), QStringList(3, kMain));
    EXPECT_EQ(column(sheet, caption::kDestinationWarehouse), QStringList(3, kCentral));
    // The quantity stays blank on a new line.
    EXPECT_EQ(column(sheet, caption::kQuantity), QStringList(3, QString()));
    EXPECT_EQ(sheet[0].value(caption::kBatch), QStringLiteral("B100"));
    EXPECT_EQ(sheet[0].value(caption::kSpecification), QStringLiteral("330ml"));
    EXPECT_EQ(sheet[0].value(caption::kUnit), QStringLiteral("瓶"));

    // The same row again, and a row of another warehouse: no duplicate or warehouse check.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "1,6,1");
    // The answer "1,6,1" names ID 1 twice and lacks the final comma. It still adds just two lines,
    // 可乐 and 饼干, sorted among themselves and appended after the first three.
    form_->Button1->click();
    sheet = lines();
    ASSERT_EQ(sheet.size(), 5);
    EXPECT_EQ(column(sheet, caption::kGoodsName).mid(3),
              (QStringList{QStringLiteral("可乐"), QStringLiteral("饼干")}));
    // The line carries the source warehouse chosen on the form, even though the stock row belongs
    // to another one.
    EXPECT_EQ(sheet[4].value(caption::kSourceWarehouse), kMain);
    EXPECT_EQ(sheet[4].value(caption::kNumber), QStringLiteral("5"));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_P(GoodsSelection, WarehousesAreCheckedBeforeThePickerIsCalled)
{
    struct Case {
        QString source, destination, message;
    };
    // Messages are compared exactly, so the trailing spaces count.
    const Case cases[] = {
        {QString(), kCentral, QStringLiteral("请选择要调出的仓库！") + QString(14, u' ')},
        {kMain, QString(), QStringLiteral("请选择要调入的仓库！") + QString(12, u' ')},
        {kMain, kMain, QStringLiteral("请选择调拨仓库，调出仓库不能与调入仓库同名！")},
    };
    // A valid answer, so a picker call that slipped past the checks would add a line and be
    // noticed.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "1,");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        recorder().clear();
        // Cleared for each case, since the variable being set afterwards is the sign that the
        // sibling was called.
        qunsetenv("CORVANE_TEST_SIBLING_SEEN");
        // For an empty name findText() gives the blank item, or -1 if there is none, and
        // setCurrentIndex(-1) leaves nothing selected.
        form_->ComboBox1->setCurrentIndex(form_->ComboBox1->findText(c.source));
        form_->ComboBox2->setCurrentIndex(form_->ComboBox2->findText(c.destination));
        form_->Button1->click();
        EXPECT_EQ(messages(), QStringList{c.message});
        EXPECT_FALSE(qEnvironmentVariableIsSet("CORVANE_TEST_SIBLING_SEEN"));
        EXPECT_TRUE(lines().isEmpty());
    }
}

TEST_P(GoodsSelection, EmptyBadOrUnknownAnswersAddNothing)
{
    // One bad part voids the whole answer: "1,abc," and "1,-2," do not add ID 1 either. "99," is
    // well formed but matches no stock row, and "1;2" uses the wrong separator.
    for (const char* answer : {"", "1,abc,", "1,-2,", "99,", "1;2"}) {
        SCOPED_TRACE(answer);
        qputenv("CORVANE_TEST_SIBLING_RESULT", answer);
        form_->Button1->click();
        EXPECT_TRUE(lines().isEmpty());
    }
    qunsetenv("CORVANE_TEST_SIBLING_RESULT"); // closed without a choice
    form_->Button1->click();
    EXPECT_TRUE(lines().isEmpty());
    // Checked once at the end, so it covers all the answers above: each is dropped without a
    // message.
    EXPECT_TRUE(messages().isEmpty());
}

// Runs every test on both databases. The last argument puts the backend's name into the test name
// in place of an index.
INSTANTIATE_TEST_SUITE_P(Backends, GoodsSelection,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

} // namespace
