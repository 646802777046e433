// TForm_cktb: the barcode bar, quick entry and the goods search popup (商品智能搜索).
#include "transfer/cktb.h"

#include "transfer/keys.h"

#include "data/transfersheet.h"
#include "data/queryrunner.h"
#include "data/texthelpers.h"
#include "platform/db/querymodel.h"
#include "platform/sys/settings.h"
#include "platform/text/numbers.h"
#include "platform/ui/beep.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <array>
#include <utility>

namespace corvane {
namespace {

const QString kGoodsFirst = QStringLiteral("请选择要调入的商品！") + QString(12, u' ');
const QString kQuantityFirst = QStringLiteral("请输入要调拨的数据！") + QString(12, u' ');

// The stock rows of one warehouse whose goods has the code, or whose goods name or short code
// contains the text, or whose batch is the text; with the goods code of the row's name. The
// warehouse and the text are bound; the indexes on 商品库(仓库), 商品库(批号), 商品基本信息(名称)
// and 商品基本信息(编码) serve it. MIN picks one code where a name has several master rows.
const QString kGoodsSearch = QStringLiteral(
    "SELECT 商品库.*, (SELECT MIN(g.编码) FROM 商品基本信息 g WHERE g.名称 = 商品库.名称) AS 编码 "
    "FROM 商品库 WHERE 商品库.仓库=? AND (商品库.名称 IN (SELECT m.名称 FROM 商品基本信息 m "
    "WHERE m.编码=? OR m.名称 LIKE ? OR m.简码 LIKE ?) OR 商品库.批号=?) ORDER BY 商品库.名称");

// The search list's columns: field name and design width.
const std::array<std::pair<const char*, int>, 10> kListColumns{{
    {"编码", 100}, {"名称", 150}, {"规格", 70}, {"批号", 100}, {"颜色", 40},
    {"尺码", 40}, {"生产日期", 70}, {"有效日期", 70}, {"库存数量", 70}, {"仓库", 80},
}};

// Columns that must show their whole text, so that two batches of one goods can be told apart,
// with the widest text they are made for before any row is there: a 13-digit code, a whole
// date, the warehouse (its caption). Empty for the other columns.
QString wholeTextSample(const QString& field)
{
    if (field == QStringLiteral("编码"))
        return QStringLiteral("0000000000000");
    if (field == QStringLiteral("生产日期") || field == QStringLiteral("有效日期"))
        return QStringLiteral("0000-00-00");
    if (field == QStringLiteral("仓库"))
        return field;
    return {};
}

// Search box and quantity box while they hold the focus (colour value 11524711).
const QColor kFocusColour(0x67, 0xDA, 0xAF);

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}

void setBoxColour(QLineEdit* box, const QColor& colour)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, colour);
    box->setPalette(palette);
}

} // namespace

// Routes the key and focus events of the search box, the quantity box and the search list to
// their handlers.
class TForm_cktb::BarcodeKeys : public QObject {
public:
    explicit BarcodeKeys(TForm_cktb* form) : QObject(form), form_(form)
    {
        for (QObject* watched : {static_cast<QObject*>(form->Edit3),
                                 static_cast<QObject*>(form->Edit5),
                                 static_cast<QObject*>(form->DBGrid1)})
            watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            return keyPress(watched, *static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (watched == form_->Edit3)
                guarded([&] { form_->Edit3KeyUp(key->key()); });
            else if (watched == form_->DBGrid1)
                guarded([&] { form_->DBGrid1KeyUp(*key); });
            return false;
        }
        case QEvent::InputMethod: {
            // Characters composed by an input method count as typed characters; in the
            // quantity box they go in as its key handler leaves them.
            auto* input = static_cast<QInputMethodEvent*>(event);
            if (watched == form_->Edit3) {
                for (QChar c : input->commitString())
                    guarded([&] { form_->Edit3KeyPress(c); });
            } else if (watched == form_->Edit5) {
                QString kept;
                for (QChar c : input->commitString()) {
                    guarded([&] { form_->Edit5KeyPress(c); });
                    if (!c.isNull())
                        kept += c;
                }
                input->setCommitString(kept, input->replacementStart(), input->replacementLength());
            }
            return false;
        }
        case QEvent::FocusIn:
            if (auto* box = qobject_cast<QLineEdit*>(watched))
                guarded([&] { form_->Edit3Enter(box); });
            return false;
        case QEvent::FocusOut:
            if (auto* box = qobject_cast<QLineEdit*>(watched))
                guarded([&] { form_->Edit3Exit(box); });
            return false;
        default:
            return false;
        }
    }

private:
    // True when the key is used up. Enter never goes on: the dialog would take it for its
    // default button.
    bool keyPress(QObject* watched, const QKeyEvent& event)
    {
        QChar typed = typedCharacter(event);
        if (typed.isNull())
            return false;
        const bool enter = typed == u'\r';
        if (watched == form_->Edit5)
            return form_->characterKey(form_->Edit5, event,
                                       [this](QChar& c) { form_->Edit5KeyPress(c); }) ||
                   enter;
        if (watched == form_->Edit3)
            guarded([&] { form_->Edit3KeyPress(typed); });
        else if (watched == form_->DBGrid1)
            guarded([&] { form_->DBGrid1KeyPress(typed); });
        return enter || typed.isNull();
    }

    TForm_cktb* form_;
};

void TForm_cktb::setUpBarcodeBar()
{
    QStringList fields;
    for (const auto& [field, width] : kListColumns)
        fields.append(QString::fromUtf8(field));
    DBGrid1Model = new QueryModel(&ADOQuery1, fields, this);
    DBGrid1->setModel(DBGrid1Model);
    fitSearchList();
    // The list's current row is the query's current row, which the pick reads.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && current.row() < ADOQuery1.recordCount())
                    ADOQuery1.setCurrentRow(current.row());
            });
    connectGuarded(DBGrid1, &QAbstractItemView::doubleClicked, this, &TForm_cktb::DBGrid1DblClick);
    connectGuarded(Timer1, &QTimer::timeout, this, &TForm_cktb::Timer1Timer);
    connectGuarded(Button11, &QPushButton::clicked, this, &TForm_cktb::Button11Click);
    connectGuarded(Button10, &QPushButton::clicked, this, &TForm_cktb::Button10Click);
    barcodeKeys_ = new BarcodeKeys(this);
}

void TForm_cktb::fitSearchList()
{
    // A 13-digit code and a whole date fit before any row is there; what the rows hold widens
    // the columns that must show their whole text. The popup grows to show every column.
    const QFontMetrics metrics(DBGrid1->font());
    const int padding = 2 * DBGrid1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, DBGrid1) + 8;
    int total = 0;
    for (int column = 0; column < static_cast<int>(kListColumns.size()); ++column) {
        const auto& [name, designWidth] = kListColumns[static_cast<std::size_t>(column)];
        const QString sample = wholeTextSample(QString::fromUtf8(name));
        int width = designWidth;
        if (!sample.isEmpty())
            width = std::max({width, metrics.horizontalAdvance(sample) + padding,
                              static_cast<QAbstractItemView*>(DBGrid1)->sizeHintForColumn(column)});
        DBGrid1->setColumnWidth(column, width);
        total += width;
    }
    const QMargins margins = Panel9->layout()->contentsMargins();
    const int wanted = total + DBGrid1->verticalHeader()->sizeHint().width() +
                       2 * DBGrid1->frameWidth() + margins.left() + margins.right() + 2;
    Panel9->resize(std::min(std::max(wanted, 750), std::max(width() - 10, 750)), Panel9->height());
}

void TForm_cktb::RunGoodsSearch(const QString& warehouse, const QString& text)
{
    if (text.isEmpty()) {
        Panel9->hide();
        return;
    }
    // Wildcard characters in the text act as wildcards of the contains test.
    const QString contains = u'%' + text + u'%';
    RunQuery(ADOQuery1, kGoodsSearch, {warehouse, text, contains, contains, text});
    DBGrid1Model->refresh();
    fitSearchList();
    if (ADOQuery1.recordCount() > 0)
        DBGrid1->selectRow(0);
    Panel9->setVisible(ADOQuery1.recordCount() > 0);
}

void TForm_cktb::Edit3KeyPress(QChar& Key)
{
    if (!warehousesChosen(true))
        return;
    if (Key != u'\r') {
        LastKeyTicks = tickCount();
        if (!Timer1->isActive())
            Timer1->start();
        return;
    }
    // Enter searches at once; a delayed search already pending still runs later.
    RunGoodsSearch(ComboBox1->currentText(), Edit3->text());
    if (ADOQuery1.recordCount() == 1) {
        Button11->click();
        Panel9->hide();
    } else if (ADOQuery1.recordCount() > 1 && !Panel9->isHidden()) {
        DBGrid1->setFocus();
    } else if (ADOQuery1.isEmpty() && !Edit3->text().isEmpty()) {
        // A code that finds nothing is selected, so the next scan replaces it instead of
        // being appended to it; the bell tells the clerk who is not looking.
        Edit3->selectAll();
        beep();
    }
}

void TForm_cktb::Edit3KeyUp(int Key)
{
    if (isArrow(Key) && !Panel9->isHidden())
        DBGrid1->setFocus();
}

void TForm_cktb::Edit3Enter(QLineEdit* box)
{
    setBoxColour(box, kFocusColour);
    // An edit box takes the focus with its whole text selected, so typing replaces it.
    box->selectAll();
    Panel9->hide();
    LastKeyTicks = tickCount();
}

void TForm_cktb::Edit3Exit(QLineEdit* box)
{
    setBoxColour(box, Qt::white);
}

void TForm_cktb::Edit5KeyPress(QChar& Key)
{
    Key = halfWidthNumberCharacter(Key);
    if (Key == u'\r')
        Button10->click();
}

void TForm_cktb::Timer1Timer()
{
    if (tickCount() - LastKeyTicks > 400) {
        Timer1->stop();
        LastKeyTicks = tickCount();
        RunGoodsSearch(ComboBox1->currentText(), Edit3->text());
    }
}

void TForm_cktb::Button11Click()
{
    if (!warehousesChosen(false))
        return;
    if (ADOQuery1.isEmpty())
        return;
    auto text = [this](const char* column) {
        return ADOQuery1.fieldByName(QString::fromUtf8(column)).asString();
    };
    SP_info.GoodsCode = text("编码");
    SP_info.GoodsName = text("名称");
    SP_info.Specification = text("规格");
    SP_info.Batch = text("批号");
    SP_info.Size = text("尺码");
    SP_info.Colour = text("颜色");
    SP_info.ProductionDate = text("生产日期");
    SP_info.ExpiryDate = text("有效日期");
    SP_info.Stock = static_cast<float>(ADOQuery1.fieldByName(QStringLiteral("库存数量")).asFloat());
    SP_info.Unit = text("单位");

    Panel9->hide();
    Edit3->setText(SP_info.GoodsName);
    if (CheckBox1->isChecked()) {
        Edit5->setText(QStringLiteral("1"));
        Button10->click();
    } else {
        Edit5->setFocus();
    }
}

void TForm_cktb::Button10Click()
{
    if (!warehousesChosen(true))
        return;
    if (SP_info.GoodsName.isEmpty()) {
        showMessage(kGoodsFirst);
        Edit3->setFocus();
        return;
    }
    const double quantity = readNumber(Edit5->text());
    if (quantity == 0) {
        showMessage(kQuantityFirst);
        Edit5->setFocus();
        return;
    }
    // The stock is compared as held, in single precision: 2.3 held is a little below 2.3.
    const QString stock = TrimZeros(formatFixed(SP_info.Stock, 2));
    if (quantity > static_cast<double>(SP_info.Stock)) {
        showMessage(QStringLiteral("调拨取消，当前库存不足，当前可用库存") + stock + SP_info.Unit +
                    QString(11, u' '));
        Edit3->setFocus();
        return;
    }
    appendSheetLine({
        {caption::kGoodsName, SP_info.GoodsName},
        {caption::kSpecification, SP_info.Specification},
        {caption::kBatch, SP_info.Batch},
        {caption::kSize, SP_info.Size},
        {caption::kColour, SP_info.Colour},
        {caption::kProductionDate, SP_info.ProductionDate},
        {caption::kExpiryDate, SP_info.ExpiryDate},
        {caption::kCurrentStock, stock},
        {caption::kUnit, SP_info.Unit},
        {caption::kSourceWarehouse, ComboBox1->currentText()},
        {caption::kDestinationWarehouse, ComboBox2->currentText()},
        {caption::kQuantity, Edit5->text()},
    });
    clerr();
}

void TForm_cktb::DBGrid1KeyPress(QChar& Key)
{
    if (Key == u'\r')
        Button11->click();
}

void TForm_cktb::DBGrid1KeyUp(const QKeyEvent& Key)
{
    const int key = Key.key();
    if (isArrow(key) || key == Qt::Key_Return || key == Qt::Key_Enter)
        return;
    Panel9->hide();
    Edit3->setFocus();
    // The key goes again to whatever has the focus now: down at once, up 50 ms later.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Edit3;
    QCoreApplication::postEvent(
        target, new QKeyEvent(QEvent::KeyPress, key, Key.modifiers(), Key.nativeScanCode(),
                              Key.nativeVirtualKey(), Key.nativeModifiers(), Key.text()));
    QPointer<QWidget> later(target);
    QTimer::singleShot(50, this, [later, key, modifiers = Key.modifiers(),
                                  scanCode = Key.nativeScanCode(),
                                  virtualKey = Key.nativeVirtualKey(),
                                  nativeModifiers = Key.nativeModifiers(), text = Key.text()] {
        if (later)
            QCoreApplication::postEvent(later, new QKeyEvent(QEvent::KeyRelease, key, modifiers,
                                                             scanCode, virtualKey,
                                                             nativeModifiers, text));
    });
}

void TForm_cktb::DBGrid1DblClick()
{
    Panel9->hide();
    Button11->click();
}

void TForm_cktb::clerr()
{
    SP_info = TSP_info{};
    Edit3->clear();
    Edit5->clear();
    Panel9->hide();
    Edit3->setFocus();
}

} // namespace corvane
