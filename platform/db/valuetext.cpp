// Values as texts and texts as dates.
#include "platform/db/valuetext.h"

#include <cmath>
#include "platform/text/numbers.h"

namespace corvane {

// Converts values between variants, display texts and server texts, and reads numbers and dates
// back from text. The readers try the strictest format first and report failure as nullopt or an
// invalid date, not as an error. Date-times fall back on the date reader, so both accept the same
// spellings of a day.
std::optional<double> numberOf(const QVariant& value)
{
    if (value.isNull())
        return 0.0;
    if (value.metaType().id() == QMetaType::QString || value.metaType().id() == QMetaType::QByteArray) {
        const QString text = value.toString();
        if (text.trimmed().isEmpty())
            return 0.0;
        return parseNumber(text);
    }
    return value.toDouble();
}

QString displayText(const QVariant& value)
{
    if (value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(kShortDateFormat);
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(kShortDateFormat)
                                        : dt.toString(kDateTimeFormat);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen digits hide binary rounding: 0.1 + 0.2 shows as 0.3, where seventeen would show
        // 0.30000000000000004.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

QDate dateFromText(const QString& text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, kShortDateFormat);
    // Each pass tests the previous attempt before trying the next format, so the last attempt is
    // tested after the loop. 2024/3/5 fails the short format and yyyy-M-d, then matches yyyy/M/d.
    for (const auto* format : {"yyyy-M-d", "yyyy/M/d", "yyyy.M.d"}) {
        if (d.isValid())
            return d;
        d = QDate::fromString(t, QLatin1String(format));
    }
    if (d.isValid())
        return d;
    // The time of an ISO date-time is dropped and its date kept.
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    return dt.isValid() ? dt.date() : QDate();
}

QDateTime dateTimeFromText(const QString& text)
{
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, kDateTimeFormat);
    for (const auto* format : {"yyyy-MM-dd hh:mm", "yyyy-MM-ddThh:mm:ss"}) {
        if (dt.isValid())
            return dt;
        dt = QDateTime::fromString(t, QLatin1String(format));
    }
    if (dt.isValid())
        return dt;
    // A date without a time becomes midnight, which displayText shows as the bare date again.
    const QDate d = dateFromText(t);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

// Expects a value that is not null: a null number would come out as 0, the same as a real zero.
QByteArray serverText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? "t" : "f";
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QByteArray::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return "NaN";
        if (std::isinf(d))
            return d > 0 ? "Infinity" : "-Infinity";
        return QByteArray::number(d, 'g', 17); // every double reads back to its own bits
    }
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QDateTime:
        // A local 08:30 in a zone eight hours ahead of UTC is written as 00:30:00.000Z.
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ")).toLatin1();
    default:
        return value.toString().toUtf8();
    }
}

} // namespace corvane
