// Typed reads and writes of a column of the current row.
#include "platform/db/field.h"

#include "platform/db/query.h"
#include "platform/db/valuetext.h"
#include "platform/text/numbers.h"

#include <cmath>
#include <limits>

namespace corvane {

// Reads and writes one column of a Query by its index, converting between the caller's type and
// the column's kind. A Field holds no data: reads go through value(), which picks the row buffer
// or the current fetched row, and the setters end in the query's writeValue(). Conversions that
// can't be done are raised through the query's fail(), before anything is written.
QString Field::name() const
{
    return query_->columns_.at(column_);
}

QVariant Field::value() const
{
    // Outside Browse the buffer holds the row being worked on, so a read sees values set but not
    // yet stored. The end-of-set check applies to fetched rows alone.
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
    return displayText(value());
}

double Field::asFloat() const
{
    const QVariant v = value();
    if (const auto n = numberOf(v))
        return *n;
    // Nothing is returned after this call, so fail() must not return.
    query_->fail(QStringLiteral("“%1”不是有效的数值").arg(v.toString()));
}

int Field::asInteger() const
{
    const double d = asFloat();
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // Testing before rounding keeps the result of lround within int; 2.5 gives 3.
    if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()))
        query_->fail(QStringLiteral("“%1”超出整数范围").arg(asString()));
    return static_cast<int>(std::lround(d));
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (v.isNull())
        return false;
    // Text needs its own reading because setAsBoolean stores "True" or "False" in text columns.
    // Case and outer blanks are ignored.
    if (v.metaType().id() == QMetaType::QString) {
        const QString t = v.toString().trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("t") || readNumber(t) != 0.0;
    }
    return v.toBool();
}

void Field::setAsString(const QString& value)
{
    const ColumnKind kind = query_->columnKind(column_);
    // Text columns keep the empty text as a value of its own; for other kinds it means null, not a
    // failed conversion.
    if (value.isEmpty() && kind != ColumnKind::Text) {
        query_->writeValue(column_, QVariant());
        return;
    }
    switch (kind) {
    case ColumnKind::Text:
        query_->writeValue(column_, value);
        return;
    case ColumnKind::Date: {
        const QDate d = dateFromText(value);
        if (!d.isValid())
            query_->fail(QStringLiteral("“%1”不是有效的日期").arg(value));
        query_->writeValue(column_, d);
        return;
    }
    case ColumnKind::DateTime: {
        const QDateTime dt = dateTimeFromText(value);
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
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is stored as "0.3".
        query_->writeValue(column_, QString::number(value, 'g', 15));
        return;
    case ColumnKind::Integer:
        // Halves round away from zero, 2.5 to 3 and -2.5 to -3, in 64 bits.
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
        // Stored as a double, the type setAsFloat writes to such a column, so the buffer holds one
        // type whichever setter was used.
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
        // asBoolean lowers the case before comparing, so these words read back as written.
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
        // The time of day is dropped here.
        query_->writeValue(column_, value.date());
        return;
    case ColumnKind::Text:
        query_->writeValue(column_, value.toString(kDateTimeFormat));
        return;
    default:
        query_->writeValue(column_, value);
    }
}

} // namespace corvane
