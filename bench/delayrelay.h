// A loopback TCP relay that holds every byte for a fixed time each way, standing in for a link
// of that round trip between a client and a server on this machine.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace corvane::bench {

// Listens on `address` (a loopback address), port chosen by the system, and relays each
// connection to `targetAddress`:`targetPort`; bytes in either direction are delivered `oneWay`
// after they arrived, in order. One thread of its own; stopped and joined on destruction.
// Throws std::runtime_error when it cannot listen.
class DelayRelay {
public:
    DelayRelay(const std::string& address, const std::string& targetAddress, int targetPort,
               std::chrono::milliseconds oneWay);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int port() const { return port_; }
    // Exchanges so far over all connections: each time the server answers after the client has
    // sent, one round trip (requests sent together before an answer count as one).
    long roundTrips() const { return roundTrips_; }

private:
    void run();

    std::string targetAddress_;
    int targetPort_;
    std::chrono::milliseconds oneWay_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1}; // a pipe that ends the loop
    std::atomic<bool> stop_{false};
    std::atomic<long> roundTrips_{0};
    std::thread thread_;
};

} // namespace corvane::bench
