// A sibling plug-in for tests: hands back the text of CORVANE_TEST_SIBLING_RESULT (nothing when
// it is unset) and leaves what it received in CORVANE_TEST_SIBLING_SEEN, as key=value pairs
// joined by ';', for the test to read. The answer is a text of its own, freed when it unloads.
#include "include/corvane/contract.h"
#include "platform/text/countedtext.h"
#include "platform/sys/appobject.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

using namespace corvane;

namespace {

QString address(const void* p)
{
    return QString::number(reinterpret_cast<quintptr>(p));
}

// The last answer handed out: it stays valid until the next call or until the library unloads.
CountedText g_answer = nullptr;

__attribute__((destructor)) void freeAnswer()
{
    releaseText(g_answer);
}

} // namespace

CORVANE_EXPORT int32_t show_DLL_From(AppObject* app, ScreenObject* screen, Connection* host,
                                     Connection* settings, Connection* print,
                                     CountedText extra, CountedText scope, intptr_t restore,
                                     TUserInfo* user, double hostNow, CountedText* result)
{
    QStringList seen{
        QStringLiteral("app=") + address(app),
        QStringLiteral("apphandle=%1").arg(app ? app->handle() : 0),
        QStringLiteral("screen=") + address(screen),
        QStringLiteral("host=") + address(host),
        QStringLiteral("settings=") + address(settings),
        QStringLiteral("print=") + address(print),
        QStringLiteral("extra=%1").arg(extra ? QStringLiteral("set") : QStringLiteral("empty")),
        QStringLiteral("scope=") + textToQString(scope),
        QStringLiteral("restore=%1").arg(restore),
        QStringLiteral("userrecord=") + address(user),
        QStringLiteral("now=") + QString::number(hostNow, 'g', 17),
        QStringLiteral("result=%1").arg(*result ? QStringLiteral("set") : QStringLiteral("empty")),
    };
    if (user) {
        seen << QStringLiteral("user=") + textToQString(user->UserName)
             << QStringLiteral("userrefs=%1").arg(textRefCount(user->UserName))
             << QStringLiteral("rights=") + textToQString(user->Rights)
             << QStringLiteral("info2=") + textToQString(user->Info2)
             << QStringLiteral("info9=") + textToQString(user->Info9)
             << QStringLiteral("infovalue=%1").arg(user->InfoValue);
    } else {
        seen << QStringLiteral("user=<none>");
    }
    qputenv("CORVANE_TEST_SIBLING_SEEN", seen.join(u';').toUtf8());
    if (qEnvironmentVariableIsSet("CORVANE_TEST_SIBLING_RESULT")) {
        releaseText(g_answer);
        g_answer = makeCountedText(qEnvironmentVariable("CORVANE_TEST_SIBLING_RESULT"));
        *result = g_answer;
    }
    return 0;
}
