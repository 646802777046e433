// The build tree's one folder, or the installed tree's bin/ and lib/corvane/.
#include "host/installedlayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvane {

// Whether libcorvane.so lies beside the program settles both results here: the folder plug-ins
// load from, and whether the data folder is redirected through the environment.
bool runsInstalled()
{
    return !QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/libcorvane.so"));
}

QString pluginFolder()
{
    const QString dir = QCoreApplication::applicationDirPath();
    if (!runsInstalled())
        return dir;
    return QDir::cleanPath(dir + QStringLiteral("/" CORVANE_PLUGIN_SUBDIR));
}

QString installedHostFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/corvane/");
}

void chooseHostFolder()
{
    // A variable that is set, even to nothing, wins over the installed default.
    if (!qEnvironmentVariableIsSet("CORVANE_HOST_DIR") && runsInstalled())
        qputenv("CORVANE_HOST_DIR", QFile::encodeName(installedHostFolder()));
}

} // namespace corvane
