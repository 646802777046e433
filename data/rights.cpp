// The rights rule.
#include "data/rights.h"

#include "platform/text/gbk.h"

#include "platform/text/countedtext.h"

namespace corvane {

bool HasRight(const TUserInfo& user, const QString& right)
{
    // Compared as the GBK bytes the host wrote.
    if (textBytes(user.UserName) == toGbk(QStringLiteral("系统管理员")))
        return true;
    const QByteArray rights = textBytes(user.Rights);
    const qsizetype all = rights.indexOf(toGbk(QStringLiteral("全部权限%")));
    if (all > 0)
        return true;
    return rights.contains(toGbk(u'%' + right + u'%'));
}

} // namespace corvane
