// OLE Automation dates to and from QDateTime.
#include "platform/sys/oledate.h"

#include <cmath>
#include <limits>
#include <utility>

namespace corvane {

namespace {
const QDate kOleEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86'400'000;
} // namespace

QDateTime oleDateToDateTime(double oleDate)
{
    // The business clock moves in whole seconds, so a posting asks for the same instant again
    // and again; a local date-time costs a time-zone lookup to build.
    thread_local std::pair<double, QDateTime> last{std::numeric_limits<double>::quiet_NaN(), {}};
    if (last.first == oleDate)
        return last.second;
    // Whole milliseconds, rounded, so that a time stamped in whole seconds stays whole. Built
    // from its date and time of day: one local-time conversion, not two.
    const auto ms = static_cast<qint64>(std::llround(oleDate * static_cast<double>(kMsPerDay)));
    const qint64 days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    last = {oleDate, QDateTime(kOleEpoch.addDays(days),
                               QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms - days * kMsPerDay)))};
    return last.second;
}

double dateTimeToOleDate(const QDateTime& dateTime)
{
    const qint64 ms = kOleEpoch.daysTo(dateTime.date()) * kMsPerDay +
                      dateTime.time().msecsSinceStartOfDay();
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

} // namespace corvane
