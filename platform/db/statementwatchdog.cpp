// The watchdog thread: deadlines of armed statements, sockets shut down when they pass.
#include "platform/db/statementwatchdog.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the deadlines of running statements and shuts down the socket of each one that overstays.
// Callers add an entry with arm() and take it out with finish(), while one background thread
// sleeps until the nearest deadline. Entries, ids and the stop flag are shared under one mutex,
// which the thread gives up while it waits.
class Watcher {
public:
    ~Watcher()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        // The join comes after the lock is released, since the thread needs the mutex to wake and
        // see stop_.
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    quint64 arm(int socket, Clock::time_point deadline)
    {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        // Ids start at 1, which leaves 0 to mean a watch that holds nothing.
        const quint64 id = ++lastId_;
        entries_.push_back({id, socket, deadline, false});
        // The new deadline may be earlier than the one the thread is sleeping towards.
        wake_.notify_all();
        return id;
    }

    // The socket is shut down under the same lock: once finish() returns, the watch can no
    // longer touch a socket the connection may close and the system may hand out again.
    bool finish(quint64 id)
    {
        const std::lock_guard lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end())
            return false;
        const bool fired = it->fired;
        entries_.erase(it);
        return fired;
    }

private:
    struct Entry {
        quint64 id;
        int socket;
        Clock::time_point deadline;
        // Set once the socket is shut down; the entry stays so that finish() can report it.
        bool fired;
    };

    void run()
    {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            Clock::time_point next = Clock::time_point::max();
            const Clock::time_point now = Clock::now();
            for (Entry& e : entries_) {
                if (e.fired)
                    continue;
                if (e.deadline <= now) {
                    ::shutdown(e.socket, SHUT_RDWR);
                    e.fired = true;
                } else {
                    // With deadlines 2 and 5 seconds away, the thread sleeps 2, shuts the first
                    // socket, then sleeps the remaining 3.
                    next = std::min(next, e.deadline);
                }
            }
            if (next == Clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Entry> entries_;
    quint64 lastId_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

Watcher& watcher()
{
    static Watcher instance;
    return instance;
}

} // namespace

StatementWatchdog::Watch StatementWatchdog::watch(int socket, std::chrono::milliseconds limit)
{
    if (socket < 0 || limit.count() <= 0)
        return {};
    return Watch(watcher().arm(socket, Clock::now() + limit));
}

bool StatementWatchdog::Watch::finish()
{
    if (id_ == 0)
        return false;
    // The id is cleared first, so the destructor's call after an explicit finish() does nothing.
    const quint64 id = std::exchange(id_, 0);
    return watcher().finish(id);
}

} // namespace corvane
