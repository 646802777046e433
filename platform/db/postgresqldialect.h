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
// server's own time-out would have answered. JIT compilation is off: it pays only for long
// analytic queries, and costs the posting's statements a third of a second each to compile.
// Sorts get 16 MB (work_mem), so that the stock rows of a sheet of 20,000 lines are sorted for
// locking in memory.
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

    // Rows mostly go by COPY; the INSERTs of many rows bind as the driver's statements take them,
    // and a VALUES list holds as many rows as that.
    int maxBoundValues() const override { return 30000; }
    bool copiesRows() const override { return true; }
    QString scratchColumnType(ColumnKind kind) const override;
    // Temporary tables whose rows go at every commit.
    QString createScratchTable(const QString& name, const QString& columns) const override;
    QString scratchTableExists(const QString& name) const override;
    bool scratchRowsOutlastCommit() const override { return false; }
    // Temporary tables get no statistics of their own: without them a sheet of thousands of
    // lines is planned as a few hundred rows.
    QString analyzeScratchTable(const QString& name) const override { return QStringLiteral("ANALYZE ") + name; }
    // A transaction that has touched a temporary table cannot be prepared for a two-phase
    // commit: scratch rows are settings of the transaction (corvane.<table>), read with
    // json_to_recordset; they go when it ends.
    QString scratchSettingSql() const override { return QStringLiteral("SELECT set_config(?, ?, true)"); }
    QString scratchSetting(const QString& name) const override { return QStringLiteral("corvane.") + name; }
    QString scratchSource(const QString& name, const QString& columns) const override;
    QString derivedTableFence() const override { return QStringLiteral(" OFFSET 0"); }
    QString timeParameter() const override { return QStringLiteral("CAST(? AS TIMESTAMP)"); }
    // Advisory locks: a row lock holds no key that has no row yet. Goods and warehouses share
    // 256 locks each by a hash of their names (the server's lock table is small); the first
    // number keeps them apart from any other advisory locks of the database.
    QString goodsLockKey(const QString& goods, const QString& warehouse) const override;
    QString warehouseLockKey(const QString& warehouse) const override;
    QString goodsLockCall(const QString& key) const override;
    QString warehouseLockCall(const QString& key) const override;
};

} // namespace corvane
