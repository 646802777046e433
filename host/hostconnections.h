// The host's three database connections, as it hands them to every plug-in call.
#pragma once

#include "platform/db/connection.h"

#include <QString>

namespace corvane {

// The local files of a host folder.
inline const QString kInventoryFile = QStringLiteral("obrin.sdb");   // inventory database
inline const QString kSettingsDbFile = QStringLiteral("ledvane.sdb"); // settings: 别名, 操作员
inline const QString kPrintDataFile = QStringLiteral("uenlo.sdb");    // print data: 临时数据表
inline const QString kPrintSetupFile = QStringLiteral("Quenlo.sdb");  // print setup
inline const QString kRegistryFileName = QStringLiteral("ledvane.dll"); // account-set registry
inline const QString kSettingsIniFile = QStringLiteral("corvane.ini");

// "Provider=microsoft.jet.oledb.4.0;Data Source=<path>;Jet OLEDB:Database Password=<password>",
// the password being the DatabasePassword setting; path and password quoted where needed.
QString jetConnectionString(const QString& path);

// Opened together at start and kept open while the host runs. Owned by the host; plug-ins
// receive pointers to them.
struct HostConnections {
    Connection inventory;
    Connection settings;
    Connection print;

    // Opens the three files of the host folder `dir` (trailing '/'). Throws DbError.
    void open(const QString& dir);
};

} // namespace corvane
