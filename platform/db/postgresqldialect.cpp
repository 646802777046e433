// The PostgreSQL dialect: login and options of QPSQL, the state of the client connection.
#include "platform/db/postgresqldialect.h"

#include "platform/db/connectionstring.h"

#include <QSqlDriver>

#include <libpq-fe.h>

namespace corvane {
namespace {

PGconn* clientConnection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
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
    db.setConnectOptions(QStringLiteral("connect_timeout=5;client_encoding=UTF8"));
}

bool PostgreSqlDialect::isLost(QSqlDatabase& db) const
{
    PGconn* connection = clientConnection(db);
    return !connection || PQstatus(connection) == CONNECTION_BAD;
}

} // namespace corvane
