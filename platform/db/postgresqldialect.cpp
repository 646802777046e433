// The PostgreSQL dialect: login and options of QPSQL, the state of the client connection.
#include "platform/db/postgresqldialect.h"

#include "platform/db/connectionstring.h"
#include "platform/sys/settings.h"

#include <QSqlDriver>

#include <algorithm>

#include <libpq-fe.h>

// The driver hands its connection out as this type.
Q_DECLARE_OPAQUE_POINTER(PGconn*)

namespace corvane {
namespace {

PGconn* clientConnection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.metaType() != QMetaType::fromType<PGconn*>())
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

} // namespace

void PostgreSqlDialect::configure(QSqlDatabase& db, const ConnectionString& keys) const
{
    const auto [host, port] = serverAddress(keys);
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(keys.value(QStringLiteral("Initial Catalog")));
    db.setUserName(keys.value(QStringLiteral("User ID")));
    db.setPassword(keys.value(QStringLiteral("Password")));
    const qint64 keepAlive = std::max<qint64>(1, timeoutSetting(setting::KeepAliveTime).count() / 1000);
    db.setConnectOptions(
        QStringLiteral("connect_timeout=5;client_encoding=UTF8;keepalives=1;keepalives_idle=%1;"
                       "keepalives_interval=%2;keepalives_count=3;tcp_user_timeout=%3;"
                       "options='-c lock_timeout=%4 -c statement_timeout=%5'")
            .arg(keepAlive)
            .arg(std::max<qint64>(1, keepAlive / 3))
            .arg(keepAlive * 1000)
            .arg(timeoutSetting(setting::LockTimeout).count())
            .arg(timeoutSetting(setting::StatementTimeout).count()));
}

std::chrono::milliseconds PostgreSqlDialect::answerLimit() const
{
    return timeoutSetting(setting::StatementTimeout) + std::chrono::seconds(2);
}

int PostgreSqlDialect::socket(const QSqlDatabase& db) const
{
    PGconn* connection = clientConnection(db);
    return connection ? PQsocket(connection) : -1;
}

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
