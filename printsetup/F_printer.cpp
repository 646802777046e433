// TForm_printer: creation, showing, template and printer choice, printing, preview, design.
#include "printsetup/F_printer.h"
#include "printsetup/entryform.h"

#include "platform/db/connectionstring.h"
#include "platform/ui/focusshown.h"
#include "platform/sys/guarded.h"
#include "platform/report/reporterror.h"
#include "platform/report/systemprinter.h"
#include "platform/sys/messages.h"
#include "platform/sys/settings.h"
#include "platform/ui/fonts.h"

#include <QAbstractItemView>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

namespace corvane {

// Drives a modal dialog that loads a report template, picks a printer and prints, previews or
// designs the report, keeping the choices in a settings database. Construction opens that database
// and lists the printers. A real showing then fills the template box for ReportName, so ReportName
// has to be set between construction and ShowModal. Choosing a template loads and stores it and
// brings up the printer remembered for that pair. The handlers share one report object, the
// process-wide printer and a flag that tells a return from preview or designer apart from a new
// showing.
QPointer<TForm_printer> Form_printer;

namespace {

const QString kSongTi = QStringLiteral("宋体");
const QString kTemplateUnusable = QStringLiteral("模板文件不可用！");
const QString kDataSet = QStringLiteral("frDBDataSet1");

} // namespace

TForm_printer::TForm_printer(QWidget* parent) : QDialog(parent), frReport1(this)
{
    setupUi(this);
    // Fixed single border with the system menu only, above other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(354, 180);
    showFocusAlways(this);
    setFont(chineseFont(kSongTi, 12));
    QFont title = chineseFont(kSongTi, 14);
    title.setBold(true);
    Label3->setFont(title);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    DB1.setConnection(&ADOConnection1);
    frReport1.SetDataSet(kDataSet, &DB1);

    // The activated signal is emitted only for a choice by the user. The setCurrentIndex calls
    // made while filling and preselecting therefore run neither change handler and write nothing
    // to the settings.
    connectGuarded(ComboBox1, &QComboBox::activated, this, &TForm_printer::ComboBox1Change);
    connectGuarded(ComboBox2, &QComboBox::activated, this, &TForm_printer::ComboBox2Change);
    connectGuarded(SpeedButton1, &QToolButton::clicked, this, &TForm_printer::SpeedButton1Click);
    connectGuarded(Button1, &QPushButton::clicked, this, &TForm_printer::Button1Click);
    connectGuarded(Button2, &QPushButton::clicked, this, &TForm_printer::Button2Click);
    connectGuarded(Button3, &QPushButton::clicked, this, &TForm_printer::Button3Click);
    connectGuarded(Button4, &QPushButton::clicked, this, &TForm_printer::Button4Click);
    for (QComboBox* box : {ComboBox1, ComboBox2}) {
        box->installEventFilter(this);
        // While a box's list is open its view receives the keys, so the filter has to sit on both.
        box->view()->installEventFilter(this);
    }

    // This comes last because it uses the widgets and the DB1 connection set up above. An
    // exception is handled here, so the form is still constructed.
    guarded([&] { FormCreate(); });
}

TForm_printer::~TForm_printer() = default;

// Uses its own event loop instead of exec(), whose loop ends as soon as the dialog is hidden. This
// loop waits for finished, which a plain hide() does not emit, so stepAside can hide the form in
// mid-run.
int TForm_printer::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    // Clears the result a previous run may have left.
    setResult(0);
    QEventLoop loop;
    const auto finished = connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    loop.exec(QEventLoop::DialogExec);
    disconnect(finished);
    return result();
}

QString TForm_printer::templateFolder() const
{
    return hostDirectory() + QStringLiteral("打印模板/") + ReportName;
}

QString TForm_printer::templateFile(const QString& name) const
{
    return templateFolder() + u'/' + name + QStringLiteral(".frf");
}

// Joins report and template into one lookup value: report "A" with template "B" gives "A|B".
// Saving and looking up must both use it, or remembered printers are not found again.
QString TForm_printer::printerKey(const QString& templateName) const
{
    return ReportName + u'|' + templateName;
}

bool TForm_printer::openSettings(Query& query, const QString& sql, const QVariantList& values)
{
    query.close();
    query.setSql(sql);
    query.setParameters(values);
    return query.tryOpen();
}

void TForm_printer::FormCreate()
{
    ADOConnection1.setLoginPrompt(false);
    ADOConnection1.close();
    // Path and password are quoted where they hold ';', '=' or quotes.
    ADOConnection1.setConnectionString(
        QStringLiteral("Provider=%1; Data Source=%2")
            .arg(kJetProvider,
                 ConnectionString::quoted(hostDirectory() + QStringLiteral("Quenlo.sdb")) +
                     QStringLiteral(";Jet OLEDB:Database Password=") +
                     ConnectionString::quoted(settingValue(setting::DatabasePassword))));
    // A database that cannot be opened is shown, and the rest of the creation is skipped.
    ADOConnection1.open();

    ReportName.clear();

    SystemPrinter& printer = systemPrinter();
    const QStringList printers = printer.printers();
    if (printers.isEmpty())
        showMessage(QStringLiteral("打印机未找到，请确认打印机是否正确安装！"), QStringLiteral("系统提示"));
    try {
        ComboBox1->clear();
        ComboBox1->addItems(printers);
        ComboBox1->setCurrentIndex(printers.isEmpty() ? -1 : printer.printerIndex());
    } catch (...) {
        showMessage(QStringLiteral("打印机 RPC 服务不可用，请检查电脑系统！"), QStringLiteral("系统提示"));
    }
    // With no printers the box's text is empty and is not found, so printing is switched off.
    if (ComboBox1->findText(ComboBox1->currentText()) < 0)
        Button2->setEnabled(false);

    openSettings(DB1, QStringLiteral("SELECT * FROM 数据表"));
}

void TForm_printer::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimized window.
    // Neither these nor a return from stepAside may recentre the form or reload its template.
    if (event->spontaneous() || steppingAside_)
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        // A desk of 1920 x 1040 at the origin has its centre at (959, 519); less half of 354 x
        // 180, the form goes to (782, 429).
        move(desk.center() - QPoint(width() / 2, height() / 2));
    }
    guarded([&] { FormShow(); });
}

void TForm_printer::fillTemplateBox()
{
    ComboBox2->clear();
    // In name order, as the files are listed on the systems the templates come from.
    const QStringList files = QDir(templateFolder())
                                  .entryList({QStringLiteral("*.frf")}, QDir::Files, QDir::Name);
    // Drops the four characters of the extension: "A1.frf" becomes "A1". templateFile adds them
    // again.
    for (const QString& file : files)
        ComboBox2->addItem(file.left(file.size() - 4));
    ComboBox2->setCurrentIndex(ComboBox2->count() > 0 ? 0 : -1);
}

void TForm_printer::loadTemplate(const QString& file)
{
    // Only ReportError is handled here; other exceptions go on to the caller's guard.
    try {
        frReport1.LoadFromFile(file);
    } catch (const ReportError&) {
        Button2->setEnabled(false);
        showMessage(kTemplateUnusable, QStringLiteral("系统提示"));
    }
}

// Without a stored row, or when the stored printer is no longer listed, the current printer stays.
void TForm_printer::applyDefaultPrinter(const QString& templateName)
{
    Query query(&ADOConnection1);
    if (!openSettings(query, QStringLiteral("SELECT * FROM 默认打印机 where 报表名称=?"),
                      {printerKey(templateName)}) ||
        query.eof())
        return;
    const int index = ComboBox1->findText(query.fieldByName(QStringLiteral("默认打印机")).asString());
    if (index < 0)
        return;
    ComboBox1->setCurrentIndex(index);
    // The box was filled from the printer list in order, so its index is also the printer's index.
    // It is set explicitly because setCurrentIndex does not trigger ComboBox1Change.
    systemPrinter().setPrinterIndex(index);
}

void TForm_printer::FormShow()
{
    QDir().mkpath(templateFolder());
    fillTemplateBox();

    Query query(&ADOConnection1);
    QString chosen;
    if (openSettings(query, QStringLiteral("SELECT * FROM 报表设置 where 报表类名=?"), {ReportName}) &&
        !query.eof())
        chosen = query.fieldByName(QStringLiteral("默认模板")).asString();
    // With no stored template, or one whose file is gone, the first listed template is taken.
    const int index = ComboBox2->findText(chosen);
    if (index >= 0) {
        ComboBox2->setCurrentIndex(index);
    } else {
        ComboBox2->setCurrentIndex(ComboBox2->count() > 0 ? 0 : -1);
        chosen = ComboBox2->currentText();
    }
    loadTemplate(templateFile(chosen));
    applyDefaultPrinter(ComboBox2->currentText());
    Label3->setText(ReportName);
}

void TForm_printer::ComboBox2Change()
{
    const QString chosen = ComboBox2->currentText();
    loadTemplate(templateFile(chosen));

    // The choice is stored at once.
    Query query(&ADOConnection1);
    openSettings(query, QStringLiteral("SELECT * FROM 报表设置 where 报表类名=?"), {ReportName});
    // Edits the report's row if there is one and appends it otherwise, which keeps a single row
    // per report.
    if (query.eof())
        query.append();
    else
        query.edit();
    query.fieldByName(QStringLiteral("报表类名")).setAsString(ReportName);
    query.fieldByName(QStringLiteral("默认模板")).setAsString(chosen);
    query.post();
    query.updateBatch();

    applyDefaultPrinter(chosen);
}

// The choice takes effect for the whole process at once, but is remembered only when SpeedButton1,
// enabled here, is pressed.
void TForm_printer::ComboBox1Change()
{
    systemPrinter().setPrinterIndex(ComboBox1->findText(ComboBox1->currentText()));
    SpeedButton1->setEnabled(true);
}

void TForm_printer::SpeedButton1Click()
{
    SpeedButton1->setEnabled(false);
    const QString key = printerKey(ComboBox2->currentText());
    Query query(&ADOConnection1);
    openSettings(query, QStringLiteral("SELECT * FROM 默认打印机 where 报表名称=?"), {key});
    if (query.eof())
        query.append();
    else
        query.edit();
    query.fieldByName(QStringLiteral("报表名称")).setAsString(key);
    query.fieldByName(QStringLiteral("默认打印机")).setAsString(ComboBox1->currentText());
    query.post();
    query.updateBatch();
}

void TForm_printer::Button2Click()
{
    Button2->setEnabled(false);
    // Returning before the guard object exists leaves the button disabled, as there is no listed
    // printer to print on.
    if (ComboBox1->findText(ComboBox1->currentText()) < 0)
        return;
    // The button comes back whatever the printing gives: the printer is a listed one.
    struct Enable {
        QPushButton* button;
        ~Enable() { button->setEnabled(true); }
    } enable{Button2};
    if (frReport1.Prepare())
        frReport1.PrintPrepared(QString(), 1);
}

template <typename F>
void TForm_printer::stepAside(F&& body)
{
    steppingAside_ = true;
    hide();
    struct ShowAgain {
        TForm_printer* form;
        ~ShowAgain()
        {
            // The order matters: show() delivers showEvent before it returns, and the flag must
            // still be set then. Cleared first, the return would run FormShow again. Being in a
            // destructor, this also happens when the body throws.
            form->show();
            form->steppingAside_ = false;
        }
    } showAgain{this};
    body();
}

void TForm_printer::Button3Click()
{
    stepAside([this] { frReport1.Show(); });
}

void TForm_printer::Button1Click()
{
    stepAside([this] {
        // An unchanged file name means there is nothing to refresh. If the designer moved from
        // A.frf to B.frf, the box is refilled so that B can appear, and A is loaded again.
        const QString remembered = frReport1.FileName();
        frReport1.Design();
        if (frReport1.FileName() != remembered) {
            fillTemplateBox();
            // With no template loaded before, the box's first template is the one to load.
            loadTemplate(remembered.isEmpty() ? templateFile(ComboBox2->currentText()) : remembered);
        }
    });
}

void TForm_printer::Button4Click()
{
    // Closing a visible dialog rejects it, which emits finished and so ends the loop in ShowModal.
    close();
}

void TForm_printer::ComboBox1KeyPress(QChar& Key)
{
    // A null key tells eventFilter to swallow the key press.
    Key = QChar();
}

void TForm_printer::ComboBox2KeyPress(QChar& Key)
{
    Key = QChar();
}

bool TForm_printer::eventFilter(QObject* watched, QEvent* event)
{
    const bool printerBox = watched == ComboBox1 || watched == ComboBox1->view();
    const bool templateBox = watched == ComboBox2 || watched == ComboBox2->view();
    if (!printerBox && !templateBox)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys without text, such as the arrows, and control characters such as Enter pass
        // through, so the boxes can still be operated from the keyboard. A letter such as "a" is
        // swallowed and cannot jump to a matching entry.
        if (text.isEmpty() || text.at(0).category() == QChar::Other_Control)
            return false;
        QChar key = text.at(0);
        if (printerBox)
            ComboBox1KeyPress(key);
        else
            ComboBox2KeyPress(key);
        return key.isNull();
    }
    if (event->type() == QEvent::MouseButtonDblClick && (watched == ComboBox1 || watched == ComboBox2)) {
        static_cast<QComboBox*>(watched)->showPopup();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CreateEntryPrintSetupForm(QWidget* owner)
{
    // The pointer resets itself when the form is destroyed, for example by its owner, so this
    // deletes either a live form or null.
    delete Form_printer.data();
    Form_printer = new TForm_printer(owner);
    // An application object made for one call alone goes before the form; the form is then
    // forgotten, never freed without its application.
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, Form_printer.data(),
                     [] { Form_printer.clear(); });
}

} // namespace corvane
