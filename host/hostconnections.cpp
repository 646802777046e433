// The host's three connections to the local files of its folder.
#include "host/hostconnections.h"

#include "platform/db/connectionstring.h"
#include "platform/sys/settings.h"

namespace corvane {

// Going through ConnectionString rather than joining text leaves the quoting of a path or password
// with special characters to that class.
QString jetConnectionString(const QString& path)
{
    ConnectionString keys;
    keys.set(QStringLiteral("Provider"), kJetProvider);
    keys.set(QStringLiteral("Data Source"), path);
    keys.set(QStringLiteral("Jet OLEDB:Database Password"), settingValue(setting::DatabasePassword));
    return keys.toString();
}

// Opens in a fixed order and stops at the first failure: if settings cannot be opened, inventory
// is already open and print is untouched.
void HostConnections::open(const QString& dir)
{
    inventory.setConnectionString(jetConnectionString(dir + kInventoryFile));
    settings.setConnectionString(jetConnectionString(dir + kSettingsDbFile));
    print.setConnectionString(jetConnectionString(dir + kPrintDataFile));
    inventory.open();
    settings.open();
    print.open();
}

} // namespace corvane
