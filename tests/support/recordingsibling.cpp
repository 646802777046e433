// A sibling plug-in for tests: hands back the text of CORVANE_TEST_SIBLING_RESULT (nothing when
// it is unset) and leaves what it received in CORVANE_TEST_SIBLING_SEEN for the test to read.
#include "include/corvane/contract.h"
#include "include/corvane/countedtext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

using namespace corvane;

CORVANE_EXPORT int32_t show_DLL_From(AppObject* app, ScreenObject* screen, Connection* host,
                                     Connection* settings, Connection* print,
                                     CountedText extra, CountedText scope, intptr_t restore,
                                     TUserInfo* user, double hostNow, CountedText* result)
{
    const QStringList seen{
        QStringLiteral("app=%1").arg(reinterpret_cast<quintptr>(app)),
        QStringLiteral("screen=%1").arg(reinterpret_cast<quintptr>(screen)),
        QStringLiteral("host=%1").arg(reinterpret_cast<quintptr>(host)),
        QStringLiteral("settings=%1").arg(reinterpret_cast<quintptr>(settings)),
        QStringLiteral("print=%1").arg(reinterpret_cast<quintptr>(print)),
        QStringLiteral("extra=%1").arg(extra ? QStringLiteral("set") : QStringLiteral("empty")),
        QStringLiteral("scope=") + textToQString(scope),
        QStringLiteral("restore=%1").arg(restore),
        QStringLiteral("user=") + (user ? textToQString(user->UserName) : QStringLiteral("<none>")),
        QStringLiteral("now=%1").arg(hostNow, 0, 'f', 6),
        QStringLiteral("result=%1").arg(*result ? QStringLiteral("set") : QStringLiteral("empty")),
    };
    qputenv("CORVANE_TEST_SIBLING_SEEN", seen.join(u';').toUtf8());
    if (qEnvironmentVariableIsSet("CORVANE_TEST_SIBLING_RESULT"))
        *result = makeCountedText(qEnvironmentVariable("CORVANE_TEST_SIBLING_RESULT"));
    return 0;
}
