// Connections: parse, pick the dialect, open; transactions, the statement cache, tables.
#include "platform/db/connection.h"

#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/sys/log.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlRecord>

#include <algorithm>


namespace corvane {
namespace {

// Runs SQL over one Qt database connection and leaves the differences between servers to the
// dialect chosen from the connection string. open() sets that dialect; the statements and table
// descriptions cached afterwards last until close(). When a statement run through the driver
// fails, failureText() makes the user's text and records whether the session was lost. The next
// method that calls reopenIfLost() then starts a new session, except inside a transaction, which
// has to be ended first.
int g_nextId = 0;

// Where the connection went, never how it logged in: provider, server or file, catalog, user.
void logOpenFailure(const ConnectionString& keys, const QString& error)
{
    qCWarning(lcConnection).noquote()
        << QStringLiteral("open failed provider=") + logValue(keys.value(QStringLiteral("Provider"))) +
               QStringLiteral(" source=") + logValue(keys.value(QStringLiteral("Data Source"))) +
               QStringLiteral(" catalog=") + logValue(keys.value(QStringLiteral("Initial Catalog"))) +
               QStringLiteral(" user=") + logValue(keys.value(QStringLiteral("User ID"))) +
               QStringLiteral(" error=") + logValue(error);
}

} // namespace

// Qt keeps its connections in a registry by name, and adding a name twice replaces the earlier
// one. The counter gives each object its own name: corvane-1, corvane-2 and so on.
Connection::Connection() : name_(QStringLiteral("corvane-%1").arg(++g_nextId)) {}

// Closing also rolls back a transaction that is still open.
Connection::~Connection()
{
    close();
}

// Takes effect at the next open(); a session already open goes on unchanged.
void Connection::setConnectionString(const QString& text)
{
    connectionString_ = text;
}

// Before the first open() there is no dialect, and Sqlite is the answer.
Dialect Connection::dialect() const
{
    return dialect_ ? dialect_->kind() : Dialect::Sqlite;
}

// Throws `what` alone when there is no detail, else both joined by a full-width colon. Being
// noreturn, it lets callers end a value-returning path with it.
[[noreturn]] void Connection::fail(const QString& what, const QString& detail) const
{
    throw DbError(userText(detail.isEmpty() ? what : what + u'：' + detail));
}

// Scrubs before explaining, so the explanation is built from text without the login. file_ is
// empty unless the dialect is Sqlite.
QString Connection::userText(const QString& text) const
{
    return explainedDatabaseText(scrub(text), file_);
}

// Drivers may repeat the connection string or parts of it in their errors; this takes them out
// before a text is shown or logged.
QString Connection::scrub(const QString& text) const
{
    QString out = text;
    // The whole string goes first: once a secret inside it had been replaced, it would no longer
    // match. Empty patterns are skipped because QString::replace() would insert the mark between
    // all characters.
    if (!connectionString_.isEmpty())
        out.replace(connectionString_, QStringLiteral("(连接字符串)"));
    for (const QString& secret : secrets_)
        if (!secret.isEmpty())
            out.replace(secret, QStringLiteral("***"));
    return out;
}

// Opens a session, or does nothing when one is open. On failure the Qt connection is removed
// again, the reason is logged and a DbError is thrown, so db_ is set only by a complete open.
void Connection::open()
{
    if (isOpen())
        return;
    close(); // a connection that lost its server still holds the driver's
    secrets_.clear();
    const ConnectionString keys = ConnectionString::parse(connectionString_);
    // Set before the dialect is chosen, because the failure texts from there on are scrubbed with
    // them.
    secrets_ = keys.secrets();
    file_.clear();
    try {
        dialect_ = SqlDialect::forConnectionString(keys);
    } catch (const DbError& e) {
        logOpenFailure(keys, scrub(e.message()));
        fail(e.message(), {});
    }
    if (dialect_->kind() == Dialect::Sqlite)
        file_ = keys.value(QStringLiteral("Data Source"));

    QSqlDatabase db = QSqlDatabase::addDatabase(dialect_->driverName(), name_);
    QString failure;
    if (!db.isValid()) {
        failure = QStringLiteral("数据库驱动不可用");
    } else {
        try {
            dialect_->configure(db, keys);
            if (!db.open())
                throw DbError(QStringLiteral("打开数据库失败：") + sqlErrorText(db.lastError()));
            // Part of opening: a session whose setup fails is closed again and reported like a
            // failed open.
            dialect_->startSession(db);
        } catch (const DbError& e) {
            failure = e.message();
        }
    }
    if (!failure.isEmpty()) {
        db.close();
        // The local handle must be let go before removeDatabase(), which expects no QSqlDatabase
        // copy of that name to be in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        logOpenFailure(keys, scrub(failure));
        fail(failure, {});
    }
    db_ = db;
    lost_ = false;
    answerLimit_ = dialect_->answerLimit();
}

// Ends the session and forgets all that belonged to it. Safe to repeat: without a valid db_ it
// just resets the fields. The dialect stays, so dialect() and sql() still answer afterwards.
void Connection::close()
{
    if (inTransaction_ && isOpen())
        db_.rollback();
    inTransaction_ = false;
    abortedBy_.clear();
    lost_ = false;
    canPrepare_.reset();
    // The prepared statements belong to the driver's connection and must go before it is closed
    // and removed.
    statements_.clear();
    bound_.clear();
    // The next session asks the dialect afresh whether it offers bound statements.
    hasBound_ = true;
    tables_.clear();
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

bool Connection::isOpen() const
{
    return db_.isOpen();
}

QSqlDatabase Connection::database() const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接没有打开"));
    return db_;
}

// A connection never opened, or closed by close(), has no valid db_ and does not count as lost.
bool Connection::isLost() const
{
    return db_.isValid() && (lost_ || !db_.isOpen());
}

// Does nothing during a transaction: a new session would lack the earlier work, and the remaining
// statements would run outside any transaction.
void Connection::reopenIfLost()
{
    if (inTransaction_ || !isLost())
        return;
    // Nothing of the old session is left to lose: its statements go with it, and the
    // connection string is the one it was opened with.
    close();
    open();
}

// Returns an empty watch when there is no dialect, no valid connection or no positive answer
// limit. Otherwise the dialect names the socket to watch.
StatementWatchdog::Watch Connection::watchStatement()
{
    if (!dialect_ || answerLimit_.count() <= 0 || !db_.isValid())
        return {};
    return StatementWatchdog::watch(dialect_->socket(db_), answerLimit_);
}

// Call it right after a failure, with the result of the watch's finish() as `cutOff`. Besides
// making the text it updates lost_, on which reopenIfLost() depends. The limit is in milliseconds:
// 2500 shows as 2.5 seconds.
QString Connection::failureText(bool cutOff, const QString& text)
{
    if (db_.isValid() && dialect_)
        lost_ = cutOff || !db_.isOpen() || dialect_->isLost(db_);
    const QString result =
        cutOff ? userText(QStringLiteral("服务器在 %1 秒内没有应答，已断开连接：")
                           .arg(static_cast<double>(answerLimit_.count()) / 1000.0) +
                       text)
               : userText(text);
    // Only the first failure is kept, since on such a server the later ones merely follow from it.
    if (inTransaction_ && abortedBy_.isEmpty() && dialect_ && dialect_->failureAbortsTransaction())
        abortedBy_ = result;
    return result;
}

// Starts a transaction, reopening a lost session first. Nested transactions are refused.
void Connection::beginTrans()
{
    reopenIfLost();
    QSqlDatabase db = database();
    if (inTransaction_)
        throw DbError(QStringLiteral("事务已经开始"));
    // Cached statements must not hold a read cursor across the BEGIN on SQLite.
    for (auto& q : statements_)
        q->finish();
    // At most two tries. If the first fails on a lost session without a cut-off, a new session is
    // opened and attempt 1 begins there; if that fails too, fail() throws.
    for (int attempt = 0;; ++attempt) {
        countStatement();
        StatementWatchdog::Watch watch = watchStatement();
        try {
            dialect_->begin(db);
            break;
        } catch (const DbError& e) {
            // finish() comes first because it tells whether the watchdog cut the connection, which
            // failureText() needs.
            const bool cutOff = watch.finish();
            const QString text = failureText(cutOff, e.message());
            // A session that ended while the connection was idle (a restarted server, an
            // ended backend) held nothing: begin once more on a new one. A server that does
            // not answer is not waited for twice.
            if (attempt == 0 && !cutOff && isLost()) {
                reopenIfLost();
                db = database();
                continue;
            }
            fail(QStringLiteral("开始事务失败"), text);
        }
    }
    inTransaction_ = true;
    abortedBy_.clear();
}

// When the commit fails the transaction flag stays set, so the caller can, and must, still call
// rollbackTrans().
void Connection::commitTrans()
{
    QSqlDatabase db = database();
    if (!inTransaction_)
        throw DbError(QStringLiteral("没有可提交的事务"));
    for (auto& q : statements_)
        q->finish();
    countStatement();
    StatementWatchdog::Watch watch = watchStatement();
    if (!db.commit())
        fail(QStringLiteral("提交事务失败"), failureText(watch.finish(), sqlErrorText(db.lastError())));
    inTransaction_ = false;
    abortedBy_.clear();
}

void Connection::rollbackTrans()
{
    // The flag is cleared whatever follows: a connection that lost its server has no
    // transaction left, and must not refuse every later one.
    if (!inTransaction_)
        throw DbError(QStringLiteral("没有可回滚的事务"));
    inTransaction_ = false;
    abortedBy_.clear();
    // Throws when the connection is no longer open; by then the flag is cleared, so the next
    // beginTrans() can reopen.
    QSqlDatabase db = database();
    for (auto& q : statements_)
        q->finish();
    countStatement();
    StatementWatchdog::Watch watch = watchStatement();
    if (!db.rollback())
        fail(QStringLiteral("回滚事务失败"), failureText(watch.finish(), sqlErrorText(db.lastError())));
}

// Runs `work` on the open database and returns its result, with the steps the driver's statements
// need: cached cursors finished, the statement counted, the watchdog on. A DbError from `work` is
// rethrown with `what` in front. It does not reopen a lost session; callers that may use a new one
// call reopenIfLost() first.
template <typename Work>
auto Connection::watched(const QString& what, Work&& work)
{
    QSqlDatabase db = database();
    for (auto& q : statements_)
        q->finish();
    countStatement();
    StatementWatchdog::Watch watch = watchStatement();
    try {
        return work(db);
    } catch (const DbError& e) {
        fail(what, failureText(watch.finish(), e.message()));
    }
}

// The answer is kept until close(). A failed query throws and stores nothing, so the next call
// asks again.
bool Connection::canPrepareTransactions()
{
    // A server's setting holds for its session: asked once per session.
    if (canPrepare_)
        return *canPrepare_;
    reopenIfLost();
    canPrepare_ = watched(QStringLiteral("读取服务器设置失败"),
                          [this](QSqlDatabase& db) { return dialect_->canPrepareTransactions(db); });
    return *canPrepare_;
}

// First half of a two-phase commit: afterwards the transaction is no longer this connection's, and
// is ended by commitPrepared() or rollbackPrepared() with the same id.
void Connection::prepareTrans(const QString& id)
{
    if (!inTransaction_)
        throw DbError(QStringLiteral("没有可提交的事务"));
    // A failed PREPARE ends the transaction too: it is rolled back.
    inTransaction_ = false;
    watched(QStringLiteral("预提交事务失败"),
            [&](QSqlDatabase& db) { dialect_->prepareTransaction(db, id); });
}

// A prepared transaction is found by its id and not by the session that made it, so a lost session
// may be replaced before it is ended.
void Connection::commitPrepared(const QString& id)
{
    reopenIfLost();
    watched(QStringLiteral("提交事务失败"), [&](QSqlDatabase& db) { dialect_->commitPrepared(db, id); });
}

void Connection::rollbackPrepared(const QString& id)
{
    reopenIfLost();
    watched(QStringLiteral("回滚事务失败"), [&](QSqlDatabase& db) { dialect_->rollbackPrepared(db, id); });
}

// Does not reopen a lost session, because a new one would have no part in the transaction asked
// about.
QString Connection::transactionId()
{
    return watched(QStringLiteral("读取事务标识失败"),
                   [this](QSqlDatabase& db) { return dialect_->transactionId(db); });
}

TransactionState Connection::transactionState(const QString& id, const QString& preparedId)
{
    reopenIfLost();
    return watched(QStringLiteral("查询事务状态失败"), [&](QSqlDatabase& db) {
        return dialect_->transactionState(db, id, preparedId);
    });
}

// Returns the cached driver statement for `sql`, preparing it on first use. The reference points
// into the cache: it ends when the cache is cleared, by close() or by a new statement at the
// limit, so use it at once and do not store it.
QSqlQuery& Connection::prepared(const QString& sql, StatementShape shape)
{
    reopenIfLost();
    // The dialect's append-only form is a different statement from the same text, so a leading
    // \x01 gives it a cache entry of its own.
    const QString key = shape == AppendOnly ? u'\x01' + sql : sql;
    auto it = statements_.find(key);
    if (it != statements_.end())
        return **it;
    QSqlDatabase db = database();
    QString statement = dialect_->rewrite(sql);
    if (shape == AppendOnly)
        statement = dialect_->appendOnly(statement);
    auto query = std::make_shared<QSqlQuery>(db);
    // Has to be set before prepare(). The driver then need not keep rows already read, and the
    // result can only be walked forwards.
    query->setForwardOnly(true);
    StatementWatchdog::Watch watch = watchStatement();
    if (!query->prepare(statement))
        fail(QStringLiteral("执行语句失败"), failureText(watch.finish(), sqlErrorText(query->lastError())));
    // Keep the cache bounded: statements built with values in their text (none of ours) would
    // otherwise grow it without end.
    if (statements_.size() >= 256)
        statements_.clear();
    return **statements_.insert(key, std::move(query));
}

// Returns the number of rows changed as the driver reports it, which in Qt is -1 when it cannot
// tell.
int Connection::execute(const QString& sql, const QVariantList& values)
{
    if (values.isEmpty()) {
        // Not every server prepares every statement (PostgreSQL prepares no DDL): one without
        // values runs as it stands.
        QSqlQuery q(database());
        countStatement();
        StatementWatchdog::Watch watch = watchStatement();
        if (!q.exec(dialect_->rewrite(sql))) {
            const QString text = sqlErrorText(q.lastError());
            throw DbError(failureText(watch.finish(), text));
        }
        return q.numRowsAffected();
    }
    return executeBound(sql, {values.constData(), static_cast<std::size_t>(values.size())});
}

// Prefers the dialect's own bound statement and falls back to the driver's prepared one. Values
// are bound by position, in the order of the placeholders.
int Connection::executeBound(const QString& sql, std::span<const QVariant> values)
{
    if (BoundStatement* statement = bound(sql)) {
        countStatement();
        try {
            return statement->run(values, {});
        } catch (const DbError& e) {
            throw DbError(userText(e.message()));
        }
    }
    QSqlQuery& q = prepared(sql);
    for (std::size_t i = 0; i < values.size(); ++i)
        q.bindValue(static_cast<int>(i), toDriverValue(values[i]));
    countStatement();
    StatementWatchdog::Watch watch = watchStatement();
    const bool ok = q.exec();
    // Count and error are read before finish(), which resets both. finish() itself runs on failure
    // too, so the cached statement is left ready for its next use.
    const int changed = ok ? q.numRowsAffected() : 0;
    const QString text = sqlErrorText(q.lastError());
    q.finish();
    if (!ok)
        throw DbError(failureText(watch.finish(), text));
    return changed;
}

// Returns the dialect's own prepared form of `sql`, or nullptr when the dialect has none; the
// caller then uses prepared(). The pointer belongs to the cache and ends with its entry.
BoundStatement* Connection::bound(const QString& sql)
{
    reopenIfLost();
    if (!hasBound_)
        return nullptr;
    if (auto it = bound_.find(sql); it != bound_.end())
        return it->get();
    QSqlDatabase db = database();
    std::unique_ptr<BoundStatement> statement;
    try {
        statement = dialect_->prepareBound(db, dialect_->rewrite(sql));
    } catch (const DbError& e) {
        throw DbError(userText(e.message()));
    }
    if (!statement) {
        // One refusal holds for the whole session: later statements, whatever their text, skip the
        // attempt until close() resets the flag.
        hasBound_ = false;
        return nullptr;
    }
    // Bounded as the driver's statements are.
    if (bound_.size() >= 256)
        bound_.clear();
    return bound_.insert(sql, std::shared_ptr<BoundStatement>(std::move(statement)))->get();
}

// Calls `row` once for each row, in the order the server returns them. An empty `row` is allowed:
// the driver's path then reads the rows and drops them.
void Connection::select(const QString& sql, const QVariantList& values, const RowReader& row)
{
    if (BoundStatement* statement = bound(sql)) {
        countStatement();
        try {
            statement->run({values.constData(), static_cast<std::size_t>(values.size())}, row);
        } catch (const DbError& e) {
            throw DbError(userText(e.message()));
        }
        return;
    }
    QSqlQuery& q = prepared(sql);
    // Ends the cursor on every way out, including an exception from `row`; an open read cursor
    // would get in the way of a later BEGIN on SQLite.
    const auto finish = qScopeGuard([&] { q.finish(); });
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, toDriverValue(values.at(i)));
    countStatement();
    StatementWatchdog::Watch watch = watchStatement();
    if (!q.exec())
        throw DbError(failureText(watch.finish(), sqlErrorText(q.lastError())));
    const int columns = q.record().count();
    // One buffer serves all rows and each overwrites the last, so a reader must copy the cells it
    // wants to keep.
    QVariantList cells(columns);
    while (q.next()) {
        if (!row)
            continue;
        for (int c = 0; c < columns; ++c)
            cells[c] = q.value(c);
        row(cells.constData());
    }
    // next() also returns false when fetching breaks off, so without this check a partial result
    // would pass for a complete one.
    if (q.lastError().isValid())
        throw DbError(failureText(watch.finish(), sqlErrorText(q.lastError())));
}

// Hands all rows to the dialect's bulk copy. False means the dialect declined, and the caller must
// insert the rows another way; a copy that fails throws instead.
bool Connection::copyRows(const QString& table, const QStringList& columns,
                          const QVariantList& values)
{
    QSqlDatabase db = database();
    QVariantList bound;
    bound.reserve(values.size());
    for (const QVariant& value : values)
        bound.append(toDriverValue(value));
    StatementWatchdog::Watch watch = watchStatement();
    try {
        if (!dialect_->copyRows(db, table, columns, bound))
            return false;
    } catch (const DbError& e) {
        countStatement();
        throw DbError(failureText(watch.finish(), e.message()));
    }
    // Counted only here and on failure, since a declined copy is not counted as a statement.
    countStatement();
    return true;
}

// Inserts `values`, a flat list of rows with one cell per column, in as many multi-row statements
// as the dialect's limits require. It opens no transaction itself, so a caller that needs all rows
// or none must hold one.
void Connection::insertRows(const QString& table, const QStringList& columns, const QVariantList& values)
{
    const SqlDialect& dialect = sql();
    const int width = static_cast<int>(columns.size());
    if (width == 0 || values.isEmpty())
        return;
    const bool numbered = dialect.numbersInsertedRows();
    // A numbering dialect takes one more value per row, the row's number, which counts against the
    // limit too.
    const int bound = width + (numbered ? 1 : 0);
    // With 4 columns, numbering, and limits of 500 rows and 999 values, this gives 999 / 5 = 199
    // rows. 450 rows then go as 199, 199 and 52. The lower bound of 1 keeps the loop moving when a
    // single row exceeds the value limit.
    const int perStatement = std::max(1, std::min(dialect.maxValuesRows(), dialect.maxBoundValues() / bound));
    const int rows = static_cast<int>(values.size() / width);
    const QString columnList = columns.join(QStringLiteral(", "));
    // Keeping the text constant also lets whole chunks share one cached statement; only a shorter
    // last chunk needs another.
    QString full; // the statement of a whole chunk, the same text for each
    QVariantList chunk;
    for (int first = 0; first < rows; first += perStatement) {
        const int count = std::min(perStatement, rows - first);
        if (count == perStatement && full.isEmpty())
            full = dialect.insertValuesSql(table, columnList, count, width);
        const QString statement =
            count == perStatement ? full : dialect.insertValuesSql(table, columnList, count, width);
        if (!numbered) {
            // Passes a view into `values`, so nothing is copied when no numbers have to be mixed
            // in.
            executeBound(statement, {values.constData() + qsizetype(first) * width, std::size_t(count) * width});
            continue;
        }
        chunk.clear();
        chunk.reserve(qsizetype(count) * bound);
        for (int r = first; r < first + count; ++r) {
            // The number runs on through the whole call: in the example above the second chunk
            // starts at 199, not at 0.
            chunk.append(qlonglong(r));
            for (int c = 0; c < width; ++c)
                chunk.append(values.at(qsizetype(r) * width + c));
        }
        execute(statement, chunk);
    }
}

// Tries the bulk copy where the dialect has one and falls back to INSERT statements only when it
// declines. A copy that throws is not retried.
void Connection::appendRows(const QString& table, const QStringList& columns, const QVariantList& values)
{
    if (values.isEmpty())
        return;
    if (sql().copiesRows() && copyRows(table, columns, values))
        return;
    insertRows(table, columns, values);
}

// Tests for a dialect, not for an open session: it throws before the first open() but still
// answers after close().
const SqlDialect& Connection::sql() const
{
    if (!dialect_)
        throw DbError(QStringLiteral("数据库连接没有打开"));
    return *dialect_;
}

// Empty without a dialect, as is rowLockClause(), so the result can be put into a statement either
// way.
QString Connection::rowLockHint() const
{
    return dialect_ ? dialect_->rowLockHint() : QString();
}

QString Connection::rowLockClause() const
{
    return dialect_ ? dialect_->rowLockClause() : QString();
}

QVariant Connection::toDriverValue(const QVariant& value) const
{
    if (dialect_)
        return dialect_->toBindValue(value);
    // Qt's drivers bind a null QString as NULL; here it becomes an empty text instead. An invalid
    // QVariant is not a QString and passes through unchanged.
    if (value.metaType().id() == QMetaType::QString && value.toString().isNull())
        return QStringLiteral("");
    return value;
}

// The quoting is the driver's own, hence the need for an open connection.
QString Connection::quoteName(const QString& name) const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接没有打开"));
    return db_.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

// Describes a table once per session and caches it under its lower-case name, so spellings that
// differ in case share an entry. A table altered later keeps its old description here until
// close(). The shared pointer lets a caller hold on to a description after the cache is cleared.
std::shared_ptr<const TableInfo> Connection::tableInfo(const QString& table)
{
    const QString key = table.toLower();
    auto it = tables_.find(key);
    if (it != tables_.end())
        return *it;
    reopenIfLost();
    QSqlDatabase db = database();
    TableInfo info;
    StatementWatchdog::Watch watch = watchStatement();
    try {
        countStatement();
        info = dialect_->describeTable(db, table);
    } catch (const DbError& e) {
        fail(failureText(watch.finish(), e.message()), {});
    }
    // Thrown before anything is cached, so a table created afterwards is found by the next call.
    if (info.columns.isEmpty())
        fail(QStringLiteral("找不到数据表"), table);
    return *tables_.insert(key, std::make_shared<const TableInfo>(std::move(info)));
}

// Returns the column that fixes which row comes first, and throws when the table offers none. With
// the order ID and the alias t the result is t.ID; without an alias it is ID.
QString Connection::rowOrder(const QString& table, const QString& alias)
{
    const QString order = dialect_ ? dialect_->rowOrder(*tableInfo(table)) : QString();
    if (order.isEmpty())
        fail(QStringLiteral("数据表没有 ID 列，也没有单列主键，无法确定第一行"), table);
    return alias.isEmpty() ? order : alias + u'.' + order;
}

} // namespace corvane
