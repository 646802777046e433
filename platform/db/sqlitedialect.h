// SQLite files standing in for the local Jet databases.
#pragma once

#include "platform/db/sqldialect.h"

namespace corvane {

// "Data Source" names an existing SQLite file; the Jet password key is accepted and unused,
// since plain SQLite files carry no password. Statements come in the Jet dialect, which the
// system sends unchanged to local files: #date# literals become quoted texts and "delete *"
// loses its star. Dates, date-times and Booleans are bound as the texts and numbers SQLite
// stores for them.
class SqliteDialect : public SqlDialect {
public:
    Dialect kind() const override { return Dialect::Sqlite; }
    QString driverName() const override { return QStringLiteral("QSQLITE"); }
    void configure(QSqlDatabase& db, const ConnectionString& keys) const override;
    void startSession(QSqlDatabase& db) const override;
    // BEGIN IMMEDIATE: the driver's own BEGIN is deferred, so two writers would both read and
    // the second would fail at its first write without waiting. The IMMEDIATE transaction holds
    // the database's write lock, so no row lock is needed.
    void begin(QSqlDatabase& db) const override;
    QString rewrite(const QString& sql) const override;
    QVariant toBindValue(const QVariant& value) const override;
    // SQLite's own statements with its anonymous parameters: the driver names every '?' (:0,
    // :1, ...) and SQLite looks each name up among the ones before it, so a statement of many
    // rows of values would bind in time growing with the square of its values, and parsing a
    // long statement afresh costs more than running it.
    std::unique_ptr<BoundStatement> prepareBound(QSqlDatabase& db, const QString& statement) const override;
    TableInfo describeTable(QSqlDatabase& db, const QString& table) const override;
    // Without an ID: the rowid, the order rows were appended in unless a delete freed the
    // largest one.
    QString rowOrder(const TableInfo& table) const override;
    // A local file is never lost.
    bool isLost(QSqlDatabase&) const override { return false; }

    bool isLocalFile() const override { return true; }
    // SELECT column1 ... FROM (VALUES ...): SQLite names the columns of a VALUES list itself.
    QString valuesTable(const QString& alias, const QStringList& columns, int rows) const override;
    QString scratchColumnType(ColumnKind kind) const override;
    QString scratchTableExists(const QString& name) const override;
};

} // namespace corvane
