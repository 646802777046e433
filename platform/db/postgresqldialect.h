// PostgreSQL servers standing in for the account-set and host servers.
#pragma once

#include "platform/db/sqldialect.h"

namespace corvane {

// "Data Source" = "address,port", "Initial Catalog", "User ID", "Password" through QPSQL, in
// UTF-8. Statements and values go as they are: the query runner has already turned the Jet
// dialect into what servers take.
class PostgreSqlDialect : public SqlDialect {
public:
    Dialect kind() const override { return Dialect::PostgreSql; }
    QString driverName() const override { return QStringLiteral("QPSQL"); }
    void configure(QSqlDatabase& db, const ConnectionString& keys) const override;
    QString rowLockClause() const override { return QStringLiteral(" FOR UPDATE"); }
    // Asks the client library, without a round trip to the server.
    bool isLost(QSqlDatabase& db) const override;
};

} // namespace corvane
