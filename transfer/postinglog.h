// One log line per posting of the transfer form: who, between which account sets and
// warehouses, how many lines, the outcome and how long it took.
#pragma once

#include "data/transfersheet.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

namespace corvane {

// Started when a posting begins; finish() writes its line to the corvane.posting category
// (Pending: a cross-database posting whose outcome is settled later from its journal). Account
// sets are empty for a posting in the host database.
class PostingLog {
public:
    PostingLog(QString function, QString operatorName, QString sourceAccountSet,
               QString destinationAccountSet, const QList<TShanPin_info>& lines);
    enum Outcome { Posted, Failed, Pending };
    void finish(Outcome outcome);

private:
    QString function_, operator_, sourceSet_, destinationSet_, warehouses_;
    qsizetype lines_ = 0;
    QElapsedTimer timer_;
};

} // namespace corvane
