// Choosing the dialect, and what the dialects share: the information schema, bound values.
#include "platform/db/sqldialect.h"

#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/db/postgresqldialect.h"
#include "platform/db/serveraddress.h"
#include "platform/db/sqlitedialect.h"
#include "platform/db/sqlserverdialect.h"
#include "platform/sys/settings.h"

#include <QSqlError>

#include <algorithm>
#include <QSqlQuery>

namespace corvane {

// Picks the dialect in two steps: Provider decides between a file and a server, and only for a
// server does AccountSetServer decide which one. Jet returns before that setting is read, so a
// file database opens even when the setting is empty or wrong. The setting is trimmed and lowered
// before it is compared, so " PostgreSQL " is accepted. The caller owns the dialect it gets.
std::unique_ptr<SqlDialect> SqlDialect::forConnectionString(const ConnectionString& keys)
{
    const QString provider = keys.value(QStringLiteral("Provider"));
    if (provider.isEmpty())
        throw DbError(QStringLiteral("连接字符串缺少 Provider"));
    if (provider.compare(kJetProvider, Qt::CaseInsensitive) == 0)
        return std::make_unique<SqliteDialect>();
    if (provider.compare(kServerProvider, Qt::CaseInsensitive) != 0)
        throw DbError(QStringLiteral("不支持的数据库提供程序：") + provider);
    const QString server = settingValue(setting::AccountSetServer).trimmed().toLower();
    if (server == QLatin1String("postgresql"))
        return std::make_unique<PostgreSqlDialect>();
    if (server == QLatin1String("sqlserver"))
        return std::make_unique<SqlServerDialect>();
    throw DbError(QStringLiteral("设置 AccountSetServer 只能是 sqlserver 或 postgresql"));
}

// Turns seconds into whole milliseconds, rounding to the nearest: "2.5" gives 2500. A positive
// value too small to round up, such as "0.0001", is raised to 1, so that a limit somebody set
// never turns into zero. The test is written !(seconds > 0) because that also rejects NaN, which
// would pass seconds <= 0.
std::chrono::milliseconds SqlDialect::timeoutSetting(const char* key)
{
    bool ok = false;
    const double seconds = settingValue(key).trimmed().toDouble(&ok);
    // Up to a day; beyond that, or not a positive number, the default.
    if (!ok || !(seconds > 0) || seconds > 86400)
        return std::chrono::seconds(15);
    return std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(seconds * 1000 + 0.5)));
}

// Splits at the last comma: "db1, 1434" gives db1 and 1434, and "db1" alone gives port 1433.
// "db1," throws, because an empty port does not convert. Should the text hold more commas, the
// earlier ones stay in the host, which is then put to isServerAddress.
std::pair<QString, int> SqlDialect::serverAddress(const ConnectionString& keys)
{
    const QString source = keys.value(QStringLiteral("Data Source"));
    const qsizetype comma = source.lastIndexOf(u',');
    const QString host = (comma < 0 ? source : source.left(comma)).trimmed();
    bool portOk = true;
    const int port = comma < 0 ? 1433 : source.mid(comma + 1).trimmed().toInt(&portOk);
    if (host.isEmpty() || !portOk || port <= 0 || port > 65535)
        throw DbError(QStringLiteral("连接字符串的 Data Source 应写成 地址,端口"));
    // Only one server, reached over the network: a folder would be a local socket, where the
    // server may trust whoever connects, and a list would try several servers.
    if (!isServerAddress(host))
        throw DbError(QStringLiteral("连接字符串的 Data Source 不是一个主机名或 IP 地址"));
    return {host, port};
}

void SqlDialect::startSession(QSqlDatabase&) const {}

void SqlDialect::begin(QSqlDatabase& db) const
{
    if (!db.transaction())
        throw DbError(sqlErrorText(db.lastError()));
}

// The three methods below throw as long as this answers false, so a dialect that overrides this
// one must override them too, and a caller asks here first.
bool SqlDialect::canPrepareTransactions(QSqlDatabase&) const
{
    return false;
}

void SqlDialect::prepareTransaction(QSqlDatabase&, const QString&) const
{
    throw DbError(QStringLiteral("该数据库不支持两阶段提交"));
}

void SqlDialect::commitPrepared(QSqlDatabase&, const QString&) const
{
    throw DbError(QStringLiteral("该数据库不支持两阶段提交"));
}

void SqlDialect::rollbackPrepared(QSqlDatabase&, const QString&) const
{
    throw DbError(QStringLiteral("该数据库不支持两阶段提交"));
}

// The empty id goes with the Unknown of transactionState: a dialect that returns real ids here
// needs to answer for them there.
QString SqlDialect::transactionId(QSqlDatabase&) const
{
    return {};
}

TransactionState SqlDialect::transactionState(QSqlDatabase&, const QString&, const QString&) const
{
    return TransactionState::Unknown;
}

QString SqlDialect::rewrite(const QString& sql) const
{
    return sql;
}

// The SELECT becomes a derived table, so the server still has to resolve its tables and columns
// while WHERE 1=0 keeps back every row. The name corvane_append is there because some servers
// refuse a derived table without one.
QString SqlDialect::appendOnly(const QString& select) const
{
    return QStringLiteral("SELECT * FROM (%1) corvane_append WHERE 1=0").arg(select);
}

// Only a null text is changed. A null of another type, or an invalid QVariant, passes through and
// stays a null in the database.
QVariant SqlDialect::toBindValue(const QVariant& value) const
{
    if (value.metaType().id() == QMetaType::QString && value.toString().isNull())
        return QStringLiteral("");
    return value;
}

// For table t, columns "a,b", two rows and width 2 this gives INSERT INTO t (a,b) VALUES
// (?,?),(?,?). Both counts must be at least 1: the first placeholder is written whatever the
// width, and no rows would leave VALUES with nothing after it. The values are then bound row by
// row, left to right.
QString SqlDialect::insertValuesSql(const QString& table, const QString& columns, int rows, int width) const
{
    QString row = QStringLiteral("(?");
    for (int c = 1; c < width; ++c)
        row += QStringLiteral(",?");
    row += u')';
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, columns);
    sql.reserve(sql.size() + (row.size() + 1) * rows);
    for (int r = 0; r < rows; ++r) {
        if (r)
            sql += u',';
        sql += row;
    }
    return sql;
}

namespace {

// "(?,?),(?,?)" for `rows` rows of `width` placeholders.
QString placeholderRows(int rows, qsizetype width)
{
    QString row = QStringLiteral("(?");
    for (qsizetype c = 1; c < width; ++c)
        row += QStringLiteral(",?");
    row += u')';
    return QStringList(rows, row).join(u',');
}

} // namespace

// Alias v with columns a and b and two rows gives (VALUES (?,?),(?,?)) AS v (a,b). The width of a
// row comes from the column list, so the caller binds rows times columns values.
QString SqlDialect::valuesTable(const QString& alias, const QStringList& columns, int rows) const
{
    return QStringLiteral("(VALUES %1) AS %2 (%3)").arg(placeholderRows(rows, columns.size()), alias, columns.join(u','));
}

QString SqlDialect::createScratchTable(const QString& name, const QString& columns) const
{
    return QStringLiteral("CREATE TEMP TABLE %1 (%2)").arg(name, columns);
}

QString SqlDialect::scratchTableExists(const QString&) const
{
    return QStringLiteral("0");
}

// The type comes from the virtual scratchColumnType, so a dialect that changes its text type there
// changes this cast with it, and the two keep comparing alike.
QString SqlDialect::textCast(const QString& expression) const
{
    return QStringLiteral("CAST(%1 AS %2)").arg(expression, scratchColumnType(ColumnKind::Text));
}

QString SqlDialect::updateFromSql(const QString& table, const QString& assignments, const QString& source,
                                  const QString& match) const
{
    return QStringLiteral("UPDATE %1 SET %2 FROM %3 WHERE %4").arg(table, assignments, source, match);
}

std::unique_ptr<BoundStatement> SqlDialect::prepareBound(QSqlDatabase&, const QString&) const
{
    return nullptr;
}

// Asks the catalog twice, for the columns and then for the primary key. A table that does not
// exist is no error: both queries yield no row, and the result has a name but no columns.
TableInfo SqlDialect::describeTable(QSqlDatabase& db, const QString& table) const
{
    // The information schema reads the same on PostgreSQL and SQL Server. Names compare
    // without regard to case, as the fields of a query do.
    TableInfo info;
    info.name = table;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The schema is an SQL expression and has to be written into the statement; the table name is
    // a value and is bound.
    q.prepare(QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS "
                             "WHERE TABLE_SCHEMA = %1 AND LOWER(TABLE_NAME) = LOWER(?) "
                             "ORDER BY ORDINAL_POSITION")
                  .arg(currentSchemaSql()));
    q.addBindValue(table);
    if (!q.exec())
        throw DbError(QStringLiteral("读取表结构失败：") + sqlErrorText(q.lastError()));
    while (q.next()) {
        const QString column = q.value(0).toString();
        info.columns.append(column);
        // Kinds are keyed by the lower-case name while the column list keeps the catalog's
        // spelling, so a lookup has to lower its name first.
        info.kinds.insert(column.toLower(), columnKindOfType(q.value(1).toString()));
    }
    // The same query object is prepared again below, so the first result is released before that.
    q.finish();
    // The join compares the table name as well as the constraint name, because PostgreSQL lets two
    // tables of a schema have constraints of the same name.
    q.prepare(QStringLiteral(
                  "SELECT k.COLUMN_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS c "
                  "JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE k ON k.CONSTRAINT_NAME = "
                  "c.CONSTRAINT_NAME AND k.TABLE_SCHEMA = c.TABLE_SCHEMA AND k.TABLE_NAME = "
                  "c.TABLE_NAME WHERE c.CONSTRAINT_TYPE = 'PRIMARY KEY' AND c.TABLE_SCHEMA = %1 "
                  "AND LOWER(c.TABLE_NAME) = LOWER(?)")
                  .arg(currentSchemaSql()));
    q.addBindValue(table);
    if (!q.exec())
        throw DbError(QStringLiteral("读取表结构失败：") + sqlErrorText(q.lastError()));
    QStringList key;
    while (q.next())
        key.append(q.value(0).toString());
    // A key of several columns leaves primaryKey empty, just as no key does, since no single
    // column of it identifies a row.
    if (key.size() == 1)
        info.primaryKey = key.first();
    return info;
}

QString SqlDialect::rowOrder(const TableInfo& table) const
{
    for (const QString& column : table.columns)
        if (column.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            return column;
    return table.primaryKey;
}

// Every failure of the question counts as a lost server. Where failureAbortsTransaction() is true,
// it tells the two apart only once the failed transaction has been rolled back.
bool SqlDialect::isLost(QSqlDatabase& db) const
{
    QSqlQuery q(db);
    return !q.exec(QStringLiteral("SELECT 1"));
}

bool SqlDialect::copyRows(QSqlDatabase&, const QString&, const QStringList&,
                          const QVariantList&) const
{
    return false;
}

} // namespace corvane
