// A table of the host database as a list shows it: rows read a batch at a time as the list is
// scrolled to them.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

class Connection;

// The rows of `table` in the order of `orderBy` (SQL, ending in ID so that it is total),
// showing `columns` under `captions`. reload() reads the order of the rows (their IDs only)
// and the first batch; a view reads further batches through fetchMore as it scrolls. Each
// batch is one complete statement by ID, so no statement stays open between batches to hold
// the database file against writers. Rows deleted since the reload are left out; rows added
// since show at the next reload. Each value is shown as a field shows it, numbers read as
// single precision with up to 10 digits. GUI thread; the connection outlives the model.
class LazyTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kBatch = 256;

    LazyTableModel(Connection& connection, QString table, QStringList columns,
                   QStringList captions, QString orderBy, QObject* parent = nullptr);

    // Empties the list and reads it anew from the first row. Throws DbError; the list is
    // empty then.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    // A batch that cannot be read ends the list there and reports fetchFailed.
    void fetchMore(const QModelIndex& parent) override;

Q_SIGNALS:
    void fetchFailed(const QString& error);

private:
    // The rows of the next batch of IDs, in the list's order.
    QList<QStringList> readBatch();

    Connection& connection_;
    QString table_;
    QStringList columns_;
    QStringList captions_;
    QString orderBy_;
    QList<qint64> ids_;  // every row of the list, in order
    qsizetype next_ = 0; // the first ID not yet read
    QList<QStringList> rows_;
};

} // namespace corvane
