// Cuts off a server connection whose statement waits past its limit.
#pragma once

#include <QtGlobal>

#include <chrono>

namespace corvane {

// A server that stopped answering (a stopped process, a host gone without a reset) keeps its
// TCP connection alive: the kernel still acknowledges, keepalives are answered, the server's
// own statement time-out never runs, and the client library waits without end. A watch shuts
// the connection's socket down when its limit passes, so the waiting call returns with an
// error and the connection counts as lost. One thread watches for the whole process; watches
// are armed and finished on the thread that runs the statement.
class StatementWatchdog {
public:
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept : id_(other.id_) { other.id_ = 0; }
        Watch& operator=(Watch&&) = delete;
        Watch(const Watch&) = delete;
        ~Watch() { finish(); }
        // Disarms the watch; true when its limit had passed and the socket was shut down.
        bool finish();

    private:
        friend class StatementWatchdog;
        explicit Watch(quint64 id) : id_(id) {}
        quint64 id_ = 0;
    };

    // Shuts `socket` down once `limit` has passed, unless the watch is finished first. A
    // negative socket or a limit of zero arms nothing.
    static Watch watch(int socket, std::chrono::milliseconds limit);
};

} // namespace corvane
