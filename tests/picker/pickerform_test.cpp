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
