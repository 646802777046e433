// The demo's two account sets: what the registry says of them, what corvane-rendezvous
// answers for the one behind the VPN, and the goods, units and stock each database holds.
#pragma once

#include "platform/db/connection.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvane {

inline const QString kRendezvousConfigFile = QStringLiteral("rendezvous.ini");

struct DemoAccountSet {
    QString name;     // display name and registry section
    QString address;  // where its PostgreSQL server listens
    int port;
    QString vpnId;    // empty: reached directly at `address`
};

// 总店账套 at 127.0.0.2:7788, reached directly, and 分店账套 at 127.0.0.3:7788, reached through
// the VPN under the ID FD0002.
const QList<DemoAccountSet>& demoAccountSets();

// The account-set registry ledvane.dll (GBK, CR LF): both account sets, the VPN one with its
// ID scrambled with the ScramblerKey setting as its 地址.
QByteArray demoRegistryText();

// corvane-rendezvous's configuration for the VPN account set (GBK): its address inside the
// network and through the VPN (both its server's) and its port, with the demo's client key.
QByteArray demoRendezvousConfig();

// The demo's client key, which its corvane.ini sets.
QString demoClientKey();

// corvane.ini of the demo host folder: the account sets' servers are PostgreSQL, and the
// rendezvous server and client key are the demo's own.
QByteArray demoSettingsText();

// Fills the open, empty inventory database of account set `index` (0 or 1) with its
// warehouses, goods, units and stock, inside the caller's transaction. Throws DbError.
void fillDemoAccountSet(Connection& db, int index);

} // namespace corvane
