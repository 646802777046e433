// A database connection opened from an ADO-style connection string.
#pragma once

#include "platform/db/sqldialect.h"
#include "platform/db/statementwatchdog.h"
#include "platform/db/tableinfo.h"
#include "platform/db/transactionguard.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>
#include <span>

namespace corvane {

// Opening parses the connection string, picks the dialect it asks for (SqlDialect) and opens
// the database through it: provider "Microsoft.Jet.OLEDB.4.0" (any case) is a SQLite file at
// "Data Source", with the Jet dialect accepted (#date# literals, "delete *"); provider
// "SQLOLEDB" is a server at "Data Source" = "address,port" with "Initial Catalog", "User ID"
// and "Password", PostgreSQL or SQL Server as the AccountSetServer setting says.
// Failures raise DbError, whose text never holds the password. GUI thread only.
//
// Server connections carry the time-outs of the settings (see SqlDialect). A connection whose
// server was found gone (a statement failed on a closed session, or the watchdog cut off a
// server that stopped answering) is opened anew at its next use outside a transaction; a
// transaction begun on a session that ended while idle begins once more on a new one. Inside a
// transaction nothing is reopened: the transaction is lost and its statements fail until it is
// rolled back, which always clears it.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setConnectionString(const QString& text);
    QString connectionString() const { return connectionString_; }
    void setLoginPrompt(bool) {} // there is never a login prompt

    void open();
    void close();
    bool isOpen() const;
    // The dialect of the last open; SQLite before the first.
    Dialect dialect() const;

    // On a SQLite file a transaction begins IMMEDIATE: it takes the write lock at once, so a
    // second writer waits for the busy time-out at its own begin instead of failing midway.
    void beginTrans();
    void commitTrans();
    void rollbackTrans();
    bool inTransaction() const { return inTransaction_; }
    // The failure, as raised, of the statement that aborted the open transaction where the
    // dialect's failureAbortsTransaction holds: the server still answers, but every statement
    // fails until the rollback, and this says why. Empty when no statement has failed in it.
    QString transactionAbortedBy() const { return abortedBy_; }

    // Two-phase commit, as the dialect offers it (SqlDialect): whether the server can prepare
    // transactions (asked once per session); the open transaction ended by preparing it under
    // `id` (no transaction is open afterwards, whether it was prepared or not); a prepared
    // transaction committed or rolled back, outside a transaction; the server's id of the open
    // transaction (empty where the server cannot be asked about it later); how a transaction
    // stands. DbError on failure. A connection may be used from a thread other than the GUI
    // thread while its transaction is open and nothing else uses it.
    bool canPrepareTransactions();
    void prepareTrans(const QString& id);
    void commitPrepared(const QString& id);
    void rollbackPrepared(const QString& id);
    QString transactionId();
    TransactionState transactionState(const QString& id, const QString& preparedId);

    // Runs one statement that yields no rows (INSERT, UPDATE, DELETE, DDL), `values` bound in
    // order to its '?' placeholders; the rows it changed. DbError on failure. It is prepared
    // once per text and connection and rebound at each run (through the dialect's own interface
    // where it has one, so that many thousands of values bind in time in proportion to them);
    // one without values runs unprepared, so DDL works everywhere.
    int execute(const QString& sql, const QVariantList& values = {});
    // Runs a SELECT with `values` bound in order and hands each row to `row`, its columns in
    // order as the driver types them; no row is kept. Prepared once per text, as execute.
    // DbError on failure (also when `row` throws one).
    void select(const QString& sql, const QVariantList& values, const RowReader& row);

    // Appends rows to a table (`values` hold `columns.size()` values a row) in one exchange, in
    // their order: COPY on PostgreSQL. False, with nothing done, on the other databases, which
    // take multi-row INSERTs through execute. DbError on failure.
    bool copyRows(const QString& table, const QStringList& columns, const QVariantList& values);
    // Appends rows to a table in their order (its identities follow it) in multi-row INSERTs,
    // as few as the database takes, each statement text prepared once; appendRows sends them
    // by COPY where the database has it. `values` hold `columns.size()` values a row, the
    // columns are names as the statement writes them. DbError on failure.
    void insertRows(const QString& table, const QStringList& columns, const QVariantList& values);
    void appendRows(const QString& table, const QStringList& columns, const QVariantList& values);

    // What differs between databases, for statements written for any of them. DbError before
    // the first open.
    const SqlDialect& sql() const;

    // Every statement sent on this connection (queries, writes, transaction statements) counts
    // one; tests and benchmarks read how many a piece of work takes.
    quint64 statementCount() const { return statementCount_; }
    void countStatement() { ++statementCount_; }

    // Locking the rows a SELECT reads until the transaction ends, so that what is written back
    // comes from their value at the moment of writing: a hint written right after a table name
    // in FROM (SQL Server), and a clause ending the statement (PostgreSQL). Both are empty on
    // SQLite, where the IMMEDIATE transaction already holds the database's write lock.
    QString rowLockHint() const;
    QString rowLockClause() const;

    // Whether the connection has found its server gone; it reopens at its next use.
    bool isLost() const;

    // For Query: a watch over one exchange with the server (see StatementWatchdog), and the
    // text of a failure under it (cutOff: the watch's finish() said it fired), scrubbed and
    // telling when the server was cut off. A failure also asks the dialect whether the server
    // is gone.
    StatementWatchdog::Watch watchStatement();
    QString failureText(bool cutOff, const QString& text);

    // Removes the connection's secrets from a text meant for the user.
    QString scrub(const QString& text) const;

    // The statement prepared for this text on this connection, prepared once and reused, in
    // the dialect's form (on a SQLite file the Jet dialect is accepted). AppendOnly runs a
    // SELECT so that it still fails as the statement would, but yields no row.
    enum StatementShape { AsWritten, AppendOnly };
    QSqlQuery& prepared(const QString& sql, StatementShape shape = AsWritten);
    // Converts a value to what the driver stores for it (dates as text on SQLite).
    QVariant toDriverValue(const QVariant& value) const;
    std::shared_ptr<const TableInfo> tableInfo(const QString& table);
    // The dialect's rowOrder of a table (its description read once per connection), written
    // as `alias`.column when an alias is given. DbError when the table is missing or has no
    // such order (on SQL Server a table with neither an ID nor a one-column primary key).
    QString rowOrder(const QString& table, const QString& alias = QString());
    QString quoteName(const QString& name) const;
    QSqlDatabase database() const;

private:
    void reopenIfLost();
    // Runs `work` on the open database under the statement watchdog, counted as one statement;
    // a failure raised as DbError with `what` and the database's text.
    template <typename Work>
    auto watched(const QString& what, Work&& work);
    [[noreturn]] void fail(const QString& what, const QString& detail) const;
    // A failure's text as the user reads it: scrubbed, and explained where the database's own
    // words are English (explainedDatabaseText, naming the file of a SQLite connection).
    QString userText(const QString& text) const;

    QString connectionString_;
    QString file_; // the SQLite file, from the last open
    QString name_;
    QSqlDatabase db_; // valid while open
    std::unique_ptr<SqlDialect> dialect_;
    QStringList secrets_;
    bool inTransaction_ = false;
    QString abortedBy_;
    bool lost_ = false;
    std::chrono::milliseconds answerLimit_{0};
    quint64 statementCount_ = 0;
    QHash<QString, std::shared_ptr<QSqlQuery>> statements_;
    // The dialect's own prepared statements, where it has them; nullptr where it has none.
    BoundStatement* bound(const QString& sql);
    // execute with values: through the dialect's own statement where it has one.
    int executeBound(const QString& sql, std::span<const QVariant> values);
    QHash<QString, std::shared_ptr<BoundStatement>> bound_;
    bool hasBound_ = true;
    std::optional<bool> canPrepare_; // of this session
    QHash<QString, std::shared_ptr<const TableInfo>> tables_;
};

} // namespace corvane
