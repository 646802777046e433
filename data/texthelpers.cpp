// The shared text helpers: replacing, key lookup, zero trimming and the text scrambler.
#include "data/texthelpers.h"

#include "platform/sys/settings.h"
#include "platform/text/gbk.h"

#include <algorithm>

namespace corvane {

QString ReplaceAll(const QString& text, const QString& pattern, const QString& replacement)
{
    if (pattern.isEmpty())
        return text;
    if (replacement.size() > pattern.size() || replacement == pattern) {
        // Searching again from the start need not end once the text can grow: it finds a
        // replacement that holds the pattern forever, and one that only re-forms it with what
        // stands before it (ab -> bbaa in aabb) just as well.
        QString result = text;
        return result.replace(pattern, replacement);
    }
    QString result = text;
    // An occurrence can only begin where the last replacement could have completed it: nothing
    // before that point changed, so searching from there finds what a search from the start would.
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = result.indexOf(pattern, from);
        if (at < 0)
            return result;
        result.replace(at, pattern.size(), replacement);
        from = std::max<qsizetype>(0, at - pattern.size() + 1);
    }
}

QString ValueOfKey(const QString& text, const QString& key)
{
    const QString marker = key + u'=';
    const qsizetype p = text.indexOf(marker);
    if (p < 0)
        return {};
    const qsizetype start = p + marker.size();
    // Searched from behind the "=": a key that holds a CR LF must not end its own value.
    const qsizetype end = text.indexOf(QLatin1String("\r\n"), start);
    if (end < 0)
        return {};
    return text.mid(start, end - start);
}

QString TrimZeros(const QString& text)
{
    QString result = text;
    for (int pass = 0; pass < 11 && result.contains(u'.'); ++pass) {
        if (result.endsWith(u'0'))
            result.chop(1);
        if (result.endsWith(u'.'))
            result.chop(1);
    }
    return result;
}

namespace {

QByteArray scramblerKey(const QString& key)
{
    QByteArray k = key.toLatin1();
    if (k.size() < 16)
        k += settingValue(setting::ScramblerKey).toLatin1().left(16 - k.size());
    return k.left(16);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

QString Unscramble(const QString& scrambled, const QString& key)
{
    const QByteArray k = scramblerKey(key);
    if (k.isEmpty())
        return {};
    QByteArray plain;
    for (qsizetype i = 0; i < scrambled.size() / 2; ++i) {
        const int hi = hexDigit(scrambled[2 * i]);
        const int lo = hexDigit(scrambled[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        const int v = hi * 16 + lo;
        plain.append(static_cast<char>((v ^ static_cast<unsigned char>(k[i % k.size()])) & 0xFF));
    }
    return fromGbk(plain);
}

QString Scramble(const QString& plain, const QString& key)
{
    const QByteArray k = scramblerKey(key);
    if (k.isEmpty())
        return {};
    const QByteArray bytes = toGbk(plain);
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto v = static_cast<unsigned char>(bytes[i]) ^ static_cast<unsigned char>(k[i % k.size()]);
        out += QString::number(v, 16).rightJustified(2, u'0').toUpper();
    }
    return out;
}

} // namespace corvane
