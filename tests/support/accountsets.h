// Account sets for tests: PostgreSQL fixture servers seeded with warehouses, and the registry.
#pragma once

#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"

#include <QString>
#include <QStringList>

namespace corvane::test {

// Fills the server's vornx as an account set: one stock row of 牙刷 in each warehouse of
// `stocked`, and each name of `registered` in 常用对象 as a 仓库 (beside a 客户 of the same
// table). Fails the test when the server is not available.
void seedAccountSet(PgServer& server, const QStringList& stocked, const QStringList& registered);

// Writes the account-set registry ledvane.dll into the folder: `text` with its line ends made
// CR LF, in GBK.
void writeRegistry(TempHostFolder& folder, const QString& text);

// One registry section: [name] with 地址, 端口 and VPN.
QString registrySection(const QString& name, const QString& address, const QString& port,
                        const QString& vpn = QStringLiteral("0"));

} // namespace corvane::test
