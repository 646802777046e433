// The transfer form driven like a user: creation, modes, the quantity editor, deleting lines.
#include "tests/support/form/formfixture.h"

#include "data/transfersheet.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class TransferFormTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(t.ready()); }
    TransferForm t;
};

TEST_F(TransferFormTest, CreationLoadsBothWarehouseListsAndTheEmptySheet)
{
    TForm_cktb& form = t.open();
    // Source: warehouses holding stock (丁库 is not registered); destination: registered ones.
    EXPECT_EQ(sorted(boxItems(form.ComboBox1)), (QStringList{QStringLiteral("丁库"), QStringLiteral("甲库")}));
    EXPECT_EQ(sorted(boxItems(form.ComboBox2)),
              sorted({QStringLiteral("甲库"), QStringLiteral("乙库"), QStringLiteral("丙库")}));
    for (const QComboBox* box : {form.ComboBox1, form.ComboBox2}) {
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_EQ(box->currentText(), QString());
    }

    StringGrid& sheet = t.sheet();
    const QStringList captions{QStringLiteral("序号"), QStringLiteral("商品名称"), QStringLiteral("调出仓库"),
                               QStringLiteral("当前库存"), QStringLiteral("单位"), QStringLiteral("调拨数量"),
                               QStringLiteral("调入仓库"), QStringLiteral("规格"), QStringLiteral("批号"),
                               QStringLiteral("尺码"), QStringLiteral("颜色"), QStringLiteral("生产日期"),
                               QStringLiteral("有效日期")};
    const int widths[] = {35, 150, 100, 70, 40, 70, 100, 100, 100, 70, 70, 100, 100};
    ASSERT_EQ(sheet.columnCount(), 13);
    ASSERT_EQ(sheet.rowCount(), 2);
    for (int c = 0; c < 13; ++c) {
        EXPECT_EQ(sheet.cell(c, 0), captions[c]);
        EXPECT_EQ(sheet.columnWidth(c), widths[c]) << c;
        EXPECT_EQ(sheet.cell(c, 1), QString()) << "the blank entry row, column " << c;
    }
    EXPECT_EQ(sheet.rowHeight(), 24);

    EXPECT_TRUE(form.isMaximized());
    EXPECT_EQ(form.Timer1->interval(), 50);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(form.ADO_OUT.isOpen());
    EXPECT_EQ(form.ADOQuery1.connection(), &t.host());
    EXPECT_TRUE(recorder().messages.isEmpty());
}

TEST_F(TransferFormTest, HeaderDrawsTheAliasAtEachPaintWhileTheCaptionStays)
{
    exec(t.settings(), QStringLiteral("INSERT INTO 别名 (字段, 别名) VALUES ('调拨数量', '本次调拨')"));
    t.open();
    StringGrid& sheet = t.sheet();
    const int quantity = t.column(caption::kQuantity);
    EXPECT_EQ(quantity, 5);
    EXPECT_EQ(sheet.cellFormat(quantity, 0).text, QStringLiteral("本次调拨"));
    EXPECT_EQ(sheet.cell(quantity, 0), QStringLiteral("调拨数量"));
    EXPECT_EQ(sheet.cellFormat(1, 0).text, QStringLiteral("商品名称")); // no alias: the caption

    exec(t.settings(), QStringLiteral("UPDATE 别名 SET 别名='调拨量' WHERE 字段='调拨数量'"));
    EXPECT_EQ(sheet.cellFormat(quantity, 0).text, QStringLiteral("调拨量"));
}

TEST_F(TransferFormTest, DataCellsAreBeigeExceptTheQuantity)
{
    t.open();
    t.append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00")});
    const StringGrid& sheet = t.sheet();
    const QColor beige(0xF2, 0xF0, 0xE3);
    for (int c = 1; c < sheet.columnCount(); ++c) {
        const StringGrid::CellFormat format = sheet.cellFormat(c, 1);
        EXPECT_EQ(format.brushColor, c == t.column(caption::kQuantity) ? QColor(Qt::white) : beige) << c;
        EXPECT_EQ(format.fontColor, QColor(Qt::black));
        EXPECT_EQ(format.text, sheet.cell(c, 1));
    }
    // The fixed column keeps the grid's fixed-cell look.
    EXPECT_FALSE(sheet.cellFormat(0, 1).brushColor.isValid());
    EXPECT_FALSE(sheet.cellFormat(0, 1).fontColor.isValid());
}

TEST_F(TransferFormTest, ModesSetTheCaptionAndTheBars)
{
    TForm_cktb& form = t.open();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("仓库调拨"));
    EXPECT_TRUE(form.Panel1->isVisible());
    EXPECT_TRUE(form.Panel3->isVisible());
    EXPECT_FALSE(form.Panel2->isVisible());
    EXPECT_FALSE(form.Panel9->isVisible());
    EXPECT_FALSE(form.Edit1->isVisible());
    // The search popup stands on the barcode bar at the left edge.
    EXPECT_EQ(form.Panel9->geometry().topLeft(), QPoint(5, form.Panel3->y() - form.Panel9->height()));

    form.setCrossDatabaseMode();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("跨数据库商品调拨"));
    EXPECT_TRUE(form.Panel2->isVisible());
    EXPECT_FALSE(form.Panel1->isVisible());
    EXPECT_FALSE(form.Panel3->isVisible());
    // Both modes load the warehouse lists from the host connection.
    EXPECT_EQ(form.ComboBox2->count(), 3);
}

TEST_F(TransferFormTest, DropDownBoxesTakeNoTyping)
{
    TForm_cktb& form = t.open();
    for (QComboBox* box : {form.ComboBox1, form.ComboBox2}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClicks(box, QStringLiteral("ab"));
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QStringLiteral("乙"), Qt::NoModifier);
        EXPECT_EQ(box->currentIndex(), -1) << box->objectName().toStdString();
        EXPECT_EQ(box->currentText(), QString());
    }
    // Picking is still possible.
    form.ComboBox2->setCurrentIndex(1);
    QTest::keyClick(form.ComboBox2, Qt::Key_Up);
    EXPECT_EQ(form.ComboBox2->currentIndex(), 1);
}

// Tab and Shift+Tab are the window's keys: they leave every drop-down box. F4 and Alt+Down open
// the list, where the arrows and Enter pick an item as the mouse does; typed characters and the
// arrows of a closed box are still dropped.
TEST_F(TransferFormTest, TheKeyboardLeavesTheDropDownBoxesAndPicksFromTheirLists)
{
    TForm_cktb& form = t.open();
    form.ComboBox1->setFocus();
    QTest::keyClick(form.ComboBox1, Qt::Key_Tab);
    EXPECT_TRUE(form.ComboBox2->hasFocus());
    QTest::keyClick(form.ComboBox2, Qt::Key_Tab);
    EXPECT_TRUE(form.Button1->hasFocus());
    QTest::keyClick(form.Button1, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(form.ComboBox2, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(form.ComboBox1->hasFocus());

    const QStringList sources = boxItems(form.ComboBox1);
    QTest::keyClick(form.ComboBox1, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(form.ComboBox1->view()->isVisible());
    QTest::keyClicks(form.ComboBox1->view(), QStringLiteral("a"));
    QTest::keyClick(form.ComboBox1->view(), Qt::Key_Down); // from the first item to the second
    QTest::keyClick(form.ComboBox1->view(), Qt::Key_Return);
    EXPECT_FALSE(form.ComboBox1->view()->isVisible());
    EXPECT_EQ(form.ComboBox1->currentText(), sources.value(1));

    form.ComboBox2->setFocus();
    QTest::keyClick(form.ComboBox2, Qt::Key_F4);
    ASSERT_TRUE(form.ComboBox2->view()->isVisible());
    QTest::keyClick(form.ComboBox2->view(), Qt::Key_Down);
    QTest::keyClick(form.ComboBox2->view(), Qt::Key_Escape);
    EXPECT_FALSE(form.ComboBox2->view()->isVisible());
    EXPECT_EQ(form.ComboBox2->currentText(), QString());
    EXPECT_TRUE(form.ComboBox2->hasFocus());

    // The four boxes of the account-set bar let Tab through as well.
    form.setCrossDatabaseMode();
    for (QComboBox* box : {form.ComboBox3, form.ComboBox5, form.ComboBox4, form.ComboBox6}) {
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_FALSE(box->hasFocus()) << box->objectName().toStdString();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_FALSE(box->hasFocus()) << box->objectName().toStdString();
    }
}

// A control that has the focus is drawn otherwise than without it, however it got the focus:
// after a click, and after a message sent it there.
TEST_F(TransferFormTest, EveryFocusableControlShowsItsFocus)
{
    TForm_cktb& form = t.open();
    t.append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00")});
    t.clickButton(form.Button3); // the mouse was the last to move the focus
    QList<QWidget*> focusable;
    for (QWidget* widget : form.findChildren<QWidget*>())
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            focusable.append(widget);
    ASSERT_GE(focusable.size(), 8);
    for (QWidget* widget : focusable) {
        QWidget* elsewhere = widget == form.Button3 ? form.Button1 : form.Button3;
        elsewhere->setFocus(Qt::OtherFocusReason);
        const QImage unfocused = widget->grab().toImage();
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(widget->hasFocus());
        EXPECT_NE(widget->grab().toImage(), unfocused) << widget->metaObject()->className() << " "
                                                        << widget->objectName().toStdString();
    }

    // Typing into the search box with no source warehouse sends the focus to 调出仓库.
    const QImage unfocused = form.ComboBox1->grab().toImage();
    QTest::mouseClick(form.Edit3, Qt::LeftButton);
    QTest::keyClicks(form.Edit3, QStringLiteral("6"));
    ASSERT_EQ(recorder().texts(), QStringList{QStringLiteral("请选择要调出的仓库！") + QString(14, u' ')});
    ASSERT_TRUE(form.ComboBox1->hasFocus());
    EXPECT_NE(form.ComboBox1->grab().toImage(), unfocused);
}

// Quantities typed into the editor on lines with the given stock, each ended with Enter, which
// moves the editor one line down.
TEST_F(TransferFormTest, QuantityEditorChecksEachQuantityAgainstTheLineStock)
{
    struct Case {
        const char* stock;
        const char* before; // the cell's quantity when the editor opens
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"10.00", "", "12", "10"},       // capped at the stock, trimmed
        {"10.00", "", "2.5", "2.5"},
        {"10.00", "", "10", "10"},
        {"12.5", "", "20", "12.5"},
        {"10.00", "5", "\b", ""},        // erased
        {"-3.00", "", "5", "0"},
        {"-3.00", "", "", "0"},          // a negative stock makes any quantity 0
        {"", "", "4", "0"},              // no stock
        {"10.00", "", "1.2.3", "1.23"},  // a second point goes no further than the first
        {"10.00", "", "..5.", ".5"},
        {"10.00", "2.5", ".5", ".5"},    // the selected text's point is replaced, not kept
        {"10.00", "", "a-1 b2.5", "10"}, // only digits and points get through: 12.5
        {"3", "", "7", "3"},
        {"2.3", "", "2.3000001", "2.3"}, // full precision against the single-precision stock
        {"50.00", "48", "2", "2"},       // the editor opens with its text selected: typing replaces it
        {"50.00", "48", "\b", ""},
        {"20.00", "", "１２．５", "12.5"}, // full-width digits and point, as an input method types them
        {"20.00", "3", "－７", "7"},      // no sign, in full width either
    };
    TForm_cktb& form = t.open();
    for (const Case& c : cases)
        t.append({.goods = QStringLiteral("牙刷"), .stock = QString::fromUtf8(c.stock),
                  .quantity = QString::fromUtf8(c.before)});
    StringGrid& sheet = t.sheet();
    const int quantity = t.column(caption::kQuantity);

    t.clickCell(caption::kQuantity, 1);
    int row = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(form.Edit1->isVisible()) << row;
        ASSERT_TRUE(form.Edit1->hasFocus());
        EXPECT_FALSE(form.Edit1->isReadOnly());
        EXPECT_EQ(form.Edit1->text(), QString::fromUtf8(c.before));
        // The editor lies over the cell, 23 pixels high.
        const QRect cell = sheet.cellRect(quantity, row);
        EXPECT_EQ(form.Edit1->geometry(), QRect(sheet.mapTo(&form, cell.topLeft()), QSize(cell.width(), 23)));
        const QString typed = QString::fromUtf8(c.typed);
        if (typed == QStringLiteral("\b"))
            QTest::keyClick(form.Edit1, Qt::Key_Backspace);
        else
            for (QChar ch : typed)
                QTest::sendKeyEvent(QTest::Click, form.Edit1, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        EXPECT_EQ(sheet.cell(quantity, row), QString::fromUtf8(c.kept)) << "stock " << c.stock << " typed " << c.typed;
        ++row;
        EXPECT_EQ(sheet.currentRow(), row);
    }

    // The last Enter moved to the blank entry row: a quantity there is capped to 0 (no stock),
    // and Enter leaves the focus on the sheet.
    ASSERT_EQ(row, sheet.rowCount() - 1);
    ASSERT_TRUE(form.Edit1->isVisible());
    QTest::keyClicks(form.Edit1, QStringLiteral("4"));
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    EXPECT_EQ(sheet.cell(quantity, row), QStringLiteral("0"));
    EXPECT_FALSE(form.Edit1->isVisible());
    EXPECT_TRUE(sheet.hasFocus());
    EXPECT_EQ(sheet.currentRow(), row);
    // It is still the blank entry row: the next line overwrites it.
    t.append({.goods = QStringLiteral("牙膏"), .stock = QStringLiteral("20.00")});
    EXPECT_EQ(sheet.cell(quantity, row), QString());
    EXPECT_EQ(sheet.cell(0, row), QString::number(row));
    EXPECT_TRUE(recorder().messages.isEmpty());
}

// An input method commits its text at once, in full width as often as not.
TEST_F(TransferFormTest, QuantityEditorTakesFullWidthDigitsFromAnInputMethod)
{
    TForm_cktb& form = t.open();
    t.append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("100.00"), .quantity = QStringLiteral("48")});
    t.clickCell(caption::kQuantity, 1);
    ASSERT_TRUE(form.Edit1->hasFocus());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("１２．５元．"));
    QCoreApplication::sendEvent(form.Edit1, &commit);
    QInputMethodEvent more;
    more.setCommitString(QStringLiteral(".3"));
    QCoreApplication::sendEvent(form.Edit1, &more);
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    EXPECT_EQ(t.columnTexts(caption::kQuantity), (QStringList{QStringLiteral("12.53"), QString()}));

    // A read-only cell takes no full-width digit either.
    t.clickCell(caption::kGoodsName, 1);
    ASSERT_TRUE(form.Edit1->isReadOnly());
    QTest::sendKeyEvent(QTest::Click, form.Edit1, Qt::Key_unknown, QStringLiteral("５"), Qt::NoModifier);
    QInputMethodEvent again;
    again.setCommitString(QStringLiteral("１２"));
    QCoreApplication::sendEvent(form.Edit1, &again);
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    EXPECT_EQ(t.columnTexts(caption::kGoodsName), (QStringList{QStringLiteral("牙刷"), QString()}));
}

TEST_F(TransferFormTest, OtherCellsOpenTheEditorReadOnly)
{
    TForm_cktb& form = t.open();
    t.append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00")});
    t.append({.goods = QStringLiteral("牙膏"), .stock = QStringLiteral("20.00")});
    t.clickCell(caption::kGoodsName, 1);
    ASSERT_TRUE(form.Edit1->isVisible());
    EXPECT_TRUE(form.Edit1->isReadOnly());
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("牙刷"));
    QTest::keyClicks(form.Edit1, QStringLiteral("7"));
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    EXPECT_EQ(t.columnTexts(caption::kGoodsName),
              (QStringList{QStringLiteral("牙刷"), QStringLiteral("牙膏"), QString()}));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("牙膏")); // opened on the next line

    // Clicking the sheet hides the search popup.
    form.Panel9->show();
    t.clickCell(caption::kUnit, 1);
    EXPECT_FALSE(form.Panel9->isVisible());
}

TEST_F(TransferFormTest, DeletingLinesKeepsTheirNumbers)
{
    TForm_cktb& form = t.open();
    StringGrid& sheet = t.sheet();
    for (const char* goods : {"牙刷", "牙膏", "毛巾"})
        t.append({.goods = QString::fromUtf8(goods), .stock = QStringLiteral("1.00")});
    ASSERT_EQ(t.columnTexts(caption::kNumber), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QString()}));

    t.clickCell(caption::kGoodsName, 2);
    t.clickButton(form.Button3);
    EXPECT_EQ(t.columnTexts(caption::kNumber), (QStringList{QStringLiteral("1"), QStringLiteral("3"), QString()}));
    EXPECT_EQ(t.columnTexts(caption::kGoodsName), (QStringList{QStringLiteral("牙刷"), QStringLiteral("毛巾"), QString()}));
    t.append({.goods = QStringLiteral("浴巾"), .stock = QStringLiteral("1.00")});
    EXPECT_EQ(t.columnTexts(caption::kNumber),
              (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("3"), QString()}));

    // The blank entry row is never deleted.
    t.clickCell(caption::kGoodsName, sheet.rowCount() - 1);
    t.clickButton(form.Button3);
    EXPECT_EQ(sheet.rowCount(), 5);

    // Button7, on the account-set bar, deletes the same way.
    form.setCrossDatabaseMode();
    t.clickCell(caption::kGoodsName, 1);
    t.clickButton(form.Button7);
    EXPECT_EQ(t.columnTexts(caption::kGoodsName), (QStringList{QStringLiteral("毛巾"), QStringLiteral("浴巾"), QString()}));
    EXPECT_TRUE(recorder().messages.isEmpty());
}

TEST_F(TransferFormTest, DeletingCommitsAnOpenEditorIntoItsOwnLine)
{
    TForm_cktb& form = t.open();
    t.append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00")});
    t.append({.goods = QStringLiteral("牙膏"), .stock = QStringLiteral("20.00")});
    t.clickCell(caption::kQuantity, 1);
    QTest::keyClicks(form.Edit1, QStringLiteral("3"));
    // Clicked from code the button takes no focus; the value still lands in line 1 first.
    form.Button3->click();
    EXPECT_EQ(t.columnTexts(caption::kGoodsName), (QStringList{QStringLiteral("牙膏"), QString()}));
    EXPECT_EQ(t.columnTexts(caption::kQuantity), (QStringList{QString(), QString()}));
    EXPECT_FALSE(form.Edit1->isVisible());
}

// Closing the window with lines on the sheet asks first; 取消 keeps the window and its lines.
// An empty sheet closes at once, as it is after a successful posting.
TEST_F(TransferFormTest, ClosingWithLinesOnTheSheetAsksFirst)
{
    TForm_cktb& form = t.open();
    t.append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("2")});
    t.append({.goods = QStringLiteral("牙膏"), .stock = QStringLiteral("20.00")});
    const MessageRecorder::Message question{
        QStringLiteral("系统提示"), QStringLiteral("调拨单还有 2 行未确认调拨，确定关闭吗？")};

    recorder().answer = false;
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{question});
    EXPECT_EQ(t.columnTexts(caption::kGoodsName),
              (QStringList{QStringLiteral("牙刷"), QStringLiteral("牙膏"), QString()}));

    recorder().clear();
    recorder().answer = true;
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{question});

    // Posted: the sheet is empty and the window closes without a question.
    TForm_cktb& again = t.open();
    t.append({.goods = QStringLiteral("牙刷"), .stock = QStringLiteral("10.00"), .quantity = QStringLiteral("2")});
    again.ComboBox1->setCurrentIndex(again.ComboBox1->findText(QStringLiteral("甲库")));
    again.ComboBox2->setCurrentIndex(again.ComboBox2->findText(QStringLiteral("乙库")));
    recorder().clear();
    t.clickButton(again.Button2);
    ASSERT_EQ(recorder().texts(), QStringList{QStringLiteral("  库存调拨成功!              ")});
    recorder().clear();
    EXPECT_TRUE(again.close());
    EXPECT_TRUE(recorder().messages.isEmpty());
}

} // namespace
