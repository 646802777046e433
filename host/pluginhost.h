// Loading libcorvane.so and calling its entries the way a host calls any plug-in.
#pragma once

#include "host/hostusers.h"

#include "platform/sys/appobject.h"

#include "include/corvane/contract.h"

#include <QLibrary>
#include <QString>

class QWidget;

namespace corvane {

struct HostConnections;

// A menu function of the host and the entry of the library behind it.
struct HostFunction {
    QString caption;
    const char* entryName;
};

// 仓库调拨 (show_DLL_From) and 跨数据库商品调拨 (ksjktb_DLL_From).
const QList<HostFunction>& hostFunctions();
// The function with this caption; nullptr when there is none.
const HostFunction* findHostFunction(const QString& caption);

// The library file of the plug-in folder, loaded on the first call and kept loaded until exit.
class PluginHost {
public:
    // `libraryPath` empty: libcorvane.so in pluginFolder().
    explicit PluginHost(QString libraryPath = {});
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    QString libraryPath() const { return library_.fileName(); }

    // Calls the entry of `function` with the host's application and screen objects, the three
    // connections, the user's record and the current time, and returns when the entry returns
    // (after its modal window has closed). `mainWindow` is the handle passed as the application
    // object's window handle and as RestoreHandle. False, with `error` set, when the library or
    // the entry cannot be found or the entry let an exception out.
    bool call(const HostFunction& function, QWidget* mainWindow, HostConnections& connections,
              const HostUser& user, QString* error);

private:
    QLibrary library_;
    AppObject appObject_;
    ScreenObject screenObject_;
};

} // namespace corvane
