// The rendezvous server's log: lines written to a file descriptor by a thread of their own, so
// that answering never waits for whoever reads the log.
#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace corvane {

// append() queues a line and returns at once; the writer thread writes the lines in order. While
// the reader does not keep up (a full pipe nobody reads), at most `maxQueued` lines wait; later
// ones are dropped and counted, and once the queue has room again one line says how many were
// lost. A line that cannot be written (the reader has gone: EPIPE, which needs SIGPIPE ignored)
// is dropped. The descriptor is not closed. Any thread may call append().
class LogWriter {
public:
    explicit LogWriter(int fd, std::size_t maxQueued = 1024);
    // Writes what is queued as long as the descriptor takes it at once; gives up on the rest.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void append(QByteArray line);

private:
    void run();
    // Writes all of `bytes`, waiting for the descriptor while the writer is not stopping.
    bool writeAll(const QByteArray& bytes);

    const int fd_;
    const std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> queue_;
    uint64_t dropped_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace corvane
