// The barcode bar of the real transfer form driven by key events: the delayed search, quick
// entry, the list of matching stock rows and the quantity check, on SQLite and PostgreSQL.
#include "data/transfersheet.h"
#include "platform/ui/beep.h"
#include "tests/support/form/stockedform.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QScopeGuard>
#include <QTest>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Adds nothing to StockedForm; a name of its own lets the suite be instantiated per backend. The
// tests act on the form through its widgets and the fixture's helpers, then compare sheet lines,
// messages and focus.
class BarcodeBar : public StockedForm {};

TEST_P(BarcodeBar, QuickEntryOfACodeWithOneStockRowAddsALineAndEmptiesTheBar)
{
    // Has to be ticked before the search: with it off, a single hit stops in Edit5 and waits for a
    // quantity, as the test of N1 below expects; here the line is added at once with quantity 1.
    form_->CheckBox1->setChecked(true);
    search(QStringLiteral("6901"));

    const auto sheet = lines();
    ASSERT_EQ(sheet.size(), 1);
    EXPECT_EQ(sheet[0].value(caption::kGoodsName), QStringLiteral("可乐"));
    EXPECT_EQ(sheet[0].value(caption::kQuantity), QStringLiteral("1"));
    EXPECT_EQ(sheet[0].value(caption::kCurrentStock), QStringLiteral("7")); // trimmed here
    EXPECT_EQ(sheet[0].value(caption::kProductionDate), QStringLiteral("2026-01-05"));
    EXPECT_EQ(sheet[0].value(caption::kSourceWarehouse), kMain);
    EXPECT_EQ(sheet[0].value(caption::kDestinationWarehouse), kCentral);
    EXPECT_TRUE(form_->Edit3->text().isEmpty());
    EXPECT_TRUE(form_->Edit5->text().isEmpty());
    EXPECT_TRUE(form_->SP_info.GoodsName.isEmpty());
    EXPECT_TRUE(form_->Panel9->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), form_->Edit3);
    EXPECT_TRUE(messages().isEmpty());

    // Enter in the empty box does not search: the one row left in the list is picked again.
    enter(form_->Edit3);
    // Two lines for one code: a second pick of the same stock row appends a line and does not
    // raise the quantity of the first.
    EXPECT_EQ(lines().size(), 2);
}

TEST_P(BarcodeBar, TwoBatchesOpenTheListAndEnterPicksTheChosenRow)
{
    form_->CheckBox1->setChecked(true);
    search(QStringLiteral("6903"));
    // Quick entry cannot choose between two batches, so the list takes the focus and the sheet
    // stays empty until a row is picked.
    EXPECT_FALSE(form_->Panel9->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), form_->DBGrid1);
    ASSERT_EQ(form_->DBGrid1->model()->rowCount(), 2);
    EXPECT_TRUE(lines().isEmpty());

    QTest::keyClick(form_->DBGrid1, Qt::Key_Down);
    QTest::keyClick(form_->DBGrid1, Qt::Key_Return);
    const auto sheet = lines();
    ASSERT_EQ(sheet.size(), 1);
    EXPECT_EQ(sheet[0].value(caption::kGoodsName), QStringLiteral("牛奶"));
    EXPECT_EQ(sheet[0].value(caption::kBatch), QStringLiteral("N2"));
    EXPECT_EQ(sheet[0].value(caption::kCurrentStock), QStringLiteral("5"));
    EXPECT_TRUE(form_->Panel9->isHidden());
}

// The popup's list has the window's own colours, and its columns show a 13-digit code, whole
// dates and the warehouse, so two batches of one goods can be told apart, all in the popup.
TEST_P(BarcodeBar, ThePopupShowsWholeCodesDatesAndTheWarehouse)
{
    form_->resize(1024, 768);
    // The long values go in before the search, which reads them from the database. Shorter ones
    // would let columns pass that cut off a full code or date.
    exec(*db_, QStringLiteral("UPDATE 商品基本信息 SET 编码='6901234500011' WHERE 名称='牛奶'"));
    exec(*db_, QStringLiteral("UPDATE 商品库 SET 生产日期='2026-10-10', 有效日期='2027-10-28' WHERE 名称='牛奶'"));
    search(QStringLiteral("6901234500011"));
    ASSERT_FALSE(form_->Panel9->isHidden());
    QTableView& list = *form_->DBGrid1;
    ASSERT_EQ(list.model()->rowCount(), 2);

    // Grabbing the viewport renders it, so the colour checked is the one drawn and not merely the
    // one the palette names.
    const QImage shown = list.viewport()->grab().toImage();
    const QColor empty = shown.pixelColor(shown.width() - 2, shown.height() - 2); // below the rows
    EXPECT_EQ(empty, form_->palette().color(QPalette::Base));
    const QColor text = list.palette().color(QPalette::Text);
    EXPECT_LT(qGray(text.rgb()), 128) << "dark text on the light base";

    for (const char* field : {"编码", "生产日期", "有效日期", "仓库"}) {
        // Columns are found by header text, so their order is free; -1 remains when no header
        // matches and ends the test at the assertion below.
        int column = -1;
        for (int c = 0; c < list.model()->columnCount(); ++c)
            if (list.model()->headerData(c, Qt::Horizontal).toString() == QString::fromUtf8(field))
                column = c;
        ASSERT_GE(column, 0) << field;
        // QTableView declares its override of sizeHintForColumn protected, while the base class
        // has it public. The call is virtual, so the table's own version still does the measuring.
        const int needed = static_cast<const QAbstractItemView&>(list).sizeHintForColumn(column);
        EXPECT_GE(list.columnWidth(column), needed) << field;
        // The position counts from the viewport's left edge and shifts with scrolling, so it
        // proves the column visible at once only together with the scroll bar value of 0 checked
        // after the loop.
        EXPECT_LE(list.columnViewportPosition(column) + list.columnWidth(column), list.viewport()->width())
            << field << " lies outside the popup";
    }
    EXPECT_EQ(list.horizontalScrollBar()->value(), 0);
    EXPECT_LE(form_->Panel9->geometry().right(), form_->width());
}

TEST_P(BarcodeBar, SearchFindsBatchesOfAnyNameNamesShortCodesButNotOtherWarehouses)
{
    struct Case {
        const char* text;
        QStringList names; // of the rows listed, in name order
    };
    // A name is expected per stock row, not per goods: 牛 gives 牛奶 twice for its two batches, while
    // P777 gives two different goods.
    const Case cases[] = {
        {"P777", {QStringLiteral("矿泉水"), QStringLiteral("纸巾")}},
        {"KQS", {QStringLiteral("矿泉水")}},
        {"牛", {QStringLiteral("牛奶"), QStringLiteral("牛奶")}},
        {"6904", {}},      // 饼干 is stocked in 分店 only
        {"BG1", {}},       // so is its batch
        {"'", {}},         // bound, not spliced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        form_->RunGoodsSearch(kMain, QString::fromUtf8(c.text));
        QStringList names;
        for (int row = 0; row < form_->DBGrid1->model()->rowCount(); ++row)
            names.append(form_->DBGrid1->model()->index(row, 1).data().toString());
        EXPECT_EQ(names, c.names);
        // The popup has to follow the result both ways: 牛 leaves it open with two rows, and the
        // next search, 6904, has to close it again.
        EXPECT_EQ(form_->Panel9->isHidden(), c.names.isEmpty());
    }
    // The computed code column comes with every row.
    form_->RunGoodsSearch(kMain, QStringLiteral("KL"));
    EXPECT_EQ(form_->DBGrid1->model()->index(0, 0).data().toString(), QStringLiteral("6901"));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_P(BarcodeBar, QuantityAboveTheStockAsHeldIsRefused)
{
    search(QStringLiteral("N1")); // one row: stock 2.3, not quick entry
    EXPECT_EQ(QApplication::focusWidget(), form_->Edit5);
    EXPECT_EQ(form_->Edit3->text(), QStringLiteral("牛奶"));

    // A quantity equal to the stock as displayed is refused, 2.3 against 2.3, while 2.29 passes.
    // The displayed text is therefore no substitute for the held value in this check.
    type(form_->Edit5, QStringLiteral("2.3"));
    enter(form_->Edit5);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("调拨取消，当前库存不足，当前可用库存2.3盒") +
                                      QString(11, u' ')});
    EXPECT_TRUE(lines().isEmpty());
    // The refusal keeps the quantity and the picked batch. The second try relies on that: it
    // changes the number and presses Enter without a new search.
    EXPECT_EQ(form_->Edit5->text(), QStringLiteral("2.3"));
    EXPECT_EQ(form_->SP_info.Batch, QStringLiteral("N1"));

    form_->Edit5->setText(QStringLiteral("2.29"));
    enter(form_->Edit5);
    const auto sheet = lines();
    ASSERT_EQ(sheet.size(), 1);
    EXPECT_EQ(sheet[0].value(caption::kQuantity), QStringLiteral("2.29"));
    EXPECT_EQ(sheet[0].value(caption::kCurrentStock), QStringLiteral("2.3"));
}

TEST_P(BarcodeBar, QuickEntryOfHalfAUnitIsRefusedWithTheStockAndUnit)
{
    form_->CheckBox1->setChecked(true);
    // Quick entry asks for 1, which a stock of 0.5 does not cover, so the stock check has to apply
    // to the automatic quantity as well as to a typed one.
    search(QStringLiteral("ZJ"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("调拨取消，当前库存不足，当前可用库存0.5包") +
                                      QString(11, u' ')});
    EXPECT_TRUE(lines().isEmpty());
}

TEST_P(BarcodeBar, QuantityThatIsNoNumberAndMissingPickAreRefused)
{
    // Neither goods nor quantity has been given yet, but the message is about the goods: the pick
    // is checked before the number.
    enter(form_->Edit5); // nothing picked yet
    search(QStringLiteral("6901"));
    form_->Edit5->setText(QStringLiteral("abc"));
    enter(form_->Edit5);
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("请选择要调入的商品！") + QString(12, u' '),
                                       QStringLiteral("请输入要调拨的数据！") + QString(12, u' ')}));
    EXPECT_EQ(QApplication::focusWidget(), form_->Edit5);
    EXPECT_TRUE(lines().isEmpty());
}

TEST_P(BarcodeBar, TypingInTheListLandsInTheSearchBox)
{
    search(QStringLiteral("6903"));
    ASSERT_EQ(QApplication::focusWidget(), form_->DBGrid1);
    QTest::keyClick(form_->DBGrid1, Qt::Key_7);
    // Closing the popup and moving the focus happen while the key is handled, but the character
    // comes through the event queue, so the text can be checked only after processEvents.
    EXPECT_TRUE(form_->Panel9->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), form_->Edit3);
    QCoreApplication::processEvents(); // the replayed key stroke
    EXPECT_EQ(form_->Edit3->text(), QStringLiteral("7"));
    EXPECT_TRUE(form_->Timer1->isActive());
}

TEST_P(BarcodeBar, TypedTextIsSearchedAfterAPauseOfMoreThan400ms)
{
    form_->Edit3->setFocus();
    type(form_->Edit3, QStringLiteral("牛"));
    EXPECT_TRUE(form_->Timer1->isActive());
    // The test moves the clock and calls the timer handler by hand, so nothing really waits. The
    // limit is exclusive: at 400 the list stays closed, at 401 the search runs.
    ticks_ += 400;
    form_->Timer1Timer();
    EXPECT_TRUE(form_->Panel9->isHidden());
    ticks_ += 1;
    form_->Timer1Timer();
    EXPECT_FALSE(form_->Panel9->isHidden());
    EXPECT_FALSE(form_->Timer1->isActive());
    EXPECT_EQ(form_->DBGrid1->model()->rowCount(), 2);

    // Arrow keys released in the box go on into the open list.
    form_->Edit3->setFocus();
    form_->Panel9->show();
    QTest::keyClick(form_->Edit3, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), form_->DBGrid1);
}

TEST_P(BarcodeBar, KeysWithoutWarehousesAreRefusedOneMessageEach)
{
    chooseWarehouses(kMain, kCentral);
    // Both warehouses are chosen first and one is then cleared, so that the destination is the one
    // thing missing when the keys arrive.
    form_->ComboBox2->setCurrentIndex(-1);
    form_->Edit3->setFocus();
    type(form_->Edit3, QStringLiteral("69"));
    EXPECT_EQ(messages(), QStringList(2, QStringLiteral("请选择要调入的仓库！") + QString(12, u' ')));
    EXPECT_EQ(QApplication::focusWidget(), form_->ComboBox2);
    EXPECT_FALSE(form_->Timer1->isActive());
}

TEST_P(BarcodeBar, ScannerBurstOfFiftyCodesAddsFiftyLines)
{
    QStringList values;
    // Both %2 take the same zero-padded number: i = 7 gives ('7007', '扫描商品07', 'SM07').
    for (int i = 0; i < 50; ++i)
        values.append(QStringLiteral("('%1', '扫描商品%2', 'SM%2')").arg(7000 + i).arg(i, 2, 10, QChar(u'0')));
    exec(*db_, QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 简码) VALUES ") + values.join(u','));
    values.clear();
    // One stock row of ten units per goods gives each code a single hit, so quick entry can add
    // its line without opening the list.
    for (int i = 0; i < 50; ++i)
        values.append(QStringLiteral("(%1, '扫描商品%2', '主仓库', 'S%2', 10, '件')")
                          .arg(100 + i).arg(i, 2, 10, QChar(u'0')));
    exec(*db_, QStringLiteral("INSERT INTO 商品库 (ID, 名称, 仓库, 批号, 库存数量, 单位) VALUES ") +
                         values.join(u','));

    form_->CheckBox1->setChecked(true);
    form_->Edit3->setFocus();
    int keys = 0;
    for (int i = 0; i < 50; ++i) {
        for (QChar c : QString::number(7000 + i)) {
            // Four keys per code make 200 keys and 8 beats. As 25 is one more than a multiple of
            // 4, the beats fall after the first, second, third and fourth digit in turn; a search
            // started by one could upset the count of 50.
            type(form_->Edit3, QString(c), 2);
            if (++keys % 25 == 0)
                form_->Timer1Timer(); // the timer's 50 ms beat
        }
        enter(form_->Edit3);
    }
    ticks_ += 500;
    form_->Timer1Timer(); // the search left pending runs on an empty box
    const auto sheet = lines();
    ASSERT_EQ(sheet.size(), 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(sheet[i].value(caption::kGoodsName),
                  QStringLiteral("扫描商品%1").arg(i, 2, 10, QChar(u'0')));
        EXPECT_EQ(sheet[i].value(caption::kQuantity), QStringLiteral("1"));
    }
    EXPECT_TRUE(messages().isEmpty());
}

TEST_P(BarcodeBar, CodeThatFindsNothingIsSelectedWithABeepSoTheNextScanReplacesIt)
{
    int beeps = 0;
    setBeepHandler([&beeps] { ++beeps; });
    // The installed handler refers to the local counter. The guard is declared after the counter
    // and so runs before it is gone, also when an assertion leaves the test early.
    const auto restore = qScopeGuard([] { setBeepHandler({}); });
    form_->CheckBox1->setChecked(true);

    search(QStringLiteral("6904")); // 饼干 is stocked in 分店 only
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(form_->Panel9->isHidden());
    EXPECT_EQ(form_->Edit3->text(), QStringLiteral("6904"));
    // Without the selection the next scan would be appended and 69046901 searched.
    EXPECT_EQ(form_->Edit3->selectedText(), QStringLiteral("6904"));
    EXPECT_EQ(QApplication::focusWidget(), form_->Edit3);
    EXPECT_TRUE(lines().isEmpty());

    type(form_->Edit3, QStringLiteral("6901"));
    enter(form_->Edit3);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines()[0].value(caption::kGoodsName), QStringLiteral("可乐"));
    EXPECT_EQ(beeps, 1);

    // Enter in the empty box searches nothing and does not beep; neither does the delayed
    // search of a name typed by hand that matches nothing yet.
    exec(*db_, QStringLiteral("DELETE FROM 商品库 WHERE 名称 = '可乐'"));
    enter(form_->Edit3);
    type(form_->Edit3, QStringLiteral("咖"));
    ticks_ += 500;
    form_->Timer1Timer();
    EXPECT_EQ(beeps, 1);
    // Unlike Enter, the delayed search leaves the text unselected, so the next key extends a
    // half-typed name and does not overwrite it.
    EXPECT_EQ(form_->Edit3->selectedText(), QString());
    EXPECT_TRUE(messages().isEmpty());
}

// Quantities typed in full width, key by key or committed by an input method at once.
TEST_P(BarcodeBar, FullWidthQuantityIsTakenAsItsAsciiDigits)
{
    struct Case {
        const char* typed;
        bool inputMethod;
        const char* quantity; // of the line added
    };
    const Case cases[] = {
        {"２．５", false, "2.5"},
        {"４", true, "4"},
        {"－１", false, "-1"}, // the sign is not examined here
        {"１.５", true, "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Quick entry is off, so the search stops in Edit5. The quantities, 4 at most, stay below
        // the stock of 5 and keep the stock check out of the way.
        search(QStringLiteral("N2")); // one row: 牛奶, stock 5
        ASSERT_EQ(QApplication::focusWidget(), form_->Edit5);
        const QString typed = QString::fromUtf8(c.typed);
        if (c.inputMethod) {
            // An input method delivers its text in one event without key presses, so a conversion
            // done in key handling alone would miss it.
            QInputMethodEvent commit;
            commit.setCommitString(typed);
            QCoreApplication::sendEvent(form_->Edit5, &commit);
        } else {
            type(form_->Edit5, typed);
        }
        EXPECT_EQ(form_->Edit5->text(), QString::fromUtf8(c.quantity));
        enter(form_->Edit5);
        ASSERT_FALSE(lines().isEmpty());
        EXPECT_EQ(lines().last().value(caption::kQuantity), QString::fromUtf8(c.quantity));
    }
    EXPECT_EQ(lines().size(), 4);
    EXPECT_TRUE(messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, BarcodeBar,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

} // namespace
