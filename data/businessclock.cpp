// The business clock.
#include "data/businessclock.h"

#include "data/callcontext.h"
#include "platform/sys/settings.h"

namespace corvane {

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

} // namespace corvane
