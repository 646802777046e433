// The table model over a Query's rows.
#include "platform/db/querymodel.h"

#include "platform/db/query.h"
#include "platform/db/valuetext.h"


namespace corvane {

// Presents chosen fields of a Query as a flat, read-only table. refresh() takes a snapshot of the
// column positions and the row count, and the other methods answer from it, while data() reads the
// cell values from the query at the time of the call. So refresh() must follow each change of the
// query's result, or the view keeps the old shape.
QueryModel::QueryModel(Query* query, const QStringList& fieldNames, QObject* parent)
    : QAbstractTableModel(parent), query_(query), fieldNames_(fieldNames)
{
    refresh();
}

int QueryModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : rows_;
}

int QueryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(fieldNames_.size());
}

QVariant QueryModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_)
        return {};
    // columns_ maps the shown column to the query's; -1 marks a field the query lacks.
    const int column = columns_.value(index.column(), -1);
    if (column < 0)
        return QString();
    return displayText(query_->value(index.row(), column));
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return fieldNames_.value(section);
    return {};
}

void QueryModel::refresh()
{
    // The reset brackets both changes, so that attached views drop their old indexes and ask for
    // the new size afterwards.
    beginResetModel();
    columns_.clear();
    for (const QString& name : fieldNames_)
        columns_.append(query_ && query_->isOpen() ? query_->columnIndex(name) : -1);
    rows_ = query_ && query_->isOpen() ? query_->recordCount() : 0;
    endResetModel();
}

} // namespace corvane
