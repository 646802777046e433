// 选择商品 of the account-set bar: the checks, the picker called on the source account set's
// connection (the recording test sibling, built as Mordake.dll beside this program) and the
// lines from the source account set's stock rows.
#include "data/transfersheet.h"
#include "tests/support/accountsets.h"
#include "tests/support/testsupport.h"
#include "tests/support/form/crossform.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// 总店 holds stock rows 1 to 4 (the IDs are 分店's too, with other goods); 分店仓库 is 分店's
// warehouse.
class CrossSelection : public CrossForm {
protected:
    // Builds on the accounts and form of CrossForm and adds goods to both account sets under the
    // same IDs, so that a line read through the wrong connection shows the wrong name.
    void SetUp() override
    {
        // The environment belongs to the whole process and outlasts a test, so an answer or a
        // record left by an earlier one is dropped before the form exists.
        qunsetenv("CORVANE_TEST_SIBLING_RESULT");
        qunsetenv("CORVANE_TEST_SIBLING_SEEN");
        CrossForm::SetUp();
        // A fatal assertion inside the base SetUp only returns from that function, so the failure
        // has to be asked for here before the inserts use its connections.
        if (HasFatalFailure())
            return;
        // Row 3 has a NULL stock and row 1 three decimals, which tells a stored value from a
        // formatted one. Row 4 lies in 总店门市, outside the warehouse that the first test chooses.
        exec(source(), QStringLiteral(
            "INSERT INTO 商品库 (ID, 名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量, 生产日期, 有效日期) VALUES "
            "(1, '雪碧', '总店仓库', '330ml', 'X1', '', '', '瓶', 1, 3.457, NULL, NULL), "
            "(2, '可乐', '总店仓库', '330ml', 'B100', '', '红', '瓶', 1, 7, '2026-01-05', '2027-01-05'), "
            "(3, '牛奶', '总店仓库', '1L', 'N1', 'L', '', '盒', 1, NULL, NULL, NULL), "
            "(4, '饼干', '总店门市', '', '', '', '', '袋', 1, 12.5, NULL, NULL)"));
        exec(destination(), QStringLiteral(
            "INSERT INTO 商品库 (ID, 名称, 仓库, 单位, 库存数量) VALUES (1, '分店的货', '分店仓库', '件', 1), "
            "(2, '分店的货', '分店仓库', '件', 1), (3, '分店的货', '分店仓库', '件', 1)"));
        registerWarehouse(destination(), QStringLiteral("分店仓库"));
    }
    // Only the answer is cleared; the record of the last call stays until the next SetUp drops it.
    void TearDown() override
    {
        CrossForm::TearDown();
        qunsetenv("CORVANE_TEST_SIBLING_RESULT");
    }

    // The column texts run on past the goods lines, so they are cut to the line count.
    QStringList column(const QString& caption) { return t.columnTexts(caption).mid(0, lineCount()); }
    // Two rows of the sheet are not goods lines: an empty sheet has 2 rows, one with three lines
    // has 5.
    int lineCount() { return t.sheet().rowCount() - 2; }
    // Splits the record left by the test sibling into parts such as "scope=总店仓库". An unset
    // variable gives a list with one empty string, not an empty list.
    static QStringList seen()
    {
        return qEnvironmentVariable("CORVANE_TEST_SIBLING_SEEN").split(u';');
    }
    // Writes a pointer as a decimal number, the form in which the record holds addresses.
    static QString address(const void* p) { return QString::number(reinterpret_cast<quintptr>(p)); }
};

// The answer lists the IDs as 1, 3, 2, but the lines are expected by name: 可乐 (2), 牛奶 (3), 雪碧 (1).
// The columns below are compared in that order.
TEST_F(CrossSelection, PickedRowsOfTheSourceAccountSetBecomeLinesInNameOrder)
{
    open();
    connect();
    TForm_cktb& f = form();
    f.ComboBox5->setCurrentIndex(f.ComboBox5->findText(QStringLiteral("总店仓库")));
    // A comma after the last ID belongs to a valid answer; the second pick below does without it,
    // and both are accepted.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "1,3,2,");
    t.clickButton(f.Button6);

    // The picker gets the source account set's connection and warehouse.
    EXPECT_TRUE(seen().contains(QStringLiteral("host=") + address(&f.ADO_OUT)))
        << seen().join(u';').toStdString();
    EXPECT_TRUE(seen().contains(QStringLiteral("scope=总店仓库")));
    // The form is cast to QWidget first because the address of a base part can differ from that of
    // the whole object, and the numbers must match.
    EXPECT_TRUE(seen().contains(QStringLiteral("restore=%1").arg(
        reinterpret_cast<quintptr>(static_cast<QWidget*>(&f)))));
    EXPECT_TRUE(seen().contains(QStringLiteral("user=张三")));

    ASSERT_EQ(lineCount(), 3);
    EXPECT_EQ(column(caption::kGoodsName),
              (QStringList{QStringLiteral("可乐"), QStringLiteral("牛奶"), QStringLiteral("雪碧")}));
    // The stock as stored, not formatted; none stored shows nothing.
    EXPECT_EQ(column(caption::kCurrentStock),
              (QStringList{QStringLiteral("7"), QString(), QStringLiteral("3.457")}));
    EXPECT_EQ(column(caption::kProductionDate),
              (QStringList{QStringLiteral("2026-01-05"), QString(), QString()}));
    EXPECT_EQ(column(caption::kExpiryDate),
              (QStringList{QStringLiteral("2027-01-05"), QString(), QString()}));
    EXPECT_EQ(column(caption::kSpecification),
              (QStringList{QStringLiteral("330ml"), QStringLiteral("1L"), QStringLiteral("330ml")}));
    EXPECT_EQ(column(caption::kBatch),
              (QStringList{QStringLiteral("B100"), QStringLiteral("N1"), QStringLiteral("X1")}));
    EXPECT_EQ(column(caption::kSize), (QStringList{QString(), QStringLiteral("L"), QString()}));
    EXPECT_EQ(column(caption::kColour), (QStringList{QStringLiteral("红"), QString(), QString()}));
    EXPECT_EQ(column(caption::kUnit),
              (QStringList{QStringLiteral("瓶"), QStringLiteral("盒"), QStringLiteral("瓶")}));
    EXPECT_EQ(column(caption::kSourceWarehouse), QStringList(3, QStringLiteral("总店仓库")));
    EXPECT_EQ(column(caption::kDestinationWarehouse), QStringList(3, QStringLiteral("分店仓库")));
    // A picked line starts without a quantity.
    EXPECT_EQ(column(caption::kQuantity), QStringList(3, QString()));
    // The numbers follow the sorted lines, not the IDs or the order of the answer.
    EXPECT_EQ(column(caption::kNumber),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));

    // A second pick appends after them; a row of another warehouse is not refused.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "4");
    t.clickButton(f.Button6);
    ASSERT_EQ(lineCount(), 4);
    EXPECT_EQ(column(caption::kGoodsName).last(), QStringLiteral("饼干"));
    EXPECT_EQ(column(caption::kCurrentStock).last(), QStringLiteral("12.5"));
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
}

// Each case breaks a condition and expects one message, no call of the picker and no line. With
// neither warehouse chosen the message about the source shows, so that check runs first.
TEST_F(CrossSelection, ChecksComeBeforeThePicker)
{
    open();
    connect();
    TForm_cktb& f = form();
    // Taken while the choice still stands: the cases set the boxes to -1 and need the texts to
    // choose again.
    const QString sourceWarehouse = f.ComboBox5->currentText();
    const QString destinationWarehouse = f.ComboBox6->currentText();
    struct Case {
        bool sourceChosen, destinationChosen;
        const char* destinationAccountSet;
        QString message;
    };
    // The trailing spaces belong to the messages and are compared too, 14 after the source text
    // and 12 after the destination text.
    const Case cases[] = {
        {false, true, "分店", QStringLiteral("请选择要调出的仓库！") + QString(14, u' ')},
        {true, false, "分店", QStringLiteral("请选择要调入的仓库！") + QString(12, u' ')},
        {false, false, "分店", QStringLiteral("请选择要调出的仓库！") + QString(14, u' ')},
        {true, true, "总店", QStringLiteral("请选择调拨仓库，调出仓库不能与调入仓库同数据库！")},
    };
    // The answer is valid throughout, so a click that slipped past a check would add row 1 as a
    // line.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "1,");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        recorder().clear();
        // Dropped in each pass, so that finding it set afterwards means a call in this very case.
        qunsetenv("CORVANE_TEST_SIBLING_SEEN");
        f.ComboBox4->setCurrentIndex(f.ComboBox4->findText(QString::fromUtf8(c.destinationAccountSet)));
        f.ComboBox5->setCurrentIndex(c.sourceChosen ? f.ComboBox5->findText(sourceWarehouse) : -1);
        f.ComboBox6->setCurrentIndex(c.destinationChosen ? f.ComboBox6->findText(destinationWarehouse) : -1);
        t.clickButton(f.Button6);
        // The whole list is compared, so a second message from the same click fails as well.
        EXPECT_EQ(recorder().messages,
                  (QList<MessageRecorder::Message>{{QStringLiteral("系统提示"), c.message}}));
        EXPECT_FALSE(qEnvironmentVariableIsSet("CORVANE_TEST_SIBLING_SEEN"));
        EXPECT_EQ(lineCount(), 0);
    }
}

// Only the names are compared: a second name for the source's own server passes, and the picker
// then works on the source connection.
TEST_F(CrossSelection, TwoNamesOfOneServerPass)
{
    // The added section gives the source server's own host and port under another name.
    open(registryText({QStringLiteral("总店副本")},
                      registrySection(QStringLiteral("总店副本"), sourceServer.host(),
                                      QString::number(sourceServer.port()))));
    // Under the second name this server is the destination as well, so its warehouse is expected
    // in ComboBox6 below.
    registerWarehouse(source(), QStringLiteral("总店仓库"));
    TForm_cktb& f = form();
    t.clickButton(f.Button4);
    // The destination has to be chosen before Button5 is clicked, after which ADO_IN is expected
    // to be open.
    f.ComboBox4->setCurrentIndex(f.ComboBox4->findText(QStringLiteral("总店副本")));
    t.clickButton(f.Button5);
    ASSERT_TRUE(f.ADO_IN.isOpen());
    ASSERT_EQ(f.ComboBox6->currentText(), QStringLiteral("总店仓库"));
    qputenv("CORVANE_TEST_SIBLING_RESULT", "2");
    t.clickButton(f.Button6);
    EXPECT_EQ(column(caption::kGoodsName), QStringList{QStringLiteral("可乐")});
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
}

// One bad part rejects the whole answer: "1,abc," and "1,-2," both name the existing row 1, yet no
// line is added for it.
TEST_F(CrossSelection, EmptyOrMalformedAnswersAddNothing)
{
    open();
    connect();
    // "99," is well formed but matches no row, and "1;2" lacks the comma as separator. The sheet
    // is not emptied between passes, so a line added by one answer fails the later ones too.
    for (const char* answer : {"", "1,abc,", "1,-2,", "1,,2", "99,", " ,", "1;2"}) {
        SCOPED_TRACE(answer);
        qputenv("CORVANE_TEST_SIBLING_RESULT", answer);
        t.clickButton(form().Button6);
        EXPECT_EQ(lineCount(), 0);
    }
    qunsetenv("CORVANE_TEST_SIBLING_RESULT"); // closed without a choice
    t.clickButton(form().Button6);
    EXPECT_EQ(lineCount(), 0);
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
}

} // namespace
