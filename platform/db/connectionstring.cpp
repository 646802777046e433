// Reading and building connection strings.
#include "platform/db/connectionstring.h"

#include "platform/db/dberror.h"

namespace corvane {
namespace {

// Turns connection string text into an ordered list of key and value pairs and back again. parse()
// scans the text once from left to right and raises a DbError at the first piece it can't read.
// Lookups and set() go through find(), so the case of a key doesn't matter. quoted() is the
// inverse of the quote handling in parse(), and the two must change together or toString() no
// longer reads back.
[[noreturn]] void malformed(int piece, const QString& what)
{
    throw DbError(QStringLiteral("连接字符串格式错误：第 %1 项%2").arg(piece).arg(what));
}

} // namespace

ConnectionString ConnectionString::parse(const QString& text)
{
    ConnectionString result;
    qsizetype i = 0;
    const qsizetype n = text.size();
    int piece = 0;
    while (i < n) {
        qsizetype end = i;
        while (end < n && text[end] != u';' && text[end] != u'=')
            ++end;
        const QString key = text.mid(i, end - i).trimmed();
        if (end == n || text[end] == u';') {
            // piece goes up only once a '=' is found, hence the + 1 here. Blank pieces aren't
            // counted: in "a=1;;b" the error names piece 2.
            if (!key.isEmpty())
                malformed(piece + 1, QStringLiteral("缺少“=”，应写成 名称=值"));
            i = end + 1;
            continue;
        }
        ++piece;
        if (key.isEmpty())
            malformed(piece, QStringLiteral("缺少名称"));
        i = end + 1;
        while (i < n && text[i] == u' ')
            ++i;
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const QChar quote = text[i++];
            for (;;) {
                if (i >= n)
                    malformed(piece, QStringLiteral("的值缺少结束引号"));
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            while (i < n && text[i] != u';') {
                if (!text[i].isSpace())
                    malformed(piece, QStringLiteral("的值在结束引号后还有文字"));
                ++i;
            }
        } else {
            // An unquoted value runs to the next ';', so further '=' signs belong to it: "a=b=c"
            // gives "b=c".
            end = i;
            while (end < n && text[end] != u';')
                ++end;
            value = text.mid(i, end - i).trimmed();
            i = end;
        }
        ++i; // the ';'
        // Keeping the first of repeated keys here means find() meets one pair per key, which set()
        // then changes in place.
        if (result.find(key) < 0)
            result.pairs_.append({key, value});
    }
    return result;
}

qsizetype ConnectionString::find(const QString& key) const
{
    for (qsizetype i = 0; i < pairs_.size(); ++i)
        if (pairs_.at(i).first.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString ConnectionString::value(const QString& key) const
{
    const qsizetype i = find(key);
    return i < 0 ? QString() : pairs_.at(i).second;
}

bool ConnectionString::contains(const QString& key) const
{
    return find(key) >= 0;
}

void ConnectionString::set(const QString& key, const QString& value)
{
    const qsizetype i = find(key);
    if (i < 0)
        pairs_.append({key, value});
    else
        pairs_[i].second = value;
}

QString ConnectionString::toString() const
{
    QStringList pieces;
    for (const auto& [key, value] : pairs_)
        pieces.append(key + u'=' + quoted(value));
    return pieces.join(u';');
}

QStringList ConnectionString::secrets() const
{
    QStringList out;
    for (const auto& [key, value] : pairs_)
        if (key.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
            key.compare(QLatin1String("pwd"), Qt::CaseInsensitive) == 0)
            out.append(value);
    return out;
}

// Doubling the quotes lets parse() tell an inner quote from the closing one: a"b;c is written as
// "a""b;c". Blanks at the ends need quotes because parse() trims unquoted values.
QString ConnectionString::quoted(const QString& value)
{
    bool plain = value.isEmpty() || (!value.front().isSpace() && !value.back().isSpace());
    for (const QChar c : value)
        if (c == u';' || c == u'=' || c == u'"' || c == u'\'' || c == u'{' || c == u'}')
            plain = false;
    if (plain)
        return value;
    QString out = value;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

} // namespace corvane
