// The statement watchdog on its own: socket pairs cut off when their limit passes, or left
// alone when finished first, with many connections' threads arming and finishing at once.
#include "platform/db/statementwatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    // A read on a socket that was shut down returns 0 at once; a live one has nothing to read.
    bool shutDown(std::chrono::milliseconds wait) const
    {
        pollfd p{fd[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1)
            return false;
        char c;
        return ::recv(fd[0], &c, 1, MSG_DONTWAIT) == 0;
    }
    int fd[2] = {-1, -1};
};

TEST(StatementWatchdog, ShutsTheSocketDownWhenItsLimitPasses)
{
    SocketPair pair;
    StatementWatchdog::Watch watch = StatementWatchdog::watch(pair.fd[0], 20ms);
    EXPECT_TRUE(pair.shutDown(10s));
    EXPECT_TRUE(watch.finish());
    EXPECT_FALSE(watch.finish());
}

TEST(StatementWatchdog, AWatchFinishedInTimeLeavesTheSocketAlone)
{
    SocketPair pair;
    StatementWatchdog::Watch watch = StatementWatchdog::watch(pair.fd[0], 60s);
    EXPECT_FALSE(watch.finish());
    EXPECT_FALSE(pair.shutDown(50ms));
    EXPECT_FALSE(StatementWatchdog::watch(-1, 1ms).finish());
    EXPECT_FALSE(StatementWatchdog::watch(pair.fd[0], 0ms).finish());
}

// Connections on several threads arm and finish watches while the watcher thread fires others.
TEST(StatementWatchdog, ManyThreadsArmAndFinishAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> fired{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&fired, t] {
            for (int i = 0; i < kRounds; ++i) {
                SocketPair pair;
                const bool expire = (i + t) % 10 == 0;
                StatementWatchdog::Watch watch =
                    StatementWatchdog::watch(pair.fd[0], expire ? 1ms : 60s);
                if (expire && pair.shutDown(10s))
                    fired += watch.finish() ? 1 : 0;
                else
                    EXPECT_FALSE(watch.finish());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(fired.load(), kThreads * kRounds / 10);
}

} // namespace
} // namespace corvane
