// The string grid on a QTableView over a model of its own that keeps the texts in one array: the
// caption row and the fixed column are the view's two header views, the data cells its cells.
#include "platform/ui/stringgrid.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QAbstractTableModel>
#include <QTableView>
#include <QVBoxLayout>

#include <vector>

namespace corvane {
namespace {

constexpr Qt::Alignment kTextAlignment = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kDefaultRowHeight = 24;
// Also the initial width of the fixed column, which is a header's width and not a section size.
constexpr int kDefaultColumnWidth = 64;

} // namespace

namespace detail {

// Applies a cell format to a header section's look.
void applyToHeader(const StringGrid::CellFormat& format, QStyleOptionHeader& option)
{
    option.text = format.text;
    // An invalid colour means the formatter chose none, and the style's own colour stays. Two
    // palette roles are set so that a style painting from either one shows the colour.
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
        // The base class fills in the section's state and position first; the format then
        // overrides the text and the colours it names.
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
        // The feature tells the style that there is text to lay out. It follows the formatted
        // text, because a formatter may supply one for a cell that is stored empty.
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

// The texts of the grid: the data cells row by row, the captions (row 0) and the fixed column
// (column 0) as header data. A data cell whose text changes is reported; a header the grid
// redraws itself.
class GridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        // The column count has no variable of its own: it is the size of captions_, which offset()
        // also uses as the row width.
        return parent.isValid() ? 0 : static_cast<int>(captions_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return text(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        const std::vector<QString>& texts = orientation == Qt::Horizontal ? captions_ : fixed_;
        // Qt may ask for a section that does not exist, so the range is checked here; header() and
        // setHeader() leave that check to StringGrid.
        if (section < 0 || section >= static_cast<int>(texts.size()))
            return {};
        return role == Qt::DisplayRole ? QVariant(texts[static_cast<std::size_t>(section)]) : QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    // Unchecked: the caller passes a valid data position. The reference holds until the next
    // change of the row or column count.
    const QString& text(int row, int column) const { return cells_[offset(row, column)]; }
    void setText(int row, int column, const QString& text)
    {
        QString& cell = cells_[offset(row, column)];
        // Writing the same text again costs no signal and no redraw.
        if (cell == text)
            return;
        cell = text;
        const QModelIndex at = index(row, column);
        Q_EMIT dataChanged(at, at, {Qt::DisplayRole});
    }
    const QString& header(Qt::Orientation orientation, int section) const
    {
        return (orientation == Qt::Horizontal ? captions_ : fixed_)[static_cast<std::size_t>(section)];
    }
    // The headers draw the texts from the grid and size by no text, so a change only needs
    // redrawing (headerDataChanged would cost each change time in proportion to the rows).
    bool setHeader(Qt::Orientation orientation, int section, const QString& text)
    {
        // The result tells StringGrid::setCell whether the header needs redrawing.
        QString& cell = (orientation == Qt::Horizontal ? captions_ : fixed_)[static_cast<std::size_t>(section)];
        if (cell == text)
            return false;
        cell = text;
        return true;
    }

    void resizeRows(int rows)
    {
        if (rows > rows_) {
            beginInsertRows({}, rows_, rows - 1);
            // Rows lie one after another, so new ones are appended and no existing text changes
            // its place: with 3 columns, going from 2 to 4 rows grows the array from 6 to 12. With
            // no columns it stays empty, while fixed_ and rows_ still grow.
            cells_.resize(static_cast<std::size_t>(rows) * captions_.size());
            fixed_.resize(static_cast<std::size_t>(rows));
            rows_ = rows;
            endInsertRows();
        } else if (rows < rows_) {
            removeRows(rows, rows_ - rows);
        }
    }
    void resizeColumns(int columns)
    {
        const int before = static_cast<int>(captions_.size());
        if (columns == before)
            return;
        // Each row keeps the texts of the columns that stay.
        auto relaid = [&] {
            // A new width shifts the start of each row after the first, so the array is rebuilt.
            // Going from 3 columns to 2, the text at row 1, column 1 moves from 1 * 3 + 1 = 4 to 1
            // * 2 + 1 = 3.
            std::vector<QString> cells(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns));
            const int kept = std::min(before, columns);
            for (int r = 0; r < rows_; ++r)
                for (int c = 0; c < kept; ++c)
                    cells[static_cast<std::size_t>(r) * columns + c] = std::move(cells_[offset(r, c)]);
            cells_ = std::move(cells);
            // Resized last: offset() takes the old row width from captions_ while the texts are
            // being moved.
            captions_.resize(static_cast<std::size_t>(columns));
        };
        if (columns > before) {
            // Qt requires the begin call before the data changes and the end call after it; views
            // and selections adjust their indexes between the two.
            beginInsertColumns({}, before, columns - 1);
            relaid();
            endInsertColumns();
        } else {
            beginRemoveColumns({}, columns, before - 1);
            relaid();
            endRemoveColumns();
        }
    }
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override
    {
        // A range that is not wholly inside the rows is refused and nothing is removed.
        if (parent.isValid() || count <= 0 || row < 0 || row + count > rows_)
            return false;
        beginRemoveRows({}, row, row + count - 1);
        const auto width = static_cast<std::ptrdiff_t>(captions_.size());
        // The range is counted in cells: with 3 columns, removing 2 rows from row 1 erases
        // positions 3 to 8. The matching fixed cells go too, so that the labels stay beside their
        // rows.
        cells_.erase(cells_.begin() + row * width, cells_.begin() + (row + count) * width);
        fixed_.erase(fixed_.begin() + row, fixed_.begin() + row + count);
        rows_ -= count;
        endRemoveRows();
        return true;
    }

private:
    std::size_t offset(int row, int column) const
    {
        // Widened before multiplying, so that a large grid does not overflow int.
        return static_cast<std::size_t>(row) * captions_.size() + static_cast<std::size_t>(column);
    }

    // Kept apart from cells_, which is empty when there are no columns however many rows there
    // are. Between changes fixed_ has rows_ entries and cells_ has rows_ times the size of
    // captions_.
    int rows_ = 0;
    std::vector<QString> cells_;
    std::vector<QString> captions_;
    std::vector<QString> fixed_;
};

class GridTable : public QTableView {
public:
    // The grid is still being constructed here and its table_ is not set yet, so the pointer is
    // handed on but no grid method is called.
    explicit GridTable(StringGrid* grid) : QTableView(grid), grid_(grid), model_(new GridModel(this))
    {
        setModel(model_);
        setHorizontalHeader(new FixedHeader(Qt::Horizontal, grid));
        setVerticalHeader(new FixedHeader(Qt::Vertical, grid));
        // The view does not take ownership of a delegate, hence the parent that deletes it.
        setItemDelegate(new CellDelegate(grid, this));
        // QTableView offers no access to its corner button, so it is looked up among the direct
        // children; the code that uses it allows for null. Disabled, it no longer selects all
        // cells when clicked, and the event filter paints it.
        corner_ = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        if (corner_) {
            corner_->setEnabled(false);
            corner_->installEventFilter(this);
        }
    }

    GridModel& texts() const { return *model_; }

    void updateCorner()
    {
        if (corner_)
            corner_->update();
    }
    // Lasts for the rest of the current press: mouse moves with a button held are dropped until
    // the next press or release clears the flag.
    void cancelDrag() { dragCancelled_ = true; }

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QTableView::currentChanged(current, previous);
        // Model positions start at 0 and grid positions count the fixed cells, hence the + 1:
        // model cell (row 0, column 0) is reported as column 1, row 1. Changes caused by resizing
        // or deleting are kept quiet through silent_.
        if (current.isValid() && !grid_->silent_)
            Q_EMIT grid_->cellSelected(current.column() + 1, current.row() + 1);
    }

    // A string grid's current cell starts at the first data cell without being reported; the
    // view alone would choose one on focus and report it.
    void focusInEvent(QFocusEvent* event) override
    {
        if (!currentIndex().isValid() && model_->rowCount() > 0 && model_->columnCount() > 0) {
            grid_->silent_ = true;
            // NoUpdate makes the cell current without selecting it. Since the base class then
            // finds a current cell, it does not choose one itself.
            selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
            grid_->silent_ = false;
        }
        QTableView::focusInEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        dragCancelled_ = false;
        // Remembered before the base class handles the press, which may move the current cell. A
        // move is reported by currentChanged(); an unchanged cell raises no such call and is
        // reported below, so one press does not report twice.
        const QModelIndex before = currentIndex();
        QTableView::mousePressEvent(event);
        const QModelIndex at = indexAt(event->position().toPoint());
        // Pressing the current cell again selects it again.
        if (at.isValid() && at == before && at == currentIndex() && !grid_->silent_)
            Q_EMIT grid_->cellSelected(at.column() + 1, at.row() + 1);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Moves without a button still reach the view, since they cannot extend a selection.
        if (dragCancelled_ && event->buttons() != Qt::NoButton)
            return;
        QTableView::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The cell is the one under the pointer at release, which may differ from the one pressed.
        // It is looked up before the base class runs, and a release beside the cells or of another
        // button reports nothing.
        const QModelIndex at = indexAt(event->position().toPoint());
        QTableView::mouseReleaseEvent(event);
        dragCancelled_ = false;
        if (at.isValid() && event->button() == Qt::LeftButton)
            Q_EMIT grid_->clicked(at.column() + 1, at.row() + 1);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == corner_ && event->type() == QEvent::Paint) {
            QPainter painter(corner_);
            QStyleOptionHeader option;
            // initFrom() copies the disabled state of the button, which would draw the corner
            // greyed; the state and colour group are therefore set back to enabled and active.
            option.initFrom(corner_);
            // The corner takes no clicks, but is drawn like the other fixed cells.
            option.state |= QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(QPalette::Active);
            option.rect = corner_->rect();
            option.position = QStyleOptionHeader::OnlyOneSection;
            option.textAlignment = verticalHeader()->defaultAlignment();
            applyToHeader(grid_->cellFormat(0, 0), option);
            style()->drawControl(QStyle::CE_Header, &option, &painter, corner_);
            // Returning true ends the paint event here; otherwise the button would paint itself
            // over the header look.
            return true;
        }
        return QTableView::eventFilter(watched, event);
    }

private:
    StringGrid* grid_;
    GridModel* model_;
    QAbstractButton* corner_ = nullptr;
    bool dragCancelled_ = false;
};

} // namespace detail

StringGrid::StringGrid(QWidget* parent) : QWidget(parent), table_(new detail::GridTable(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    // Focus given to the grid goes to the table, whose key handling and focusInEvent() do the
    // work.
    setFocusProxy(table_);

    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setShowGrid(true);
    table_->setWordWrap(false);
    // Text that is too long is cut at the cell's edge, with no dots in its place.
    table_->setTextElideMode(Qt::ElideNone);
    table_->setCornerButtonEnabled(false);

    QHeaderView* captions = table_->horizontalHeader();
    captions->setSectionsClickable(false);
    captions->setHighlightSections(false);
    captions->setSectionResizeMode(QHeaderView::Interactive);
    // Lowered explicitly because the style's own minimum could be larger and would widen narrow
    // columns.
    captions->setMinimumSectionSize(4);
    captions->setDefaultSectionSize(kDefaultColumnWidth);
    captions->setDefaultAlignment(kTextAlignment);
    captions->setStretchLastSection(false);

    QHeaderView* fixedColumn = table_->verticalHeader();
    fixedColumn->setSectionsClickable(false);
    fixedColumn->setHighlightSections(false);
    // Users can drag column widths but not row heights, so the rows keep the one height that
    // rowHeight() returns.
    fixedColumn->setSectionResizeMode(QHeaderView::Fixed);
    fixedColumn->setMinimumSectionSize(4);
    fixedColumn->setDefaultAlignment(kTextAlignment);
    fixedColumn->setFixedWidth(kDefaultColumnWidth);

    setRowHeight(kDefaultRowHeight);
    // Counts include the fixed cells, so the grid starts with the corner alone and no data cells.
    setRowCount(1);
    setColumnCount(1);
}

StringGrid::~StringGrid() = default;

int StringGrid::rowCount() const
{
    return table_->texts().rowCount() + 1;
}

int StringGrid::columnCount() const
{
    return table_->texts().columnCount() + 1;
}

QString StringGrid::cell(int column, int row) const
{
    // A position outside the grid reads as an empty text, and setCell() ignores one, so callers
    // may probe without checking. The model's accessors rely on this check.
    if (column < 0 || row < 0 || column >= columnCount() || row >= rowCount())
        return {};
    if (column == 0 && row == 0)
        return corner_;
    if (row == 0)
        return table_->texts().header(Qt::Horizontal, column - 1);
    if (column == 0)
        return table_->texts().header(Qt::Vertical, row - 1);
    return table_->texts().text(row - 1, column - 1);
}

void StringGrid::setCell(int column, int row, const QString& text)
{
    if (column < 0 || row < 0 || column >= columnCount() || row >= rowCount())
        return;
    if (column == 0 && row == 0) {
        corner_ = text;
        table_->updateCorner();
    } else if (row == 0) {
        if (table_->texts().setHeader(Qt::Horizontal, column - 1, text))
            table_->horizontalHeader()->viewport()->update();
    } else if (column == 0) {
        if (table_->texts().setHeader(Qt::Vertical, row - 1, text))
            table_->verticalHeader()->viewport()->update();
    } else {
        table_->texts().setText(row - 1, column - 1, text);
    }
}

void StringGrid::setRowCount(int rows)
{
    // Removing the row of the current cell makes the view choose another one; silent_ keeps that
    // from being reported as a selection.
    silent_ = true;
    // The caption row cannot be removed: 0 or a negative count is taken as 1, which leaves the
    // model with no rows.
    table_->texts().resizeRows(std::max(rows, 1) - 1);
    silent_ = false;
}

void StringGrid::setColumnCount(int columns)
{
    silent_ = true;
    table_->texts().resizeColumns(std::max(columns, 1) - 1);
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
    // The fixed column is the vertical header itself, so its width is that widget's and not a
    // section's.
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
    // The caption row is a header widget, and is set separately to stay as high as the data rows.
    table_->horizontalHeader()->setFixedHeight(height);
}

int StringGrid::currentColumn() const
{
    const int column = table_->currentIndex().column();
    // With no current cell the index gives -1, and the first data column is returned: the cell
    // that focusInEvent() would make current.
    return column < 0 ? fixedColumnCount() : column + 1;
}

int StringGrid::currentRow() const
{
    const int row = table_->currentIndex().row();
    return row < 0 ? fixedRowCount() : row + 1;
}

void StringGrid::setCurrentCell(int column, int row)
{
    if (column < 1 || row < 1 || column >= columnCount() || row >= rowCount())
        return;
    const QModelIndex at = table_->texts().index(row - 1, column - 1);
    // The selection model signals nothing when the current cell stays the same, so the selection
    // is reported by hand. In the other case currentChanged() reports it.
    if (table_->currentIndex() == at) {
        Q_EMIT cellSelected(column, row);
        return;
    }
    table_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
}

QRect StringGrid::cellRect(int column, int row) const
{
    // Gives the cell's place in this widget's coordinates, allowing for scrolling. A cell scrolled
    // out of sight still gets a rectangle, which then lies outside the visible area.
    if (column < 0 || row < 0 || column >= columnCount() || row >= rowCount())
        return {};
    const QHeaderView* captions = table_->horizontalHeader();
    const QHeaderView* fixedColumn = table_->verticalHeader();
    QRect rect;
    const QWidget* from = nullptr;
    // The corner belongs to neither header's sections, so its place is worked out from the two
    // headers and needs no mapping afterwards.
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
    // Section positions are relative to the viewport they were taken from; moving the top left
    // corner converts them and leaves the size alone.
    rect.moveTopLeft(from->mapTo(this, rect.topLeft()));
    return rect;
}

void StringGrid::deleteRow(int row)
{
    if (row < fixedRowCount() || row >= rowCount())
        return;
    silent_ = true;
    // The last remaining data row is emptied, its fixed cell included, and not removed, so a grid
    // that had data rows keeps one.
    if (rowCount() - fixedRowCount() == 1) {
        for (int column = 0; column < columnCount(); ++column)
            setCell(column, row, QString());
    } else {
        table_->texts().removeRows(row - 1, 1);
    }
    silent_ = false;
}

void StringGrid::deleteRows(int row, int count)
{
    const int first = std::max(row, fixedRowCount());
    // The range is clipped to the data rows: in a grid of 6 rows, row 4 with count 5 gives last =
    // min(9, 6) - 1 = 5, so rows 4 and 5 go. A count of 0 or less gives an empty range.
    const int last = std::min(row + std::max(count, 0), rowCount()) - 1;
    if (first > last)
        return;
    const bool all = first == fixedRowCount() && last == rowCount() - 1;
    silent_ = true;
    // When the range covers all data rows the first one stays and is emptied below, as in
    // deleteRow(). With rows 1 to 5, rows 2 to 5 are removed and row 1 is cleared; with a single
    // data row nothing is removed.
    const int removeFrom = all ? first + 1 : first;
    if (last >= removeFrom)
        table_->texts().removeRows(removeFrom - 1, last - removeFrom + 1);
    if (all)
        for (int column = 0; column < columnCount(); ++column)
            setCell(column, first, QString());
    silent_ = false;
}

void StringGrid::setCellFormatter(CellFormatter formatter)
{
    // Formats are asked for at drawing time and not stored, so replacing the formatter takes a
    // redraw of the cells, both headers and the corner. An empty formatter brings back the plain
    // look.
    formatter_ = std::move(formatter);
    table_->viewport()->update();
    table_->horizontalHeader()->viewport()->update();
    table_->verticalHeader()->viewport()->update();
    table_->updateCorner();
}

StringGrid::CellFormat StringGrid::cellFormat(int column, int row) const
{
    // The formatter starts from the stored text and no colours, and may change them all. The
    // result is for drawing: cell() goes on returning the stored text.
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
    // The area of the data cells alone, without the caption row and fixed column; cellRect() uses
    // the whole grid's coordinates instead.
    return table_->viewport();
}

} // namespace corvane
