// The rendezvous server's log writer thread.
#include "rendezvous/logwriter.h"

#include <algorithm>
#include <cerrno>

#include <climits>
#include <poll.h>
#include <unistd.h>

namespace corvane {

// Hands lines from callers to one writer thread through a bounded queue under the mutex. append()
// adds a line and wakes the thread; run() joins all waiting lines into one block and writes it
// with the lock released, so a slow descriptor holds up the writer but not append(). The
// destructor sets the stop flag, wakes the thread and joins it.
LogWriter::LogWriter(int fd, std::size_t maxQueued)
    : fd_(fd), maxQueued_(maxQueued), thread_([this] { run(); })
{
}

LogWriter::~LogWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LogWriter::append(QByteArray line)
{
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= maxQueued_) {
            ++dropped_;
            return;
        }
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void LogWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // The wait can end on an empty queue only because of stopping_.
        if (queue_.empty())
            return;
        QByteArray bytes;
        while (!queue_.empty()) {
            bytes += queue_.front();
            queue_.pop_front();
        }
        // The count follows the lines queued before the loss: with maxQueued_ 2 and five lines
        // arriving during one write, the next block holds two lines and "3 log lines dropped".
        if (dropped_ > 0) {
            bytes += QByteArray::number(dropped_);
            bytes += QByteArrayLiteral(" log lines dropped: nobody read the log\n");
            dropped_ = 0;
        }
        lock.unlock();
        writeAll(bytes);
        lock.lock();
        if (stopping_)
            return;
    }
}

bool LogWriter::writeAll(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR)
            return false;
        // A timeout or a signal comes here too, so a full descriptor delays the check of stopping_
        // by at most about 200 ms.
        if (ready <= 0 || !(p.revents & POLLOUT)) {
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
                return false;
            std::lock_guard lock(mutex_);
            if (stopping_)
                return false;
            continue;
        }
        // A pipe that polls writable has room for PIPE_BUF bytes: a write of no more never
        // blocks on it.
        const auto chunk = std::min<qsizetype>(bytes.size() - done, PIPE_BUF);
        const ssize_t n = ::write(fd_, bytes.constData() + done, static_cast<size_t>(chunk));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace corvane
