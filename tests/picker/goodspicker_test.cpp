// The goods picker Mordake.dll, loaded and called by the sibling call and driven offscreen.
#include "data/sibling.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/testsupport.h"
#include "platform/sys/appobject.h"
#include "data/callcontext.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Seeds a fresh SQLite stock table, opens the picker on one warehouse and checks the
// comma-terminated ids it hands back. The picker runs as a blocking modal call, so pick() queues a
// callback first, and that callback works on the dialog from inside the call through names(),
// clickRow() and press(). Whatever a test wants to know about the window has to be copied into its
// own locals there, because the checks run after the dialog has closed. Each callback ends by
// pressing a button, which lets the call return.
class GoodsPickerPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        db_ = test::freshDatabase(test::Backend::Sqlite, QStringLiteral("host.db"));
        ASSERT_TRUE(db_);
        // Inserted one at a time in this order into an empty table, which gives the ids noted
        // beside them. The expected results rest on those ids, so new rows belong at the end.
        const char* rows[] = {
            "('乙饼干', '主仓库', '100g', 'B1', 12)", // ID 1
            "('甲牛奶', '主仓库', '1L', 'A7', 3.5)",   // ID 2
            "('丙可乐', '分店', '330ml', 'C2', 40)",   // ID 3: another warehouse
            "('丁纸巾', '主仓库', NULL, 'D9', 5)",     // ID 4
        };
        for (const char* row : rows)
            test::exec(*db_, QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 规格, 批号, 库存数量) VALUES ") +
                                 QString::fromUtf8(row));
    }

    // Calls the picker for `warehouse` through the sibling call; `drive` runs on its window.
    QString pick(const QString& warehouse, std::function<void(QDialog*)> drive)
    {
        // The callback holds this local and `drive` by reference, so it has to run while
        // CallSibling is still on the stack. The zero timer is queued before the call and fires in
        // the picker's own modal event loop.
        bool driven = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Without a dialog `drive` is skipped and `driven` stays false, which the expectation
            // after the call reports.
            if (!dialog)
                return;
            driven = true;
            drive(dialog);
        });
        // The call context is not needed by the picker: it is left as it is.
        const QString result =
            CallSibling(QStringLiteral("Mordake.dll"), QStringLiteral("show_DLL_From"),
                        &libraryAppObject(), &libraryScreenObject(), db_.get(), nullptr, nullptr,
                        0, warehouse);
        // An EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(driven) << "the picker showed no modal window";
        return result;
    }

    // Reads the first column through the list's model, so the result holds just the rows listed at
    // that moment, in their displayed order.
    static QStringList names(QDialog* dialog)
    {
        auto* list = dialog->findChild<QTableView*>(QStringLiteral("StockList"));
        QStringList out;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            out << list->model()->index(r, 0).data().toString();
        return out;
    }
    // `row` is a position in the list as currently filtered, not a stock id. The click goes to the
    // viewport because that widget receives an item view's mouse events, and visualRect() is in
    // its coordinates.
    static void clickRow(QDialog* dialog, int row, Qt::KeyboardModifiers modifiers = {})
    {
        auto* list = dialog->findChild<QTableView*>(QStringLiteral("StockList"));
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    static void press(QDialog* dialog, const char* button)
    {
        dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }

    // Declared before db_ so that it is destroyed after it: the connection closes while the folder
    // object still exists.
    test::TempHostFolder folder_;
    std::unique_ptr<Connection> db_;
};

TEST_F(GoodsPickerPlugin, ListsTheScopeWarehouseByNameAndReturnsTheChosenIds)
{
    QStringList shown;
    const QString result = pick(QStringLiteral("主仓库"), [&](QDialog* dialog) {
        shown = names(dialog);
        // Position 0 is 丁纸巾 (ID 4) and position 2 is 甲牛奶 (ID 2), hence "4,2," below. Ctrl adds the
        // second row instead of replacing the first.
        clickRow(dialog, 0);
        clickRow(dialog, 2, Qt::ControlModifier);
        press(dialog, "OkButton");
    });
    // Ordered by name as the database collates it; the other warehouse's row is not listed.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("丁纸巾"), QStringLiteral("乙饼干"),
                                  QStringLiteral("甲牛奶")}));
    EXPECT_EQ(result, QStringLiteral("4,2,"));
}

TEST_F(GoodsPickerPlugin, FilterKeepsMatchingRowsAndIsBoundAsAValue)
{
    QStringList afterBatch, afterQuote;
    const QString result = pick(QStringLiteral("主仓库"), [&](QDialog* dialog) {
        auto* filter = dialog->findChild<QLineEdit*>(QStringLiteral("FilterEdit"));
        // A lone quote would break a statement it was pasted into. No seeded row contains one, so
        // the list must come out empty, and the next search must still work.
        filter->setText(QStringLiteral("'"));
        afterQuote = names(dialog);
        // A7 is a batch number, so this also shows that the search looks beyond the name. The list
        // is read straight after setText(), so filtering has to happen at once.
        filter->setText(QStringLiteral("A7"));
        afterBatch = names(dialog);
        clickRow(dialog, 0);
        press(dialog, "OkButton");
    });
    EXPECT_TRUE(afterQuote.isEmpty());
    EXPECT_EQ(afterBatch, QStringList{QStringLiteral("甲牛奶")});
    EXPECT_EQ(result, QStringLiteral("2,"));
}

TEST_F(GoodsPickerPlugin, CancelOrNoRowsLeaveTheResultEmpty)
{
    EXPECT_EQ(pick(QStringLiteral("主仓库"), [](QDialog* d) { press(d, "CancelButton"); }), QString());
    // No stock row has this warehouse, so OK is pressed on an empty list.
    EXPECT_EQ(pick(QStringLiteral("无此仓库"), [](QDialog* d) { press(d, "OkButton"); }), QString());
    EXPECT_TRUE(test::recorder().messages.isEmpty());
}

// Rows chosen stay chosen while another 查找 text hides them and show chosen again when it is
// cleared; no row is chosen that the user did not choose, at the start or after clearing.
TEST_F(GoodsPickerPlugin, ChosenRowsSurviveANewSearchAndNothingIsChosenByItself)
{
    QStringList selectedAtStart, selectedAfterClearing;
    QString count;
    // selectedRows() promises no display order, so the names are sorted to make the comparison
    // stable.
    auto selectedNames = [](QDialog* dialog) {
        auto* list = dialog->findChild<QTableView*>(QStringLiteral("StockList"));
        QStringList out;
        for (const QModelIndex& index : list->selectionModel()->selectedRows())
            out << index.data().toString();
        out.sort();
        return out;
    };
    const QString result = pick(QStringLiteral("主仓库"), [&](QDialog* dialog) {
        selectedAtStart = selectedNames(dialog);
        auto* filter = dialog->findChild<QLineEdit*>(QStringLiteral("FilterEdit"));
        // Chinese characters have no key code of their own, so the event carries the text with
        // Key_unknown.
        QTest::sendKeyEvent(QTest::Click, filter, Qt::Key_unknown, QStringLiteral("牛"), Qt::NoModifier);
        clickRow(dialog, 0);
        filter->selectAll();
        QTest::sendKeyEvent(QTest::Click, filter, Qt::Key_unknown, QStringLiteral("饼"), Qt::NoModifier);
        // The list now shows only 乙饼干 (ID 1), while 甲牛奶 (ID 2) is chosen but hidden. Ctrl adds to
        // that choice, giving "2,1,".
        clickRow(dialog, 0, Qt::ControlModifier);
        // With the whole text selected, one Backspace empties the filter and all three rows of the
        // warehouse return.
        filter->selectAll();
        QTest::keyClick(filter, Qt::Key_Backspace);
        selectedAfterClearing = selectedNames(dialog);
        const auto* chosen = dialog->findChild<QLabel*>(QStringLiteral("ChosenCount"));
        count = chosen ? chosen->text() : QString();
        press(dialog, "OkButton");
    });
    EXPECT_TRUE(selectedAtStart.isEmpty());
    EXPECT_EQ(selectedAfterClearing, (QStringList{QStringLiteral("乙饼干"), QStringLiteral("甲牛奶")}));
    EXPECT_EQ(count, QStringLiteral("已选 2 项"));
    EXPECT_EQ(result, QStringLiteral("2,1,")); // in the order chosen

    // Typing and clearing a search chooses nothing: 确定 hands back nothing.
    EXPECT_EQ(pick(QStringLiteral("主仓库"), [&](QDialog* dialog) {
                  auto* filter = dialog->findChild<QLineEdit*>(QStringLiteral("FilterEdit"));
                  // B is found in batch B1, so the list shrinks to one row and then grows back,
                  // and neither change may select anything.
                  QTest::keyClicks(filter, QStringLiteral("B"));
                  QTest::keyClick(filter, Qt::Key_Backspace);
                  press(dialog, "OkButton");
              }),
              QString());
}

// At the picker's size the name, the stock and its unit are all in view.
TEST_F(GoodsPickerPlugin, TheUnitIsInViewBesideTheName)
{
    // The long name puts the name column under pressure for width, which could push the unit out
    // of view.
    test::exec(*db_, QStringLiteral("UPDATE 商品库 SET 单位='盒', 名称='特浓全脂高钙营养早餐牛奶 1L装' WHERE ID=2"));
    QRect viewport, name, unit;
    // Starts at -1 so that the check for 0 fails if the callback never measured anything.
    int scrolled = -1;
    pick(QStringLiteral("主仓库"), [&](QDialog* dialog) {
        auto* list = dialog->findChild<QTableView*>(QStringLiteral("StockList"));
        const auto* model = list->model();
        int unitColumn = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("单位"))
                unitColumn = c;
        ASSERT_GE(unitColumn, 0);
        viewport = list->viewport()->rect();
        // The renamed goods sort last, but a column is equally wide in every row, so the first row
        // serves for measuring.
        name = list->visualRect(model->index(0, 0));
        unit = list->visualRect(model->index(0, unitColumn));
        scrolled = list->horizontalScrollBar()->value();
        press(dialog, "CancelButton");
    });
    EXPECT_EQ(scrolled, 0);
    EXPECT_TRUE(viewport.contains(name)) << name.width();
    EXPECT_TRUE(viewport.contains(unit));
}

} // namespace
} // namespace corvane
