// TForm_cktb: the transfer sheet — cell formats, the quantity editor with its stock check,
// appending, deleting and emptying lines.
#include "transfer/cktb.h"

#include "transfer/keys.h"

#include "data/gridroutines.h"
#include "data/transfersheet.h"
#include "data/queryrunner.h"
#include "data/texthelpers.h"
#include "platform/text/numbers.h"

#include <QScopeGuard>

namespace corvane {
namespace {

// Every data cell but the quantity is drawn on this pale beige (red F2, green F0, blue E3).
const QColor kReadOnlyCell(0xF2, 0xF0, 0xE3);

// What stays of an edit box's text when a typed character replaces its selected part.
QString keptText(const QLineEdit& box)
{
    QString text = box.text();
    if (box.hasSelectedText())
        text.remove(box.selectionStart(), box.selectedText().size());
    return text;
}

} // namespace

bool TForm_cktb::warehousesChosen(bool focusBox)
{
    const std::pair<QComboBox*, QString> boxes[] = {
        {ComboBox1, QStringLiteral("请选择要调出的仓库！") + QString(14, u' ')},
        {ComboBox2, QStringLiteral("请选择要调入的仓库！") + QString(12, u' ')}};
    for (const auto& [box, message] : boxes) {
        if (box->currentText().isEmpty()) {
            showMessage(message);
            if (focusBox)
                box->setFocus();
            return false;
        }
    }
    return true;
}

void TForm_cktb::EduStringGrid1GetCellFormat(int ACol, int ARow, StringGrid::CellFormat& format)
{
    const StringGrid& sheet = *EduStringGrid1;
    if (ARow == 0) {
        // Looked up at every paint, so a changed alias shows at the next repaint; the cell
        // keeps the caption by which the column is found. A failure draws the caption: a
        // message box from inside a paint would only bring the next paint.
        const QString caption = sheet.cell(ACol, 0);
        try {
            format.text = AliasOf(caption, caption);
        } catch (const std::exception&) {
            format.text = caption;
        }
        return;
    }
    if (ACol == 0)
        return;
    format.brushColor =
        ACol == FindColumnByCaption(caption::kQuantity, sheet) ? QColor(Qt::white) : kReadOnlyCell;
    format.fontColor = Qt::black;
}

void TForm_cktb::EduStringGrid1SelectCell(int ACol, int ARow)
{
    if (ARow < 1)
        return;
    StringGrid& sheet = *EduStringGrid1;
    sheet.cancelMode();
    const QRect cell = sheet.cellRect(ACol, ARow);
    const QPoint corner = sheet.mapTo(this, cell.topLeft());
    Edit1->clear();
    Edit1->setEnabled(true);
    // Every data cell opens the editor; only the quantity can be changed in it.
    Edit1->setReadOnly(ACol != FindColumnByCaption(caption::kQuantity, sheet));
    Edit1->setGeometry(corner.x(), corner.y(), cell.width(), 23);
    Edit1->setText(sheet.cell(ACol, ARow));
    Edit1->show();
    Edit1->raise();
    Edit1->setFocus(Qt::OtherFocusReason);
    // An edit box takes the focus with its whole text selected, so typing replaces the quantity.
    Edit1->selectAll();
}

void TForm_cktb::EduStringGrid1Click()
{
    Panel9->hide();
}

void TForm_cktb::Edit1KeyPress(QChar& Key)
{
    Key = halfWidthNumberCharacter(Key);
    const bool digit = Key >= u'0' && Key <= u'9';
    if (!digit && Key != u'.' && Key != u'\b' && Key != u'\r') {
        Key = QChar();
        return;
    }
    // One point at most: a quantity such as 1.2.3 would read as 0.
    if (Key == u'.' && keptText(*Edit1).contains(u'.')) {
        Key = QChar();
        return;
    }
    if (Key != u'\r')
        return;
    Key = QChar(); // Enter is used up here
    StringGrid& sheet = *EduStringGrid1;
    commitQuantityEditor();
    // On the last line this moves to the blank entry row; there the focus stays on the sheet.
    if (sheet.currentRow() < sheet.rowCount() - 1)
        sheet.setCurrentCell(sheet.currentColumn(), sheet.currentRow() + 1);
}

void TForm_cktb::commitQuantityEditor()
{
    // Giving the sheet the focus is leaving the editor, which commits it (Edit1Exit) ...
    if (Edit1->hasFocus())
        EduStringGrid1->setFocus(Qt::OtherFocusReason);
    // ... unless the focus could not move (the window is not the active one).
    if (!Edit1->isHidden())
        Edit1Exit();
}

void TForm_cktb::Edit1Exit()
{
    // Hiding the focused editor moves the focus on, which would report leaving it again.
    if (committing_)
        return;
    committing_ = true;
    const auto done = qScopeGuard([this] { committing_ = false; });

    Edit1->hide();
    StringGrid& sheet = *EduStringGrid1;
    const int column = sheet.currentColumn();
    const int row = sheet.currentRow();
    if (row < 1 || row >= sheet.rowCount())
        return;
    const auto stock = static_cast<float>(readNumber(GetCellByCaption(caption::kCurrentStock, row, sheet)));
    sheet.setCell(column, row, Edit1->text());
    if (column != FindColumnByCaption(caption::kQuantity, sheet))
        return;
    // The line stock check: the typed quantity at full precision against the stock as held in
    // single precision. A text that is not a number reads as 0 and stays as typed.
    const double quantity = readNumber(Edit1->text());
    if (quantity > static_cast<double>(stock))
        sheet.setCell(column, row, TrimZeros(formatFixed(static_cast<double>(stock), 5)));
    if (stock < 0)
        sheet.setCell(column, row, QStringLiteral("0"));
}

void TForm_cktb::Button3Click()
{
    commitQuantityEditor();
    StringGrid& sheet = *EduStringGrid1;
    // The blank entry row is never deleted. The rows below a deleted one keep their numbers.
    if (sheet.currentRow() == sheet.rowCount() - 1)
        return;
    sheet.deleteRow(sheet.currentRow());
}

void TForm_cktb::appendSheetLine(const QList<QPair<QString, QString>>& cells)
{
    StringGrid& sheet = *EduStringGrid1;
    for (const auto& [caption, value] : cells)
        SetCellFromEnd(caption, value, sheet, 1);
    sheet.setRowCount(sheet.rowCount() + 1);
}

void TForm_cktb::emptySheet()
{
    // All lines in one step, as deleting them one by one from the last would leave it.
    StringGrid& sheet = *EduStringGrid1;
    sheet.deleteRows(1, sheet.rowCount() - 2);
}

} // namespace corvane
