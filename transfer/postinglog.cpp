// The posting's log line.
#include "transfer/postinglog.h"

#include "platform/sys/log.h"

#include <QStringList>

#include <algorithm>

namespace corvane {

namespace {

// Lines without a positive quantity are not booked, so they are not counted.
bool booked(const TShanPin_info& line)
{
    return line.Quantity > 0;
}

} // namespace

// The warehouses are the distinct source>destination pairs of the booked lines, in order of first
// appearance: booked lines A>B, A>C, A>B give "A>B,A>C" and a count of 3.
PostingLog::PostingLog(QString function, QString operatorName, const QList<TShanPin_info>& lines)
    : function_(std::move(function)), operator_(std::move(operatorName))
{
    QStringList pairs;
    for (const TShanPin_info& line : lines) {
        if (!booked(line))
            continue;
        ++lines_;
        const QString pair = line.SourceWarehouse + u'>' + line.DestinationWarehouse;
        if (!pairs.contains(pair))
            pairs.append(pair);
    }
    warehouses_ = pairs.join(u',');
    timer_.start();
}

// Counts with the same booked() test as the host posting; the warehouse pair is logged even when
// no line is booked.
PostingLog::PostingLog(QString function, QString operatorName, QString sourceAccountSet,
                       QString sourceWarehouse, QString destinationAccountSet,
                       QString destinationWarehouse, const QList<TShanPin_info>& lines)
    : function_(std::move(function)), operator_(std::move(operatorName)),
      sourceSet_(std::move(sourceAccountSet)), destinationSet_(std::move(destinationAccountSet)),
      warehouses_(sourceWarehouse + u'>' + destinationWarehouse),
      lines_(std::count_if(lines.cbegin(), lines.cend(), booked)), crossDatabase_(true)
{
    timer_.start();
}

// Each call writes a line and an instance dropped without a call writes none, so a posting has to
// call this once on whichever path ends it. The time runs from the end of the constructor;
// postSheet logs a failure after its message box closes, so that wait is included.
void PostingLog::finish(Outcome outcome)
{
    QString line = function_ + QStringLiteral(" operator=") + logValue(operator_);
    if (crossDatabase_)
        line += QStringLiteral(" from=") + logValue(sourceSet_) + QStringLiteral(" to=") +
                logValue(destinationSet_);
    line += QStringLiteral(" warehouses=") + logValue(warehouses_) + QStringLiteral(" lines=") +
            QString::number(lines_) + QStringLiteral(" outcome=") +
            (outcome == Posted    ? QStringLiteral("posted")
             : outcome == Pending ? QStringLiteral("pending")
                                  : QStringLiteral("failed")) +
            QStringLiteral(" ms=") + QString::number(timer_.elapsed());
    // Pending is logged as a warning like Failed, so a filter that drops info messages still keeps
    // unsettled postings.
    if (outcome == Posted)
        qCInfo(lcPosting).noquote() << line;
    else
        qCWarning(lcPosting).noquote() << line;
}

} // namespace corvane
