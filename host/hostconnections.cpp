// The host's three connections to the local files of its folder.
#include "host/hostconnections.h"

#include "platform/sys/settings.h"

namespace corvane {

QString jetConnectionString(const QString& path)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path +
           QStringLiteral(";Jet OLEDB:Database Password=") +
           settingValue(setting::DatabasePassword);
}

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
