// Goods selection on the real transfer form: 选择商品 through a picker whose answer the test
// chooses (the test sibling, built as Mordake.dll beside this program), and the barcode bar
// driven by key events, on SQLite and PostgreSQL.
#include "data/transfersheet.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/testsupport.h"
#include "tests/support/testuser.h"
#include "data/callcontext.h"
#include "platform/sys/settings.h"
#include "transfer/cktb.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::Backend;

// Drives the real transfer form through its two ways of adding goods, the picker button and the
// barcode bar, and reads the result back from the sheet and the recorded messages. Each test
// starts with a fresh database of known stock and a form with source and destination warehouse
// already chosen. The picker's answer comes from an environment variable, and the form's clock is
// a counter that moves only when a test moves it, so pauses and scanner speed do not depend on the
// machine. The whole set runs once for each database backend.
const QString kMain = QStringLiteral("主仓库");
const QString kBranch = QStringLiteral("分店");
const QString kCentral = QStringLiteral("总仓");

class GoodsEntry : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // The process environment outlasts a test, so an answer or a record left by an earlier one
        // would be taken for this test's own.
        qunsetenv("CORVANE_TEST_SIBLING_RESULT");
        qunsetenv("CORVANE_TEST_SIBLING_SEEN");
        // The lambda holds this fixture's address, so TearDown has to take the tick source away
        // again before the fixture is destroyed.
        setTickSource([this] { return ticks_; });
        db_ = test::freshDatabase(GetParam(), QStringLiteral("host.db"));
        ASSERT_TRUE(db_);
        for (const QString& warehouse : {kMain, kBranch, kCentral})
            test::exec(*db_, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('%1', '仓库')")
                                 .arg(warehouse));
        test::exec(*db_, QStringLiteral(
            "INSERT INTO 商品基本信息 (编码, 名称, 简码) VALUES ('6901', '可乐', 'KL'), "
            "('6902', '雪碧', 'XB'), ('6903', '牛奶', 'NN'), ('6904', '饼干', 'BG'), "
            "('6905', '纸巾', 'ZJ'), ('6906', '矿泉水', 'KQS')"));
        // Each row serves a case: 牛奶 has two batches, P777 is a batch of two different goods,
        // 3.457 needs rounding, 0.5 is less than one unit, the NULL dates must show as empty text,
        // and 饼干 is stocked only in 分店. Rows are tied to the goods records above by name, since no
        // code is stored here.
        test::exec(*db_, QStringLiteral(
            "INSERT INTO 商品库 (ID, 名称, 仓库, 规格, 批号, 库存数量, 单位, 生产日期, 有效日期) VALUES "
            "(1, '可乐', '主仓库', '330ml', 'B100', 7, '瓶', '2026-01-05', '2027-01-05'), "
            "(2, '雪碧', '主仓库', '330ml', 'X1', 3.457, '瓶', NULL, NULL), "
            "(3, '牛奶', '主仓库', '1L', 'N1', 2.3, '盒', NULL, NULL), "
            "(4, '牛奶', '主仓库', '1L', 'N2', 5, '盒', NULL, NULL), "
            "(5, '纸巾', '主仓库', NULL, 'P777', 0.5, '包', NULL, NULL), "
            "(6, '饼干', '分店', NULL, 'BG1', 9, '袋', NULL, NULL), "
            "(7, '矿泉水', '主仓库', NULL, 'P777', 4, '瓶', NULL, NULL)"));
        // The context gets a bare pointer while db_ keeps ownership. It has to be set before the
        // form is built, because the warehouses chosen right afterwards come from this database.
        CallContext& context = callContext();
        context.HostConnection = db_.get();
        context.SettingsConnection = nullptr;
        context.PrintConnection = nullptr;
        setCurrentUser(*user_.info());

        form_ = std::make_unique<TForm_cktb>();
        form_->show();
        // QApplication::focusWidget() reports a widget of the active window, so the focus checks
        // below depend on this call.
        QApplication::setActiveWindow(form_.get());
        chooseWarehouses(kMain, kCentral);
    }
    void TearDown() override
    {
        // The form goes first, while the connection and the tick source it was working with are
        // still in place.
        form_.reset();
        callContext().HostConnection = nullptr;
        setTickSource({});
        qunsetenv("CORVANE_TEST_SIBLING_RESULT");
    }

    // A name missing from a box gives index -1 and leaves no choice, which the assertions catch.
    // They end only this helper, not the test that called it.
    void chooseWarehouses(const QString& source, const QString& destination)
    {
        form_->ComboBox1->setCurrentIndex(form_->ComboBox1->findText(source));
        form_->ComboBox2->setCurrentIndex(form_->ComboBox2->findText(destination));
        ASSERT_EQ(form_->ComboBox1->currentText(), source);
        ASSERT_EQ(form_->ComboBox2->currentText(), destination);
    }

    // The sheet's lines, each as caption -> text.
    QList<QHash<QString, QString>> lines() const
    {
        const StringGrid& sheet = *form_->EduStringGrid1;
        QList<QHash<QString, QString>> out;
        // Row 0 holds the captions and the last row is not a goods line, so both are left out: a
        // sheet of five rows gives three lines, one of two rows gives none.
        for (int row = 1; row < sheet.rowCount() - 1; ++row) {
            QHash<QString, QString> line;
            for (int column = 0; column < sheet.columnCount(); ++column)
                line.insert(sheet.cell(column, 0), sheet.cell(column, row));
            out.append(line);
        }
        return out;
    }
    static QStringList column(const QList<QHash<QString, QString>>& lines, const QString& caption)
    {
        QStringList out;
        for (const auto& line : lines)
            out.append(line.value(caption));
        return out;
    }

    // Types into a widget one key at a time, the clock moving `gap` ms before each key.
    void type(QWidget* widget, const QString& text, uint32_t gap = 120)
    {
        for (QChar c : text) {
            ticks_ += gap;
            // The character travels as the event's text with no real key code. The event goes
            // straight to the given widget, so typing goes on there even if the form has moved the
            // focus elsewhere.
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void enter(QWidget* widget)
    {
        // Enter follows 2 ms after the last key, far too soon for the pause that starts a search
        // by itself, so any search seen here was started by Enter.
        ticks_ += 2;
        QTest::keyClick(widget, Qt::Key_Return);
    }
    // Types the text and Enter into the search box.
    void search(const QString& text)
    {
        form_->Edit3->setFocus();
        type(form_->Edit3, text);
        enter(form_->Edit3);
    }
    QStringList messages() const { return test::recorder().texts(); }

    // Milliseconds as the form sees them. Real time does not count, so a slow machine cannot turn
    // a burst of keys into a pause.
    uint32_t ticks_ = 100000;
    test::TempHostFolder folder_;
    std::unique_ptr<Connection> db_;
    test::TestUser user_{QStringLiteral("张三"), QStringLiteral("%仓库调拨%")};
    std::unique_ptr<TForm_cktb> form_;
};

// --- 选择商品 -----------------------------------------------------------------------------------

TEST_P(GoodsEntry, PickedRowsBecomeLinesInNameOrderAgainAndAgain)
{
    // The answer is a list of stock row IDs in the order picked, here 雪碧, 牛奶, 可乐, and the comma at
    // the end is allowed. The sheet must show them by name instead: 可乐, 牛奶, 雪碧.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "2,3,1,");
    form_->Button1->click();

    // The test picker leaves here what it was called with, which shows that the form passed on its
    // source warehouse and its user. The form is cast to QWidget* before it becomes a number,
    // since a base class pointer may differ from the pointer to the whole object.
    const auto seen = qEnvironmentVariable("CORVANE_TEST_SIBLING_SEEN");
    EXPECT_TRUE(seen.contains(QStringLiteral("scope=主仓库;"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("extra=empty;")));
    EXPECT_TRUE(seen.contains(QStringLiteral("user=张三;")));
    EXPECT_TRUE(seen.contains(QStringLiteral("restore=%1;").arg(
        reinterpret_cast<quintptr>(static_cast<QWidget*>(form_.get())))));

    auto sheet = lines();
    ASSERT_EQ(sheet.size(), 3);
    EXPECT_EQ(column(sheet, caption::kGoodsName),
              (QStringList{QStringLiteral("可乐"), QStringLiteral("牛奶"), QStringLiteral("雪碧")}));
    EXPECT_EQ(column(sheet, caption::kNumber), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // Lines from the picker show the stock with two decimals, so 7 becomes 7.00 and 3.457 becomes
    // 3.46. The barcode bar shows the same stock untrimmed of nothing but its trailing zeros.
    EXPECT_EQ(column(sheet, caption::kCurrentStock), (QStringList{QStringLiteral("7.00"), QStringLiteral("2.30"), QStringLiteral("3.46")}));
    EXPECT_EQ(column(sheet, caption::kProductionDate), (QStringList{QStringLiteral("2026-01-05"), QString(), QString()}));
    EXPECT_EQ(column(sheet, caption::kExpiryDate), (QStringList{QStringLiteral("2027-01-05"), QString(), QString()}));
    EXPECT_EQ(column(sheet, caption::kSourceWarehouse), QStringList(3, kMain));
    EXPECT_EQ(column(sheet, caption::kDestinationWarehouse), QStringList(3, kCentral));
    // The picker chooses goods, not amounts, so the quantity stays empty for the operator to fill
    // in.
    EXPECT_EQ(column(sheet, caption::kQuantity), QStringList(3, QString()));
    EXPECT_EQ(sheet[0].value(caption::kBatch), QStringLiteral("B100"));
    EXPECT_EQ(sheet[0].value(caption::kSpecification), QStringLiteral("330ml"));
    EXPECT_EQ(sheet[0].value(caption::kUnit), QStringLiteral("瓶"));

    // The same row again, and a row of another warehouse: no duplicate or warehouse check.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "1,6,1");
    form_->Button1->click();
    sheet = lines();
    ASSERT_EQ(sheet.size(), 5);
    EXPECT_EQ(column(sheet, caption::kGoodsName).mid(3),
              (QStringList{QStringLiteral("可乐"), QStringLiteral("饼干")}));
    // 饼干 is stocked in 分店, yet its line names 主仓库: the source comes from the form's choice, not
    // from the stock row.
    EXPECT_EQ(sheet[4].value(caption::kSourceWarehouse), kMain);
    EXPECT_EQ(sheet[4].value(caption::kNumber), QStringLiteral("5"));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_P(GoodsEntry, WarehousesAreCheckedBeforeThePickerIsCalled)
{
    struct Case {
        QString source, destination, message;
    };
    const Case cases[] = {
        {QString(), kCentral, QStringLiteral("请选择要调出的仓库！") + QString(14, u' ')},
        {kMain, QString(), QStringLiteral("请选择要调入的仓库！") + QString(12, u' ')},
        {kMain, kMain, QStringLiteral("请选择调拨仓库，调出仓库不能与调入仓库同名！")},
    };
    // A usable answer is set on purpose: if a check let the call through, a line would appear in
    // the sheet and the picker would leave its record.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "1,");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Messages add up over a test, so they are cleared for each case to prove that exactly one
        // was shown.
        test::recorder().clear();
        qunsetenv("CORVANE_TEST_SIBLING_SEEN");
        form_->ComboBox1->setCurrentIndex(form_->ComboBox1->findText(c.source));
        form_->ComboBox2->setCurrentIndex(form_->ComboBox2->findText(c.destination));
        form_->Button1->click();
        EXPECT_EQ(messages(), QStringList{c.message});
        EXPECT_FALSE(qEnvironmentVariableIsSet("CORVANE_TEST_SIBLING_SEEN"));
        EXPECT_TRUE(lines().isEmpty());
    }
}

TEST_P(GoodsEntry, EmptyBadOrUnknownAnswersAddNothing)
{
    // One bad part rejects the whole answer: 1,abc, adds nothing although row 1 exists. 99, is
    // well formed but matches no stock row, and 1;2 uses a separator that is not accepted.
    for (const char* answer : {"", "1,abc,", "1,-2,", "99,", "1;2"}) {
        SCOPED_TRACE(answer);
        qputenv("CORVANE_TEST_SIBLING_RESULT", answer);
        form_->Button1->click();
        EXPECT_TRUE(lines().isEmpty());
    }
    qunsetenv("CORVANE_TEST_SIBLING_RESULT"); // closed without a choice
    form_->Button1->click();
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(messages().isEmpty());
}

// --- the barcode bar ----------------------------------------------------------------------------

TEST_P(GoodsEntry, QuickEntryOfACodeWithOneStockRowAddsALineAndEmptiesTheBar)
{
    // CheckBox1 turns on quick entry: a search with a single match adds a line with quantity 1 at
    // once, without a stop in the quantity box.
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
    // The picked goods must be forgotten along with the texts, or a later Enter in the quantity
    // box could still act on them.
    EXPECT_TRUE(form_->SP_info.GoodsName.isEmpty());
    EXPECT_TRUE(form_->Panel9->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), form_->Edit3);
    EXPECT_TRUE(messages().isEmpty());

    // Enter in the empty box does not search: the one row left in the list is picked again.
    enter(form_->Edit3);
    EXPECT_EQ(lines().size(), 2);
}

TEST_P(GoodsEntry, TwoBatchesOpenTheListAndEnterPicksTheChosenRow)
{
    form_->CheckBox1->setChecked(true);
    // Code 6903 matches batches N1 and N2. Quick entry cannot choose between them, so the list
    // opens and takes the focus so that the arrow keys work at once.
    search(QStringLiteral("6903"));
    EXPECT_FALSE(form_->Panel9->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), form_->DBGrid1);
    ASSERT_EQ(form_->DBGrid1->model()->rowCount(), 2);
    EXPECT_TRUE(lines().isEmpty());

    // The list starts on N1, so one step down reaches N2, and the line's batch shows that the
    // chosen row was taken and not the first.
    QTest::keyClick(form_->DBGrid1, Qt::Key_Down);
    QTest::keyClick(form_->DBGrid1, Qt::Key_Return);
    const auto sheet = lines();
    ASSERT_EQ(sheet.size(), 1);
    EXPECT_EQ(sheet[0].value(caption::kGoodsName), QStringLiteral("牛奶"));
    EXPECT_EQ(sheet[0].value(caption::kBatch), QStringLiteral("N2"));
    EXPECT_EQ(sheet[0].value(caption::kCurrentStock), QStringLiteral("5"));
    EXPECT_TRUE(form_->Panel9->isHidden());
}

TEST_P(GoodsEntry, SearchFindsBatchesOfAnyNameNamesShortCodesButNotOtherWarehouses)
{
    struct Case {
        const char* text;
        QStringList names; // of the rows listed, in name order
    };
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
        // Called directly, the search needs neither keys nor clock. Column 1 of the list is the
        // name and column 0 the code.
        form_->RunGoodsSearch(kMain, QString::fromUtf8(c.text));
        QStringList names;
        for (int row = 0; row < form_->DBGrid1->model()->rowCount(); ++row)
            names.append(form_->DBGrid1->model()->index(row, 1).data().toString());
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(form_->Panel9->isHidden(), c.names.isEmpty());
    }
    // The computed code column comes with every row.
    form_->RunGoodsSearch(kMain, QStringLiteral("KL"));
    EXPECT_EQ(form_->DBGrid1->model()->index(0, 0).data().toString(), QStringLiteral("6901"));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_P(GoodsEntry, QuantityAboveTheStockAsHeldIsRefused)
{
    // Without quick entry a single match is only picked: its name replaces the searched text and
    // the focus moves on to the quantity box.
    search(QStringLiteral("N1")); // one row: stock 2.3, not quick entry
    EXPECT_EQ(QApplication::focusWidget(), form_->Edit5);
    EXPECT_EQ(form_->Edit3->text(), QStringLiteral("牛奶"));

    // Entering 2.3 against a displayed stock of 2.3 is refused, while 2.29 further down is
    // accepted. The refusal keeps both the typed text and the picked batch, so the operator can
    // correct the amount and press Enter again without a new search.
    type(form_->Edit5, QStringLiteral("2.3"));
    enter(form_->Edit5);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("调拨取消，当前库存不足，当前可用库存2.3盒") +
                                      QString(11, u' ')});
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(form_->Edit5->text(), QStringLiteral("2.3"));
    EXPECT_EQ(form_->SP_info.Batch, QStringLiteral("N1"));

    form_->Edit5->setText(QStringLiteral("2.29"));
    enter(form_->Edit5);
    const auto sheet = lines();
    ASSERT_EQ(sheet.size(), 1);
    EXPECT_EQ(sheet[0].value(caption::kQuantity), QStringLiteral("2.29"));
    EXPECT_EQ(sheet[0].value(caption::kCurrentStock), QStringLiteral("2.3"));
}

TEST_P(GoodsEntry, QuickEntryOfHalfAUnitIsRefusedWithTheStockAndUnit)
{
    form_->CheckBox1->setChecked(true);
    // Quick entry asks for one whole unit and only 0.5 is in stock, so the stock check applies to
    // it as it does to a typed amount.
    search(QStringLiteral("ZJ"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("调拨取消，当前库存不足，当前可用库存0.5包") +
                                      QString(11, u' ')});
    EXPECT_TRUE(lines().isEmpty());
}

TEST_P(GoodsEntry, QuantityThatIsNoNumberAndMissingPickAreRefused)
{
    // The two refusals are told apart by their order: this Enter has no goods to work on, the
    // later one has goods but no number.
    enter(form_->Edit5); // nothing picked yet
    search(QStringLiteral("6901"));
    form_->Edit5->setText(QStringLiteral("abc"));
    enter(form_->Edit5);
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("请选择要调入的商品！") + QString(12, u' '),
                                       QStringLiteral("请输入要调拨的数据！") + QString(12, u' ')}));
    EXPECT_EQ(QApplication::focusWidget(), form_->Edit5);
    EXPECT_TRUE(lines().isEmpty());
}

TEST_P(GoodsEntry, TypingInTheListLandsInTheSearchBox)
{
    search(QStringLiteral("6903"));
    ASSERT_EQ(QApplication::focusWidget(), form_->DBGrid1);
    // The key closes the list and is sent on to the search box as a posted event, so the text
    // arrives only once events are processed. The box then holds 7 alone, not 69037.
    QTest::keyClick(form_->DBGrid1, Qt::Key_7);
    EXPECT_TRUE(form_->Panel9->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), form_->Edit3);
    QCoreApplication::processEvents(); // the replayed key stroke
    EXPECT_EQ(form_->Edit3->text(), QStringLiteral("7"));
    EXPECT_TRUE(form_->Timer1->isActive());
}

TEST_P(GoodsEntry, TypedTextIsSearchedAfterAPauseOfMoreThan400ms)
{
    form_->Edit3->setFocus();
    type(form_->Edit3, QStringLiteral("牛"));
    EXPECT_TRUE(form_->Timer1->isActive());
    // The limit itself is tested: at exactly 400 ms after the last key the timer must leave the
    // list closed, and one more millisecond starts the search. Timer1Timer is called by hand to
    // fix the moment of each check.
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

TEST_P(GoodsEntry, KeysWithoutWarehousesAreRefusedOneMessageEach)
{
    chooseWarehouses(kMain, kCentral);
    form_->ComboBox2->setCurrentIndex(-1);
    form_->Edit3->setFocus();
    // The first refusal moves the focus to the empty warehouse box, but the second key is still
    // sent to Edit3, so two keys give two messages. A refused key must not start the search timer.
    type(form_->Edit3, QStringLiteral("69"));
    EXPECT_EQ(messages(), QStringList(2, QStringLiteral("请选择要调入的仓库！") + QString(12, u' ')));
    EXPECT_EQ(QApplication::focusWidget(), form_->ComboBox2);
    EXPECT_FALSE(form_->Timer1->isActive());
}

TEST_P(GoodsEntry, ScannerBurstOfFiftyCodesAddsFiftyLines)
{
    QStringList values;
    // The numbers are padded to two digits, so i = 7 gives code 7007, name 扫描商品07 and short code
    // SM07. Stock IDs start at 100, clear of the rows added in SetUp.
    for (int i = 0; i < 50; ++i)
        values.append(QStringLiteral("('%1', '扫描商品%2', 'SM%2')").arg(7000 + i).arg(i, 2, 10, QChar(u'0')));
    test::exec(*db_, QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 简码) VALUES ") + values.join(u','));
    values.clear();
    for (int i = 0; i < 50; ++i)
        values.append(QStringLiteral("(%1, '扫描商品%2', '主仓库', 'S%2', 10, '件')")
                          .arg(100 + i).arg(i, 2, 10, QChar(u'0')));
    test::exec(*db_, QStringLiteral("INSERT INTO 商品库 (ID, 名称, 仓库, 批号, 库存数量, 单位) VALUES ") +
                         values.join(u','));

    form_->CheckBox1->setChecked(true);
    form_->Edit3->setFocus();
    int keys = 0;
    for (int i = 0; i < 50; ++i) {
        for (QChar c : QString::number(7000 + i)) {
            // Keys are sent one by one so that the timer can strike in the middle of a code. With
            // 200 keys it strikes eight times, first at key 25, the first digit of 7006. At 2 ms a
            // key the pause is too short, so no partial code may be searched.
            type(form_->Edit3, QString(c), 2);
            if (++keys % 25 == 0)
                form_->Timer1Timer(); // the timer's 50 ms beat
        }
        // Enter must finish the line and empty the box before the next code begins, or the digits
        // of two codes would run together.
        enter(form_->Edit3);
    }
    // 500 ms is past the 400 ms limit, so a search still waiting would run now; it must add no
    // line and show no message.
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

// Every test above runs on SQLite and on PostgreSQL, with the backend's name as the suffix of the
// test name.
INSTANTIATE_TEST_SUITE_P(Backends, GoodsEntry,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return test::backendName(info.param); });

} // namespace
} // namespace corvane
