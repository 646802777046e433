// Recordsets: buffered rows, moving through them, appending and editing rows.
#include "platform/db/query.h"

#include "platform/db/dberror.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>

#include <algorithm>

namespace corvane {

// Runs one statement through the shared Connection, copies its whole result into memory and turns
// edits of that copy into INSERT or UPDATE statements. open() empties the old state, then fetch()
// fills columns_ and rows_, and current_ walks over them without touching the server again.
// append() or edit() fills buffer_, writeValue() changes it and marks changed_, and post() sends
// the marked columns and puts the buffer back into rows_. The written table is looked up when
// first needed and kept until the statement or connection changes. Failures are thrown as DbError,
// with the text passed through the connection's scrub() when there is one.
void Query::fail(const QString& text) const
{
    throw DbError(connection_ ? connection_->scrub(text) : text);
}

// The table description belongs to the old connection's database, so it goes too; the next write
// looks it up again.
void Query::setConnection(Connection* connection)
{
    close();
    connection_ = connection;
    table_.reset();
}

void Query::setSql(const QString& sql)
{
    close();
    openFailure_.clear();
    // The same text still closes the query, but keeps table_, so that reopening one statement
    // again and again does not repeat the table lookup.
    if (sql == sql_)
        return;
    sql_ = sql;
    table_.reset();
    kinds_.clear();
}

// Leaves openFailure_ alone: tryOpen() closes after a failure, and failClosed() must still be able
// to name the cause. An append or edit not yet posted is dropped.
void Query::close()
{
    open_ = false;
    columns_.clear();
    kinds_.clear();
    rows_.clear();
    current_ = 0;
    state_ = State::Browse;
    buffer_.clear();
    changed_.clear();
}

void Query::open()
{
    close();
    openFailure_.clear();
    try {
        fetch();
    } catch (const DbError& e) {
        openFailure_ = e.message();
        throw;
    }
    // Set only after fetch() returned, so a query whose fetch threw counts as closed and eof()
    // stays true.
    open_ = true;
}

bool Query::tryOpen()
{
    try {
        open();
        return true;
    } catch (const DbError&) {
        close();
        return false;
    }
}

// With no recorded failure (never opened, or closed after a good open) the text has no cause after
// it.
void Query::failClosed() const
{
    fail(openFailure_.isEmpty() ? QStringLiteral("记录集没有打开")
                                : QStringLiteral("记录集没有打开：") + openFailure_);
}

void Query::fetch()
{
    if (!connection_)
        throw DbError(QStringLiteral("查询没有连接到数据库"));
    QSqlQuery& q = connection_->prepared(sql_, appendOnly_ ? Connection::AppendOnly : Connection::AsWritten);
    for (int i = 0; i < parameters_.size(); ++i)
        q.bindValue(i, connection_->toDriverValue(parameters_.at(i)));
    connection_->countStatement();
    // Rows are fetched as they come: the server is waited on until the last one.
    StatementWatchdog::Watch watch = connection_->watchStatement();
    if (!q.exec()) {
        // The error text is taken before finish(), which clears the query's last error.
        const QString text = sqlErrorText(q.lastError());
        q.finish();
        fail(connection_->failureText(watch.finish(), text));
    }
    // The statement has already taken effect here; the exception reports only that there are no
    // rows to read.
    if (!q.isSelect()) {
        q.finish();
        fail(QStringLiteral("语句已执行，但没有返回记录集"));
    }
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i)
        columns_.append(record.fieldName(i));
    while (q.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.append(q.value(i));
        rows_.append(std::move(row));
    }
    // next() returns false both at the end of the rows and on an error, so only lastError() tells
    // a complete result from one cut short.
    const bool failedMidway = q.lastError().isValid();
    const QString text = sqlErrorText(q.lastError());
    q.finish();
    if (failedMidway) {
        // Drops the rows read so far, so that a partial result is never taken for the whole.
        close();
        fail(connection_->failureText(watch.finish(), text));
    }
}

void Query::next()
{
    if (current_ < rows_.size())
        ++current_;
}

void Query::setCurrentRow(int row)
{
    // The row count itself is allowed and means end of data: with 3 rows, 9 becomes 3 and eof() is
    // true, while -1 becomes 0.
    current_ = std::clamp<qsizetype>(row, 0, rows_.size());
}

int Query::columnIndex(const QString& name) const
{
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Field Query::fieldByName(const QString& name)
{
    if (!open_)
        failClosed();
    const int column = columnIndex(name);
    if (column < 0)
        fail(QStringLiteral("找不到字段“%1”").arg(name));
    return Field(this, column);
}

QVariant Query::value(int row, int column) const
{
    // A row or column out of range gives an invalid QVariant instead of an assertion.
    return rows_.value(row).value(column);
}

const TableInfo& Query::table()
{
    if (!table_) {
        // Rows are written to the table named after the statement's first FROM.
        static const QRegularExpression from(QStringLiteral("\\bfrom\\s+([^\\s,;()]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
        // For "select * from [Goods] where ..." the capture is "[Goods]", 7 characters, and mid(1,
        // 5) leaves "Goods".
        QString name = from.match(sql_).captured(1);
        if (name.size() >= 2 && ((name.startsWith(u'[') && name.endsWith(u']')) ||
                                 (name.startsWith(u'"') && name.endsWith(u'"'))))
            name = name.mid(1, name.size() - 2);
        table_ = connection_->tableInfo(name);
    }
    return *table_;
}

ColumnKind Query::columnKind(int column)
{
    // Kinds are found for all columns at once, in the order of columns_, so that the column number
    // indexes both lists.
    if (kinds_.isEmpty()) {
        const TableInfo& info = table();
        for (const QString& name : std::as_const(columns_))
            kinds_.append(info.kind(name));
    }
    return kinds_.at(column);
}

void Query::writeValue(int column, const QVariant& value)
{
    if (state_ == State::Browse)
        fail(QStringLiteral("记录集不在编辑或追加状态"));
    buffer_[column] = value;
    changed_[column] = true;
}

void Query::append()
{
    if (!open_)
        failClosed();
    state_ = State::Insert;
    // Columns never set stay out of the INSERT and get the database's defaults, while the buffered
    // row keeps them null.
    buffer_ = QVariantList(columns_.size());
    changed_ = QList<bool>(columns_.size(), false);
}

void Query::edit()
{
    if (!open_)
        failClosed();
    if (eof())
        fail(QStringLiteral("记录集已到末尾，没有当前记录"));
    state_ = State::Edit;
    // A copy: rows_ keeps the original values, which post() needs for its WHERE clause.
    buffer_ = rows_.at(current_);
    changed_ = QList<bool>(columns_.size(), false);
}

void Query::cancel()
{
    state_ = State::Browse;
    buffer_.clear();
    changed_.clear();
}

void Query::post()
{
    if (state_ == State::Browse)
        return;
    const TableInfo& info = table();
    auto inTable = [&](const QString& column) {
        return info.kinds.contains(column.toLower());
    };
    QStringList names;
    QVariantList values;
    for (int i = 0; i < columns_.size(); ++i) {
        // A column the table does not have, such as a computed one, is left out of the statement,
        // though its new value still reaches the buffered row.
        if (changed_.at(i) && inTable(columns_.at(i))) {
            names.append(connection_->quoteName(columns_.at(i)));
            values.append(buffer_.at(i));
        }
    }
    const QString table = connection_->quoteName(info.name);
    QString sql;
    if (state_ == State::Insert) {
        if (names.isEmpty())
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        else
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(u','),
                           QStringList(names.size(), QStringLiteral("?")).join(u','));
    } else {
        // Nothing to write, so no statement is sent, and values set only in columns outside the
        // table are discarded.
        if (names.isEmpty()) {
            cancel();
            return;
        }
        QStringList sets;
        for (const QString& n : names)
            sets.append(n + QStringLiteral("=?"));
        QStringList where;
        const QVariantList& original = rows_.at(current_);
        const int pk = info.primaryKey.isEmpty() ? -1 : columnIndex(info.primaryKey);
        for (int i = 0; i < columns_.size(); ++i) {
            // With a primary key among the columns only that column is compared; otherwise every
            // column of the table is. Setting Qty from 5 to 7 in row ID 3 gives SET Qty=? WHERE
            // ID=? with 7, 3; without a key, WHERE ID=? AND Qty=? with 7, 3, 5.
            if ((pk >= 0 && i != pk) || !inTable(columns_.at(i)))
                continue;
            const QString n = connection_->quoteName(columns_.at(i));
            // "=?" never matches a null in SQL, so a null original needs IS NULL and binds no
            // value.
            if (original.at(i).isNull()) {
                where.append(n + QStringLiteral(" IS NULL"));
            } else {
                where.append(n + QStringLiteral("=?"));
                // Appended after the SET values, because the placeholders are bound in order and
                // WHERE comes last.
                values.append(original.at(i));
            }
        }
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                  .arg(table, sets.join(u','), where.join(QStringLiteral(" AND ")));
    }
    QSqlQuery& q = connection_->prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, connection_->toDriverValue(values.at(i)));
    connection_->countStatement();
    StatementWatchdog::Watch watch = connection_->watchStatement();
    const bool ok = q.exec();
    const QString text = sqlErrorText(q.lastError());
    // Read before finish(), after which the query is inactive and no longer knows the count.
    const int changed = ok ? q.numRowsAffected() : 0;
    q.finish();
    if (!ok)
        fail(connection_->failureText(watch.finish(), text));
    // An edit that reaches no row (deleted, or changed under a key of original values, by
    // someone else) is not written: that is a failure, never a silent success.
    if (state_ == State::Edit && changed == 0)
        fail(QStringLiteral("要修改的记录已不存在或已被他人修改，没有写入"));
    if (state_ == State::Insert) {
        rows_.append(buffer_);
        current_ = rows_.size() - 1;
    } else {
        rows_[current_] = buffer_;
    }
    // Reached only after a successful write; a failed post throws earlier and leaves the state and
    // buffer as they were.
    cancel();
}

} // namespace corvane
