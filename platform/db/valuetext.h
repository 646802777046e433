// Values as texts: the short date format, the display text of a value, dates read from text.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace corvane {

// The system's short date format: dates travel as texts in it, and the empty text means none.
inline const QString kShortDateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// A value as a field or a list shows it: null is the empty text, a date in the short date
// format, a date-time at midnight as its date, numbers with up to 15 significant digits,
// Booleans as True or False.
QString displayText(const QVariant& value);

// A value read as a number, as a field reads it: null and a blank text are 0, a text its number;
// nullopt for a text that is no number.
std::optional<double> numberOf(const QVariant& value);

// A value that is not null as a server reads it from text (COPY, or a text converted to the
// column's type): numbers in full precision (NaN, Infinity), Booleans t and f, dates as ISO
// texts, date-times in UTC with their zone (as the driver binds them), anything else as its
// text in UTF-8.
QByteArray serverText(const QVariant& value);

// A date written into a date column: the short date format, or yyyy-M-d with '-', '/' or '.',
// or an ISO date-time; an invalid date when the text is none of these.
QDate dateFromText(const QString& text);
// A date-time written into a date-time column: yyyy-MM-dd with hh:mm:ss, hh:mm or 'T', or a
// date alone (midnight); invalid when the text is none of these.
QDateTime dateTimeFromText(const QString& text);

} // namespace corvane
