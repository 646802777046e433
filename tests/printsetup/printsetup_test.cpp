// The print-setup window on a print-setup database in a temporary host folder, with no printer
// or with PDF printers of a CUPS server the test starts.
#include "platform/report/designerwindow.h"
#include "platform/report/previewwindow.h"
#include "platform/report/systemprinter.h"
#include "printsetup/F_printer.h"
#include "tests/support/cupsserver.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/modal.h"
#include "tests/support/pdftext.h"
#include "tests/support/testsupport.h"

#include <QAbstractItemView>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {
namespace {

// This name does three jobs: it is the form's ReportName, the folder under 打印模板, and the key in
// the settings tables. The SQL literals below spell it out again, so a change here must be
// repeated there.
const QString kReport = QStringLiteral("仓库调拨单");
const MessageRecorder::Message kNoPrinter{QStringLiteral("系统提示"),
                                          QStringLiteral("打印机未找到，请确认打印机是否正确安装！")};
// Expected when the report's folder holds no template; the form then has nothing to load.
const MessageRecorder::Message kTemplateUnusable{QStringLiteral("系统提示"), QStringLiteral("模板文件不可用！")};

// A template over the form's rows, titled so a test sees which one printed.
QByteArray templateText(const QString& title)
{
    // The title becomes the first text on the page, which the printing test relies on. The
    // repeated row is bound to frDBDataSet1, and its two field names must match the column aliases
    // in the DB1 queries of the tests.
    return QStringLiteral(
               "<report page=\"A5\" margins=\"10\">\n<h2>%1</h2>\n"
               "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n"
               "<tr><th>名称</th><th>数量</th></tr>\n"
               "<tr data-repeat=\"frDBDataSet1\"><td>{{frDBDataSet1.名称}}</td><td>{{frDBDataSet1.调拨数量}}</td></tr>\n"
               "</table>\n</report>\n")
        .arg(title)
        .toUtf8();
}

// A host folder with the print-setup database and the report's templates.
class PrintSetup {
public:
    // The database and the templates are in place before show() makes a form: the form opens
    // Quenlo.sdb while it is being constructed and reports an error if it can't.
    explicit PrintSetup(const QStringList& templates = {})
    {
        setup_.setConnectionString(folder_.createDatabase(QStringLiteral("Quenlo.sdb")));
        setup_.open();
        // Each name gives one file, for example 打印模板/仓库调拨单/标准.frf, whose heading is that same
        // name.
        for (const QString& name : templates)
            folder_.writeFile(QStringLiteral("打印模板/") + kReport + u'/' + name + QStringLiteral(".frf"),
                              templateText(name));
    }
    TempHostFolder& folder() { return folder_; }
    Connection& setup() { return setup_; }
    QString templateFile(const QString& name)
    {
        return folder_.filePath(QStringLiteral("打印模板/") + kReport + u'/' + name + QStringLiteral(".frf"));
    }
    // Creates the form for the report and shows it (not modally).
    TForm_printer& show(const QString& report = kReport)
    {
        // The new form is constructed before the assignment destroys the earlier one, so a
        // reference returned by an earlier show() dangles afterwards. ReportName has to be set
        // before showing, because that is when the form looks for its template folder.
        form_ = std::make_unique<TForm_printer>();
        form_->ReportName = report;
        form_->show();
        return *form_;
    }
    TForm_printer& form() { return *form_; }

private:
    // Members are destroyed in reverse order: the form first, then the connection, and last the
    // folder with the database file that both use.
    TempHostFolder folder_;
    Connection setup_;
    std::unique_ptr<TForm_printer> form_;
};

QStringList items(const QComboBox& box)
{
    QStringList list;
    for (int i = 0; i < box.count(); ++i)
        list.append(box.itemText(i));
    return list;
}

// setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice made by the user,
// so the helper emits it by hand. It does so even when the entry was already current. A missing
// text fails the test but returns only from this helper, not from the calling test.
void choose(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// No print server answers: the process sees no printer, whatever the machine has.
class NoPrinter {
public:
    // The tests without printers declare this object first, so the variable is set before any form
    // looks for printers and is unset only after the form is gone.
    NoPrinter() { qputenv("CUPS_SERVER", (folder_.path() + QStringLiteral("no-cups.sock")).toUtf8()); }
    ~NoPrinter() { qunsetenv("CUPS_SERVER"); }

private:
    QTemporaryDir folder_;
};

TEST(PrintSetupTest, WithoutPrintersOrTemplatesTheFormStillOpensWithPrintingOff)
{
    NoPrinter none;
    PrintSetup setup;
    const QString folder = setup.folder().filePath(QStringLiteral("打印模板/新报表"));
    // Guards the folder check below: had the folder existed already, finding it there would prove
    // nothing.
    ASSERT_FALSE(QFileInfo::exists(folder));
    TForm_printer& form = setup.show(QStringLiteral("新报表"));

    // The comparison covers the whole list in order: the printer message comes from creating the
    // form, the template message from showing it.
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{kNoPrinter, kTemplateUnusable}));
    EXPECT_TRUE(QFileInfo(folder).isDir()); // made on first showing
    EXPECT_EQ(form.ComboBox1->count(), 0);
    EXPECT_EQ(form.ComboBox2->count(), 0);
    // With neither a printer nor a template, both printing and storing a default printer are off.
    EXPECT_FALSE(form.Button2->isEnabled());
    EXPECT_FALSE(form.SpeedButton1->isEnabled());
    EXPECT_EQ(form.Label3->text(), QStringLiteral("新报表"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("打印"));
    EXPECT_EQ(form.Button4->text(), QStringLiteral("取     消"));
    EXPECT_EQ(form.size(), QSize(354, 180));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(PrintSetupTest, APrintSetupDatabaseThatCannotBeOpenedIsShownAndTheRestSkipped)
{
    NoPrinter none;
    TempHostFolder folder;
    TForm_printer form;
    // Exactly one message also proves that the rest of the start was skipped: with no printer, a
    // form that went on would have added the printer message as a second one.
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_TRUE(recorder().messages.at(0).text.contains(QStringLiteral("Quenlo.sdb")));
    EXPECT_FALSE(recorder().messages.at(0).text.contains(QStringLiteral("qmzhwp")));
}

TEST(PrintSetupTest, TheDefaultTemplateIsTakenWhileItExistsAndAChoiceIsStoredAtOnce)
{
    NoPrinter none;
    PrintSetup setup({QStringLiteral("A4标准"), QStringLiteral("连续纸")});
    // The stored default names a template that has no file, so the form has to fall back to the
    // first entry of the box, A4标准.
    exec(setup.setup(), QStringLiteral("INSERT INTO 报表设置 (报表类名, 默认模板) VALUES ('仓库调拨单', '已删除的模板')"));
    {
        TForm_printer& form = setup.show();
        EXPECT_EQ(items(*form.ComboBox2), (QStringList{QStringLiteral("A4标准"), QStringLiteral("连续纸")}));
        EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("A4标准"));
        EXPECT_EQ(form.frReport1.FileName(), setup.templateFile(QStringLiteral("A4标准")));

        choose(form.ComboBox2, QStringLiteral("连续纸"));
        EXPECT_EQ(form.frReport1.FileName(), setup.templateFile(QStringLiteral("连续纸")));
        // Still a single row: the choice replaced the outdated default instead of adding a second
        // row, and no button had to be pressed for it.
        EXPECT_EQ(rows(setup.setup(), QStringLiteral("SELECT 报表类名, 默认模板 FROM 报表设置")),
                  (QList<QStringList>{{kReport, QStringLiteral("连续纸")}}));
    }
    // A new form reads the stored choice back. 连续纸 is the second entry, so this can't be the
    // fallback to the first one.
    TForm_printer& again = setup.show();
    EXPECT_EQ(again.ComboBox2->currentText(), QStringLiteral("连续纸"));
    EXPECT_EQ(again.frReport1.FileName(), setup.templateFile(QStringLiteral("连续纸")));
    // A report name is a value, never part of a statement.
    PrintSetup quoted;
    // The apostrophe would end a string literal if the name were pasted into the SQL text.
    quoted.folder().writeFile(QStringLiteral("打印模板/o'clock/x.frf"), templateText(QStringLiteral("x")));
    TForm_printer& odd = quoted.show(QStringLiteral("o'clock"));
    // The only template is already current, so setCurrentIndex() changes nothing here and it is
    // the activated() signal that makes the form store the row.
    choose(odd.ComboBox2, QStringLiteral("x"));
    EXPECT_EQ(scalar(quoted.setup(), QStringLiteral("SELECT 报表类名 FROM 报表设置")), QStringLiteral("o'clock"));
}

TEST(PrintSetupTest, BothBoxesIgnoreTypedKeys)
{
    NoPrinter none;
    PrintSetup setup({QStringLiteral("A4标准"), QStringLiteral("连续纸")});
    TForm_printer& form = setup.show();
    form.activateWindow();
    // Keyboard focus needs an active window, so the keys wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClicks(form.ComboBox2, QStringLiteral("l"));
    // The character 连 begins the second entry, so a combo box with its usual keyboard search would
    // jump to it. keyClicks() handles Latin characters only, hence the event with an unknown key
    // and the character as its text.
    QTest::sendKeyEvent(QTest::Click, form.ComboBox2, Qt::Key_unknown, QStringLiteral("连"), Qt::NoModifier);
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("A4标准"));
    QTest::mouseDClick(form.ComboBox2, Qt::LeftButton);
    EXPECT_TRUE(form.ComboBox2->view()->isVisible());
    // Closes the list so that no popup is left open when the form is destroyed.
    form.ComboBox2->hidePopup();
}

// Tab and Shift+Tab are the window's keys, not the boxes'; F4 and Alt+Down open a list, where
// the arrows and Enter choose, and a typed character is still dropped.
TEST(PrintSetupTest, TheKeyboardLeavesTheBoxesAndOpensTheirLists)
{
    NoPrinter none;
    PrintSetup setup({QStringLiteral("A4标准"), QStringLiteral("连续纸")});
    TForm_printer& form = setup.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // A box that got the focus from code, as after a message, shows it.
    form.Button3->setFocus(Qt::OtherFocusReason);
    // Pictured while Button3 has the focus, so the only difference in the second picture is the
    // focus of the box.
    const QImage unfocused = form.ComboBox2->grab().toImage();
    form.ComboBox2->setFocus(Qt::OtherFocusReason);
    EXPECT_NE(form.ComboBox2->grab().toImage(), unfocused);
    // ComboBox1 is empty here, as there is no printer, and must still let the focus go.
    for (QComboBox* box : {form.ComboBox1, form.ComboBox2}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_FALSE(box->hasFocus()) << box->objectName().toStdString();
        box->setFocus();
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
        QTest::keyClick(box, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_FALSE(box->hasFocus()) << box->objectName().toStdString();
    }

    form.ComboBox2->setFocus();
    QTest::keyClick(form.ComboBox2, Qt::Key_F4);
    ASSERT_TRUE(form.ComboBox2->view()->isVisible());
    // Keys go to the list's view from here on, since the open popup is what takes them.
    QTest::keyClicks(form.ComboBox2->view(), QStringLiteral("l"));
    QTest::keyClick(form.ComboBox2->view(), Qt::Key_Escape);
    EXPECT_FALSE(form.ComboBox2->view()->isVisible());
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("A4标准"));

    QTest::keyClick(form.ComboBox2, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(form.ComboBox2->view()->isVisible());
    // One step down leads from A4标准 to 连续纸, and Enter takes it. The box emits activated() itself
    // here, without the choose() helper, so the database check below covers the real signal path.
    QTest::keyClick(form.ComboBox2->view(), Qt::Key_Down);
    QTest::keyClick(form.ComboBox2->view(), Qt::Key_Return);
    EXPECT_FALSE(form.ComboBox2->view()->isVisible());
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("连续纸"));
    // Chosen from the keyboard as with the mouse: the choice is stored.
    EXPECT_EQ(scalar(setup.setup(), QStringLiteral("SELECT 默认模板 FROM 报表设置")), QStringLiteral("连续纸"));
}

TEST(PrintSetupTest, ATemplateSavedUnderANewNameInTheDesignerJoinsTheBox)
{
    NoPrinter none;
    PrintSetup setup({QStringLiteral("标准")});
    TForm_printer& form = setup.show();
    bool designed = false;
    // Has to be arranged before the click, because Button1's click does not return until the modal
    // designer is closed.
    whenModalOpen<DesignerWindow>(
        [&](DesignerWindow& designer) {
            EXPECT_FALSE(form.isVisible()); // the form steps aside while the designer is open
            designer.setSource(QString::fromUtf8(templateText(QStringLiteral("窄版"))));
            EXPECT_TRUE(designer.saveAs(QStringLiteral("A窄版")));
        },
        &designed);
    form.Button1->click();
    // Without this flag the test would pass over the checks in the callback if the designer never
    // opened.
    ASSERT_TRUE(designed);
    EXPECT_TRUE(form.isVisible());
    // The box is in sorted order, so the new name with its Latin A stands before 标准.
    EXPECT_EQ(items(*form.ComboBox2), (QStringList{QStringLiteral("A窄版"), QStringLiteral("标准")}));
    // The box moves to the new template while the loaded report, checked next, stays on the old
    // one. The two differ at this point.
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("A窄版"));
    // The report is loaded again from the template it had before the designer opened.
    EXPECT_EQ(form.frReport1.FileName(), setup.templateFile(QStringLiteral("标准")));
    EXPECT_TRUE(QFileInfo::exists(setup.templateFile(QStringLiteral("A窄版"))));
}

TEST(PrintSetupTest, PreviewLeavesTheModalFormRunningAndCancelClosesIt)
{
    NoPrinter none;
    PrintSetup setup({QStringLiteral("标准")});
    exec(setup.setup(), QStringLiteral("INSERT INTO 数据表 (DB_name, t1, t12) VALUES ('仓库调拨单', '纯牛奶', '12')"));
    // Made directly rather than through show(), because the rows must be loaded first and the form
    // is then run modally.
    auto form = std::make_unique<TForm_printer>();
    form->ReportName = kReport;
    form->DB1.setSql(QStringLiteral("SELECT t1 as 名称, t12 as 调拨数量 FROM 数据表 where DB_name=?"));
    form->DB1.setParameters({kReport});
    form->DB1.open();
    bool previewed = false;
    bool cancelled = false;
    // The callbacks nest like the windows: the outer one runs inside ShowModal(), and it arranges
    // the inner one before pressing Button3, whose click blocks until the preview is closed.
    whenModalOpen<TForm_printer>([&](TForm_printer& shown) {
        whenModalOpen<PreviewWindow>(
            [&](PreviewWindow& preview) {
                EXPECT_FALSE(shown.isVisible());
                // The product name shows that the rows went from DB1 through the data set into the
                // repeated row of the template.
                EXPECT_TRUE(preview.pages().bodyText().contains(QStringLiteral("纯牛奶")));
                EXPECT_FALSE(preview.exportAction->isVisible()); // zoom, print and close only
            },
            &previewed);
        shown.Button3->click();
        // Once the preview is closed the form is back, still modal.
        EXPECT_TRUE(shown.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), &shown);
        cancelled = true;
        // Cancel ends the modal loop, which lets ShowModal() below return.
        shown.Button4->click();
    });
    form->ShowModal();
    EXPECT_TRUE(previewed);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(form->isVisible());
}

// --- With printers ------------------------------------------------------------------------------

TEST(PrintSetupPrinterTest, DefaultPrintersArePerReportAndTemplateAndAGoneOneChangesNothing)
{
    CupsServer cups({QStringLiteral("pdf-a"), QStringLiteral("pdf-b")});
    if (!cups.running())
        GTEST_SKIP() << cups.skipReason().toStdString();
    PrintSetup setup({QStringLiteral("A4标准"), QStringLiteral("连续纸")});
    {
        TForm_printer& form = setup.show();
        EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
        EXPECT_EQ(items(*form.ComboBox1), (QStringList{QStringLiteral("pdf-a"), QStringLiteral("pdf-b")}));
        EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("pdf-a")); // the system default
        EXPECT_TRUE(form.Button2->isEnabled());

        choose(form.ComboBox1, QStringLiteral("pdf-b"));
        // Choosing in the box changes the current printer of the whole process at once, before
        // anything is stored.
        EXPECT_EQ(systemPrinter().printerName(), QStringLiteral("pdf-b"));
        ASSERT_TRUE(form.SpeedButton1->isEnabled());
        // Stores the chosen printer for the current report and template under a joined key such as
        // 仓库调拨单|A4标准. The button then goes off, as the choice and the stored default agree.
        form.SpeedButton1->click();
        EXPECT_FALSE(form.SpeedButton1->isEnabled());

        choose(form.ComboBox2, QStringLiteral("连续纸"));
        choose(form.ComboBox1, QStringLiteral("pdf-a"));
        form.SpeedButton1->click();

        choose(form.ComboBox2, QStringLiteral("A4标准"));
        // Going back to A4标准 brings back its own printer, although pdf-a was chosen last for 连续纸.
        EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("pdf-b"));
        EXPECT_EQ(systemPrinter().printerName(), QStringLiteral("pdf-b"));
    }
    EXPECT_EQ(rows(setup.setup(), QStringLiteral("SELECT 报表名称, 默认打印机 FROM 默认打印机 order by 报表名称")),
              (QList<QStringList>{{QStringLiteral("仓库调拨单|A4标准"), QStringLiteral("pdf-b")},
                                  {QStringLiteral("仓库调拨单|连续纸"), QStringLiteral("pdf-a")}}));

    // A remembered printer that is no longer installed leaves the current printer as it is.
    exec(setup.setup(), QStringLiteral("UPDATE 默认打印机 SET 默认打印机='已拆除' WHERE 报表名称='仓库调拨单|连续纸'"));
    // A4标准 was the last template chosen, so the form starts on it with pdf-b. Moving to 连续纸 finds
    // 已拆除, which is not in the box, and pdf-b stays.
    TForm_printer& form = setup.show();
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("A4标准"));
    choose(form.ComboBox2, QStringLiteral("连续纸"));
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("pdf-b"));
    EXPECT_EQ(systemPrinter().printerName(), QStringLiteral("pdf-b"));
}

TEST(PrintSetupPrinterTest, PrintNowPrintsTheRowsOnThePdfPrinter)
{
    CupsServer cups({QStringLiteral("corvane-pdf")});
    if (!cups.running())
        GTEST_SKIP() << cups.skipReason().toStdString();
    PrintSetup setup({QStringLiteral("标准")});
    for (const auto& [name, quantity] : {std::pair{"纯牛奶", "12"}, {"矿泉水", "24"}, {"可乐", "6"}})
        exec(setup.setup(), QStringLiteral("INSERT INTO 数据表 (DB_name, t1, t12) VALUES ('仓库调拨单', '%1', '%2')")
                                .arg(QString::fromUtf8(name), QString::fromUtf8(quantity)));
    TForm_printer& form = setup.show();
    // Ordering by ID keeps the rows in the order of insertion, which the position checks at the
    // end depend on.
    form.DB1.setSql(QStringLiteral("SELECT t1 as 名称, t12 as 调拨数量 FROM 数据表 where DB_name=? order by ID"));
    form.DB1.setParameters({kReport});
    form.DB1.open();
    ASSERT_TRUE(form.Button2->isEnabled());
    form.Button2->click();
    EXPECT_TRUE(form.Button2->isEnabled());
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();

    // The job passes through the print server after the click has returned, so the file has to be
    // waited for. An empty path means that none arrived.
    const QString pdf = cups.waitForPdf(QStringLiteral("corvane-pdf"));
    ASSERT_FALSE(pdf.isEmpty()) << cups.log().right(3000).toStdString();
    // The print system's PostScript road keeps the Chinese text; figures of more than one digit
    // lose digits to pdftotext on the way, so the lines are told by their names.
    const QString text = QString(pdfText(pdf)).remove(u' ');
    const qsizetype milk = text.indexOf(QStringLiteral("纯牛奶"));
    const qsizetype water = text.indexOf(QStringLiteral("矿泉水"));
    // 可乐 has a one-digit quantity, so it is the one row whose figure can be checked together with
    // its name.
    const qsizetype cola = text.indexOf(QStringLiteral("可乐6"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("标准"))) << text.toStdString();
    EXPECT_GE(milk, 0) << text.toStdString();
    // indexOf() gives -1 for a missing text. As milk is at least 0, each greater position proves
    // both that the row was printed and that the order is right.
    EXPECT_GT(water, milk);
    EXPECT_GT(cola, water);
}

} // namespace
} // namespace corvane::test
