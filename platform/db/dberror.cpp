// The text of a driver's error.
#include "platform/db/dberror.h"

#include <QSqlError>

namespace corvane {

QString sqlErrorText(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text.isEmpty() ? QStringLiteral("数据库操作失败") : text;
}

} // namespace corvane
