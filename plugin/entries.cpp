// The library's two exported entries, and its load and unload handling.
#include "data/rights.h"
#include "data/schema.h"
#include "platform/sys/appobject.h"
#include "data/callcontext.h"
#include "platform/sys/inifile.h"
#include "platform/sys/log.h"
#include "platform/sys/messages.h"
#include "platform/sys/settings.h"

#include "include/corvane/contract.h"
#include "platform/text/countedtext.h"

#include "platform/sys/guarded.h"
#include "platform/ui/guiapplication.h"
#include "printsetup/entryform.h"
#include "transfer/entrysteps.h"

#include <memory>

namespace corvane {
namespace {

const QString kTransferRight = QStringLiteral("仓库调拨");

// The references an entry holds for the length of its call: its copy of the user record and the
// two texts, released in every case when the call ends.
class HeldArguments {
public:
    HeldArguments(const TUserInfo* user, CountedText extra, CountedText scope)
        : user_(user ? *user : TUserInfo{}), extra_(retainText(extra)), scope_(retainText(scope))
    {
        retainUserTexts(user_);
    }
    ~HeldArguments()
    {
        releaseUserTexts(user_);
        releaseText(extra_);
        releaseText(scope_);
    }
    HeldArguments(const HeldArguments&) = delete;
    HeldArguments& operator=(const HeldArguments&) = delete;
    const TUserInfo& user() const { return user_; }

private:
    TUserInfo user_;
    CountedText extra_;
    CountedText scope_;
};

bool refused(const TUserInfo& user)
{
    if (HasRight(user, kTransferRight))
        return false;
    showMessage(QStringLiteral("对不起，使用本功能必须要有“仓库调拨”的权限！"),
                QStringLiteral("无操作权限"));
    return true;
}

void adoptWindowHandle(AppObject* hostApp)
{
    libraryAppObject().setHandle(hostApp ? hostApp->handle() : 0);
    libraryAppObject().setTitle(QString());
}

void storeCallContext(const TUserInfo& user, double hostNow, Connection* host,
                      Connection* settings, Connection* print)
{
    CallContext& context = callContext();
    setCurrentUser(user);
    context.ClockBase = hostNow;
    context.ClockStartTicks = tickCount();
    context.HostConnection = host;
    context.SettingsConnection = settings;
    context.PrintConnection = print;
}

// What both entries do around their own steps: nothing leaves as an exception (the caller is a
// closed program), the GUI of the call stands, the references of the call are held, and the
// steps run only for a user with the right. A failure is shown while the call's GUI stands.
template <typename Steps>
int32_t enterCall(const TUserInfo* userInfo, CountedText extra, CountedText scope, Steps steps)
{
    try {
        ScopedGuiApplication gui("corvane");
        // Whatever host calls, the postings and errors of the call go to its folder's log.
        ensureHostLog();
        guarded([&] {
            HeldArguments held(userInfo, extra, scope);
            if (!refused(held.user()))
                steps(held.user());
        });
    } catch (...) {
    }
    return 0;
}

} // namespace
} // namespace corvane

using namespace corvane;

CORVANE_EXPORT int32_t show_DLL_From(AppObject* AppObject, ScreenObject* /*ScreenObject*/,
                                     Connection* HostConnection, Connection* SettingsConnection,
                                     Connection* PrintConnection, CountedText ExtraText,
                                     CountedText ScopeText, intptr_t RestoreHandle,
                                     TUserInfo* UserInfo, double HostNow,
                                     CountedText* /*ResultText*/)
{
    return enterCall(UserInfo, ExtraText, ScopeText, [&](const TUserInfo& user) {
        adoptWindowHandle(AppObject);
        CreateEntryPrintSetupForm(reinterpret_cast<QWidget*>(libraryAppObject().handle()));
        storeCallContext(user, HostNow, HostConnection, SettingsConnection, PrintConnection);
        runWarehouseTransfer(RestoreHandle);
    });
}

CORVANE_EXPORT int32_t ksjktb_DLL_From(AppObject* AppObject, ScreenObject* /*ScreenObject*/,
                                       Connection* HostConnection, Connection* SettingsConnection,
                                       Connection* PrintConnection, CountedText ExtraText,
                                       CountedText ScopeText, intptr_t RestoreHandle,
                                       TUserInfo* UserInfo, double HostNow,
                                       CountedText* /*ResultText*/)
{
    return enterCall(UserInfo, ExtraText, ScopeText, [&](const TUserInfo& user) {
        // Account-set names are looked up by number; only the count of keys matters here.
        auto registry = std::make_unique<IniFile>(hostDirectory() + schema::kRegistryFile);
        // A registry too large to be one (or with absurd names) is not read: no window opens.
        if (!registry->errorString().isEmpty()) {
            showMessage(registry->errorString(), QStringLiteral("操作失败"));
            return;
        }
        const auto accountSets = static_cast<int>(registry->sectionKeys(QStringLiteral("账套")).size());
        adoptWindowHandle(AppObject);
        storeCallContext(user, HostNow, HostConnection, SettingsConnection, PrintConnection);
        callContext().AccountSetIni = registry.get();
        struct ClearRegistry {
            ~ClearRegistry() { callContext().AccountSetIni = nullptr; }
        } clearRegistry;
        runCrossDatabaseTransfer(RestoreHandle, accountSets);
    });
}

// Unload: the current user record's texts go back to the shared allocator.
__attribute__((destructor)) static void corvaneUnload()
{
    clearCurrentUser();
}
