// The call context of the routines under test, stored as an entry stores it, for one test.
#pragma once

#include "data/callcontext.h"
#include "platform/sys/settings.h"
#include "tests/support/testuser.h"

namespace corvane::test {

// Stores a call context in the module that links data/ (this test program): the connections
// given, the user 张三 with the right 仓库调拨 and the business clock started now at
// `clockBase` (2025-12-09 12:00 by default). Destroying it empties the context again, so no test
// sees the connections, user or registry of another. Test programs that use it link corvane_data.
class ScopedCallContext {
public:
    static constexpr double kClockBase = 46000.5;

    explicit ScopedCallContext(Connection* host = nullptr, Connection* settings = nullptr,
                               Connection* print = nullptr, double clockBase = kClockBase)
    {
        CallContext& context = callContext();
        context.HostConnection = host;
        context.SettingsConnection = settings;
        context.PrintConnection = print;
        context.ClockBase = clockBase;
        setCurrentUser(*user_.info());
        startClock();
    }
    ~ScopedCallContext()
    {
        clearCurrentUser();
        callContext() = CallContext{};
    }
    ScopedCallContext(const ScopedCallContext&) = delete;
    ScopedCallContext& operator=(const ScopedCallContext&) = delete;

    CallContext& operator*() const { return callContext(); }
    CallContext* operator->() const { return &callContext(); }
    // Starts the business clock again at the current tick count (after a test's tick source
    // has been installed).
    void startClock() { callContext().ClockStartTicks = tickCount(); }

private:
    TestUser user_{QStringLiteral("张三"), QStringLiteral("%仓库调拨%")};
};

} // namespace corvane::test
