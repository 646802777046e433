// PostgreSQL servers standing in for the account-set and host servers.
#pragma once

#include "platform/db/sqldialect.h"

namespace corvane {

// "Data Source" = "address,port", "Initial Catalog", "User ID", "Password" through QPSQL, in
// UTF-8. Statements and values go as they are: the query runner has already turned the Jet
// dialect into what servers take.
//
// Every session has the lock and statement time-outs of the settings (the server ends the
// statement), and TCP keepalives and a TCP user time-out of KeepAliveTime (the client gives up
// on a peer that vanished). A server that stopped answering keeps its connection alive through
// all of these, so the watchdog cuts the socket off 2 s after the statement time-out, when the
// server's own time-out would have answered.
class PostgreSqlDialect : public SqlDialect {
public:
    Dialect kind() const override { return Dialect::PostgreSql; }
    QString driverName() const override { return QStringLiteral("QPSQL"); }
    void configure(QSqlDatabase& db, const ConnectionString& keys) const override;
    QString rowLockClause() const override { return QStringLiteral(" FOR UPDATE"); }
    bool failureAbortsTransaction() const override { return true; }
    // Without an ID: ctid, the place of the row in the table, the order a plain scan reads
    // rows in (an update moves a row, as it moves it for the scan).
    QString rowOrder(const TableInfo& table) const override;
    // max_prepared_transactions above 0.
    bool canPrepareTransactions(QSqlDatabase& db) const override;
    void prepareTransaction(QSqlDatabase& db, const QString& id) const override;
    void commitPrepared(QSqlDatabase& db, const QString& id) const override;
    void rollbackPrepared(QSqlDatabase& db, const QString& id) const override;
    // pg_current_xact_id(); its state from pg_prepared_xacts and pg_xact_status.
    QString transactionId(QSqlDatabase& db) const override;
    TransactionState transactionState(QSqlDatabase& db, const QString& id,
                                      const QString& preparedId) const override;
    std::chrono::milliseconds answerLimit() const override;
    int socket(const QSqlDatabase& db) const override;
    // Asks the client library, without a round trip to the server.
    bool isLost(QSqlDatabase& db) const override;
    // COPY ... FROM STDIN in text form: numbers in full precision, dates as ISO texts,
    // date-times in UTC with their zone (as the driver binds them).
    bool copyRows(QSqlDatabase& db, const QString& table, const QStringList& columns,
                  const QVariantList& values) const override;
};

} // namespace corvane
