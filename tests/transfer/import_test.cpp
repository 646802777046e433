// 数据导入 on the real form: workbooks made by the converter, chosen in the real open-file dialog,
// on SQLite and PostgreSQL host databases.
#include "tests/support/form/formfixture.h"

#include "data/transfersheet.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testsupport.h"
#include "tests/support/workbooks.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// The title of the closing message, both for an import that ran to its end and for one that was
// cancelled.
const QString kDone = QStringLiteral("操作完毕");

// A count of 0 gives the same message, as after a workbook with headings only.
MessageRecorder::Message done(int count)
{
    return {kDone, QStringLiteral("共导入 %1条数据!").arg(count)};
}

BookSheet sheetOf(const QList<BookRow>& rows)
{
    return BookSheet{.name = QStringLiteral("导入"), .rows = rows};
}

// Shared by both suites below. A test writes a workbook into the form's folder with book(), runs
// the menu action on it through import() and then compares the recorded messages and the sheet's
// columns.
class ImportTest : public StoreTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(t.ready());
        // 牙刷 also lies in 乙库 as a box of two; rows whose ratio or stock is 0 do not count,
        // so 浴巾 has no total at all.
        exec(t.host(), QStringLiteral(
            "INSERT INTO 商品库 (商品ID, 名称, 仓库, 单位, 比率, 库存数量) VALUES "
            "(1, '牙刷', '乙库', '盒', 2, 3), (1, '牙刷', '丙库', '支', 0, 7), "
            "(4, 'O''Neil牙线', '甲库', '卷', 1, 2.5), (5, '浴巾', '甲库', '条', 1, 0)"));
        // The warehouses can be chosen only once the form is open and its boxes are filled; the
        // imported lines are expected to carry these two.
        t.open();
        choose(t.form().ComboBox1, QStringLiteral("甲库"));
        choose(t.form().ComboBox2, QStringLiteral("乙库"));
    }

    // A missing item is a fatal failure, and one raised during SetUp keeps the test body from
    // running with the wrong warehouse.
    static void choose(QComboBox* box, const QString& item)
    {
        const int index = box->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        box->setCurrentIndex(index);
    }

    QString book(const QString& name, const QList<BookRow>& rows)
    {
        const QString path = t.folder().filePath(name);
        writeWorkbook(path, {sheetOf(rows)});
        return path;
    }

    // 数据导入 from the sheet's context menu, with `file` chosen in the open-file dialog (an
    // empty name cancels it). `whileImporting` runs on every pass of the event loop from then
    // until the import ends.
    void import(const QString& file, std::function<void()> whileImporting = {})
    {
        bool dialogSeen = false;
        // Queued before trigger(), which blocks while the dialog is open; the lambda then runs
        // inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialogSeen = true;
            // Kept before the dialog closes, for the test that checks which file types are
            // offered.
            nameFilters = dialog->nameFilters();
            if (file.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(file);
            // QFileDialog declares accept() protected. Through the QDialog base it can be called,
            // and being virtual it still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
        });
        QTimer during;
        if (whileImporting) {
            QObject::connect(&during, &QTimer::timeout, &during, whileImporting);
            // The timer already ticks while the file dialog is open, so whileImporting has to cope
            // with a progress dialog that does not exist yet. It stops when this function returns.
            during.start(0);
        }
        t.form().PopupMenu1Import->trigger();
        EXPECT_TRUE(dialogSeen) << "no open-file dialog";
    }

    QStringList column(const QString& caption) { return t.columnTexts(caption); }

    // The base class is built before this member, so backend() can be asked for here.
    TransferForm t{backend()};
    QStringList nameFilters;
};

// Of nine data rows five are imported; a quantity of 0, one of -3, the text abc and a blank name
// each drop their row. The stock of 牙刷 is 16: 10 in 甲库 plus 3 boxes of 2 in 乙库, while the 7 with
// ratio 0 are left out.
TEST_P(ImportTest, RowsWithANameAndAPositiveQuantityFollowTheLinesInWorkbookOrder)
{
    // A line already on the sheet shows that the import appends: this one stays first with number
    // 1, and the imported ones go on from 2.
    t.append({.goods = QStringLiteral("毛巾"), .stock = QStringLiteral("5.00"), .quantity = QStringLiteral("1")});
    const QString headings[] = {QStringLiteral("商品编码"), QStringLiteral("商品名"), QStringLiteral("规格"),
                                QStringLiteral("批号"), QStringLiteral("颜色"), QStringLiteral("尺码"),
                                QStringLiteral("生产日期"), QStringLiteral("有效日期"), QStringLiteral("单位"),
                                QStringLiteral("数量"), QStringLiteral("售价")};
    BookRow headingRow;
    for (const QString& h : headings)
        headingRow.cells.append(text(h));
    // Builds a row with its cells in the order of the headings. The quantity comes as a whole
    // cell, because its type and number format are what the rows vary.
    auto row = [](const QString& name, BookCell quantity, const QString& unit = QStringLiteral("支"),
                  const QString& made = {}) {
        // Both dates are the same day in two cell formats, which shows how far the format reaches
        // the sheet.
        return BookRow{{text(QStringLiteral("C1")), text(name), text(QStringLiteral("大号")),
                        text(QStringLiteral("B1")), text(QStringLiteral("红")), text(QStringLiteral("L")),
                        made.isEmpty() ? text(QString()) : date(made, QStringLiteral("yyyy.mm.dd")),
                        made.isEmpty() ? text(QString()) : date(made, QStringLiteral("yyyy.m.d")),
                        text(unit), quantity, number(QStringLiteral("9.9"))}};
    };
    // The file ending follows the store, so the suite's runs cover both xlsx and xls.
    const QString file = book(QStringLiteral("调拨.") + QLatin1String(sqlite() ? "xlsx" : "xls"),
        {headingRow,
         row(QStringLiteral("  牙刷 "), number(QStringLiteral("1200"), QStringLiteral("#,##0.00")),
             QStringLiteral("支"), QStringLiteral("2025-03-01")),
         row(QStringLiteral("牙膏"), number(QStringLiteral("5"), QStringLiteral("0.000")), QString()),
         row(QStringLiteral("无货"), number(QStringLiteral("0"))),
         row(QStringLiteral("O'Neil牙线"), number(QStringLiteral("12.5"), QStringLiteral("0.00"))),
         row(QStringLiteral("牙膏"), number(QStringLiteral("-3"))),
         row(QStringLiteral("牙膏"), text(QStringLiteral("abc"))),
         row(QStringLiteral(" \t"), number(QStringLiteral("4"))),
         row(QStringLiteral("新品"), number(QStringLiteral("1000"), QStringLiteral("#,##0"))),
         row(QStringLiteral("浴巾"), number(QStringLiteral("2")))});

    import(file);
    EXPECT_EQ(nameFilters, QStringList{QStringLiteral("Excel文件 (*.xls *.xlsx *.ods)")});
    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{done(5)});
    const QStringList none{QString()};
    // Names arrive trimmed, and the apostrophe in O'Neil牙线 has to survive the stock lookup. The
    // column texts run one row past the last line, hence the empty text at the end of each list.
    EXPECT_EQ(column(caption::kGoodsName),
              (QStringList{QStringLiteral("毛巾"), QStringLiteral("牙刷"), QStringLiteral("牙膏"),
                           QStringLiteral("O'Neil牙线"), QStringLiteral("新品"), QStringLiteral("浴巾"), QString()}));
    EXPECT_EQ(column(caption::kNumber), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                                     QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QString()}));
    // The number counts, not its display: 1200 formatted with a thousands separator and two
    // decimals gives 1200, and 5 with three decimals gives 5.
    EXPECT_EQ(column(caption::kQuantity),
              (QStringList{QStringLiteral("1"), QStringLiteral("1200"), QStringLiteral("5"), QStringLiteral("12.5"),
                           QStringLiteral("1000"), QStringLiteral("2"), QString()}));
    // The total over every warehouse and variant by the trimmed name; none without stock rows.
    EXPECT_EQ(column(caption::kCurrentStock),
              (QStringList{QStringLiteral("5.00"), QStringLiteral("16"), QStringLiteral("20"), QStringLiteral("2.5"),
                           QString(), QString(), QString()}));
    // 牙膏 has an empty unit cell and gets 件; the others keep the 支 of their cells.
    EXPECT_EQ(column(caption::kUnit), (QStringList{QStringLiteral("支"), QStringLiteral("支"), QStringLiteral("件"),
                                                   QStringLiteral("支"), QStringLiteral("支"), QStringLiteral("支"), QString()}));
    // The cell's format decides the zeros and the dots become dashes: yyyy.mm.dd gives 2025-03-01,
    // yyyy.m.d gives 2025-3-1.
    EXPECT_EQ(column(caption::kProductionDate)[1], QStringLiteral("2025-03-01"));
    EXPECT_EQ(column(caption::kExpiryDate)[1], QStringLiteral("2025-3-1"));
    EXPECT_EQ(column(caption::kSpecification)[1], QStringLiteral("大号"));
    EXPECT_EQ(column(caption::kBatch)[1], QStringLiteral("B1"));
    EXPECT_EQ(column(caption::kColour)[1], QStringLiteral("红"));
    EXPECT_EQ(column(caption::kSize)[1], QStringLiteral("L"));
    // Starts at 1 to pass over the line that was there before the import.
    EXPECT_EQ(column(caption::kSourceWarehouse).mid(1, 5), QStringList(5, QStringLiteral("甲库")));
    EXPECT_EQ(column(caption::kDestinationWarehouse).mid(1, 5), QStringList(5, QStringLiteral("乙库")));
}

// The table is dropped after the form has opened and the workbook is written, so the import is the
// step that meets the failure. Both rows still become lines.
TEST_P(ImportTest, AFailingStockLookupGivesZeroAndTheLineStays)
{
    const QString file = book(QStringLiteral("book.xlsx"),
                              {textRow({QStringLiteral("名称"), QStringLiteral("数量")}),
                               textRow({QStringLiteral("牙刷"), QStringLiteral("1")}),
                               textRow({QStringLiteral("牙膏"), QStringLiteral("2")})});
    // On a server the runner's probe fails and says so, once for the whole import; a local
    // file fails silently.
    exec(t.host(), sqlite() ? QStringLiteral("DROP TABLE 商品库")
                                                 : QStringLiteral("DROP TABLE 系统设置"));
    import(file);
    // The order matters: the failure is told during the lookups, before the closing message.
    QList<MessageRecorder::Message> expected;
    if (!sqlite())
        expected.append({QString(), QStringLiteral("失败,连接不到服务器，请先确认服务器与网络能正常运行后，再打开本程序！")});
    expected.append(done(2));
    EXPECT_EQ(recorder().messages, expected);
    // A failed lookup gives 0, whereas goods without counted stock rows get an empty text, as 新品
    // does in the test above.
    EXPECT_EQ(column(caption::kCurrentStock), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QString()}));
}

// Cross-database mode has its own warehouse boxes, ComboBox5 and ComboBox6, but the import goes on
// reading ComboBox1 and ComboBox2.
TEST_P(ImportTest, CrossDatabaseModeTakesTheSameDatabaseBoxes)
{
    t.form().setCrossDatabaseMode();
    // These names differ from 甲库 and 乙库, so an import that read the wrong boxes would show in the
    // columns.
    t.form().ComboBox5->addItem(QStringLiteral("外库"));
    t.form().ComboBox6->addItem(QStringLiteral("内库"));
    const QString file = book(QStringLiteral("book.ods"), {textRow({QStringLiteral("商品名"), QStringLiteral("数量")}),
                                                          textRow({QStringLiteral("牙膏"), QStringLiteral("3")})});
    import(file);
    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{done(1)});
    EXPECT_EQ(column(caption::kSourceWarehouse)[0], QStringLiteral("甲库"));
    EXPECT_EQ(column(caption::kDestinationWarehouse)[0], QStringLiteral("乙库"));
}

// 牙膏 starts with 20 in 甲库. Posting the imported 3 leaves 17 there and gives 乙库 a row with 3.
TEST_P(ImportTest, ImportedLinesPostLikeAnyOther)
{
    const QString file = book(QStringLiteral("book.xlsx"),
                              {textRow({QStringLiteral("商品名"), QStringLiteral("单位"), QStringLiteral("生产日期"),
                                        QStringLiteral("数量")}),
                               {{text(QStringLiteral("牙膏")), text(QStringLiteral("支")),
                                 date(QStringLiteral("2025-03-01"), QStringLiteral("yyyy.mm.dd")),
                                 number(QStringLiteral("3"))}}});
    import(file);
    ASSERT_EQ(recorder().messages, QList<MessageRecorder::Message>{done(1)});
    // Cleared so that the posting's message is compared without the import's.
    recorder().clear();
    t.clickButton(t.form().Button2);
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{
                                       {QStringLiteral("系统提示"), QStringLiteral("  库存调拨成功!              ")}}));
    // Sorted by ID, the row that 甲库 already had comes before the one the posting adds for 乙库.
    EXPECT_EQ(rows(t.host(), QStringLiteral("SELECT 仓库, 库存数量 FROM 商品库 WHERE 名称='牙膏' ORDER BY ID")),
              (QList<QStringList>{{QStringLiteral("甲库"), QStringLiteral("17")}, {QStringLiteral("乙库"), QStringLiteral("3")}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportTest, ::testing::ValuesIn(allStores()), storeName);

// A class of its own because parameters are bound to a whole suite: these cases run on one SQLite
// store, those of ImportTest on each store listed by allStores().
class ImportOnSqlite : public ImportTest {};

TEST_P(ImportOnSqlite, TheRightMostOfSameHeadingsSuppliesTheValue)
{
    // 名称 and 商品名 are one heading: the later column wins, for 数量 as well.
    const QString file = book(QStringLiteral("book.xlsx"),
                              {textRow({QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("商品名"),
                                        QStringLiteral("数量")}),
                               textRow({QStringLiteral("牙刷"), QStringLiteral("7"), QStringLiteral("牙膏"),
                                        QStringLiteral("2")})});
    import(file);
    // 牙刷 with 7 stands in the left pair of columns and is overridden by 牙膏 with 2 in the right
    // pair.
    EXPECT_EQ(column(caption::kGoodsName)[0], QStringLiteral("牙膏"));
    EXPECT_EQ(column(caption::kQuantity)[0], QStringLiteral("2"));
}

// The 2 puts the first cell in column B and the rest follow, so 数量 stands in column E. Only four
// columns are in use, and a reader that stopped after four from column A would lose the quantity.
TEST_P(ImportOnSqlite, HeadingsFromColumnBKeepTheLastColumn)
{
    const QString file = book(QStringLiteral("book.xls"),
                              {{{text(QStringLiteral("商品名"), 2), text(QStringLiteral("单位")),
                                 text(QStringLiteral("规格")), text(QStringLiteral("数量"))}},
                               {{text(QStringLiteral("牙刷"), 2), text(QStringLiteral("盒")),
                                 text(QStringLiteral("小")), number(QStringLiteral("4"))}}});
    import(file);
    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{done(1)});
    EXPECT_EQ(column(caption::kQuantity)[0], QStringLiteral("4"));
    EXPECT_EQ(column(caption::kUnit)[0], QStringLiteral("盒"));
}

TEST_P(ImportOnSqlite, AHeadingOnlyWorkbookImportsNothing)
{
    import(book(QStringLiteral("book.xlsx"), {textRow({QStringLiteral("商品名"), QStringLiteral("数量")})}));
    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{done(0)});
    // Two rows are what a sheet without goods lines has.
    EXPECT_EQ(t.sheet().rowCount(), 2);
}

TEST_P(ImportOnSqlite, CancellingTheDialogDoesNothing)
{
    import(QString());
    // Not even the closing message appears, unlike a cancel during the import, which tells a count
    // of 0.
    EXPECT_TRUE(recorder().messages.isEmpty());
    EXPECT_EQ(t.sheet().rowCount(), 2);
}

// Two different failures in turn: a good workbook without a converter, then a damaged one with the
// converter back on PATH. Each adds one message that names its file, and the line already on the
// sheet stays.
TEST_P(ImportOnSqlite, UnreadableWorkbooksAreShownAndTheSheetStays)
{
    t.append({.goods = QStringLiteral("毛巾"), .stock = QStringLiteral("5.00")});
    // Written while the converter can still be found, and readable in itself, so the first failure
    // comes from the changed PATH.
    const QString good = book(QStringLiteral("book.xlsx"), {textRow({QStringLiteral("商品名"), QStringLiteral("数量")}),
                                                           textRow({QStringLiteral("牙膏"), QStringLiteral("3")})});
    // 2000 equal bytes are no workbook, whatever the file's ending says.
    t.folder().writeFile(QStringLiteral("坏.xlsx"), QByteArray(2000, '\x17'));
    {
        // The converter missing from PATH.
        const ScopedEnv path("PATH", t.folder().filePath(QStringLiteral("none")).toLocal8Bit());
        import(good);
    }
    import(t.folder().filePath(QStringLiteral("坏.xlsx")));
    // Both entries are indexed below, so a shorter list has to end the test here.
    ASSERT_EQ(recorder().messages.size(), 2);
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("找不到表格转换程序 ssconvert")))
        << recorder().messages[0].text.toStdString();
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("book.xlsx")));
    EXPECT_TRUE(recorder().messages[1].text.contains(QStringLiteral("文件已损坏")));
    EXPECT_TRUE(recorder().messages[1].text.contains(QStringLiteral("坏.xlsx")));
    EXPECT_EQ(column(caption::kGoodsName), (QStringList{QStringLiteral("毛巾"), QString()}));
}

// Cancels on the first event pass that finds the progress at 100 or more and expects exactly 100
// lines. That holds only if the import handles events on reaching 100 and looks at the cancel
// before it appends the next row.
TEST_P(ImportOnSqlite, ALargeWorkbookShowsProgressAndCancelKeepsWhatIsAppended)
{
    QList<BookRow> rows{textRow({QStringLiteral("商品名"), QStringLiteral("数量")})};
    for (int i = 0; i < 400; ++i)
        rows.append(textRow({QStringLiteral("货品%1").arg(i), QStringLiteral("1")}));
    const QString file = book(QStringLiteral("big.xlsx"), rows);
    bool cancelled = false;
    QString label;
    import(file, [&] {
        // Looked up on each pass, since the dialog is missing at first. The flag keeps later
        // passes from clicking again, and the limit of 100 lets the import get that far.
        auto* progress = t.form().findChild<QProgressDialog*>(QStringLiteral("ImportProgress"));
        if (cancelled || !progress || !progress->isVisible() || progress->value() < 100)
            return;
        // Read at this point because the label is another one while the workbook is still being
        // read.
        label = progress->labelText();
        // The maximum counts the data rows without the heading row.
        EXPECT_EQ(progress->maximum(), 400);
        auto* cancel = progress->findChild<QPushButton*>();
        // A failure here leaves only the lambda; cancelled stays false and the check after the
        // import reports it too.
        ASSERT_TRUE(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        cancelled = true;
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(label, QStringLiteral("正在导入…"));
    EXPECT_EQ(recorder().messages,
              (QList<MessageRecorder::Message>{{kDone, QStringLiteral("已取消导入，共导入 100条数据!")}}));
    // 100 imported lines and the two rows that are not goods lines.
    EXPECT_EQ(t.sheet().rowCount(), 102);
    // The names count from 0, so the hundredth line, at index 99, is 货品99.
    EXPECT_EQ(column(caption::kGoodsName)[99], QStringLiteral("货品99"));
}

// The converter is replaced by a script that sleeps for 60 seconds, which holds the import in the
// reading stage until the cancel.
TEST_P(ImportOnSqlite, CancelWhileTheWorkbookIsReadStopsTheConverter)
{
    // Has to be written before PATH changes, because the workbooks are made by the real converter.
    const QString file = book(QStringLiteral("book.xlsx"), {textRow({QStringLiteral("商品名")})});
    const QString bin = t.folder().filePath(QStringLiteral("bin"));
    // With exec, sleep takes over the shell's process, so ending the process that the import
    // started ends the sleep as well and leaves no child behind.
    t.folder().writeFile(QStringLiteral("bin/ssconvert"), "#!/bin/sh\nexec sleep 60\n");
    // The script starts only with execute permission, and the shell must be able to read it.
    QFile(bin + QStringLiteral("/ssconvert")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // The script's folder comes first, so it is found before an installed ssconvert; the system
    // folders stay because the script needs sleep.
    const ScopedEnv path("PATH", bin.toLocal8Bit() + ":/usr/bin:/bin");
    bool cancelled = false;
    import(file, [&] {
        auto* progress = t.form().findChild<QProgressDialog*>(QStringLiteral("ImportProgress"));
        if (cancelled || !progress || !progress->isVisible())
            return;
        // This label marks the reading stage; during the appending it is 正在导入….
        EXPECT_EQ(progress->labelText(), QStringLiteral("正在读取工作簿…"));
        progress->cancel();
        cancelled = true;
    });
    EXPECT_TRUE(cancelled);
    // A cancel in this stage still ends with the closing message, with 0 because no row was
    // appended.
    EXPECT_EQ(recorder().messages,
              (QList<MessageRecorder::Message>{{kDone, QStringLiteral("已取消导入，共导入 0条数据!")}}));
}

TEST_P(ImportOnSqlite, TheContextMenuOffersTheImport)
{
    bool offered = false;
    // Queued before the event is sent, so the check can run inside the menu's own event loop if
    // opening the menu blocks.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        offered = menu->actions().contains(t.form().PopupMenu1Import) && t.form().PopupMenu1Import->isVisible() &&
                  t.form().PopupMenu1Import->text() == QStringLiteral("数据导入");
        // Closing the menu lets a blocking call return to the test.
        menu->close();
    });
    // A scroll area receives context-menu events through its viewport, so the event goes there,
    // with its position in viewport and in screen coordinates.
    QWidget* viewport = t.sheet().viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, viewport->rect().center(),
                            viewport->mapToGlobal(viewport->rect().center()));
    QApplication::sendEvent(viewport, &event);
    // Handles events while it waits, up to 5 seconds, so the queued check also runs when the menu
    // opens without blocking.
    QTRY_VERIFY_WITH_TIMEOUT(offered, 5000);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ImportOnSqlite, ::testing::Values(Store{Backend::Sqlite, Schema::Project}),
                         storeName);

} // namespace
