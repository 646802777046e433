// Posting the sheet (确认调拨) in the host database, on SQLite and PostgreSQL.
#include "tests/support/form/formfixture.h"

#include "data/transfersheet.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testsupport.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const MessageRecorder::Message kDone{QStringLiteral("系统提示"),
                                     QStringLiteral("  库存调拨成功!              ")};
const MessageRecorder::Message kFailed{QString(), QStringLiteral("  更新库存失败!              ")};

class PostingTest : public StoreTest {
protected:
    void SetUp() override
    {
        t = std::make_unique<TransferForm>(backend());
        ASSERT_TRUE(t->ready());
        t->open();
    }
    void TearDown() override { t.reset(); }

    // 仓库 and 库存数量 of the goods' stock rows.
    QList<QStringList> stock(const QString& goods)
    {
        return rows(t->host(), QStringLiteral("SELECT 仓库, 库存数量 FROM 商品库 where 名称='%1' order by ID").arg(goods));
    }
    QList<QStringList> log()
    {
        return rows(t->host(), QStringLiteral("SELECT 操作类型, 源仓库, 目标仓库, 名称, 生产日期, 单位, 操作员, 原数量, 调整量 "
                                              "FROM 商品调整记录 order by ") +
                                   t->host().rowOrder(QStringLiteral("商品调整记录")));
    }
    QString logCount() { return scalar(t->host(), QStringLiteral("SELECT count(*) FROM 商品调整记录")); }
    static QStringList row(std::initializer_list<const char*> texts)
    {
        QStringList list;
        for (const char* text : texts)
            list.append(QString::fromUtf8(text));
        return list;
    }

    std::unique_ptr<TransferForm> t;
};

TEST_P(PostingTest, EachLineIsTwoMovesAndOneLogRowAndTheSheetIsEmptied)
{
    TForm_cktb& form = t->form();
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00")});
    t->append({.goods = QStringLiteral("牙膏"), .stock = QStringLiteral("20.00"), .quantity = QStringLiteral("5"),
               .productionDate = QStringLiteral("2025-03-01")});
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("2")});
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QString()});
    // Same source and destination: lowered and raised again, still logged.
    t->append({.goods = QStringLiteral("牙膏"), .stock = QStringLiteral("20.00"), .quantity = QStringLiteral("1"),
               .destination = QStringLiteral("甲库"), .productionDate = QStringLiteral("2025-03-01")});

    // A quantity still in the editor is committed, and checked, when the button is pressed.
    t->clickCell(caption::kQuantity, 1);
    QTest::keyClicks(form.Edit1, QStringLiteral("3"));
    t->clickButton(form.Button2);

    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{kDone}));
    EXPECT_FALSE(t->host().inTransaction());
    EXPECT_EQ(stock(QStringLiteral("牙刷")), (QList<QStringList>{row({"甲库", "5"}), row({"乙库", "5"})}));
    EXPECT_EQ(stock(QStringLiteral("牙膏")), (QList<QStringList>{row({"甲库", "15"}), row({"乙库", "5"})}));
    EXPECT_EQ(log(), (QList<QStringList>{
                         row({"物品库存调拨", "甲库", "乙库", "牙刷", "", "支", "张三", "10", "3"}),
                         row({"物品库存调拨", "甲库", "乙库", "牙膏", "2025-03-01", "支", "张三", "20", "5"}),
                         row({"物品库存调拨", "甲库", "乙库", "牙刷", "", "支", "张三", "10", "2"}),
                         row({"物品库存调拨", "甲库", "甲库", "牙膏", "2025-03-01", "支", "张三", "20", "1"}),
                     }));
    // Emptied, the skipped line with the others: the caption row and one blank entry row.
    ASSERT_EQ(t->sheet().rowCount(), 2);
    for (int c = 0; c < t->sheet().columnCount(); ++c)
        EXPECT_EQ(t->sheet().cell(c, 1), QString());
    EXPECT_EQ(t->sheet().cell(1, 0), QStringLiteral("商品名称"));
}

TEST_P(PostingTest, FailureOnLineThreeOfFiveRollsBackAndKeepsTheSheet)
{
    // Line 3's unit cannot be converted (比率 0), and neither could line 4's: only one error shows
    // because line 4 is never read.
    exec(t->host(), QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('毛巾', '条', 0), ('浴巾', '条', 0)"));
    const std::pair<const char*, const char*> lines[] = {
        {"牙刷", "支"}, {"牙膏", "支"}, {"毛巾", "条"}, {"浴巾", "条"}, {"牙刷", "支"}};
    for (const auto& [goods, unit] : lines)
        t->append({.goods = QString::fromUtf8(goods), .stock = QStringLiteral("5.00"),
                   .quantity = QStringLiteral("1"), .unit = QString::fromUtf8(unit)});
    bool heldWhileShown = false;
    recorder().onShow = [&](const MessageRecorder::Message& m) {
        if (m == kFailed)
            heldWhileShown = t->host().inTransaction();
    };

    t->clickButton(t->form().Button2);

    ASSERT_EQ(recorder().messages.size(), 2);
    EXPECT_EQ(recorder().messages[0].title, QStringLiteral("系统提示"));
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("毛巾")));
    EXPECT_EQ(recorder().messages[1], kFailed);
    EXPECT_TRUE(heldWhileShown);
    EXPECT_FALSE(t->host().inTransaction());
    // Lines 1 and 2 are undone.
    EXPECT_EQ(stock(QStringLiteral("牙刷")), (QList<QStringList>{row({"甲库", "10"})}));
    EXPECT_EQ(stock(QStringLiteral("牙膏")), (QList<QStringList>{row({"甲库", "20"})}));
    EXPECT_EQ(logCount(), QStringLiteral("0"));
    EXPECT_EQ(t->sheet().rowCount(), 7);
    EXPECT_EQ(t->columnTexts(caption::kQuantity),
              (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QString()}));

    // Corrected, the same sheet posts (below zero where it has no stock).
    exec(t->host(), QStringLiteral("UPDATE 商品单位 SET 比率=1"));
    recorder().clear();
    const ScopedEnv unchecked("CORVANE_ALLOWNEGATIVESTOCK", "1");
    t->clickButton(t->form().Button2);
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{kDone}));
    EXPECT_EQ(logCount(), QStringLiteral("5"));
}

TEST_P(PostingTest, NothingToPostStillSucceeds)
{
    // An empty sheet.
    t->clickButton(t->form().Button2);
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{kDone}));
    EXPECT_EQ(t->sheet().rowCount(), 2);

    // Lines whose quantity is empty, zero, negative or not a number are skipped, then removed.
    recorder().clear();
    for (const char* quantity : {"", "0", "0.00", "-2", "abc", "1.2.3"})
        t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QString::fromUtf8(quantity)});
    t->clickButton(t->form().Button2);
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{kDone}));
    EXPECT_EQ(stock(QStringLiteral("牙刷")), (QList<QStringList>{row({"甲库", "10"})}));
    EXPECT_EQ(logCount(), QStringLiteral("0"));
    EXPECT_EQ(t->sheet().rowCount(), 2);
}

// As the mover books, a quantity over the stock (one that never went through the editor, as
// from the import) is posted unchanged, and so is a variant the source holds no row of.
TEST_P(PostingTest, StockMayGoBelowZeroByDefault)
{
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("12")});
    t->append({.goods = QStringLiteral("牙膏"), .stock = QStringLiteral("20.00"), .quantity = QStringLiteral("1")});
    t->clickButton(t->form().Button2);
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{kDone}));
    EXPECT_EQ(stock(QStringLiteral("牙刷")), (QList<QStringList>{row({"甲库", "-2"}), row({"乙库", "12"})}));
    // 牙膏's row in 甲库 has a production date; the line has none.
    EXPECT_EQ(stock(QStringLiteral("牙膏")),
              (QList<QStringList>{row({"甲库", "20"}), row({"甲库", "-1"}), row({"乙库", "1"})}));
    EXPECT_EQ(logCount(), QStringLiteral("2"));
}

// A shop that chooses the refusal (AllowNegativeStock off) has the sheet refused whole, told of
// every stock row that falls short, in the order of the lines.
TEST_P(PostingTest, WithTheRefusalChosenEveryRowThatFallsShortIsNamed)
{
    const ScopedEnv refused("CORVANE_ALLOWNEGATIVESTOCK", "0");
    const QString toothbrushes = QStringLiteral("仓库“甲库”中商品“牙刷”的库存为 10 支，本单调出合计 12 支");
    auto postAndExpectRefusal = [&](const QString& message) {
        recorder().clear();
        t->clickButton(t->form().Button2);
        EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{{QStringLiteral("系统提示"), message}, kFailed}));
        EXPECT_EQ(stock(QStringLiteral("牙刷")), (QList<QStringList>{row({"甲库", "10"})}));
        EXPECT_EQ(logCount(), QStringLiteral("0"));
    };
    // One line over the stock.
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("12")});
    postAndExpectRefusal(QStringLiteral("库存不足，不能调拨：") + toothbrushes + u'。');
    EXPECT_EQ(t->sheet().rowCount(), 3);

    // Two lines of one stock row, each within the stock, together over it; a line within its
    // stock; a source without a row of the variant, which has none.
    t->sheet().setCell(t->column(caption::kQuantity), 1, QStringLiteral("6"));
    t->append({.goods = QStringLiteral("牙膏"), .stock = QStringLiteral("20.00"), .quantity = QStringLiteral("1")});
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("6"),
               .destination = QStringLiteral("丙库")});
    t->append({.goods = QStringLiteral("牙膏"), .stock = QStringLiteral("20.00"), .quantity = QStringLiteral("2"),
               .productionDate = QStringLiteral("2025-03-01")});
    postAndExpectRefusal(QStringLiteral("库存不足，不能调拨：\n") + toothbrushes +
                         QStringLiteral("；\n仓库“甲库”中商品“牙膏”的库存为 0 支，本单调出合计 1 支。"));
    EXPECT_EQ(t->sheet().rowCount(), 6);

    // "1" (or true, yes, on) turns the refusal off again.
    t->form().emptySheet();
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("12")});
    const ScopedEnv allowed("CORVANE_ALLOWNEGATIVESTOCK", "on");
    recorder().clear();
    t->clickButton(t->form().Button2);
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{kDone}));
    EXPECT_EQ(stock(QStringLiteral("牙刷")), (QList<QStringList>{row({"甲库", "-2"}), row({"乙库", "12"})}));
}

TEST_P(PostingTest, NumbersBeyondSinglePrecisionRefuseThePostingNamingTheLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"调拨数量", "1e39"}, {"调拨数量", "3.5e38"}, {"调拨数量", "1e999"}, {"调拨数量", "inf"},
        {"调拨数量", "nan"},  {"调拨数量", "-1e39"},  {"当前库存", "1e39"}};
    for (const auto& [column, text] : cases) {
        t->form().emptySheet();
        t->append({.goods = QStringLiteral("牙膏"), .stock = QStringLiteral("20.00"), .quantity = QStringLiteral("1"),
                   .productionDate = QStringLiteral("2025-03-01")});
        t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("1")});
        t->sheet().setCell(t->column(QString::fromUtf8(column)), 2, QString::fromUtf8(text));
        recorder().clear();
        t->clickButton(t->form().Button2);
        EXPECT_EQ(recorder().messages,
                  (QList<MessageRecorder::Message>{
                      {QStringLiteral("系统提示"), QStringLiteral("第 2 行商品“牙刷”的%1“%2”超出数值范围，不能调拨，请改正后再调拨。")
                                                   .arg(QString::fromUtf8(column), QString::fromUtf8(text))},
                      kFailed}))
            << column << " " << text;
        EXPECT_EQ(t->sheet().rowCount(), 4);
        EXPECT_EQ(logCount(), QStringLiteral("0"));
    }
    EXPECT_EQ(stock(QStringLiteral("牙刷")), (QList<QStringList>{row({"甲库", "10"})}));
}

TEST_P(PostingTest, AClickWhileTheSuccessMessageIsOpenDoesNotPostAgain)
{
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("2")});
    int shown = 0;
    recorder().onShow = [&](const MessageRecorder::Message& m) {
        // The box's own event loop lets the click reach the button again.
        if (m == kDone && ++shown == 1)
            t->clickButton(t->form().Button2);
    };
    t->clickButton(t->form().Button2);
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{kDone}));
    EXPECT_EQ(logCount(), QStringLiteral("1"));
    EXPECT_EQ(stock(QStringLiteral("牙刷")), (QList<QStringList>{row({"甲库", "8"}), row({"乙库", "2"})}));

    // Once the posting has ended, the button posts again.
    recorder().onShow = nullptr;
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("8.00"), .quantity = QStringLiteral("1")});
    t->clickButton(t->form().Button2);
    EXPECT_EQ(logCount(), QStringLiteral("2"));
}

TEST_P(PostingTest, RaisedErrorEndsAsAFailedPosting)
{
    t->append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("1")});
    // The transaction cannot begin on a closed connection.
    t->host().close();
    t->clickButton(t->form().Button2);
    ASSERT_EQ(recorder().messages.size(), 2);
    EXPECT_EQ(recorder().messages[0].title, QStringLiteral("系统提示"));
    EXPECT_FALSE(recorder().messages[0].text.isEmpty());
    EXPECT_EQ(recorder().messages[1], kFailed);
    EXPECT_EQ(t->sheet().rowCount(), 3);
    t->host().open();
    EXPECT_EQ(logCount(), QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(Backends, PostingTest, ::testing::ValuesIn(allStores()), storeName);

} // namespace
