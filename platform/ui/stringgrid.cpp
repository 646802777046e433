// The string grid on a QTableWidget: the caption row and the fixed column are its two header
// views, the data cells its items.
#include "platform/ui/stringgrid.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvane {
namespace detail {

// Applies a cell format to a header section's look.
void applyToHeader(const StringGrid::CellFormat& format, QStyleOptionHeader& option)
{
    option.text = format.text;
    if (format.brushColor.isValid()) {
        option.palette.setColor(QPalette::Button, format.brushColor);
        option.palette.setColor(QPalette::Window, format.brushColor);
    }
    if (format.fontColor.isValid()) {
        option.palette.setColor(QPalette::ButtonText, format.fontColor);
        option.palette.setColor(QPalette::WindowText, format.fontColor);
    }
}

// Draws the fixed cells: section i of the horizontal header is cell (i + 1, 0), section i of
// the vertical header cell (0, i + 1).
class FixedHeader : public QHeaderView {
public:
    FixedHeader(Qt::Orientation orientation, StringGrid* grid)
        : QHeaderView(orientation), grid_(grid)
    {
    }

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        const bool captions = orientation() == Qt::Horizontal;
        applyToHeader(grid_->cellFormat(captions ? logicalIndex + 1 : 0,
                                        captions ? 0 : logicalIndex + 1),
                      *option);
    }

private:
    StringGrid* grid_;
};

// Draws the data cells with their formats.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(StringGrid* grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const StringGrid::CellFormat format =
            grid_->cellFormat(index.column() + 1, index.row() + 1);
        option->text = format.text;
        if (!format.text.isEmpty())
            option->features |= QStyleOptionViewItem::HasDisplay;
        if (format.brushColor.isValid())
            option->backgroundBrush = format.brushColor;
        if (format.fontColor.isValid())
            option->palette.setColor(QPalette::Text, format.fontColor);
    }

private:
    StringGrid* grid_;
};

class GridTable : public QTableWidget {
public:
    explicit GridTable(StringGrid* grid) : QTableWidget(grid), grid_(grid)
    {
        setHorizontalHeader(new FixedHeader(Qt::Horizontal, grid));
        setVerticalHeader(new FixedHeader(Qt::Vertical, grid));
        setItemDelegate(new CellDelegate(grid, this));
        corner_ = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        if (corner_) {
            corner_->setEnabled(false);
            corner_->installEventFilter(this);
        }
    }

    void updateCorner()
    {
        if (corner_)
            corner_->update();
    }
    void cancelDrag() { dragCancelled_ = true; }

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QTableWidget::currentChanged(current, previous);
        if (current.isValid() && !grid_->silent_)
            Q_EMIT grid_->cellSelected(current.column() + 1, current.row() + 1);
    }

    // A string grid's current cell starts at the first data cell without being reported; the
    // view alone would choose one on focus and report it.
    void focusInEvent(QFocusEvent* event) override
    {
        if (!currentIndex().isValid() && rowCount() > 0 && columnCount() > 0) {
            grid_->silent_ = true;
            selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
            grid_->silent_ = false;
        }
        QTableWidget::focusInEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        dragCancelled_ = false;
        const QModelIndex before = currentIndex();
        QTableWidget::mousePressEvent(event);
        const QModelIndex at = indexAt(event->position().toPoint());
        // Pressing the current cell again selects it again.
        if (at.isValid() && at == before && at == currentIndex() && !grid_->silent_)
            Q_EMIT grid_->cellSelected(at.column() + 1, at.row() + 1);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (dragCancelled_ && event->buttons() != Qt::NoButton)
            return;
        QTableWidget::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QModelIndex at = indexAt(event->position().toPoint());
        QTableWidget::mouseReleaseEvent(event);
        dragCancelled_ = false;
        if (at.isValid() && event->button() == Qt::LeftButton)
            Q_EMIT grid_->clicked(at.column() + 1, at.row() + 1);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == corner_ && event->type() == QEvent::Paint) {
            QPainter painter(corner_);
            QStyleOptionHeader option;
            option.initFrom(corner_);
            // The corner takes no clicks, but is drawn like the other fixed cells.
            option.state |= QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(QPalette::Active);
            option.rect = corner_->rect();
            option.position = QStyleOptionHeader::OnlyOneSection;
            option.textAlignment = verticalHeader()->defaultAlignment();
            applyToHeader(grid_->cellFormat(0, 0), option);
            style()->drawControl(QStyle::CE_Header, &option, &painter, corner_);
            return true;
        }
        return QTableWidget::eventFilter(watched, event);
    }

private:
    StringGrid* grid_;
    QAbstractButton* corner_ = nullptr;
    bool dragCancelled_ = false;
};

} // namespace detail

namespace {

constexpr Qt::Alignment kTextAlignment = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kDefaultRowHeight = 24;
constexpr int kDefaultColumnWidth = 64;

} // namespace

StringGrid::StringGrid(QWidget* parent) : QWidget(parent), table_(new detail::GridTable(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    setFocusProxy(table_);

    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setShowGrid(true);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideNone);
    table_->setCornerButtonEnabled(false);

    QHeaderView* captions = table_->horizontalHeader();
    captions->setSectionsClickable(false);
    captions->setHighlightSections(false);
    captions->setSectionResizeMode(QHeaderView::Interactive);
    captions->setMinimumSectionSize(4);
    captions->setDefaultSectionSize(kDefaultColumnWidth);
    captions->setDefaultAlignment(kTextAlignment);
    captions->setStretchLastSection(false);

    QHeaderView* fixedColumn = table_->verticalHeader();
    fixedColumn->setSectionsClickable(false);
    fixedColumn->setHighlightSections(false);
    fixedColumn->setSectionResizeMode(QHeaderView::Fixed);
    fixedColumn->setMinimumSectionSize(4);
    fixedColumn->setDefaultAlignment(kTextAlignment);
    fixedColumn->setFixedWidth(kDefaultColumnWidth);

    setRowHeight(kDefaultRowHeight);
    setRowCount(1);
    setColumnCount(1);
}

StringGrid::~StringGrid() = default;

int StringGrid::rowCount() const
{
    return table_->rowCount() + 1;
}

int StringGrid::columnCount() const
{
    return table_->columnCount() + 1;
}

QString StringGrid::cell(int column, int row) const
{
    if (column < 0 || row < 0 || column >= columnCount() || row >= rowCount())
        return {};
    const QTableWidgetItem* item = nullptr;
    if (column == 0 && row == 0)
        return corner_;
    if (row == 0)
        item = table_->horizontalHeaderItem(column - 1);
    else if (column == 0)
        item = table_->verticalHeaderItem(row - 1);
    else
        item = table_->item(row - 1, column - 1);
    return item ? item->text() : QString();
}

void StringGrid::setCell(int column, int row, const QString& text)
{
    if (column < 0 || row < 0 || column >= columnCount() || row >= rowCount())
        return;
    if (column == 0 && row == 0) {
        corner_ = text;
        table_->updateCorner();
        return;
    }
    auto fixedItem = [&text] {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(kTextAlignment);
        return item;
    };
    if (row == 0) {
        if (QTableWidgetItem* item = table_->horizontalHeaderItem(column - 1))
            item->setText(text);
        else
            table_->setHorizontalHeaderItem(column - 1, fixedItem());
    } else if (column == 0) {
        if (QTableWidgetItem* item = table_->verticalHeaderItem(row - 1))
            item->setText(text);
        else
            table_->setVerticalHeaderItem(row - 1, fixedItem());
    } else if (QTableWidgetItem* item = table_->item(row - 1, column - 1)) {
        item->setText(text);
    } else if (!text.isEmpty()) {
        auto* created = new QTableWidgetItem(text);
        created->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table_->setItem(row - 1, column - 1, created);
    }
}

void StringGrid::setRowCount(int rows)
{
    silent_ = true;
    table_->setRowCount(std::max(rows, 1) - 1);
    silent_ = false;
}

void StringGrid::setColumnCount(int columns)
{
    silent_ = true;
    table_->setColumnCount(std::max(columns, 1) - 1);
    silent_ = false;
}

int StringGrid::columnWidth(int column) const
{
    if (column == 0)
        return table_->verticalHeader()->width();
    return table_->columnWidth(column - 1);
}

void StringGrid::setColumnWidth(int column, int width)
{
    if (column == 0)
        table_->verticalHeader()->setFixedWidth(width);
    else if (column > 0 && column < columnCount())
        table_->setColumnWidth(column - 1, width);
}

int StringGrid::rowHeight() const
{
    return table_->verticalHeader()->defaultSectionSize();
}

void StringGrid::setRowHeight(int height)
{
    table_->verticalHeader()->setDefaultSectionSize(height);
    table_->horizontalHeader()->setFixedHeight(height);
}

int StringGrid::currentColumn() const
{
    const int column = table_->currentColumn();
    return column < 0 ? fixedColumnCount() : column + 1;
}

int StringGrid::currentRow() const
{
    const int row = table_->currentRow();
    return row < 0 ? fixedRowCount() : row + 1;
}

void StringGrid::setCurrentCell(int column, int row)
{
    if (column < 1 || row < 1 || column >= columnCount() || row >= rowCount())
        return;
    if (table_->currentRow() == row - 1 && table_->currentColumn() == column - 1) {
        Q_EMIT cellSelected(column, row);
        return;
    }
    table_->setCurrentCell(row - 1, column - 1);
}

QRect StringGrid::cellRect(int column, int row) const
{
    if (column < 0 || row < 0 || column >= columnCount() || row >= rowCount())
        return {};
    const QHeaderView* captions = table_->horizontalHeader();
    const QHeaderView* fixedColumn = table_->verticalHeader();
    QRect rect;
    const QWidget* from = nullptr;
    if (column == 0 && row == 0) {
        // The corner lies above the fixed column and left of the caption row.
        rect = QRect(fixedColumn->mapTo(this, QPoint(0, -captions->height())),
                     QSize(fixedColumn->width(), captions->height()));
        return rect;
    }
    if (row == 0) {
        rect = QRect(captions->sectionViewportPosition(column - 1), 0,
                     captions->sectionSize(column - 1), captions->height());
        from = captions->viewport();
    } else if (column == 0) {
        rect = QRect(0, fixedColumn->sectionViewportPosition(row - 1), fixedColumn->width(),
                     fixedColumn->sectionSize(row - 1));
        from = fixedColumn->viewport();
    } else {
        // The whole section, grid line included, so that the width is the column's width.
        rect = QRect(captions->sectionViewportPosition(column - 1),
                     fixedColumn->sectionViewportPosition(row - 1), captions->sectionSize(column - 1),
                     fixedColumn->sectionSize(row - 1));
        from = table_->viewport();
    }
    rect.moveTopLeft(from->mapTo(this, rect.topLeft()));
    return rect;
}

void StringGrid::deleteRow(int row)
{
    if (row < fixedRowCount() || row >= rowCount())
        return;
    silent_ = true;
    if (rowCount() - fixedRowCount() == 1) {
        for (int column = 0; column < columnCount(); ++column)
            setCell(column, row, QString());
    } else {
        table_->removeRow(row - 1);
    }
    silent_ = false;
}

void StringGrid::deleteRows(int row, int count)
{
    const int first = std::max(row, fixedRowCount());
    const int last = std::min(row + std::max(count, 0), rowCount()) - 1;
    if (first > last)
        return;
    const bool all = first == fixedRowCount() && last == rowCount() - 1;
    silent_ = true;
    const int removeFrom = all ? first + 1 : first;
    if (last >= removeFrom)
        table_->model()->removeRows(removeFrom - 1, last - removeFrom + 1);
    if (all)
        for (int column = 0; column < columnCount(); ++column)
            setCell(column, first, QString());
    silent_ = false;
}

void StringGrid::setCellFormatter(CellFormatter formatter)
{
    formatter_ = std::move(formatter);
    table_->viewport()->update();
    table_->horizontalHeader()->viewport()->update();
    table_->verticalHeader()->viewport()->update();
    table_->updateCorner();
}

StringGrid::CellFormat StringGrid::cellFormat(int column, int row) const
{
    CellFormat format{cell(column, row), QColor(), QColor()};
    if (formatter_)
        formatter_(column, row, format);
    return format;
}

void StringGrid::cancelMode()
{
    table_->cancelDrag();
}

QWidget* StringGrid::viewport() const
{
    return table_->viewport();
}

} // namespace corvane
