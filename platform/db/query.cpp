// Recordsets: opening with the Jet dialect shims, buffered rows, typed fields and row writes.
#include "platform/db/query.h"

#include "platform/db/dberror.h"
#include "platform/text/numbers.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QString errorText(const QSqlError& e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    return text.isEmpty() ? QStringLiteral("数据库操作失败") : text;
}

QDate parseDate(const QString& text)
{
    const QString t = text.trimmed();
    for (const auto* format : {"yyyy-MM-dd", "yyyy-M-d", "yyyy/M/d", "yyyy.M.d"}) {
        const QDate d = QDate::fromString(t, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    return dt.isValid() ? dt.date() : QDate();
}

QDateTime parseDateTime(const QString& text)
{
    const QString t = text.trimmed();
    for (const auto* format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-ddThh:mm:ss"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    const QDate d = parseDate(t);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

} // namespace

// ---- Field ----

QString Field::name() const
{
    return query_->columns_.at(column_);
}

QVariant Field::value() const
{
    if (query_->state_ != Query::State::Browse)
        return query_->buffer_.at(column_);
    if (query_->eof())
        query_->fail(QStringLiteral("记录集已到末尾，没有当前记录"));
    return query_->rows_.at(query_->current_).at(column_);
}

bool Field::isNull() const
{
    return value().isNull();
}

QString Field::asString() const
{
    const QVariant v = value();
    if (v.isNull())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return v.toDate().toString(kDateFormat);
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(kDateFormat)
                                        : dt.toString(kDateTimeFormat);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.toString();
    }
}

double Field::asFloat() const
{
    const QVariant v = value();
    if (v.isNull())
        return 0.0;
    if (v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::QByteArray) {
        const QString text = v.toString();
        if (text.trimmed().isEmpty())
            return 0.0;
        if (const auto n = parseNumber(text))
            return *n;
        query_->fail(QStringLiteral("“%1”不是有效的数值").arg(text));
    }
    return v.toDouble();
}

int Field::asInteger() const
{
    const double d = asFloat();
    if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()))
        query_->fail(QStringLiteral("“%1”超出整数范围").arg(asString()));
    return static_cast<int>(std::lround(d));
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (v.isNull())
        return false;
    if (v.metaType().id() == QMetaType::QString) {
        const QString t = v.toString().trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("t") || readNumber(t) != 0.0;
    }
    return v.toBool();
}

void Field::setAsString(const QString& value)
{
    const ColumnKind kind = query_->columnKind(column_);
    if (value.isEmpty() && kind != ColumnKind::Text) {
        query_->writeValue(column_, QVariant());
        return;
    }
    switch (kind) {
    case ColumnKind::Text:
        query_->writeValue(column_, value);
        return;
    case ColumnKind::Date: {
        const QDate d = parseDate(value);
        if (!d.isValid())
            query_->fail(QStringLiteral("“%1”不是有效的日期").arg(value));
        query_->writeValue(column_, d);
        return;
    }
    case ColumnKind::DateTime: {
        const QDateTime dt = parseDateTime(value);
        if (!dt.isValid())
            query_->fail(QStringLiteral("“%1”不是有效的日期时间").arg(value));
        query_->writeValue(column_, dt);
        return;
    }
    case ColumnKind::Boolean: {
        const QString t = value.trimmed().toLower();
        query_->writeValue(column_, t == QLatin1String("true") || readNumber(t) != 0.0);
        return;
    }
    case ColumnKind::Integer:
    case ColumnKind::Number: {
        const auto n = parseNumber(value);
        if (!n)
            query_->fail(QStringLiteral("“%1”不是有效的数值").arg(value));
        if (kind == ColumnKind::Integer)
            setAsInteger(static_cast<int>(std::lround(*n)));
        else
            query_->writeValue(column_, *n);
        return;
    }
    }
}

void Field::setAsFloat(double value)
{
    switch (query_->columnKind(column_)) {
    case ColumnKind::Text:
        query_->writeValue(column_, QString::number(value, 'g', 15));
        return;
    case ColumnKind::Integer:
        query_->writeValue(column_, static_cast<qlonglong>(std::llround(value)));
        return;
    case ColumnKind::Boolean:
        query_->writeValue(column_, value != 0.0);
        return;
    default:
        query_->writeValue(column_, value);
    }
}

void Field::setAsInteger(int value)
{
    switch (query_->columnKind(column_)) {
    case ColumnKind::Text:
        query_->writeValue(column_, QString::number(value));
        return;
    case ColumnKind::Number:
        query_->writeValue(column_, static_cast<double>(value));
        return;
    case ColumnKind::Boolean:
        query_->writeValue(column_, value != 0);
        return;
    default:
        query_->writeValue(column_, value);
    }
}

void Field::setAsBoolean(bool value)
{
    switch (query_->columnKind(column_)) {
    case ColumnKind::Text:
        query_->writeValue(column_, value ? QStringLiteral("True") : QStringLiteral("False"));
        return;
    case ColumnKind::Boolean:
        query_->writeValue(column_, value);
        return;
    default:
        query_->writeValue(column_, value ? 1 : 0);
    }
}

void Field::setAsDateTime(const QDateTime& value)
{
    switch (query_->columnKind(column_)) {
    case ColumnKind::Date:
        query_->writeValue(column_, value.date());
        return;
    case ColumnKind::Text:
        query_->writeValue(column_, value.toString(kDateTimeFormat));
        return;
    default:
        query_->writeValue(column_, value);
    }
}

// ---- Query ----

void Query::fail(const QString& text) const
{
    throw DbError(connection_ ? connection_->scrub(text) : text);
}

void Query::setConnection(Connection* connection)
{
    close();
    connection_ = connection;
    table_.reset();
}

void Query::setSql(const QString& sql)
{
    close();
    if (sql == sql_)
        return;
    sql_ = sql;
    table_.reset();
    kinds_.clear();
}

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
    if (!connection_)
        throw DbError(QStringLiteral("查询没有连接到数据库"));
    QSqlQuery& q = connection_->prepared(sql_, appendOnly_ ? Connection::AppendOnly : Connection::AsWritten);
    for (int i = 0; i < parameters_.size(); ++i)
        q.bindValue(i, connection_->toDriverValue(parameters_.at(i)));
    connection_->countStatement();
    if (!q.exec()) {
        const QString text = errorText(q.lastError());
        q.finish();
        fail(text);
    }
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
    const bool failedMidway = q.lastError().isValid();
    const QString text = errorText(q.lastError());
    q.finish();
    if (failedMidway) {
        close();
        fail(text);
    }
    open_ = true;
}

void Query::next()
{
    if (current_ < rows_.size())
        ++current_;
}

void Query::setCurrentRow(int row)
{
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
    const int column = columnIndex(name);
    if (column < 0)
        fail(QStringLiteral("找不到字段“%1”").arg(name));
    return Field(this, column);
}

QVariant Query::value(int row, int column) const
{
    return rows_.value(row).value(column);
}

const TableInfo& Query::table()
{
    if (!table_) {
        // Rows are written to the table named after the statement's first FROM.
        static const QRegularExpression from(QStringLiteral("\\bfrom\\s+([^\\s,;()]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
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
        fail(QStringLiteral("记录集没有打开"));
    state_ = State::Insert;
    buffer_ = QVariantList(columns_.size());
    changed_ = QList<bool>(columns_.size(), false);
}

void Query::edit()
{
    if (eof())
        fail(QStringLiteral("记录集已到末尾，没有当前记录"));
    state_ = State::Edit;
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
            if ((pk >= 0 && i != pk) || !inTable(columns_.at(i)))
                continue;
            const QString n = connection_->quoteName(columns_.at(i));
            if (original.at(i).isNull()) {
                where.append(n + QStringLiteral(" IS NULL"));
            } else {
                where.append(n + QStringLiteral("=?"));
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
    const bool ok = q.exec();
    const QString text = errorText(q.lastError());
    const int changed = ok ? q.numRowsAffected() : 0;
    q.finish();
    if (!ok)
        fail(text);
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
    cancel();
}

} // namespace corvane
