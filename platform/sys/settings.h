// Host directory, settings and the millisecond tick count.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace corvane {

// The folder of the running executable with a trailing '/', or CORVANE_HOST_DIR (a trailing
// '/' is added when missing).
QString hostDirectory();

// Setting keys of corvane.ini in the host directory; CORVANE_<KEY> in the environment overrides
// each. Values are never logged or shown.
namespace setting {
inline constexpr auto DatabasePassword = "DatabasePassword";
inline constexpr auto RendezvousHost = "RendezvousHost";
// The rendezvous server's UDP port (1 to 65535; anything else is the default 13148).
inline constexpr auto RendezvousPort = "RendezvousPort";
inline constexpr auto ClientKey = "ClientKey";
inline constexpr auto ScramblerKey = "ScramblerKey";
inline constexpr auto AccountSetServer = "AccountSetServer";
inline constexpr auto SqlServerOdbcDriver = "SqlServerOdbcDriver";
// Seconds (a decimal number above 0; anything else is the default 15): how long a statement
// waits for a row another session holds, how long a statement may run, how long a server
// connection may stay silent before it is probed.
inline constexpr auto LockTimeout = "LockTimeout";
inline constexpr auto StatementTimeout = "StatementTimeout";
inline constexpr auto KeepAliveTime = "KeepAliveTime";
// Off ("0", "false", "no" or "off"): a posting that takes stock rows below zero is refused;
// on ("1") by default.
inline constexpr auto AllowNegativeStock = "AllowNegativeStock";
} // namespace setting

// The value of a setting: environment override, else corvane.ini, else the built-in default.
QString settingValue(const char* key);

// The rendezvous server's UDP port: the RendezvousPort setting when it is a port number (1 to
// 65535), else 13148, the port the peers use.
uint16_t rendezvousPort();

// The 32-bit system millisecond tick count (monotonic clock, truncated to 32 bits), widened with
// a zero high half.
int64_t tickCount();
// Replaces the tick source (tests); an empty function restores the monotonic clock.
void setTickSource(std::function<uint32_t()> source);

} // namespace corvane
