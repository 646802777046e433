// The SQLite dialect: the Jet rewrite, bound values as SQLite stores them, PRAGMA table_info.
#include "platform/db/sqlitedialect.h"

#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/db/valuetext.h"
#include "platform/sys/settings.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace corvane {
namespace {

// Runs one prepared SQLite statement through SQLite's own interface: run() binds the values, steps
// through the rows, hands them to the reader and resets. It owns the statement, but only borrows
// the connection and the dialect, so both must outlive it. The two lists are members so that their
// storage can serve again from run to run.
class SqliteStatement : public BoundStatement {
public:
    SqliteStatement(const SqliteDialect& dialect, sqlite3* db, sqlite3_stmt* statement)
        : dialect_(dialect), db_(db), statement_(statement)
    {
    }
    // SQLite does not close a connection cleanly while it has unfinalized statements, so this has
    // to happen before the connection is closed.
    ~SqliteStatement() override { sqlite3_finalize(statement_); }
    // A copy would finalize the same statement a second time.
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    int run(std::span<const QVariant> values, const RowReader& row) override
    {
        // Every run binds every placeholder anew, so the bindings of the last run (which point
        // into its values) are never stepped again.
        const auto reset = qScopeGuard([&] {
            // Runs on every way out, exceptions included. The reset closes the cursor, and with it
            // the read lock an unfinished SELECT would hold; only then may the converted values
            // go, as the statement points into them.
            sqlite3_reset(statement_);
            converted_.clear();
        });
        // SQLite keeps old bindings across a reset and reads unbound placeholders as null, so too
        // few values would run without an error, on nulls or on pointers from the last run.
        if (sqlite3_bind_parameter_count(statement_) != static_cast<int>(values.size()))
            throw DbError(QStringLiteral("语句的参数个数与所给的值不符"));
        // Values bound as they are point into `values`; the ones the dialect converts stay in
        // converted_ (never reallocated while bound) until the statement has run.
        converted_.reserve(static_cast<qsizetype>(values.size()));
        for (int i = 0; i < static_cast<int>(values.size()); ++i) {
            const QVariant& value = values[static_cast<std::size_t>(i)];
            int rc;
            // An invalid QVariant is a plain null and needs no conversion. Values of the plain
            // types are bound where they lie; the rest, dates and typed nulls among them, go
            // through toBindValue first.
            if (!value.isValid()) {
                // SQLite counts placeholders from 1, the values from 0.
                rc = sqlite3_bind_null(statement_, i + 1);
            } else if (const int type = value.metaType().id(); !value.isNull() && plainType(type)) {
                rc = bindPlain(i + 1, value, type);
            } else {
                converted_.append(dialect_.toBindValue(value));
                rc = bind(i + 1, converted_.constLast());
            }
            if (rc != SQLITE_OK)
                throw failure();
        }
        // Zero for a statement that returns no rows, such as an INSERT without RETURNING.
        const int columns = sqlite3_column_count(statement_);
        cells_.resize(columns);
        int rc = sqlite3_step(statement_);
        for (; rc == SQLITE_ROW; rc = sqlite3_step(statement_)) {
            // Without a reader the rows are still stepped through, so that the statement runs to
            // its end and a late error is still found.
            if (!row)
                continue;
            for (int c = 0; c < columns; ++c)
                cells_[c] = cell(c);
            // The same cells are filled again for the next row, so a reader must copy what it
            // wants to keep beyond its call.
            row(cells_.constData());
        }
        if (rc != SQLITE_DONE)
            throw failure();
        return sqlite3_changes(db_);
    }

private:
    // SQLite keeps just the latest error of a connection, so this is called right after the call
    // that failed. The text is copied into the DbError before the guard in run() resets the
    // statement.
    DbError failure() const { return DbError(QString::fromUtf8(sqlite3_errmsg(db_))); }

    // The types bound as they are, without the dialect's conversion.
    static bool plainType(int type)
    {
        return type == QMetaType::QString || type == QMetaType::Double || type == QMetaType::LongLong ||
               type == QMetaType::Int;
    }
    // A value of a plain type that is not null.
    int bindPlain(int index, const QVariant& value, int type)
    {
        // Reads the value straight out of the QVariant, without a copy. The casts hold only if
        // `type` is the exact type stored, so callers pass the id they have just read from the
        // same value.
        switch (type) {
        case QMetaType::QString: {
            // The length is given, so the text needs no terminating zero (utf16() would copy a
            // literal's text to add one).
            const auto* text = static_cast<const QString*>(value.constData());
            // The length is in bytes, two for each UTF-16 unit: "abc" is bound as 6. SQLITE_STATIC
            // means that SQLite keeps the pointer and makes no copy, so the text must stay
            // unchanged until the reset.
            return sqlite3_bind_text16(statement_, index, text->constData(), static_cast<int>(text->size() * 2),
                                       SQLITE_STATIC);
        }
        case QMetaType::Double:
            return sqlite3_bind_double(statement_, index, *static_cast<const double*>(value.constData()));
        case QMetaType::LongLong:
            return sqlite3_bind_int64(statement_, index, *static_cast<const qlonglong*>(value.constData()));
        default:
            // Int is the one plain type left here; a type added to plainType needs a case of its
            // own above, or it would be read as an int.
            return sqlite3_bind_int(statement_, index, *static_cast<const int*>(value.constData()));
        }
    }

    // Binds what toBindValue returned. Its argument must be the entry in converted_, not a
    // temporary, because texts and blobs are bound by pointer.
    int bind(int index, const QVariant& value)
    {
        // A typed null, such as a number without a value, arrives here still null; a null text has
        // already become ''.
        if (value.isNull())
            return sqlite3_bind_null(statement_, index);
        const int type = value.metaType().id();
        if (plainType(type))
            return bindPlain(index, value, type);
        switch (type) {
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Bool:
            return sqlite3_bind_int(statement_, index, value.toInt());
        case QMetaType::ULongLong:
            return sqlite3_bind_int64(statement_, index, value.toLongLong());
        case QMetaType::Float:
            return sqlite3_bind_double(statement_, index, value.toDouble());
        case QMetaType::QByteArray: {
            const auto* bytes = static_cast<const QByteArray*>(value.constData());
            return sqlite3_bind_blob(statement_, index, bytes->constData(), static_cast<int>(bytes->size()),
                                     SQLITE_STATIC);
        }
        default: {
            const QString text = value.toString();
            // The text is local and gone when this returns, so SQLITE_TRANSIENT has SQLite take
            // its own copy.
            return sqlite3_bind_text16(statement_, index, text.utf16(), static_cast<int>(text.size() * 2),
                                       SQLITE_TRANSIENT);
        }
        }
    }

    // A column as the driver reads it.
    QVariant cell(int c) const
    {
        // SQLite types each value, not each column, so the type is asked for every cell, and
        // before any read that could convert it.
        switch (sqlite3_column_type(statement_, c)) {
        case SQLITE_INTEGER:
            return qlonglong(sqlite3_column_int64(statement_, c));
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement_, c);
        case SQLITE_NULL:
            return {};
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement_, c)),
                              sqlite3_column_bytes(statement_, c));
        default:
            // The length is given in bytes and halved to UTF-16 units. Passing it keeps a text
            // with a zero character inside whole.
            return QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(statement_, c)),
                           sqlite3_column_bytes16(statement_, c) / 2);
        }
    }

    // A reference, not a copy: the dialect that prepared the statement has to live as long as the
    // statement.
    const SqliteDialect& dialect_;
    sqlite3* db_;
    sqlite3_stmt* statement_;
    QVariantList converted_;
    QVariantList cells_;
};

} // namespace

void SqliteDialect::configure(QSqlDatabase& db, const ConnectionString& keys) const
{
    const QString source = keys.value(QStringLiteral("Data Source"));
    if (source.isEmpty())
        throw DbError(QStringLiteral("连接字符串缺少 Data Source"));
    // SQLite would create a missing file on opening, so a mistyped path would give an empty
    // database instead of an error.
    if (!QFileInfo(source).isFile())
        throw DbError(QStringLiteral("找不到数据库文件：") + source);
    db.setDatabaseName(source);
    // A file another connection is writing is waited for as long as a locked row on a server.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1")
                             .arg(timeoutSetting(setting::LockTimeout).count()));
}

void SqliteDialect::startSession(QSqlDatabase& db) const
{
    // The driver opens any file and reads it only at the first statement: a file that is no
    // database (random bytes, cut short) must fail here, with SQLite's own words, rather than
    // as empty lists later. An empty file would silently become a new, empty database.
    if (QFileInfo(db.databaseName()).size() == 0)
        throw DbError(QStringLiteral("打开数据库失败：文件是空的，不是数据库：") + db.databaseName());
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !check.next())
        throw DbError(QStringLiteral("打开数据库失败：") + sqlErrorText(check.lastError()));
}

// BEGIN IMMEDIATE takes the write lock at once. With a plain BEGIN, a transaction that reads first
// and writes later can fail as busy in the middle, when another connection has written in between;
// here the wait, up to the busy time-out, comes before any work is done.
void SqliteDialect::begin(QSqlDatabase& db) const
{
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw DbError(sqlErrorText(begin.lastError()));
}

// Turns two Jet forms into SQLite's: DELETE * FROM t WHERE d=#2024-01-02# becomes DELETE FROM t
// WHERE d='2024-01-02', spacing aside. The date's own text is not changed, so it matches only if
// it is written as the column stores it.
QString SqliteDialect::rewrite(const QString& sql) const
{
    // Most statements hold neither form; this cheap test returns them without running the
    // expressions.
    if (!sql.contains(u'#') && !sql.contains(QLatin1String("delete"), Qt::CaseInsensitive))
        return sql;
    static const QRegularExpression dateLiteral(QStringLiteral("#([^#'\\r\\n]*)#"));
    static const QRegularExpression deleteStar(QStringLiteral("\\b(delete)\\s*\\*"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString out = sql;
    out.replace(dateLiteral, QStringLiteral("'\\1'"));
    out.replace(deleteStar, QStringLiteral("\\1 "));
    return out;
}

// SQLite has no date or Boolean type, so dates become texts in fixed formats and Booleans 1 or 0.
// Stored values and search values both have to come through here, or equal dates would differ as
// texts.
QVariant SqliteDialect::toBindValue(const QVariant& value) const
{
    if (value.isNull())
        return SqlDialect::toBindValue(value);
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(kShortDateFormat);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(kDateTimeFormat);
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return SqlDialect::toBindValue(value);
    }
}

// Works on the driver's own connection, so the statement runs inside whatever transaction db has
// open and sees its temporary tables.
std::unique_ptr<BoundStatement> SqliteDialect::prepareBound(QSqlDatabase& database,
                                                            const QString& statement) const
{
    const QVariant handle = database.driver()->handle();
    // The handle is cast without a further check below, so its type name must be exactly sqlite3*.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError(QStringLiteral("数据库驱动不可用"));
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* prepared = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept for long, so that it
    // spares the small memory pool meant for short-lived ones.
    if (sqlite3_prepare16_v3(db, statement.utf16(), static_cast<int>(statement.size() * 2),
                             SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK) {
        sqlite3_finalize(prepared);
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    // SQLite reports success but gives no statement for a text that is empty or only a comment.
    if (!prepared)
        throw DbError(QStringLiteral("语句是空的"));
    return std::make_unique<SqliteStatement>(*this, db, prepared);
}

// SQLite takes no column list after a table alias and names the columns of VALUES column1, column2
// and so on, so an inner SELECT renames them. Alias v with columns a and b and one row gives
// (SELECT column1 AS a, column2 AS b FROM (VALUES (?,?))) v.
QString SqliteDialect::valuesTable(const QString& alias, const QStringList& columns, int rows) const
{
    QStringList named;
    for (qsizetype c = 0; c < columns.size(); ++c)
        named.append(QStringLiteral("column%1 AS %2").arg(c + 1).arg(columns.at(c)));
    const QString row = u'(' + QStringList(columns.size(), QStringLiteral("?")).join(u',') + u')';
    return QStringLiteral("(SELECT %1 FROM (VALUES %2)) %3")
        .arg(named.join(QStringLiteral(", ")), QStringList(rows, row).join(u','), alias);
}

// DATE and TIMESTAMP are no types of SQLite's own: such columns get numeric affinity, which leaves
// a text like 2024-01-02 as it is, since it does not read as a number.
QString SqliteDialect::scratchColumnType(ColumnKind kind) const
{
    switch (kind) {
    case ColumnKind::Integer:
        return QStringLiteral("INTEGER");
    case ColumnKind::Number:
        return QStringLiteral("REAL");
    case ColumnKind::Date:
        return QStringLiteral("DATE");
    case ColumnKind::DateTime:
        return QStringLiteral("TIMESTAMP");
    default:
        return QStringLiteral("TEXT");
    }
}

// Temporary tables are listed in sqlite_temp_master, which each connection has for itself, and not
// in sqlite_master.
QString SqliteDialect::scratchTableExists(const QString& name) const
{
    return QStringLiteral("EXISTS (SELECT 1 FROM sqlite_temp_master WHERE name = '%1')").arg(name);
}

TableInfo SqliteDialect::describeTable(QSqlDatabase& db, const QString& table) const
{
    TableInfo info;
    info.name = table;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)")
                    .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName))))
        throw DbError(QStringLiteral("读取表结构失败：") + sqlErrorText(q.lastError()));
    QStringList key;
    while (q.next()) {
        const QString column = q.value(1).toString();
        info.columns.append(column);
        info.kinds.insert(column.toLower(), columnKindOfType(q.value(2).toString()));
        // Column 5 is the column's place in the primary key, counted from 1, and 0 for a column
        // outside it; a key of two columns gives 1 and 2, and then primaryKey stays empty.
        if (q.value(5).toInt() > 0)
            key.append(column);
    }
    if (key.size() == 1)
        info.primaryKey = key.first();
    return info;
}

// Falls back on rowid, SQLite's built-in row number, when the table has neither an ID column nor a
// one-column key, so the answer here is never empty.
QString SqliteDialect::rowOrder(const TableInfo& table) const
{
    const QString order = SqlDialect::rowOrder(table);
    return order.isEmpty() ? QStringLiteral("rowid") : order;
}

} // namespace corvane
