// The posting's log line.
#include "transfer/postinglog.h"

#include "platform/sys/log.h"

#include <QStringList>

namespace corvane {

PostingLog::PostingLog(QString function, QString operatorName, QString sourceAccountSet,
                       QString destinationAccountSet, const QList<TShanPin_info>& lines)
    : function_(std::move(function)), operator_(std::move(operatorName)),
      sourceSet_(std::move(sourceAccountSet)), destinationSet_(std::move(destinationAccountSet))
{
    // Lines without a positive quantity are not booked, so they are not counted.
    QStringList pairs;
    for (const TShanPin_info& line : lines) {
        if (!(line.Quantity > 0))
            continue;
        ++lines_;
        const QString pair = line.SourceWarehouse + u'>' + line.DestinationWarehouse;
        if (!pairs.contains(pair))
            pairs.append(pair);
    }
    warehouses_ = pairs.join(u',');
    timer_.start();
}

void PostingLog::finish(Outcome outcome)
{
    QString line = function_ + QStringLiteral(" operator=") + logValue(operator_);
    if (!sourceSet_.isEmpty() || !destinationSet_.isEmpty())
        line += QStringLiteral(" from=") + logValue(sourceSet_) + QStringLiteral(" to=") +
                logValue(destinationSet_);
    line += QStringLiteral(" warehouses=") + logValue(warehouses_) + QStringLiteral(" lines=") +
            QString::number(lines_) + QStringLiteral(" outcome=") +
            (outcome == Posted    ? QStringLiteral("posted")
             : outcome == Pending ? QStringLiteral("pending")
                                  : QStringLiteral("failed")) +
            QStringLiteral(" ms=") + QString::number(timer_.elapsed());
    if (outcome == Posted)
        qCInfo(lcPosting).noquote() << line;
    else
        qCWarning(lcPosting).noquote() << line;
}

} // namespace corvane
