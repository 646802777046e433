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
    // A closing brace in the value is doubled, because a single one would end the attribute early:
    // a}b becomes {a}}b}.
    value.replace(u'}', QStringLiteral("}}"));
    return u'{' + value + u'}';
}

} // namespace

// Sets up the connection before it is opened. Driver, server and catalog go into the ODBC text in
// braces, while the user name and password are handed over through their own setters.
void SqlServerDialect::configure(QSqlDatabase& db, const ConnectionString& keys) const
{
    const auto [host, port] = serverAddress(keys);
    // Whole seconds, at least one: FreeTDS counts its query time-out so.
    const auto statementSeconds = (timeoutSetting(setting::StatementTimeout).count() + 999) / 1000;
    // The division above rounds up, so a limit of 1500 ms is sent as 2 seconds and one of 1 ms as
    // 1, not as 0.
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

// LOCK_TIMEOUT belongs to the session, so this has to run on each newly opened connection. A
// refusal is thrown as a DbError with the driver's text.
void SqlServerDialect::startSession(QSqlDatabase& db) const
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SET LOCK_TIMEOUT %1").arg(timeoutSetting(setting::LockTimeout).count())))
        throw DbError(QStringLiteral("打开数据库失败：") + sqlErrorText(q.lastError()));
}

QVariant SqlServerDialect::toBindValue(const QVariant& value) const
{
    // A typed null still reports its type, so it must leave before the switch: a null Boolean
    // would otherwise be bound as 0.
    if (value.isNull())
        return SqlDialect::toBindValue(value);
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyyMMdd"));
    case QMetaType::QDateTime:
        // Fractions of a second are dropped: 14:07:09.850 is bound as ...T14:07:09.
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return SqlDialect::toBindValue(value);
    }
}

// Each row binds one value more than width: its sequence number comes first, then its column
// values. Two rows of width 2 give (?,?,?),(?,?,?). The number is used for ORDER BY and is not
// inserted.
QString SqlServerDialect::insertValuesSql(const QString& table, const QString& columns, int rows, int width) const
{
    QString row = QStringLiteral("(?");
    for (int c = 0; c < width; ++c)
        row += QStringLiteral(",?");
    row += u')';
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM (VALUES %3) AS v (corvane_seq, %2) ORDER BY corvane_seq")
        .arg(table, columns, QStringList(rows, row).join(u','));
}

QString SqlServerDialect::scratchColumnType(ColumnKind kind) const
{
    switch (kind) {
    case ColumnKind::Integer:
        return QStringLiteral("BIGINT");
    case ColumnKind::Number:
        return QStringLiteral("FLOAT");
    case ColumnKind::Date:
        return QStringLiteral("DATE");
    case ColumnKind::DateTime:
        return QStringLiteral("DATETIME");
    default:
        // Compared with the database's own columns, so in the database's collation.
        return QStringLiteral("NVARCHAR(400) COLLATE DATABASE_DEFAULT");
    }
}

QString SqlServerDialect::createScratchTable(const QString& name, const QString& columns) const
{
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns);
}

// The clause begins with a comma because it follows the last column inside the parentheses that
// createScratchTable writes.
QString SqlServerDialect::scratchIndex(const QString& name, const QString& columns) const
{
    return QStringLiteral(", INDEX %1 (%2)").arg(name, columns);
}

// Temporary tables live in tempdb, so the name is looked up there and not in the current database.
// It must already carry its leading #.
QString SqlServerDialect::scratchTableExists(const QString& name) const
{
    return QStringLiteral("CASE WHEN OBJECT_ID('tempdb..%1') IS NULL THEN 0 ELSE 1 END").arg(name);
}

// The length matches the text columns of scratchColumnType; CAST cuts longer texts to 400
// characters.
QString SqlServerDialect::textCast(const QString& expression) const
{
    return QStringLiteral("CAST(%1 AS NVARCHAR(400))").arg(expression);
}

// The table is named twice, as the target and as the left side of the join, so both the
// assignments and the match can refer to its columns and to those of the source.
QString SqlServerDialect::updateFromSql(const QString& table, const QString& assignments, const QString& source,
                                        const QString& match) const
{
    return QStringLiteral("UPDATE %1 SET %2 FROM %1 JOIN %3 ON %4").arg(table, assignments, source, match);
}

} // namespace corvane
