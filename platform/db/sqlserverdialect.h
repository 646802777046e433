// SQL Server account-set servers through ODBC and FreeTDS.
#pragma once

#include "platform/db/sqldialect.h"

namespace corvane {

// "Data Source" = "address,port", "Initial Catalog", "User ID", "Password" through QODBC with
// the driver the SqlServerOdbcDriver setting names (FreeTDS), TDS 7.3, in UTF-8.
//
// Where it is known to behave unlike PostgreSQL: dates and date-times are bound as texts in the
// two forms SQL Server reads alike under every language and DATEFORMAT (yyyyMMdd and
// yyyy-MM-ddThh:mm:ss), so that a date compares equal to a date or datetime column and a
// date-time fits datetime, datetime2 and smalldatetime alike (whole seconds, as the business
// clock gives them); Booleans are bound as 0 or 1 for bit columns; REAL columns come back as texts through QODBC, so kinds are read
// from the declared types of the information schema, never from the values; the schema of
// unqualified names is the login's default schema (SCHEMA_NAME()). Time-outs: the lock
// time-out is the session's SET LOCK_TIMEOUT; the statement time-out is FreeTDS's own query
// time-out on the client, which also ends a wait on a server that stopped answering, so no
// watchdog is needed; FreeTDS takes no keepalive setting per connection.
class SqlServerDialect : public SqlDialect {
public:
    Dialect kind() const override { return Dialect::SqlServer; }
    QString driverName() const override { return QStringLiteral("QODBC"); }
    void configure(QSqlDatabase& db, const ConnectionString& keys) const override;
    void startSession(QSqlDatabase& db) const override;
    QVariant toBindValue(const QVariant& value) const override;
    // HOLDLOCK keeps the key range read, so that a row another poster would append for the
    // same key waits as well.
    QString rowLockHint() const override { return QStringLiteral(" WITH (UPDLOCK, HOLDLOCK, ROWLOCK)"); }

    int maxBoundValues() const override { return 2000; }
    int maxValuesRows() const override { return 1000; }
    // Identities follow the order of an INSERT ... SELECT ... ORDER BY, and only that.
    QString insertValuesSql(const QString& table, const QString& columns, int rows, int width) const override;
    bool numbersInsertedRows() const override { return true; }
    // Temporary tables of the session (#name), their texts compared in the database's collation.
    QString scratchTableName(const QString& name) const override { return u'#' + name; }
    QString scratchColumnType(ColumnKind kind) const override;
    QString createScratchTable(const QString& name, const QString& columns) const override;
    QString scratchIndex(const QString& name, const QString& columns) const override;
    QString scratchTableExists(const QString& name) const override;
    QString textCast(const QString& expression) const override;
    QString updateFromSql(const QString& table, const QString& assignments, const QString& source,
                          const QString& match) const override;
    // Texts compare in the database's collation, which may hold different texts equal.
    bool textsEqualByCharacters() const override { return false; }

protected:
    QString currentSchemaSql() const override { return QStringLiteral("SCHEMA_NAME()"); }
};

} // namespace corvane
