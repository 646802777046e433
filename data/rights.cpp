// The rights rule and the business clock.
#include "data/rights.h"

#include "sys/callcontext.h"
#include "sys/settings.h"
#include "text/gbk.h"

#include <cmath>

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
const QDateTime kOleEpoch(QDate(1899, 12, 30), QTime(0, 0));
}

QDateTime oleDateToDateTime(double oleDate)
{
    // Whole milliseconds, rounded, so that a time stamped in whole seconds stays whole.
    const auto ms = static_cast<qint64>(std::llround(oleDate * 86400000.0));
    return kOleEpoch.addMSecs(ms);
}

double dateTimeToOleDate(const QDateTime& dateTime)
{
    return static_cast<double>(kOleEpoch.msecsTo(dateTime)) / 86400000.0;
}

} // namespace corvane
