// Whether a text names one database server: the check every server address passes before it is
// connected to or probed.
#pragma once

#include <QString>

namespace corvane {

// True when `text` is one host name (letters, ASCII digits, '-' and '.': labels of 1 to 63
// characters that neither start nor end with '-', 253 characters at most), one IPv4 address or
// one IPv6 address (without brackets, zone or port). Anything else (a folder, which a
// database client would take for its local socket; a list of hosts; a URL; blanks or control
// characters, at which a resolver would cut the name short) is no address.
bool isServerAddress(const QString& text);

} // namespace corvane
