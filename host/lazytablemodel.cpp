// The host's lists, read a batch at a time.
#include "host/lazytablemodel.h"

#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "platform/db/valuetext.h"

#include <QHash>

namespace corvane {
namespace {

// Serves a database table to a view in two stages: reload() fixes the order as a list of IDs, then
// readBatch() turns the next stretch of IDs into display texts. next_ separates the IDs already
// dealt with from those still to read, and both reload() and fetchMore() advance it through
// readBatch(). Because rows_ holds finished text, painting a cell needs no query.
QString shown(const QVariant& value)
{
    // Passing through float makes 0.1 show as 0.1000000015, while 2.5, exact in both precisions,
    // stays 2.5.
    if (value.typeId() == QMetaType::Double)
        return QString::number(static_cast<double>(static_cast<float>(value.toDouble())), 'g', 10);
    return displayText(value);
}

} // namespace

LazyTableModel::LazyTableModel(Connection& connection, QString table, QStringList columns,
                               QStringList captions, QString orderBy, QObject* parent)
    : QAbstractTableModel(parent), connection_(connection), table_(std::move(table)),
      columns_(std::move(columns)), captions_(std::move(captions)), orderBy_(std::move(orderBy))
{
}

void LazyTableModel::reload()
{
    beginResetModel();
    ids_.clear();
    rows_.clear();
    next_ = 0;
    try {
        Query q(&connection_);
        q.setSql(QStringLiteral("SELECT ID FROM ") + table_ + QStringLiteral(" ORDER BY ") + orderBy_);
        q.open();
        ids_.reserve(q.recordCount());
        for (int row = 0; row < q.recordCount(); ++row)
            ids_.append(q.value(row, 0).toLongLong());
        rows_ = readBatch();
    } catch (...) {
        // Partial results are dropped before the reset ends, so the view finds an empty list with
        // nothing to fetch. The reset has to be closed before rethrowing, or attached views would
        // stay in the middle of it.
        ids_.clear();
        rows_.clear();
        next_ = 0;
        endResetModel();
        throw;
    }
    endResetModel();
}

QList<QStringList> LazyTableModel::readBatch()
{
    // With 600 IDs the batches are 256, 256 and 88, and then count is 0 and no SQL is built.
    const qsizetype count = std::min<qsizetype>(kBatch, ids_.size() - next_);
    if (count <= 0)
        return {};
    QVariantList ids;
    ids.reserve(count);
    for (qsizetype i = next_; i < next_ + count; ++i)
        ids.append(ids_.at(i));
    Query q(&connection_);
    q.setSql(QStringLiteral("SELECT ID, ") + columns_.join(QStringLiteral(", ")) +
             QStringLiteral(" FROM ") + table_ + QStringLiteral(" WHERE ID IN (") +
             QStringList(count, QStringLiteral("?")).join(u',') + u')');
    q.setParameters(ids);
    q.open();
    QHash<qint64, QStringList> found;
    found.reserve(q.recordCount());
    for (int row = 0; row < q.recordCount(); ++row) {
        QStringList texts;
        texts.reserve(columns_.size());
        for (int column = 1; column <= columns_.size(); ++column)
            texts.append(shown(q.value(row, column)));
        found.insert(q.value(row, 0).toLongLong(), texts);
    }
    QList<QStringList> batch;
    batch.reserve(found.size());
    // IN returns rows in no promised order, so the ID list is walked again to restore the list's
    // order; an ID without a row is skipped.
    for (const QVariant& id : std::as_const(ids)) {
        const auto it = found.constFind(id.toLongLong());
        if (it != found.cend())
            batch.append(*it);
    }
    // Advances by the IDs asked for, not the rows found, so deleted rows are not asked for again.
    // A throw above leaves next_ unchanged.
    next_ += count;
    return batch;
}

int LazyTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LazyTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant LazyTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size())
        return {};
    return rows_.at(index.row()).value(index.column());
}

QVariant LazyTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    return captions_.value(section);
}

bool LazyTableModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && next_ < ids_.size();
}

void LazyTableModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    QList<QStringList> batch;
    try {
        batch = readBatch();
    } catch (const DbError& e) {
        // Treating the remaining IDs as used up makes canFetchMore() false, so scrolling does not
        // repeat the failing query.
        next_ = ids_.size();
        Q_EMIT fetchFailed(e.message());
        return;
    }
    // When every ID of the batch has lost its row there is nothing to insert, and an insert range
    // must not end before it starts.
    if (batch.isEmpty())
        return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
    rows_.append(batch);
    endInsertRows();
}

} // namespace corvane
