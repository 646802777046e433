// Loading libcorvane.so and calling its entries.
#include "host/pluginhost.h"

#include "host/hostconnections.h"
#include "host/installedlayout.h"

#include "platform/sys/oledate.h"

#include "platform/text/countedtext.h"

#include <QDateTime>
#include <QWidget>

#include <exception>

namespace corvane {

// Maps menu captions to the library's entry names and runs an entry as one blocking call. A caller
// looks a function up by caption and hands it to call(), which loads the library if needed,
// resolves the entry by name, fills a user record and passes the host's objects on. Failures come
// back as false with a text in `error`, and an exception from the entry ends here too.
const QList<HostFunction>& hostFunctions()
{
    // Built on first use and kept until exit, so the pointers findHostFunction() returns into it
    // stay valid.
    static const QList<HostFunction> functions = {
        {QStringLiteral("仓库调拨"), "show_DLL_From"},
        {QStringLiteral("跨数据库商品调拨"), "ksjktb_DLL_From"},
    };
    return functions;
}

const HostFunction* findHostFunction(const QString& caption)
{
    for (const HostFunction& f : hostFunctions())
        if (f.caption == caption)
            return &f;
    return nullptr;
}

PluginHost::PluginHost(QString libraryPath)
{
    if (libraryPath.isEmpty())
        libraryPath = pluginFolder() + QStringLiteral("/libcorvane.so");
    library_.setFileName(libraryPath);
    appObject_.setTitle(QStringLiteral("corvane 演示主机"));
}

bool PluginHost::call(const HostFunction& function, QWidget* mainWindow,
                      HostConnections& connections, const HostUser& user, QString* error)
{
    // A failed load leaves the library unloaded, so the next call tries again.
    if (!library_.isLoaded() && !library_.load()) {
        *error = library_.fileName() + QStringLiteral(" 文件错误：") + library_.errorString();
        return false;
    }
    auto entry = reinterpret_cast<PluginEntry>(library_.resolve(function.entryName));
    if (!entry) {
        *error = library_.fileName() + QStringLiteral(" 中没有 ") +
                 QLatin1String(function.entryName);
        return false;
    }

    const auto handle = reinterpret_cast<intptr_t>(mainWindow);
    appObject_.setHandle(handle);

    // The record is the host's for the length of the call; the entry takes its own references.
    TUserInfo info{};
    // These texts are allocated here and released after both the normal and the exception path.
    // Fields left at nullptr are empty texts.
    info.UserName = makeCountedText(user.name);
    info.Rights = makeCountedText(user.rights);
    info.Info2 = makeCountedText(QString::number(user.number));
    info.InfoValue = user.number;
    CountedText result = nullptr;
    const double now = dateTimeToOleDate(QDateTime::currentDateTime());

    bool ok = true;
    try {
        entry(&appObject_, &screenObject_, &connections.inventory, &connections.settings,
              &connections.print, nullptr, nullptr, handle, &info, now, &result);
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        ok = false;
    } catch (...) {
        *error = function.caption + QStringLiteral(" 异常结束");
        ok = false;
    }
    // A text stored at ResultText belongs to the library; the host has no use for it.
    releaseUserTexts(info);
    return ok;
}

} // namespace corvane
