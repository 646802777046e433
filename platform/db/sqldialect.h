// What differs between the databases a Connection reaches, behind one interface.
#pragma once

#include "platform/db/tableinfo.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <utility>

namespace corvane {

class ConnectionString;

enum class Dialect { Sqlite, PostgreSql, SqlServer };

// Hands one result row to its reader: its columns in order, as the driver types them (null,
// whole numbers as qlonglong, numbers as double, texts as QString).
using RowReader = std::function<void(const QVariant* cells)>;

// A statement prepared once on a connection through the database's own interface and run again
// with other values: what a database whose driver binds slowly (many values a statement) offers
// its connection. GUI thread only; it lives no longer than the connection's session.
class BoundStatement {
public:
    virtual ~BoundStatement() = default;
    // Binds `values` in order to the placeholders (each as toBindValue makes it), runs the
    // statement and hands each result row to `row` (which may be empty); the rows it changed.
    // Leaves no cursor open. Throws DbError with the database's text.
    virtual int run(std::span<const QVariant> values, const RowReader& row) = 0;
};

// How a transaction of a server stands, as another session finds it afterwards.
enum class TransactionState {
    Unknown,    // the server cannot say (no such question, or the id is too old)
    Running,    // still open in a session
    Prepared,   // prepared, waiting for COMMIT PREPARED or ROLLBACK PREPARED
    Committed,
    RolledBack,
};

// One small class per driver, each overriding only what differs. A dialect holds no state of a
// connection: the connection passes its QSqlDatabase to each call. GUI thread only.
class SqlDialect {
public:
    virtual ~SqlDialect() = default;

    // The dialect a connection string asks for: provider Jet (any case) is a SQLite file at
    // "Data Source"; provider SQLOLEDB is the server the AccountSetServer setting names
    // (postgresql or sqlserver). Throws DbError for a missing or unknown provider or setting.
    static std::unique_ptr<SqlDialect> forConnectionString(const ConnectionString& keys);

    virtual Dialect kind() const = 0;
    // The Qt SQL driver that opens it.
    virtual QString driverName() const = 0;

    // Sets the database, host, login and driver options (time-outs, encoding) of db, a
    // connection of driverName() not yet open. Throws DbError when the string lacks what the
    // database needs; the text names the key, never a value that could be a password.
    virtual void configure(QSqlDatabase& db, const ConnectionString& keys) const = 0;
    // Runs once the driver has opened db: checks that it is a database of this kind and sets
    // the session's options. Throws DbError with the database's text.
    virtual void startSession(QSqlDatabase& db) const;

    // Begins a transaction on db; the default is the driver's own BEGIN. Throws DbError with the
    // database's text.
    virtual void begin(QSqlDatabase& db) const;
    // Locking the rows a SELECT reads until the transaction ends: a hint written right after a
    // table name in FROM, and a clause ending the statement. Both empty by default.
    virtual QString rowLockHint() const { return {}; }
    virtual QString rowLockClause() const { return {}; }
    // Whether a statement that fails inside a transaction aborts it, so that every statement
    // after it fails until the rollback. False by default.
    virtual bool failureAbortsTransaction() const { return false; }

    // A statement as this database takes it; the default leaves it as written.
    virtual QString rewrite(const QString& sql) const;
    // A SELECT that is opened only to append to: it runs, so that it fails as `select` would
    // (a missing table, a silent server), but it yields no row.
    virtual QString appendOnly(const QString& select) const;
    // A value as it is bound to a placeholder. Texts have no null: a null text is bound as ''.
    virtual QVariant toBindValue(const QVariant& value) const;
    // The statement (in this dialect's form) prepared through the database's own interface, for
    // a connection to keep and run again; nullptr where the driver's prepared query serves (the
    // default). Throws DbError with the database's text.
    virtual std::unique_ptr<BoundStatement> prepareBound(QSqlDatabase& db, const QString& statement) const;
    // Columns (in table order), their kinds and the one-column primary key of a table; no
    // columns when there is no such table. Throws DbError when the catalog cannot be read.
    virtual TableInfo describeTable(QSqlDatabase& db, const QString& table) const;
    // The column that stands for "the first row" where several rows of a table match: the row
    // with its smallest value comes first, and no two rows share a value. A table with an ID
    // column keeps the order of its IDs, the order its rows were appended in. A host database
    // need not give a table an ID (商品单位 and 商品基本信息 have none), so one without takes the
    // database's own row order: here its one-column primary key, empty when it has none.
    virtual QString rowOrder(const TableInfo& table) const;

    // --- Statements of many rows, and the questions of a set-based posting ------------------

    // Whether the database is a local file, with no server to ask whether it answers.
    virtual bool isLocalFile() const { return false; }
    // The most values one statement binds, and the most rows one VALUES list holds.
    virtual int maxBoundValues() const { return 32000; }
    virtual int maxValuesRows() const { return 32000; }
    // Whether copyRows appends rows in one exchange, so that the caller writes no INSERTs.
    virtual bool copiesRows() const { return false; }
    // An INSERT into `table` (`columns`, joined) of `rows` rows of `width` placeholders each,
    // whose rows are appended in their order (identities follow it). Where only an ORDER BY
    // keeps that order (numbersInsertedRows), each row has one more placeholder in front, its
    // number.
    virtual QString insertValuesSql(const QString& table, const QString& columns, int rows, int width) const;
    virtual bool numbersInsertedRows() const { return false; }
    // A table `alias` with `columns` of `rows` rows of placeholders, for a FROM list.
    virtual QString valuesTable(const QString& alias, const QStringList& columns, int rows) const;
    // The name of the session's scratch table `name`, and what it is made with: columns of the
    // kind given (Integer serves as a key), a CREATE statement for columns with their types, a
    // column list entry for an index on columns of it (empty where the database makes none).
    virtual QString scratchTableName(const QString& name) const { return name; }
    virtual QString scratchColumnType(ColumnKind kind) const = 0;
    virtual QString createScratchTable(const QString& name, const QString& columns) const;
    virtual QString scratchIndex(const QString&, const QString&) const { return {}; }
    // A Boolean SQL expression: whether the session has the scratch table `name`.
    virtual QString scratchTableExists(const QString& name) const;
    // Whether rows a transaction leaves in a scratch table outlast its commit.
    virtual bool scratchRowsOutlastCommit() const { return true; }
    // A statement that gives the planner statistics of a scratch table just filled; empty where
    // the database plans well without.
    virtual QString analyzeScratchTable(const QString&) const { return {}; }
    // Where a database cannot prepare for a two-phase commit a transaction that has touched a
    // temporary table, scratch rows are a setting of the transaction instead, as JSON: the
    // statement that sets it (binding the setting's name, then the rows), the setting of scratch
    // table `name`, and what a statement reads its rows from (`columns`: names with their types).
    // By default they live in tables: no setting statement, the table itself.
    virtual QString scratchSettingSql() const { return {}; }
    virtual QString scratchSetting(const QString&) const { return {}; }
    virtual QString scratchSource(const QString& name, const QString&) const { return name; }
    // Ends a derived table that the server must plan on its own, not merged into the query
    // around it; empty where the server keeps it apart anyway.
    virtual QString derivedTableFence() const { return {}; }
    // `expression` cast to the text type the database compares its own texts in.
    virtual QString textCast(const QString& expression) const;
    // A bound date-time in a select list (some servers must be told its type, others must not).
    virtual QString timeParameter() const { return QStringLiteral("?"); }
    // An UPDATE of `table` setting `assignments` from the rows of `source` that `match` (a
    // condition naming the table by its name) pairs with its rows.
    virtual QString updateFromSql(const QString& table, const QString& assignments, const QString& source,
                                  const QString& match) const;
    // Whether two texts are equal exactly when their characters are, so that rows can be grouped
    // by their texts outside the database as it would group them.
    virtual bool textsEqualByCharacters() const { return true; }
    // A lock held to the end of the transaction per goods in a warehouse, and per warehouse, for
    // databases whose row locks cannot hold a key that has no row yet: the lock's number for
    // SQL expressions of the goods and the warehouse, and the call that takes a lock of that
    // number. All empty where the database needs none.
    virtual QString goodsLockKey(const QString&, const QString&) const { return {}; }
    virtual QString warehouseLockKey(const QString&) const { return {}; }
    virtual QString goodsLockCall(const QString&) const { return {}; }
    virtual QString warehouseLockCall(const QString&) const { return {}; }

    // Two-phase commit. Whether db's server can prepare a transaction for a later commit; false
    // by default (no two-phase commit). Throws DbError with the database's text.
    virtual bool canPrepareTransactions(QSqlDatabase& db) const;
    // Ends db's open transaction by preparing it under `id` (letters, digits, '-' and '_'), to be
    // committed or rolled back later from any session of the database. Whether preparing
    // failed or not, db has no transaction open afterwards. Throws DbError.
    virtual void prepareTransaction(QSqlDatabase& db, const QString& id) const;
    // Commits, or rolls back, the prepared transaction `id`; db has no transaction open.
    // Throws DbError (also when there is no prepared transaction of that id).
    virtual void commitPrepared(QSqlDatabase& db, const QString& id) const;
    virtual void rollbackPrepared(QSqlDatabase& db, const QString& id) const;
    // The server's id of db's open transaction, by which another session can ask later how it
    // ended; empty where the server cannot be asked (the default). Throws DbError.
    virtual QString transactionId(QSqlDatabase& db) const;
    // How a transaction stands, asked on db, a session of the same database: the prepared
    // transaction `preparedId` (when not empty) still waiting, else the transaction `id` (of
    // transactionId(), when not empty). Unknown by default. Throws DbError.
    virtual TransactionState transactionState(QSqlDatabase& db, const QString& id,
                                              const QString& preparedId) const;

    // Whether db, after a statement failed on it, has lost its server. The default asks the
    // server a trivial question.
    virtual bool isLost(QSqlDatabase& db) const;

    // Appends rows to a table in one exchange with the server, in their order: `values` hold
    // `columns.size()` values a row, as toBindValue makes them. False, with nothing done, where
    // the database has no such exchange (the default); the caller then writes INSERTs. Throws
    // DbError with the database's text.
    virtual bool copyRows(QSqlDatabase& db, const QString& table, const QStringList& columns,
                          const QVariantList& values) const;

    // How long a statement may wait for the server before its socket is cut off (see
    // StatementWatchdog), and that socket; zero and -1 where the driver keeps a limit of its own.
    virtual std::chrono::milliseconds answerLimit() const { return {}; }
    virtual int socket(const QSqlDatabase&) const { return -1; }

protected:
    // A time-out setting in milliseconds: a decimal number of seconds above 0, else 15 s.
    static std::chrono::milliseconds timeoutSetting(const char* key);
    // Host and port of "Data Source" = "address,port" (port 1433 when none is given) of a server
    // connection string. Throws DbError when either is missing or the port is no port.
    static std::pair<QString, int> serverAddress(const ConnectionString& keys);
    // The SQL expression of the schema that unqualified table names resolve to.
    virtual QString currentSchemaSql() const { return QStringLiteral("current_schema()"); }
};

} // namespace corvane
