// The rights rule and the business clock.
#include "data/rights.h"

#include "sys/callcontext.h"
#include "sys/settings.h"
#include "text/gbk.h"

#include <cmath>
#include <limits>
#include <utility>

#include <corvane/countedtext.h>

namespace corvane {

bool HasRight(const TUserInfo& user, const QString& right)
{
    // Compared as the GBK bytes the host wrote.
    if (textBytes(user.UserName) == toGbk(QStringLiteral("系统管理员")))
        return true;
    const QByteArray rights = textBytes(user.Rights);
    const qsizetype all = rights.indexOf(toGbk(QStringLiteral("全部权限%")));
    if (all > 0)
        return true;
    return rights.contains(toGbk(u'%' + right + u'%'));
}

double BusinessNow()
{
    const CallContext& context = callContext();
    int64_t elapsed = tickCount() - context.ClockStartTicks;
    // The 32-bit tick count wraps after 49.7 days of uptime; a negative difference can only
    // mean it wrapped once during the call.
    if (elapsed < 0)
        elapsed += int64_t{1} << 32;
    const int64_t seconds = elapsed / 1000; // truncates toward zero
    return context.ClockBase + static_cast<double>(seconds) / 86400.0;
}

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
