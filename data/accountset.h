// The account-set connection string and the whole numbers read from the registry and replies.
#pragma once

#include <QString>

namespace corvane {

// "Provider=SQLOLEDB;Persist Security Info=True;User ID=sa;Password=" + the DatabasePassword
// setting + ";Initial Catalog=vornx;Data Source=" + address + "," + port. The address and the
// port come from the registry or from a rendezvous reply, so neither may add keys of its own or
// name anything but one server: throws DbError when the address is not one host name or IP
// address (isServerAddress), or when the port is not a decimal number from 1 to 65535. The password is
// quoted as the connection string needs.
QString AccountSetConnectionString(const QString& address, const QString& port);

// The text as a whole number (optional sign, decimal digits, 32-bit range), else `fallback`.
int WholeNumberOr(const QString& text, int fallback);

// True when `port` is a port number a connection can use: 1 to 65535.
bool isPortInRange(int port);

} // namespace corvane
