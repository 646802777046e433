// The SQL Server dialect: the ODBC connection text for FreeTDS, values bound as texts.
#include "platform/db/sqlserverdialect.h"

#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/sys/settings.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace corvane {
namespace {

// An ODBC attribute value in braces, so that ';' and '=' in it stay inside it.
QString braced(QString value)
{
    value.replace(u'}', QStringLiteral("}}"));
    return u'{' + value + u'}';
}

} // namespace

void SqlServerDialect::configure(QSqlDatabase& db, const ConnectionString& keys) const
{
    const auto [host, port] = serverAddress(keys);
    // Whole seconds, at least one: FreeTDS counts its query time-out so.
    const auto statementSeconds = (timeoutSetting(setting::StatementTimeout).count() + 999) / 1000;
    db.setDatabaseName(QStringLiteral("DRIVER=%1;SERVER=%2;PORT=%3;DATABASE=%4;"
                                      "TDS_Version=7.3;ClientCharset=UTF-8;Timeout=%5")
                           .arg(braced(settingValue(setting::SqlServerOdbcDriver)), braced(host))
                           .arg(port)
                           .arg(braced(keys.value(QStringLiteral("Initial Catalog"))))
                           .arg(statementSeconds));
    db.setUserName(keys.value(QStringLiteral("User ID")));
    db.setPassword(keys.value(QStringLiteral("Password")));
    // FreeTDS waits forever on a port that accepts and never answers without these.
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5;SQL_ATTR_CONNECTION_TIMEOUT=5"));
}

void SqlServerDialect::startSession(QSqlDatabase& db) const
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SET LOCK_TIMEOUT %1").arg(timeoutSetting(setting::LockTimeout).count())))
        throw DbError(QStringLiteral("打开数据库失败：") + sqlErrorText(q.lastError()));
}

QVariant SqlServerDialect::toBindValue(const QVariant& value) const
{
    if (value.isNull())
        return SqlDialect::toBindValue(value);
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyyMMdd"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return SqlDialect::toBindValue(value);
    }
}

} // namespace corvane
