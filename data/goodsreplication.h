// Copying the goods master rows a destination lacks for a whole list of goods names at once.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace corvane {

class Connection;

// What ReplicateGoodsMaster (the line-by-line reference in data/reference/, which tests compare
// with) called for every name of a list, in order, would write, found and written in a few
// statements per connection (one more per thousand distinct names): the destination's
// 商品基本信息 and 商品单位 end up row for row as the calls leave them, IDs included. The first
// source row of a name is the first in the table's own row order (Connection::rowOrder), as for
// the single call. Names compare as each server compares them, so names a server holds equal
// count as one.
//
// Both connections are open, inside the caller's transactions; nothing commits or rolls back
// here. GUI thread only.
class GoodsReplication {
public:
    GoodsReplication(Connection& source, Connection& destination);

    // Reads, on both connections, what copying `names` needs, and works out the rows to write.
    // A lookup that fails copies nothing from there on, as a failed lookup copies nothing for
    // the single call. A row whose values cannot be copied (a column missing on either side, a
    // value that does not convert) stops the plan at that name: failedName() is then the index
    // in `names` of its first occurrence and failure() the error the single call raises for
    // it; what the names before it need is still planned.
    void plan(const QStringList& names);
    int failedName() const { return failedName_; }
    QString failure() const { return failure_; }
    // The goods master rows planned (one per goods the destination lacks and the source has).
    int goodsCount() const { return static_cast<int>(goods_.size()); }

    // Writes what plan() worked out. DbError when the destination refuses a row.
    void write();

private:
    struct Goods {
        QString name;          // the name as the list gives it
        QVariantList values;   // the goods master row, in the order of the destination columns
    };
    Connection& source_;
    Connection& destination_;
    QStringList goodsColumns_;   // as the destination spells them
    QStringList unitColumns_;
    QList<Goods> goods_;
    QList<QVariantList> units_;  // in the order written
    int failedName_ = -1;
    QString failure_;
};

// Plans and writes the copy of `names`; when a name cannot be copied, the names before it are
// written and the error it raises is raised (DbError), as the calls in order would raise it.
void ReplicateGoodsMasters(Connection& source, Connection& destination, const QStringList& names);

} // namespace corvane
