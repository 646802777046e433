// The PostgreSQL dialect: login and options of QPSQL, the state of the client connection.
#include "platform/db/postgresqldialect.h"

#include "platform/db/connectionstring.h"
#include "platform/sys/settings.h"

#include "platform/db/dberror.h"
#include "platform/db/valuetext.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

#include <libpq-fe.h>

// The driver hands its connection out as this type.
Q_DECLARE_OPAQUE_POINTER(PGconn*)

namespace corvane {
namespace {

// Supplies the PostgreSQL side of a connection, partly as SQL text for others to run and partly by
// direct calls. Single statements go through runStatement() on the Qt driver, while COPY, the
// socket and the loss check use the libpq connection taken from that driver here. This handle
// stays owned by the driver and must not be closed or kept past it; it is null when there is no
// driver or its handle is of another type. configure() sets the server's time-outs, and
// answerLimit() is derived from the same setting.
PGconn* clientConnection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.metaType() != QMetaType::fromType<PGconn*>())
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

// A value in COPY's text form: \\N for null, backslash escapes for what would end a field or row.
void appendCopyText(QByteArray& out, const QVariant& value)
{
    // Null is decided before conversion, so the empty text stays an empty field. A text that
    // really reads \N gets its backslash doubled below and isn't taken for null.
    if (value.isNull()) {
        out += "\\N";
        return;
    }
    const QByteArray text = serverText(value);
    if (std::none_of(text.cbegin(), text.cend(),
                     [](char c) { return c == '\\' || c == '\t' || c == '\n' || c == '\r'; })) {
        out += text;
        return;
    }
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// A prepared transaction's id as a literal: ids are made by the program, but one that is not of
// the letters, digits and marks it makes never reaches the server.
QString preparedLiteral(const QString& id)
{
    // The id is checked rather than bound, because PREPARE TRANSACTION and its companions take a
    // literal and no parameters.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-]{1,200}$"));
    if (!valid.match(id).hasMatch())
        throw DbError(QStringLiteral("两阶段提交的事务标识无效"));
    return u'\'' + id + u'\'';
}

// Runs one statement on db; its first value. Throws DbError with the database's text.
QVariant runStatement(QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = false;
    if (values.isEmpty()) {
        // Without values the text is sent unprepared, as the transaction commands above all need.
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (const QVariant& value : values)
            q.addBindValue(value);
        // After a failed prepare nothing is executed, so lastError() still tells why the prepare
        // failed.
        ok = ok && q.exec();
    }
    if (!ok)
        throw DbError(sqlErrorText(q.lastError()));
    // No row gives an invalid QVariant, which callers read as 0 or the empty text.
    return q.next() ? q.value(0) : QVariant();
}

// With a null result the message comes from the connection, which is where failures to send are
// reported. Read it before PQclear, which frees the result's message.
QString resultText(PGconn* connection, PGresult* result)
{
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection)).trimmed();
    return text.isEmpty() ? QStringLiteral("数据库操作失败") : text;
}

} // namespace

// Speaks the COPY protocol directly: start, data, end, then results. Table and column names go
// into the statement as given, so they must already be in SQL form.
bool PostgreSqlDialect::copyRows(QSqlDatabase& db, const QString& table, const QStringList& columns,
                                 const QVariantList& values) const
{
    PGconn* connection = clientConnection(db);
    if (!connection)
        throw DbError(QStringLiteral("数据库连接没有打开"));
    const QByteArray start = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(u',')).toUtf8();
    PGresult* result = PQexec(connection, start.constData());
    if (PQresultStatus(result) != PGRES_COPY_IN) {
        const QString text = resultText(connection, result);
        PQclear(result);
        throw DbError(text);
    }
    PQclear(result);
    // Sent in pieces of about a megabyte; a failed piece still ends the COPY, which then reports
    // why.
    QString failure;
    QByteArray piece;
    const qsizetype width = columns.size();
    for (qsizetype i = 0; i < values.size() && failure.isEmpty(); ++i) {
        appendCopyText(piece, values.at(i));
        // Values lie row after row: with three columns, indexes 0 and 1 are followed by a tab and
        // index 2 by a newline. A piece may end in the middle of a row, since the server reads one
        // continuous stream.
        piece += (i + 1) % width == 0 ? '\n' : '\t';
        if (piece.size() >= (1 << 20) || i + 1 == values.size()) {
            if (PQputCopyData(connection, piece.constData(), static_cast<int>(piece.size())) != 1)
                failure = resultText(connection, nullptr);
            piece.clear();
        }
    }
    // A non-null message makes the server fail the COPY, so a partly sent set of rows isn't
    // stored. The first failure is kept as the one to report.
    if (PQputCopyEnd(connection, failure.isEmpty() ? nullptr : "aborted") != 1 && failure.isEmpty())
        failure = resultText(connection, nullptr);
    // Rows the server refuses show up only here. Results must be read until null, even after a
    // failure, or the connection won't accept its next command.
    while ((result = PQgetResult(connection)) != nullptr) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && failure.isEmpty())
            failure = resultText(connection, result);
        PQclear(result);
    }
    if (!failure.isEmpty())
        throw DbError(failure);
    return true;
}

void PostgreSqlDialect::configure(QSqlDatabase& db, const ConnectionString& keys) const
{
    const auto [host, port] = serverAddress(keys);
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(keys.value(QStringLiteral("Initial Catalog")));
    db.setUserName(keys.value(QStringLiteral("User ID")));
    db.setPassword(keys.value(QStringLiteral("Password")));
    // Milliseconds become whole seconds, at least 1, because libpq takes 0 as the system's
    // default. A setting of 30000 gives a first probe after 30 seconds idle, further ones 10
    // seconds apart, and tcp_user_timeout=30000, which is in milliseconds.
    const qint64 keepAlive = std::max<qint64>(1, timeoutSetting(setting::KeepAliveTime).count() / 1000);
    db.setConnectOptions(
        QStringLiteral("connect_timeout=5;client_encoding=UTF8;keepalives=1;keepalives_idle=%1;"
                       "keepalives_interval=%2;keepalives_count=3;tcp_user_timeout=%3;"
                       "options='-c lock_timeout=%4 -c statement_timeout=%5 -c jit=off -c work_mem=16MB'")
            .arg(keepAlive)
            .arg(std::max<qint64>(1, keepAlive / 3))
            .arg(keepAlive * 1000)
            .arg(timeoutSetting(setting::LockTimeout).count())
            .arg(timeoutSetting(setting::StatementTimeout).count()));
}

bool PostgreSqlDialect::canPrepareTransactions(QSqlDatabase& db) const
{
    // A server with this setting at 0 refuses PREPARE TRANSACTION.
    return runStatement(db, QStringLiteral("SELECT current_setting('max_prepared_transactions')::int"))
               .toInt() > 0;
}

void PostgreSqlDialect::prepareTransaction(QSqlDatabase& db, const QString& id) const
{
    runStatement(db, QStringLiteral("PREPARE TRANSACTION ") + preparedLiteral(id));
}

void PostgreSqlDialect::commitPrepared(QSqlDatabase& db, const QString& id) const
{
    runStatement(db, QStringLiteral("COMMIT PREPARED ") + preparedLiteral(id));
}

void PostgreSqlDialect::rollbackPrepared(QSqlDatabase& db, const QString& id) const
{
    runStatement(db, QStringLiteral("ROLLBACK PREPARED ") + preparedLiteral(id));
}

// Asking assigns an id if the transaction has none yet. It must be asked inside the transaction of
// interest; outside one, it names a transaction that ends with this statement.
QString PostgreSqlDialect::transactionId(QSqlDatabase& db) const
{
    return runStatement(db, QStringLiteral("SELECT pg_current_xact_id()::text")).toString();
}

TransactionState PostgreSqlDialect::transactionState(QSqlDatabase& db, const QString& id,
                                                     const QString& preparedId) const
{
    // Looked up first because pg_xact_status reports a prepared transaction as "in progress",
    // which would come out as Running. The database is compared since the view lists those of the
    // whole server.
    if (!preparedId.isEmpty() &&
        runStatement(db,
                     QStringLiteral("SELECT count(*) FROM pg_prepared_xacts WHERE gid = ? AND "
                                    "database = current_database()"),
                     {preparedId})
                .toInt() > 0)
        return TransactionState::Prepared;
    if (id.isEmpty())
        return TransactionState::Unknown;
    const QString status =
        runStatement(db, QStringLiteral("SELECT pg_xact_status(CAST(? AS xid8))"), {id}).toString();
    if (status == QLatin1String("committed"))
        return TransactionState::Committed;
    if (status == QLatin1String("aborted"))
        return TransactionState::RolledBack;
    if (status == QLatin1String("in progress"))
        return TransactionState::Running;
    // Reached when the server returns null, as it does for a transaction too old for its status to
    // be kept.
    return TransactionState::Unknown;
}

std::chrono::milliseconds PostgreSqlDialect::answerLimit() const
{
    // Two seconds more than the statement_timeout set in configure(), leaving the server time to
    // cancel the statement and report it first.
    return timeoutSetting(setting::StatementTimeout) + std::chrono::seconds(2);
}

int PostgreSqlDialect::socket(const QSqlDatabase& db) const
{
    PGconn* connection = clientConnection(db);
    return connection ? PQsocket(connection) : -1;
}

QString PostgreSqlDialect::scratchColumnType(ColumnKind kind) const
{
    switch (kind) {
    case ColumnKind::Integer:
        return QStringLiteral("BIGINT");
    case ColumnKind::Number:
        return QStringLiteral("DOUBLE PRECISION");
    case ColumnKind::Date:
        return QStringLiteral("DATE");
    case ColumnKind::DateTime:
        return QStringLiteral("TIMESTAMP");
    default:
        return QStringLiteral("VARCHAR");
    }
}

QString PostgreSqlDialect::createScratchTable(const QString& name, const QString& columns) const
{
    // The table lasts for the session but its rows go at the end of each transaction, so later
    // transactions find it empty and needn't create it again.
    return QStringLiteral("CREATE TEMP TABLE %1 (%2) ON COMMIT DELETE ROWS").arg(name, columns);
}

QString PostgreSqlDialect::scratchTableExists(const QString& name) const
{
    // to_regclass gives NULL for a missing table where a cast to regclass would raise an error and
    // abort the transaction.
    return QStringLiteral("to_regclass('pg_temp.%1') IS NOT NULL").arg(name);
}

QString PostgreSqlDialect::scratchSource(const QString& name, const QString& columns) const
{
    // Rows come from JSON text held in a session setting, so no table is needed. The setting must
    // exist when the statement runs, and columns must give names with types, which
    // json_to_recordset requires.
    return QStringLiteral("(SELECT * FROM json_to_recordset(current_setting('%1')::json) AS r (%2))")
        .arg(scratchSetting(name), columns);
}

QString PostgreSqlDialect::goodsLockKey(const QString& goods, const QString& warehouse) const
{
    // The arguments are SQL expressions, not values. The mask leaves 0 to 255, so different pairs
    // can share a key and then merely wait for each other. chr(31) keeps the parts separate:
    // without it "ab" with "c" and "a" with "bc" would hash the same text.
    return QStringLiteral(
               "CAST(hashtextextended(CAST(%1 AS TEXT) || chr(31) || CAST(%2 AS TEXT), 0) & 255 AS INTEGER)")
        .arg(goods, warehouse);
}

QString PostgreSqlDialect::warehouseLockKey(const QString& warehouse) const
{
    return QStringLiteral("CAST(hashtextextended(CAST(%1 AS TEXT), 0) & 255 AS INTEGER)").arg(warehouse);
}

QString PostgreSqlDialect::goodsLockCall(const QString& key) const
{
    // Held until the transaction ends, with no unlock call. The first number differs from the one
    // in warehouseLockCall, so equal keys of the two kinds don't block each other.
    return QStringLiteral("pg_advisory_xact_lock(1668248182, %1)").arg(key);
}

QString PostgreSqlDialect::warehouseLockCall(const QString& key) const
{
    return QStringLiteral("pg_advisory_xact_lock(1668248183, %1)").arg(key);
}

QString PostgreSqlDialect::rowOrder(const TableInfo& table) const
{
    const QString order = SqlDialect::rowOrder(table);
    // ctid is the row's physical place, which every ordinary table has. It changes when a row is
    // updated, so it orders rows within a statement but doesn't identify them over time.
    return order.isEmpty() ? QStringLiteral("ctid") : order;
}

// Sends nothing to the server, so it is quick, but a server that vanished without closing the
// connection isn't noticed here.
bool PostgreSqlDialect::isLost(QSqlDatabase& db) const
{
    PGconn* connection = clientConnection(db);
    if (!connection)
        return true;
    // A session ended by the server sends its last error and closes: reading what is left (the
    // client library's socket never blocks) finds the end and marks the connection bad.
    if (PQstatus(connection) == CONNECTION_OK)
        PQconsumeInput(connection);
    return PQstatus(connection) == CONNECTION_BAD;
}

} // namespace corvane
