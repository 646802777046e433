// Testing an account set's connection as the transfer form's 连接 does, with a time limit.
#pragma once

#include "admin/registryfile.h"

#include <QString>

namespace corvane {

struct ProbeResult {
    bool reached = false;
    QString detail; // where it was reached, or the database's (or rendezvous server's) text
};

// A directly reached account set: opens the account-set connection to its 地址 and 端口. One
// reached through the VPN (VPN not 0 and an ID in its unscrambled 地址): asks the rendezvous
// server (the RendezvousHost and RendezvousPort settings, as the VPN window does) once, waiting at most `waitMs` for the answer, then tries
// the address inside the network at the registry's port and the VPN address at the answer's
// port. Connections are opened with the database driver's own time limit. Never a password in
// the result.
ProbeResult probeAccountSet(const RegisteredAccountSet& set, int waitMs);

// The ID in the unscrambled 地址 when the account set is reached through the VPN, else empty.
QString vpnIdOf(const RegisteredAccountSet& set);

} // namespace corvane
