// 选择商品 on the real transfer form with the real goods picker Mordake.dll beside this program.
#include "data/gridroutines.h"
#include "data/transfersheet.h"
#include "tests/support/callcontextscope.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/testsupport.h"
#include "tests/support/form/crossform.h"
#include "transfer/cktb.h"

#include <QApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(PickerOnTheForm, ChosenStockRowsOfTheSourceWarehouseBecomeLines)
{
    test::TempHostFolder folder;
    auto db = test::freshDatabase(test::Backend::Sqlite, QStringLiteral("host.db"));
    ASSERT_TRUE(db);
    test::exec(*db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('总仓', '仓库')"));
    test::exec(*db, QStringLiteral(
        "INSERT INTO 商品库 (名称, 仓库, 批号, 库存数量, 单位) VALUES ('乙饼干', '主仓库', 'B1', 12, '袋'), "
        "('甲牛奶', '主仓库', 'A7', 3.5, '盒'), ('丙可乐', '分店', 'C2', 40, '瓶')"));
    {
        test::ScopedCallContext context(db.get());
        TForm_cktb form;
        form.show();
        form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(QStringLiteral("主仓库")));
        form.ComboBox2->setCurrentIndex(form.ComboBox2->findText(QStringLiteral("总仓")));

        int listed = -1;
        QTimer::singleShot(0, [&] {
            QWidget* picker = QApplication::activeModalWidget();
            ASSERT_TRUE(picker && picker != &form);
            auto* list = picker->findChild<QTableView*>(QStringLiteral("StockList"));
            listed = list->model()->rowCount();
            list->selectAll();
            picker->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
        });
        form.Button1->click();

        EXPECT_EQ(listed, 2);
        const StringGrid& sheet = *form.EduStringGrid1;
        ASSERT_EQ(sheet.rowCount(), 4);
        EXPECT_EQ(GetCellByCaption(caption::kGoodsName, 1, sheet), QStringLiteral("乙饼干"));
        EXPECT_EQ(GetCellByCaption(caption::kGoodsName, 2, sheet), QStringLiteral("甲牛奶"));
        EXPECT_EQ(GetCellByCaption(caption::kCurrentStock, 2, sheet), QStringLiteral("3.50"));
        EXPECT_EQ(GetCellByCaption(caption::kDestinationWarehouse, 2, sheet), QStringLiteral("总仓"));
    }
    EXPECT_TRUE(test::recorder().messages.isEmpty());
}

// Keys go where the focus is, as a keyboard sends them.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, key, modifiers);
}
void type(const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
}
// Opens the focused drop-down box's list and picks its item `text` with the arrows and Enter.
void pickFromList(QComboBox* box, const QString& text)
{
    ASSERT_TRUE(box->hasFocus());
    press(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(box->view()->isVisible());
    // The list opens on its first item.
    for (int i = 0; i < box->findText(text); ++i)
        press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(box->currentText(), text);
}

// The whole transfer from the keyboard, as the README lists the keys: the warehouses from their
// lists, 选择商品 with two searches in the picker, a quantity per line, 确认调拨.
TEST(PickerOnTheForm, AWholeTransferWithoutTheMouse)
{
    test::TempHostFolder folder;
    auto db = test::freshDatabase(test::Backend::Sqlite, QStringLiteral("host.db"));
    ASSERT_TRUE(db);
    test::exec(*db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('总仓', '仓库'), ('分店', '仓库')"));
    test::exec(*db, QStringLiteral(
        "INSERT INTO 商品库 (名称, 仓库, 规格, 批号, 尺码, 颜色, 库存数量, 单位) VALUES "
        "('乙饼干', '主仓库', '', 'B1', '', '', 12, '袋'), ('甲牛奶', '主仓库', '', 'A7', '', '', 3.5, '盒'), "
        "('丁可乐', '主仓库', '', 'C1', '', '', 9, '瓶'), ('丙可乐', '分店', '', 'C2', '', '', 40, '瓶')"));
    test::ScopedCallContext context(db.get());
    TForm_cktb form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // The window opens with the focus on 调出仓库.
    pickFromList(form.ComboBox1, QStringLiteral("主仓库"));
    press(Qt::Key_Tab);
    pickFromList(form.ComboBox2, QStringLiteral("总仓"));
    press(Qt::Key_Tab);
    ASSERT_TRUE(form.Button1->hasFocus());

    bool picked = false;
    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(picker && picker != &form);
        // A failed step must not leave the picker's modal run waiting.
        auto closing = qScopeGuard([picker] { picker->reject(); });
        QApplication::setActiveWindow(picker); // as the window manager does
        ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
        auto* list = picker->findChild<QTableView*>(QStringLiteral("StockList"));
        ASSERT_EQ(QApplication::focusWidget(), picker->findChild<QLineEdit*>(QStringLiteral("FilterEdit")));
        type(QStringLiteral("牛")); // the focus starts in 查找
        press(Qt::Key_Tab);
        ASSERT_TRUE(list->hasFocus());
        press(Qt::Key_Space);
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        type(QStringLiteral("饼"));
        press(Qt::Key_Tab);
        press(Qt::Key_Space);
        picked = true;
        closing.dismiss();
        press(Qt::Key_Return); // 确定
    });
    press(Qt::Key_Space);
    ASSERT_TRUE(picked);
    const StringGrid& sheet = *form.EduStringGrid1;
    ASSERT_EQ(sheet.rowCount(), 4);

    // Tab on past 删除商品, 打印单据 and 确认调拨 into the sheet: the editor opens on 调拨数量.
    QApplication::setActiveWindow(&form); // the window manager gives the window back
    ASSERT_TRUE(form.Button1->hasFocus());
    for (int i = 0; i < 4; ++i)
        press(Qt::Key_Tab);
    ASSERT_TRUE(form.Edit1->hasFocus());
    type(QStringLiteral("2"));
    press(Qt::Key_Return);
    type(QStringLiteral("3"));
    press(Qt::Key_Return);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(form.Button2->hasFocus());
    EXPECT_EQ(GetCellByCaption(caption::kQuantity, 1, sheet), QStringLiteral("2"));
    EXPECT_EQ(GetCellByCaption(caption::kQuantity, 2, sheet), QStringLiteral("3"));
    press(Qt::Key_Return); // 确认调拨

    EXPECT_EQ(test::recorder().texts(), QStringList{QStringLiteral("  库存调拨成功!              ")});
    EXPECT_EQ(test::scalar(*db, QStringLiteral(
                  "SELECT group_concat(名称 || ':' || 库存数量, ' ') FROM "
                  "(SELECT 名称, 库存数量 FROM 商品库 WHERE 仓库='总仓' ORDER BY 名称)")),
              QStringLiteral("乙饼干:2.0 甲牛奶:3.0"));
}

// 选择商品 of the account-set bar: the picker works on the source account set's server and lists
// the stock of the source warehouse there.
class CrossPickerOnTheForm : public test::CrossForm {};

TEST_F(CrossPickerOnTheForm, ListsTheSourceAccountSetsWarehouse)
{
    test::exec(source(), QStringLiteral(
        "INSERT INTO 商品库 (名称, 仓库, 批号, 库存数量, 单位) VALUES ('乙饼干', '总店仓库', 'B1', 12, '袋'), "
        "('甲牛奶', '总店仓库', 'A7', 3.5, '盒'), ('丙可乐', '总店门市', 'C2', 40, '瓶')"));
    test::exec(destination(), QStringLiteral(
        "INSERT INTO 商品库 (名称, 仓库, 批号, 库存数量, 单位) VALUES ('分店的货', '总店仓库', 'X', 1, '件')"));
    registerWarehouse(destination(), QStringLiteral("分店仓库"));
    open();
    connect();
    TForm_cktb& f = form();
    f.ComboBox5->setCurrentIndex(f.ComboBox5->findText(QStringLiteral("总店仓库")));

    int listed = -1;
    QTimer::singleShot(0, [&] {
        QWidget* picker = QApplication::activeModalWidget();
        ASSERT_TRUE(picker && picker != &f);
        auto* list = picker->findChild<QTableView*>(QStringLiteral("StockList"));
        listed = list->model()->rowCount();
        list->selectAll();
        picker->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    });
    f.Button6->click();

    EXPECT_EQ(listed, 2);
    const StringGrid& sheet = *f.EduStringGrid1;
    ASSERT_EQ(sheet.rowCount(), 4);
    EXPECT_EQ(GetCellByCaption(caption::kGoodsName, 1, sheet), QStringLiteral("乙饼干"));
    EXPECT_EQ(GetCellByCaption(caption::kGoodsName, 2, sheet), QStringLiteral("甲牛奶"));
    EXPECT_EQ(GetCellByCaption(caption::kCurrentStock, 2, sheet), QStringLiteral("3.5"));
    EXPECT_EQ(GetCellByCaption(caption::kDestinationWarehouse, 2, sheet), QStringLiteral("分店仓库"));
    EXPECT_TRUE(test::recorder().messages.isEmpty()) << test::recorder().texts().join(u'\n').toStdString();
}

} // namespace
} // namespace corvane
