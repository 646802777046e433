// Slip printing on the real transfer form: 打印预览 through 临时数据表, 打印模板设计, and the hidden
// 打印调拨单 through the print-setup window (also onto a PDF printer of a cupsd of the test's own).
#include "data/callcontext.h"
#include "platform/report/designerwindow.h"
#include "platform/report/previewwindow.h"
#include "platform/report/reportpages.h"
#include "printsetup/F_printer.h"
#include "tests/support/cupsserver.h"
#include "tests/support/modal.h"
#include "tests/support/pdftext.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testsupport.h"
#include "tests/support/form/formfixture.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace corvane::test {
namespace {

// A slip template over d1 and the three variables, one line per row.
const QByteArray kSlipTemplate = QByteArrayLiteral(
    "<report page=\"A5\" margins=\"10\">\n"
    "<p>调出：{{调出仓库}} 调入：{{调入仓库}} 制单：{{制单人}}</p>\n"
    "<table border=\"1\" cellspacing=\"0\">\n"
    "<tr data-repeat=\"d1\"><td>{{d1.序号}}</td><td>{{d1.名称}}</td><td>{{d1.数量}}</td><td>{{d1.库存}}</td></tr>\n"
    "</table>\n</report>\n");

// The transfer form with a print-data database uenlo.sdb as the print-data connection, the
// slip template in print/ and the print-setup database Quenlo.sdb; no printer unless a test
// starts a print server.
class Slip {
public:
    // Each test builds its own Slip, with its own connection, settings and opened form.
    // withTemplate = false leaves the template file out, for tests that need it missing or write
    // their own. noPrinter = false leaves CUPS_SERVER alone, which the test with its own print
    // server needs.
    explicit Slip(bool withTemplate = true, bool noPrinter = true)
    {
        // Set before the fixture and the form exist, so nothing they do can reach a print server
        // of the machine. The socket path does not exist, so CUPS finds no printers.
        if (noPrinter)
            noPrinter_.emplace("CUPS_SERVER", QByteArrayLiteral("/nonexistent/corvane/cups.sock"));
        fixture_.emplace();
        print_.setConnectionString(fixture_->folder().createDatabase(QStringLiteral("uenlo.sdb")));
        print_.open();
        // The context keeps a plain pointer to a member of this object, so a Slip must stay where
        // it was built and outlive the form's use of the connection.
        callContext().PrintConnection = &print_;
        setupDatabase_ = fixture_->folder().createDatabase(QStringLiteral("Quenlo.sdb"));
        if (withTemplate)
            fixture_->folder().writeFile(QStringLiteral("print/商品调拨单.prt"), kSlipTemplate);
        form_ = &fixture_->open();
        // ComboBox1 is the source warehouse and ComboBox2 the destination. The template's header
        // line prints both.
        form_->ComboBox1->setCurrentText(QStringLiteral("甲库"));
        form_->ComboBox2->setCurrentText(QStringLiteral("乙库"));
        // A fixed clock makes the slip number predictable: 14:07:09 on 2026-01-05 gives
        // 20260105140907. It also gives two previews in one test the same number.
        form_->SlipClock = [] { return QDateTime(QDate(2026, 1, 5), QTime(14, 7, 9)); };
    }
    TransferForm& fixture() { return *fixture_; }
    QString setupDatabase() const { return setupDatabase_; }
    TForm_cktb& form() { return *form_; }
    Connection& print() { return print_; }
    QList<QStringList> slipRows()
    {
        // Reads the whole table, not just this form's slip, so an empty result means no report has
        // rows there. ID order is the order of insertion.
        return rows(print_, QStringLiteral("SELECT 表类, 单号, 序号, 名称, 数量, 单位, 原价, 仓库 FROM 临时数据表 order by ID"));
    }
    // 打印预览; the preview's pages, or nullopt when none opened.
    std::optional<QStringList> preview()
    {
        std::optional<QStringList> shown;
        // Registered before the action is triggered, because the modal window runs inside
        // trigger() and can be read only while it is open. If none opens, shown stays nullopt.
        whenModalOpen<PreviewWindow>([&](PreviewWindow& window) {
            QStringList lines;
            // Each table cell comes out as a line of its own. Blank lines are dropped and runs of
            // spaces collapsed, so the tests compare content and not layout.
            for (const QString& line : window.pages().bodyText().split(u'\n'))
                if (!line.trimmed().isEmpty())
                    lines.append(line.simplified());
            // Appended last, so a test can read it with last(): "padded 1" when the pages were
            // filled up with empty rows, "padded 0" when not.
            lines.append(QStringLiteral("padded %1").arg(window.pages().paddedRows() > 0));
            shown = lines;
        });
        form_->PopupMenu2Preview->trigger();
        return shown;
    }

private:
    // Members are destroyed in reverse order: the print connection goes before the fixture whose
    // folder holds its database, and the environment override goes last. Both optionals let the
    // constructor set the environment first and build the fixture afterwards.
    std::optional<ScopedEnv> noPrinter_;
    std::optional<TransferForm> fixture_;
    Connection print_;
    QString setupDatabase_;
    TForm_cktb* form_ = nullptr;
};

TEST(SlipTest, TheSlipNumberPutsTheSecondBeforeTheMinute)
{
    // The order is hour, second, minute: 14:07:09 ends in 140907, and 03:45:00 ends in 030045.
    EXPECT_EQ(TForm_cktb::SlipNumber(QDateTime(QDate(2026, 1, 5), QTime(14, 7, 9))), QStringLiteral("20260105140907"));
    EXPECT_EQ(TForm_cktb::SlipNumber(QDateTime(QDate(2027, 11, 30), QTime(3, 45, 0))), QStringLiteral("20271130030045"));
}

TEST(SlipTest, PreviewWritesTheFilledLinesNumberedWithoutGapsAndShowsThem)
{
    Slip slip;
    // The values are goods, stock, quantity, unit, source and destination. Those left out take the
    // fixture's defaults, here unit 支 and destination 乙库.
    slip.fixture().append({QStringLiteral("牙刷"), QStringLiteral("10"), QStringLiteral("3")});
    slip.fixture().append({QString(), QStringLiteral("1"), QStringLiteral("1")}); // no goods name
    slip.fixture().append({QStringLiteral("牙膏"), QStringLiteral("20"), QStringLiteral("2.5"), QStringLiteral("支"),
                           QStringLiteral("甲库"), QStringLiteral("丙库")});
    const auto shown = slip.preview();
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
    // The nameless line between the two is skipped without using up a number, so 牙膏 is 2 and not
    // 3. The cells follow the template: number, name, quantity, stock.
    EXPECT_EQ(*shown, (QStringList{QStringLiteral("调出：甲库 调入：乙库 制单：张三"), QStringLiteral("1"),
                                  QStringLiteral("牙刷"), QStringLiteral("3"), QStringLiteral("10"),
                                  QStringLiteral("2"), QStringLiteral("牙膏"), QStringLiteral("2.5"),
                                  QStringLiteral("20"), QStringLiteral("padded 0")}));
    const QString number = QStringLiteral("20260105140907");
    // In this table 原价 holds the line's stock (10 and 20), and 仓库 holds the line's own
    // destination: 丙库 for the second line, although the slip's header names 乙库.
    EXPECT_EQ(slip.slipRows(),
              (QList<QStringList>{
                  {QStringLiteral("调拨单"), number, QStringLiteral("1"), QStringLiteral("牙刷"), QStringLiteral("3"),
                   QStringLiteral("支"), QStringLiteral("10"), QStringLiteral("乙库")},
                  {QStringLiteral("调拨单"), number, QStringLiteral("2"), QStringLiteral("牙膏"), QStringLiteral("2.5"),
                   QStringLiteral("支"), QStringLiteral("20"), QStringLiteral("丙库")}}));
}

TEST(SlipTest, AnEmptySheetPreviewsAPaddedEmptySlip)
{
    Slip slip;
    const auto shown = slip.preview();
    ASSERT_TRUE(shown.has_value());
    // The padding exists in the preview alone; the table checked next stays empty.
    EXPECT_EQ(shown->last(), QStringLiteral("padded 1"));
    EXPECT_TRUE(slip.slipRows().isEmpty());
    // The next preview with lines pads no more.
    slip.fixture().append({QStringLiteral("牙刷"), QStringLiteral("10"), QStringLiteral("3")});
    EXPECT_EQ(slip.preview()->last(), QStringLiteral("padded 0"));
}

TEST(SlipTest, TwoPreviewsInOneSecondShowOnlyTheSecondsLines)
{
    Slip slip;
    // One row is an older slip with another number, the other belongs to a different report. The
    // first must go and the second must stay, so old rows are cleared by 表类 and not by number.
    exec(slip.print(), QStringLiteral("INSERT INTO 临时数据表 (表类, 单号, 序号, 名称) VALUES ('调拨单', '20250101000000', 1, '旧单'), "
                                      "('入库单', '1', 1, '别的报表')"));
    slip.fixture().append({QStringLiteral("牙刷"), QStringLiteral("10"), QStringLiteral("3")});
    ASSERT_TRUE(slip.preview().has_value());
    // Without this the second preview would rightly contain 牙刷 again, and the test could not tell
    // a sheet line from a leftover row.
    slip.form().emptySheet();
    slip.fixture().append({QStringLiteral("牙膏"), QStringLiteral("20"), QStringLiteral("4")});
    const auto second = slip.preview();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->contains(QStringLiteral("牙膏")));
    EXPECT_FALSE(second->contains(QStringLiteral("牙刷")));
    // Both previews carry the number 20260105140907, so the number could not separate their rows.
    // The first preview's row has to be deleted before the second is written.
    EXPECT_EQ(rows(slip.print(), QStringLiteral("SELECT 名称 FROM 临时数据表 order by ID")),
              (QList<QStringList>{{QStringLiteral("别的报表")}, {QStringLiteral("牙膏")}}));
}

TEST(SlipTest, AMissingTemplateShowsTheFileErrorAndKeepsTheRowsWritten)
{
    Slip slip(false);
    slip.fixture().append({QStringLiteral("牙刷"), QStringLiteral("10"), QStringLiteral("3")});
    EXPECT_FALSE(slip.preview().has_value());
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_TRUE(recorder().messages.at(0).text.contains(QStringLiteral("无法打开文件")));
    EXPECT_TRUE(recorder().messages.at(0).text.contains(QStringLiteral("print/商品调拨单.prt")));
    // The row is written before the template is read, so the file error does not undo it.
    EXPECT_EQ(slip.slipRows().size(), 1);

    // The designer needs the template too.
    recorder().clear();
    slip.form().PopupMenu2Design->trigger();
    EXPECT_EQ(recorder().messages.size(), 1);
}

TEST(SlipTest, ARowThatCannotBeWrittenTakesTheSlipsRowsWithItAndShowsNoPreview)
{
    Slip slip;
    // RAISE(ABORT) undoes just the failing INSERT in SQLite. The rows inserted before it disappear
    // only if the form takes them back itself.
    exec(slip.print(), QStringLiteral("CREATE TRIGGER 拒绝 BEFORE INSERT ON 临时数据表 WHEN NEW.名称 = '坏' "
                                      "BEGIN SELECT RAISE(ABORT, '不收这一行'); END"));
    slip.fixture().append({QStringLiteral("牙刷"), QStringLiteral("10"), QStringLiteral("3")});
    slip.fixture().append({QStringLiteral("牙膏"), QStringLiteral("20"), QStringLiteral("2")});
    // The bad line comes last, so two good rows have already been inserted when the third fails.
    slip.fixture().append({QStringLiteral("坏"), QStringLiteral("5"), QStringLiteral("1")});
    EXPECT_FALSE(slip.preview().has_value());
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_TRUE(recorder().messages.at(0).text.contains(QStringLiteral("不收这一行"))) << recorder().texts().join(u'\n').toStdString();
    EXPECT_TRUE(slip.slipRows().isEmpty()); // no half slip waits for the next preview
}

TEST(SlipTest, ATemplateOverTheLimitIsNamedWithItsSizeAndNoPreviewShows)
{
    Slip slip(false);
    // The template itself is valid and followed by 10 MiB of spaces, so its size is the one reason
    // to refuse it. The few hundred extra bytes vanish in the rounding to 10 MB.
    slip.fixture().folder().writeFile(QStringLiteral("print/商品调拨单.prt"),
                                      kSlipTemplate + QByteArray(10 * 1024 * 1024, ' '));
    slip.fixture().append({QStringLiteral("牙刷"), QStringLiteral("10"), QStringLiteral("3")});
    EXPECT_FALSE(slip.preview().has_value());
    ASSERT_EQ(recorder().messages.size(), 1);
    const QString text = recorder().messages.at(0).text;
    EXPECT_TRUE(text.contains(QStringLiteral("print/商品调拨单.prt"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("有 10 MB，超过了模板的上限 1 MB"))) << text.toStdString();
}

TEST(SlipTest, DesignOpensTheDesignerOnTheSlipTemplate)
{
    Slip slip;
    bool seen = false;
    // The checks in the callback run only if the designer opens. The seen flag keeps the test from
    // passing when it does not.
    whenModalOpen<DesignerWindow>(
        [&](DesignerWindow& designer) {
            EXPECT_EQ(designer.fileName(), slip.fixture().folder().filePath(QStringLiteral("print/商品调拨单.prt")));
            EXPECT_TRUE(designer.errorText().isEmpty()) << designer.errorText().toStdString();
            // No rows and no variables are registered: the sample shows names.
            EXPECT_TRUE(designer.previewPages()->bodyText().contains(QStringLiteral("调出：调出仓库")));
        },
        &seen);
    slip.form().PopupMenu2Design->trigger();
    EXPECT_TRUE(seen);
}

TEST(SlipTest, PrintButtonOpensThePrintMenuLeftOfAndBelowTheCursor)
{
    Slip slip;
    // The middle of the screen leaves room on all sides. Near an edge Qt would shift the menu to
    // fit, and the offset would not hold.
    const QPoint at = slip.form().screen()->geometry().center();
    QCursor::setPos(at);
    // A click on the button, as a user makes it.
    QTest::mouseClick(slip.form().Button9, Qt::LeftButton);
    // Runs the event loop until the menu is up, since its position means nothing before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slip.form().PopupMenu2->isVisible(); }));
    // The menu opens 30 pixels left of the cursor and 12 below it: a cursor at (400, 300) puts it
    // at (370, 312).
    EXPECT_EQ(slip.form().PopupMenu2->pos(), QCursor::pos() + QPoint(-30, 12));
    QStringList captions;
    for (QAction* action : slip.form().PopupMenu2->actions())
        captions.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(captions, (QStringList{QStringLiteral("打印预览"), QStringLiteral("-"), QStringLiteral("打印模板设计")}));
    slip.form().PopupMenu2->close();
}

TEST(SlipTest, HiddenRouteWritesTheSheetForThePrintSetupWindow)
{
    Slip slip;
    // The action is invisible to the user but can still be triggered from code, as below.
    EXPECT_FALSE(slip.form().PopupMenu1PrintSlip->isVisible());
    Connection setup;
    // A second connection to the same database file, used to seed it and to read back what the
    // form wrote.
    setup.setConnectionString(slip.setupDatabase());
    setup.open();
    // The old row of this report must be replaced, and the other report's row must survive.
    exec(setup, QStringLiteral("INSERT INTO 数据表 (DB_name, t1) VALUES ('仓库调拨单', '旧行'), ('别的报表', '留下')"));
    // The quantity is not a number and is written as 0.
    slip.fixture().append({QStringLiteral("牙刷"), QStringLiteral("10"), QStringLiteral("abc")});
    slip.fixture().append({QString(), QStringLiteral("1"), QStringLiteral("1")});
    // The quantity passes through single precision, so 1.1 is stored as 1.10000002384186. The
    // stock 2.5 is exact in binary and stays 2.5.
    slip.fixture().append({QStringLiteral("牙膏"), QStringLiteral("2.5"), QStringLiteral("1.1")});

    QStringList fields;
    int records = -1;
    bool shown = false;
    whenModalOpen<TForm_printer>(
        [&](TForm_printer& form) {
            EXPECT_EQ(form.ReportName, QStringLiteral("仓库调拨单"));
            EXPECT_EQ(Form_printer.data(), &form);
            // Copied out while the window is open, because the form is freed when it closes.
            fields = form.DB1.fieldNames();
            records = form.DB1.recordCount();
            form.Button4->click();
        },
        &shown);
    slip.form().PopupMenu1PrintSlip->trigger();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(Form_printer.isNull()); // freed when it closed
    // The field names stand in the order of the columns t1 to t12: t1 is 名称, t8 调出仓库, t9 调入仓库, t10
    // 当前库存, t11 单位 and t12 调拨数量.
    EXPECT_EQ(fields, (QStringList{QStringLiteral("名称"), QStringLiteral("规格"), QStringLiteral("尺码"),
                                   QStringLiteral("颜色"), QStringLiteral("批号"), QStringLiteral("生产日期"),
                                   QStringLiteral("有效日期"), QStringLiteral("调出仓库"), QStringLiteral("调入仓库"),
                                   QStringLiteral("当前库存"), QStringLiteral("单位"), QStringLiteral("调拨数量")}));
    EXPECT_EQ(records, 2);
    EXPECT_EQ(rows(setup, QStringLiteral("SELECT DB_name, t1, t8, t9, t10, t11, t12 FROM 数据表 order by ID")),
              (QList<QStringList>{
                  {QStringLiteral("别的报表"), QStringLiteral("留下"), QString(), QString(), QString(), QString(), QString()},
                  {QStringLiteral("仓库调拨单"), QStringLiteral("牙刷"), QStringLiteral("甲库"), QStringLiteral("乙库"),
                   QStringLiteral("10"), QStringLiteral("支"), QStringLiteral("0")},
                  {QStringLiteral("仓库调拨单"), QStringLiteral("牙膏"), QStringLiteral("甲库"), QStringLiteral("乙库"),
                   QStringLiteral("2.5"), QStringLiteral("支"), QStringLiteral("1.10000002384186")}}));
}

TEST(SlipTest, HiddenRouteRowThatCannotBeWrittenTakesTheReportsRowsWithIt)
{
    Slip slip;
    Connection setup;
    setup.setConnectionString(slip.setupDatabase());
    setup.open();
    exec(setup, QStringLiteral("CREATE TRIGGER 拒绝 BEFORE INSERT ON 数据表 WHEN NEW.t1 = '坏' "
                               "BEGIN SELECT RAISE(ABORT, '不收这一行'); END"));
    slip.fixture().append({QStringLiteral("牙刷"), QStringLiteral("10"), QStringLiteral("3")});
    slip.fixture().append({QStringLiteral("坏"), QStringLiteral("5"), QStringLiteral("1")});
    // Whatever print-setup window opens is closed and counted.
    int shown = 0;
    // The timer also fires inside a modal window's own event loop, so an unexpected print-setup
    // window is closed instead of blocking trigger() for good.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* form = qobject_cast<TForm_printer*>(QApplication::activeModalWidget())) {
            ++shown;
            form->Button4->click();
        }
    });
    closer.start(10);
    slip.form().PopupMenu1PrintSlip->trigger();
    EXPECT_EQ(shown, 0);
    // After the print-setup window's own word on the missing printer.
    ASSERT_FALSE(recorder().messages.isEmpty());
    // The missing printer is reported first, so the write error is looked for in the last message.
    EXPECT_TRUE(recorder().messages.last().text.contains(QStringLiteral("不收这一行"))) << recorder().texts().join(u'\n').toStdString();
    // The good line 牙刷 was inserted before the failure and must be gone as well.
    EXPECT_TRUE(rows(setup, QStringLiteral("SELECT t1 FROM 数据表 WHERE DB_name = '仓库调拨单'")).isEmpty());
}

TEST(SlipPrinterTest, HiddenRoutePrintsTheSlipOnThePdfPrinterThroughPrintNow)
{
    // Declared before the Slip, so the server is up when the form looks for printers and outlives
    // it. Where no server can run, the test is skipped, not failed.
    CupsServer cups({QStringLiteral("corvane-pdf")});
    if (!cups.running())
        GTEST_SKIP() << cups.skipReason().toStdString();
    Slip slip(true, false);
    // The template lies in a folder named after the report. Its row repeats over frDBDataSet1 and
    // shows goods and destination.
    slip.fixture().folder().writeFile(
        QStringLiteral("打印模板/仓库调拨单/标准.frf"),
        QByteArrayLiteral("<h3>仓库调拨单</h3><table><tr data-repeat=\"frDBDataSet1\">"
                          "<td>{{frDBDataSet1.名称}}</td><td>{{frDBDataSet1.调入仓库}}</td></tr></table>"));
    for (const char* goods : {"牙刷", "牙膏", "毛巾"})
        slip.fixture().append({QString::fromUtf8(goods), QStringLiteral("10"), QStringLiteral("1")});
    whenModalOpen<TForm_printer>([&](TForm_printer& form) {
        EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("corvane-pdf"));
        // Button2 prints at once, and Button4 closes the window so that trigger() can return.
        form.Button2->click();
        form.Button4->click();
    });
    slip.form().PopupMenu1PrintSlip->trigger();
    // Printing goes on in the server after the window has closed, so the file has to be waited
    // for.
    const QString pdf = cups.waitForPdf(QStringLiteral("corvane-pdf"));
    ASSERT_FALSE(pdf.isEmpty()) << cups.log().right(3000).toStdString();
    // Text taken from a PDF may have spaces between cells or characters. With them removed,
    // neighbouring cells join up, such as 牙刷乙库.
    const QString text = QString(pdfText(pdf)).remove(u' ');
    EXPECT_TRUE(text.contains(QStringLiteral("仓库调拨单"))) << text.toStdString();
    const qsizetype brush = text.indexOf(QStringLiteral("牙刷乙库"));
    const qsizetype paste = text.indexOf(QStringLiteral("牙膏乙库"));
    const qsizetype towel = text.indexOf(QStringLiteral("毛巾乙库"));
    // indexOf gives -1 for a missing text. With the first position at least 0 and each later one
    // greater, all three lines are present and in sheet order.
    EXPECT_GE(brush, 0) << text.toStdString();
    EXPECT_GT(paste, brush);
    EXPECT_GT(towel, paste);
}

} // namespace
} // namespace corvane::test
