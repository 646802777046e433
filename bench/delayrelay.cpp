// The delay relay: one poll loop over the listener and every relayed pair of sockets.
#include "bench/delayrelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <list>
#include <stdexcept>
#include <vector>

namespace corvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Accepts any dotted IPv4 address, not just 127.x.x.x, and throws on a host name, because
// inet_pton parses without resolving. Port 0 is valid and leaves the choice to the system.
sockaddr_in loopback(const std::string& address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        throw std::runtime_error("delay relay: not an IPv4 address: " + address);
    return a;
}

// The loop serves every pair from one thread, so a blocking read or write would stall them all.
// TCP_NODELAY keeps the kernel from holding small writes back on top of the relay's own delay.
void nonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One direction of a pair: bytes read, held until due, then written.
struct Direction {
    int from = -1;
    int to = -1;
    // Due times ascend from front to back, since every chunk gets the same delay on a steady
    // clock. That is why run() need look no further than the front.
    std::deque<std::pair<Clock::time_point, std::vector<char>>> held;
    std::vector<char> ready; // due, not yet written
    bool ended = false;      // `from` has closed
};

struct Pair {
    Direction up;   // client to server
    Direction down; // server to client
    bool closed = false;
    // Turns a burst into one exchange: two requests followed by an answer read in three chunks
    // raise roundTrips_ by 1, because the first chunk clears the flag.
    bool clientSpoke = false; // the client has sent since the server last answered
};

} // namespace

DelayRelay::DelayRelay(const std::string& address, const std::string& targetAddress, int targetPort,
                       std::chrono::milliseconds oneWay)
    : targetAddress_(targetAddress), targetPort_(targetPort), oneWay_(oneWay)
{
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 lets the system pick a free port; getsockname below writes the chosen one back into
    // `a`.
    sockaddr_in a = loopback(address, 0);
    socklen_t length = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (listener_ >= 0)
            close(listener_);
        throw std::runtime_error("delay relay: cannot listen on " + address);
    }
    port_ = ntohs(a.sin_port);
    nonBlocking(listener_);
    if (pipe(wake_) != 0)
        throw std::runtime_error("delay relay: no pipe");
    // Started last, because run() uses the listener, the pipe and the target fields at once.
    thread_ = std::thread([this] { run(); });
}

DelayRelay::~DelayRelay()
{
    // The loop never reads the byte, so the pipe stays readable and poll returns even if the byte
    // arrives before the thread gets there. The descriptors are closed after the join, as the
    // thread still polls them until then.
    stop_ = true;
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

// Each turn moves due chunks to `ready`, polls, reads new chunks into `held`, writes what is
// ready, accepts at most one client and finally drops closed pairs.
void DelayRelay::run()
{
    std::list<Pair> pairs;
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
        const auto now = Clock::now();
        // Due bytes become ready; the next due time bounds the wait.
        int timeout = -1;
        for (Pair& p : pairs) {
            for (Direction* d : {&p.up, &p.down}) {
                while (!d->held.empty() && d->held.front().first <= now) {
                    d->ready.insert(d->ready.end(), d->held.front().second.begin(), d->held.front().second.end());
                    d->held.pop_front();
                }
                if (!d->held.empty()) {
                    // Rounded up, so 2.3 ms waits 3. Rounding down would make the last fraction of
                    // a millisecond a zero timeout and spin the loop.
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(d->held.front().first - now).count();
                    timeout = timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
                }
            }
        }
        // Rebuilt every turn: the pipe at 0, the listener at 1, then four entries per pair, so
        // pair k starts at 2 + 4k. The loop after poll must walk pairs and directions in this same
        // order.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (Pair& p : pairs)
            for (Direction* d : {&p.up, &p.down}) {
                fds.push_back({d->from, static_cast<short>(d->ended ? 0 : POLLIN), 0});
                // Asked for only with bytes to write, since an idle socket is nearly always
                // writable and would end every poll at once.
                fds.push_back({d->to, static_cast<short>(d->ready.empty() ? 0 : POLLOUT), 0});
            }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;
        std::size_t i = 2;
        const auto arrived = Clock::now();
        for (Pair& p : pairs) {
            for (Direction* d : {&p.up, &p.down}) {
                const short in = fds[i++].revents;
                const short out = fds[i++].revents;
                if (in & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = read(d->from, buffer.data(), buffer.size());
                    if (n > 0) {
                        d->held.emplace_back(arrived + oneWay_, std::vector<char>(buffer.begin(), buffer.begin() + n));
                        if (d == &p.up) {
                            p.clientSpoke = true;
                        } else if (p.clientSpoke) {
                            p.clientSpoke = false;
                            ++roundTrips_;
                        }
                    }
                    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                        d->ended = true;
                }
                if ((out & POLLOUT) && !d->ready.empty()) {
                    const ssize_t n = write(d->to, d->ready.data(), d->ready.size());
                    if (n > 0)
                        d->ready.erase(d->ready.begin(), d->ready.begin() + n);
                    else if (n < 0 && errno != EAGAIN && errno != EINTR)
                        d->ended = true;
                }
                if (out & (POLLHUP | POLLERR))
                    d->ended = true;
            }
            // A side that closed, once what it sent has been delivered, closes the pair.
            for (Direction* d : {&p.up, &p.down})
                if (d->ended && d->held.empty() && d->ready.empty())
                    p.closed = true;
        }
        // Accepted after the pairs polled above are served, so that their events stay theirs.
        if (fds[1].revents & POLLIN) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                const int server = socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in target = loopback(targetAddress_, targetPort_);
                // Connected while still blocking, so the result is final here; both sockets become
                // non-blocking afterwards.
                if (server >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
                    nonBlocking(client);
                    nonBlocking(server);
                    Pair& p = pairs.emplace_back();
                    p.up.from = p.down.to = client;
                    p.up.to = p.down.from = server;
                } else {
                    close(client);
                    if (server >= 0)
                        close(server);
                }
            }
        }
        for (auto it = pairs.begin(); it != pairs.end();) {
            if (it->closed) {
                // Both directions share the same two descriptors, so closing those of `up` closes
                // the pair.
                close(it->up.from);
                close(it->up.to);
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Bytes still held when the loop stops are dropped with their pairs.
    for (Pair& p : pairs) {
        close(p.up.from);
        close(p.up.to);
    }
}

} // namespace corvane::bench
