// One log line per posting of the transfer form: who, between which account sets and
// warehouses, how many lines, the outcome and how long it took.
#pragma once

#include "data/transfersheet.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

namespace corvane {

// Started when a posting begins; finish() writes its line to the corvane.posting category
// (Pending: a cross-database posting whose outcome is settled later from its journal).
class PostingLog {
public:
    // A posting in the host database: the warehouses are each line's.
    PostingLog(QString function, QString operatorName, const QList<TShanPin_info>& lines);
    // A posting across account sets: the warehouses are the transfer's, whatever the lines say.
    PostingLog(QString function, QString operatorName, QString sourceAccountSet,
               QString sourceWarehouse, QString destinationAccountSet,
               QString destinationWarehouse, const QList<TShanPin_info>& lines);
    enum Outcome { Posted, Failed, Pending };
    void finish(Outcome outcome);

private:
    QString function_, operator_, sourceSet_, destinationSet_, warehouses_;
    qsizetype lines_ = 0;
    bool crossDatabase_ = false;
    QElapsedTimer timer_;
};

} // namespace corvane
