// TForm_cktb: creation, layout, modes and the drop-down boxes that take no typing.
#include "transfer/cktb.h"

#include "transfer/keys.h"

#include "data/gridroutines.h"
#include "data/transfersheet.h"
#include "data/queryrunner.h"
#include "data/callcontext.h"
#include "platform/sys/settings.h"
#include "platform/ui/dropdownkeys.h"
#include "platform/ui/focusshown.h"
#include "platform/ui/fonts.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <array>
#include <utility>

namespace corvane {
namespace {

const QString kSongTi = QStringLiteral("宋体");

// The sheet's columns in the order of creation and display, with their widths.
const std::array<std::pair<const QString*, int>, 13> kSheetColumns{{
    {&caption::kNumber, 35},
    {&caption::kGoodsName, 150},
    {&caption::kSourceWarehouse, 100},
    {&caption::kCurrentStock, 70},
    {&caption::kUnit, 40},
    {&caption::kQuantity, 70},
    {&caption::kDestinationWarehouse, 100},
    {&caption::kSpecification, 100},
    {&caption::kBatch, 100},
    {&caption::kSize, 70},
    {&caption::kColour, 70},
    {&caption::kProductionDate, 100},
    {&caption::kExpiryDate, 100},
}};

} // namespace

TForm_cktb::TForm_cktb(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    // The focus is drawn however it came: by Tab, a click or a message that sent it somewhere.
    showFocusAlways(this);
    setFont(chineseFont(kSongTi, 12));
    EduStringGrid1->setFont(chineseFont(kSongTi, 14));
    DBGrid1->setFont(chineseFont(kSongTi, 14));
    QFont title = chineseFont(QStringLiteral("黑体"), 14);
    title.setBold(true);
    Label9->setFont(title);
    // The floating parts lie above the bars and the sheet.
    Panel9->raise();
    Edit1->raise();

    PopupMenu1 = new QMenu(this);
    PopupMenu1PrintSlip = PopupMenu1->addAction(QStringLiteral("打印调拨单"));
    PopupMenu1PrintSlip->setVisible(false);
    PopupMenu1->addSeparator();
    PopupMenu1Import = PopupMenu1->addAction(QStringLiteral("数据导入"));
    connectGuarded(PopupMenu1Import, &QAction::triggered, this, &TForm_cktb::PopupMenu1ImportClick);
    EduStringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EduStringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(EduStringGrid1->mapToGlobal(at)); });

    PopupMenu2 = new QMenu(this);
    PopupMenu2Preview = PopupMenu2->addAction(QStringLiteral("打印预览"));
    PopupMenu2->addSeparator();
    PopupMenu2Design = PopupMenu2->addAction(QStringLiteral("打印模板设计"));

    Timer1 = new QTimer(this);
    Timer1->setInterval(50);

    ADO_OUT.setLoginPrompt(false);
    ADO_IN.setLoginPrompt(false);

    EduStringGrid1->setCellFormatter([this](int column, int row, StringGrid::CellFormat& format) {
        EduStringGrid1GetCellFormat(column, row, format);
    });
    connectGuarded(EduStringGrid1, &StringGrid::cellSelected, this, &TForm_cktb::EduStringGrid1SelectCell);
    connectGuarded(EduStringGrid1, &StringGrid::clicked, this, &TForm_cktb::EduStringGrid1Click);
    for (QPushButton* button : {Button3, Button7})
        connectGuarded(button, &QPushButton::clicked, this, &TForm_cktb::Button3Click);
    connectGuarded(Button2, &QPushButton::clicked, this, &TForm_cktb::Button2Click);

    Edit1->installEventFilter(this);
    // Tab into the sheet opens the quantity editor; Enter clicks the focused button of a bar.
    EduStringGrid1->focusProxy()->installEventFilter(this);
    for (QPushButton* button : {Button1, Button3, Button9, Button2, Button4, Button5, Button6,
                                Button7, Button8})
        button->installEventFilter(this);
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6}) {
        box->installEventFilter(this);
        box->view()->installEventFilter(this);
    }

    connectGuarded(Button1, &QPushButton::clicked, this, &TForm_cktb::Button1Click);
    setUpBarcodeBar();
    setUpAccountSetBar();
    setUpCrossBar();
    setUpPrinting();

    guarded([&] { FormCreate(); });
}

TForm_cktb::~TForm_cktb()
{
    delete barcodeKeys_;
}

void TForm_cktb::FormCreate()
{
    LastKeyTicks = tickCount();
    setWindowState(windowState() | Qt::WindowMaximized);

    Connection* host = callContext().HostConnection;
    ADOQuery1.setConnection(host);
    if (host) {
        Query query(host);
        RunQuery(query, QStringLiteral("SELECT 名称 FROM 常用对象 where (对象类型='仓库')"));
        for (; !query.eof(); query.next())
            ComboBox2->addItem(query.fieldByName(QStringLiteral("名称")).asString());
        RunQuery(query, QStringLiteral("SELECT DISTINCT 仓库 FROM 商品库"));
        for (; !query.eof(); query.next())
            ComboBox1->addItem(query.fieldByName(QStringLiteral("仓库")).asString());
    }
    // A box that gets its first item chooses it; these start with no choice and no text.
    ComboBox1->setCurrentIndex(-1);
    ComboBox2->setCurrentIndex(-1);

    StringGrid& sheet = *EduStringGrid1;
    sheet.setRowHeight(24);
    sheet.setRowCount(2);
    sheet.setColumnCount(static_cast<int>(kSheetColumns.size()));
    for (int column = 0; column < sheet.columnCount(); ++column) {
        const auto& [caption, width] = kSheetColumns[static_cast<std::size_t>(column)];
        sheet.setCell(column, 0, *caption);
        for (int row = 1; row < sheet.rowCount(); ++row)
            sheet.setCell(column, row, QString());
        sheet.setColumnWidth(column, width);
    }
}

void TForm_cktb::FormResize()
{
    // The search popup stands on the barcode bar, at the left edge.
    Panel9->move(5, Panel3->y() - Panel9->height());
}

void TForm_cktb::FormCloseQuery(bool& CanClose)
{
    // Lines not posted are lost with the window: the clerk says so first.
    const int lines = EduStringGrid1->rowCount() - 2;
    if (lines > 0)
        CanClose = askMessage(QStringLiteral("调拨单还有 %1 行未确认调拨，确定关闭吗？").arg(lines));
}

void TForm_cktb::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    guarded([&] { FormCloseQuery(canClose); });
    if (!canClose) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TForm_cktb::setCrossDatabaseMode()
{
    setWindowTitle(QStringLiteral("跨数据库商品调拨"));
    Panel2->show();
    Panel1->hide();
    Panel3->hide();
}

void TForm_cktb::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    guarded([&] { FormResize(); });
}

void TForm_cktb::keyPressEvent(QKeyEvent* event)
{
    // The working window closes only through its title bar: Escape would lose the sheet.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm_cktb::ComboBox1KeyDown(int& Key)
{
    Key = 0;
}

void TForm_cktb::ComboBox1KeyPress(QChar& Key)
{
    Key = QChar();
}

void TForm_cktb::ComboBox2KeyDown(int& Key)
{
    Key = 0;
}

void TForm_cktb::ComboBox2KeyPress(QChar& Key)
{
    Key = QChar();
}

bool TForm_cktb::isDropDown(const QObject* watched) const
{
    for (const QComboBox* box : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6})
        if (watched == box || watched == box->view())
            return true;
    return false;
}

// A key that reaches a drop-down box, or its open list, goes through the box's handlers; true
// when it is discarded. The window's own keys come first: Tab and Shift+Tab move the focus on,
// F4 and Alt+Down open the list. In an open list the keys that move through it, choose an item
// or close it go on as usual; choosing is picking, as with the mouse.
bool TForm_cktb::comboKey(QObject* watched, QKeyEvent* event)
{
    auto* closedBox = qobject_cast<QComboBox*>(watched);
    if (closedBox) {
        if (isDialogKey(*event))
            return false;
        if (togglesDropDownList(*event)) {
            closedBox->showPopup();
            return true;
        }
    } else if (movesInOpenList(*event)) {
        return false;
    }
    const bool destination = watched == ComboBox2 || watched == ComboBox2->view();
    int code = event->key();
    QChar typed = typedCharacter(*event);
    const bool types = !typed.isNull();
    if (destination) {
        ComboBox2KeyDown(code);
        if (types)
            ComboBox2KeyPress(typed);
    } else {
        ComboBox1KeyDown(code);
        if (types)
            ComboBox1KeyPress(typed);
    }
    return code == 0 || (types && typed.isNull());
}

bool TForm_cktb::characterKey(QLineEdit* box, const QKeyEvent& key,
                              const std::function<void(QChar&)>& handler)
{
    const QChar typed = typedCharacter(key);
    if (typed.isNull())
        return false;
    QChar kept = typed;
    guarded([&] { handler(kept); });
    if (kept.isNull())
        return true;
    if (kept == typed)
        return false;
    // The handler changed the character: the box gets the new one instead, as if typed.
    QKeyEvent changed(QEvent::KeyPress, Qt::Key_unknown, key.modifiers(), QString(kept));
    QCoreApplication::sendEvent(box, &changed);
    return true;
}

void TForm_cktb::enterSheetFromKeyboard()
{
    // Into the 调拨数量 cell of the current line, or of the first when the blank entry row is
    // current; a sheet without lines keeps the focus itself.
    StringGrid& sheet = *EduStringGrid1;
    if (sheet.rowCount() < 3)
        return;
    const int row = sheet.currentRow() < sheet.rowCount() - 1 ? sheet.currentRow() : 1;
    sheet.setCurrentCell(FindColumnByCaption(caption::kQuantity, sheet), row);
}

void TForm_cktb::leaveQuantityEditor(bool forward)
{
    // Committed as when the sheet takes the focus; Tab then goes on from the sheet's place.
    commitQuantityEditor();
    focusNextPrevChild(forward);
}

bool TForm_cktb::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EduStringGrid1->focusProxy()) {
        const auto reason = event->type() == QEvent::FocusIn
                                ? static_cast<QFocusEvent*>(event)->reason()
                                : Qt::NoFocusReason;
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            guarded([&] { enterSheetFromKeyboard(); });
        return false;
    }
    if (event->type() == QEvent::KeyPress && qobject_cast<QPushButton*>(watched)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & ~Qt::KeypadModifier)) {
            static_cast<QPushButton*>(watched)->click();
            return true;
        }
        return false;
    }
    if (watched == Edit1) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (isDialogKey(*key)) {
                const bool forward =
                    key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                guarded([&] { leaveQuantityEditor(forward); });
                return true;
            }
            return characterKey(Edit1, *key, [this](QChar& typed) { Edit1KeyPress(typed); });
        }
        case QEvent::InputMethod: {
            // Characters composed by an input method pass the same filter as typed ones.
            // A read-only editor takes none (the line edit itself would).
            auto* input = static_cast<QInputMethodEvent*>(event);
            QString kept;
            for (QChar c : Edit1->isReadOnly() ? QString() : input->commitString()) {
                if (c.category() == QChar::Other_Control)
                    continue;
                guarded([&] { Edit1KeyPress(c); });
                // The editor's text does not hold what this commit adds yet.
                if (c == u'.' && kept.contains(u'.'))
                    continue;
                if (!c.isNull())
                    kept += c;
            }
            input->setCommitString(kept, input->replacementStart(), input->replacementLength());
            return false;
        }
        case QEvent::FocusOut: {
            // Leaving for a menu or another window is not leaving the editor.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
                !Edit1->isHidden())
                guarded([&] { Edit1Exit(); });
            return false;
        }
        default:
            return false;
        }
    }
    if (event->type() == QEvent::KeyPress && isDropDown(watched))
        return comboKey(watched, static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}

} // namespace corvane
