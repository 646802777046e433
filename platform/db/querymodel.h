// A read-only table model over the buffered rows of a Query, for a list that shows a recordset.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace corvane {

class Query;

// Shows the named fields of `query` (found without regard to case; a field the query lacks
// shows empty cells), one row per buffered row, each value as displayText() gives it. The
// headers are the field names. The model does not watch the query: call refresh() after the
// query was opened, closed or moved to another result. The query outlives the model.
class QueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    QueryModel(Query* query, const QStringList& fieldNames, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Takes the query's current rows and columns anew.
    void refresh();
    Query* query() const { return query_; }

private:
    Query* query_;
    QStringList fieldNames_;
    QList<int> columns_; // index in the query of each shown field, -1 when absent
    int rows_ = 0;
};

} // namespace corvane
