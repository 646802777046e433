// The SQLite dialect: the Jet rewrite, bound values as SQLite stores them, PRAGMA table_info.
#include "platform/db/sqlitedialect.h"

#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/db/valuetext.h"
#include "platform/sys/settings.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace corvane {

void SqliteDialect::configure(QSqlDatabase& db, const ConnectionString& keys) const
{
    const QString source = keys.value(QStringLiteral("Data Source"));
    if (source.isEmpty())
        throw DbError(QStringLiteral("连接字符串缺少 Data Source"));
    if (!QFileInfo(source).isFile())
        throw DbError(QStringLiteral("找不到数据库文件：") + source);
    db.setDatabaseName(source);
    // A file another connection is writing is waited for as long as a locked row on a server.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1")
                             .arg(timeoutSetting(setting::LockTimeout).count()));
}

void SqliteDialect::startSession(QSqlDatabase& db) const
{
    // The driver opens any file and reads it only at the first statement: a file that is no
    // database (random bytes, cut short) must fail here, with SQLite's own words, rather than
    // as empty lists later. An empty file would silently become a new, empty database.
    if (QFileInfo(db.databaseName()).size() == 0)
        throw DbError(QStringLiteral("打开数据库失败：文件是空的，不是数据库：") + db.databaseName());
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !check.next())
        throw DbError(QStringLiteral("打开数据库失败：") + sqlErrorText(check.lastError()));
}

void SqliteDialect::begin(QSqlDatabase& db) const
{
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw DbError(sqlErrorText(begin.lastError()));
}

QString SqliteDialect::rewrite(const QString& sql) const
{
    if (!sql.contains(u'#') && !sql.contains(QLatin1String("delete"), Qt::CaseInsensitive))
        return sql;
    static const QRegularExpression dateLiteral(QStringLiteral("#([^#'\\r\\n]*)#"));
    static const QRegularExpression deleteStar(QStringLiteral("\\b(delete)\\s*\\*"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString out = sql;
    out.replace(dateLiteral, QStringLiteral("'\\1'"));
    out.replace(deleteStar, QStringLiteral("\\1 "));
    return out;
}

QVariant SqliteDialect::toBindValue(const QVariant& value) const
{
    if (value.isNull())
        return SqlDialect::toBindValue(value);
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(kShortDateFormat);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(kDateTimeFormat);
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return SqlDialect::toBindValue(value);
    }
}

TableInfo SqliteDialect::describeTable(QSqlDatabase& db, const QString& table) const
{
    TableInfo info;
    info.name = table;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)")
                    .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName))))
        throw DbError(QStringLiteral("读取表结构失败：") + sqlErrorText(q.lastError()));
    QStringList key;
    while (q.next()) {
        const QString column = q.value(1).toString();
        info.columns.append(column);
        info.kinds.insert(column.toLower(), columnKindOfType(q.value(2).toString()));
        if (q.value(5).toInt() > 0)
            key.append(column);
    }
    if (key.size() == 1)
        info.primaryKey = key.first();
    return info;
}

QString SqliteDialect::rowOrder(const TableInfo& table) const
{
    const QString order = SqlDialect::rowOrder(table);
    return order.isEmpty() ? QStringLiteral("rowid") : order;
}

} // namespace corvane
