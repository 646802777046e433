// The account-set connection string.
#include "data/accountset.h"

#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/db/serveraddress.h"
#include "platform/sys/settings.h"

namespace corvane {
namespace {

// Characters that could end a value or open a quoted one in a connection string. An address
// holds none of them: it is one host name or IP address.
bool addsKeys(const QString& text)
{
    // Scans one character at a time, so a port such as "1433;User ID=x" is refused at its ';'. The
    // control category covers tabs, line breaks and NUL.
    for (const QChar c : text) {
        if (c == u';' || c == u'=' || c == u'{' || c == u'}' || c == u'"' || c == u'\'' ||
            c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

bool isPortInRange(int port)
{
    return port >= 1 && port <= 65535;
}

int WholeNumberOr(const QString& text, int fallback)
{
    const QString t = text.trimmed();
    // At most one sign is skipped. If nothing follows it, as with "", "+" or "-", the fallback is
    // returned before any digit is looked at.
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    if (i == t.size())
        return fallback;
    // Comparing with '0' to '9' admits ASCII digits only, so "1 2", "12a" and "+-5" give the
    // fallback.
    for (qsizetype j = i; j < t.size(); ++j)
        if (t[j] < u'0' || t[j] > u'9')
            return fallback;
    // The digits may still exceed an int: "2147483648" passes the scan, but toInt clears ok and
    // the fallback is returned.
    bool ok = false;
    const int value = t.toInt(&ok, 10);
    return ok ? value : fallback;
}

QString AccountSetConnectionString(const QString& address, const QString& port)
{
    if (!isServerAddress(address) || addsKeys(port))
        throw DbError(QStringLiteral("账套地址或端口不是有效的地址"));
    const QString digits = port.trimmed();
    // Starting from false for an empty port refuses it, since the loop below would have nothing to
    // reject. Signs fail as well: "+80" is no port.
    bool ok = !digits.isEmpty();
    for (const QChar c : digits)
        ok = ok && c >= u'0' && c <= u'9';
    // toInt yields 0 on overflow, so "99999999999" fails the range check just as "0" does.
    if (!ok || !isPortInRange(digits.toInt()))
        throw DbError(QStringLiteral("账套端口应是 1 到 65535 的数字"));
    ConnectionString text;
    text.set(QStringLiteral("Provider"), kServerProvider);
    text.set(QStringLiteral("Persist Security Info"), QStringLiteral("True"));
    text.set(QStringLiteral("User ID"), QStringLiteral("sa"));
    text.set(QStringLiteral("Password"), settingValue(setting::DatabasePassword));
    text.set(QStringLiteral("Initial Catalog"), QStringLiteral("vornx"));
    text.set(QStringLiteral("Data Source"), address + u',' + port);
    return text.toString();
}

} // namespace corvane
