// What differs between the databases a Connection reaches, behind one interface.
#pragma once

#include "platform/db/tableinfo.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <utility>

namespace corvane {

class ConnectionString;

enum class Dialect { Sqlite, PostgreSql, SqlServer };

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
    // Columns (in table order), their kinds and the one-column primary key of a table; no
    // columns when there is no such table. Throws DbError when the catalog cannot be read.
    virtual TableInfo describeTable(QSqlDatabase& db, const QString& table) const;
    // The column that stands for "the first row" where several rows of a table match: the row
    // with its smallest value comes first, and no two rows share a value. A table with an ID
    // column keeps the order of its IDs, the order its rows were appended in. A host database
    // need not give a table an ID (商品单位 and 商品基本信息 have none), so one without takes the
    // database's own row order: here its one-column primary key, empty when it has none.
    virtual QString rowOrder(const TableInfo& table) const;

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
