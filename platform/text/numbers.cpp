// Number reading and formatting for cell texts.
#include "platform/text/numbers.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace corvane {

std::optional<double> parseNumber(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && t[i].isDigit() && t[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && t[i].unicode() < 128 && t[i].isDigit()) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && t[i].unicode() < 128 && t[i].isDigit()) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    const QByteArray latin = t.toLatin1();
    // strtod alone follows LC_NUMERIC, which the application object sets from the environment:
    // under a decimal-comma locale it would read "1.5" as 1.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double v = strtod_l(latin.constData(), &end, cLocale);
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

double readNumber(const QString& text)
{
    return parseNumber(text).value_or(0.0);
}

std::optional<float> toSingle(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(value);
}

QString formatFixed(double value, int decimals)
{
    QString s = QString::number(value, 'f', decimals);
    // "-0.00" reads as a minus sign before nothing: show zero plainly.
    if (s.startsWith(u'-') && readNumber(s) == 0.0)
        s.remove(0, 1);
    return s;
}

} // namespace corvane
