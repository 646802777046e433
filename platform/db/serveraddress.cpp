// The server address check.
#include "platform/db/serveraddress.h"

#include <QList>
#include <QStringView>

#include <arpa/inet.h>

namespace corvane {
namespace {

// A letter of any script (a shop may name its server 服务器-1), or an ASCII digit.
bool isLetterOrDigit(QChar c)
{
    return c.isLetter() || (c >= u'0' && c <= u'9');
}

bool isHostName(QStringView text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QStringView label : text.split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (const QChar c : label)
            if (!isLetterOrDigit(c) && c != u'-')
                return false;
    }
    return true;
}

bool isIpv6Address(const QString& text)
{
    if (!text.contains(u':'))
        return false;
    for (const QChar c : text) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex && c != u':' && c != u'.')
            return false;
    }
    in6_addr address{};
    return inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}

} // namespace

bool isServerAddress(const QString& text)
{
    // A dotted IPv4 address is a host name by its characters, and resolves to itself.
    return isHostName(text) || isIpv6Address(text);
}

} // namespace corvane
