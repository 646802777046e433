// The query runner with its dialect rewrite and probe, and the shared text helpers.
#include "data/queryrunner.h"

#include "data/schema.h"
#include "db/dberror.h"
#include "db/query.h"
#include "sys/callcontext.h"
#include "sys/messages.h"
#include "sys/settings.h"
#include "text/gbk.h"

namespace corvane {
namespace {

bool isLocalDatabase(const QString& connectionString)
{
    // Asked before every statement, nearly always of the same connection.
    thread_local std::pair<QString, bool> last;
    if (last.first != connectionString || last.first.isNull())
        last = {connectionString, connectionString.contains(schema::kSettingsFile) ||
                                      connectionString.contains(schema::kLocalFile1) ||
                                      connectionString.contains(schema::kLocalFile2)};
    return last.second;
}

bool tryOpen(Query& query)
{
    try {
        query.open();
        return true;
    } catch (const DbError&) {
        query.close();
        return false;
    }
}

} // namespace

bool RunQuery(Query& query, const QString& statement, const QVariantList& values)
{
    QString sql = statement;
    const QString connectionString =
        query.connection() ? query.connection()->connectionString() : QString();
    if (!isLocalDatabase(connectionString)) {
        if (sql.contains(QLatin1String("=#")) || sql.contains(QLatin1String("<#")) ||
            sql.contains(QLatin1String("#)")))
            sql = ReplaceAll(sql, QStringLiteral("#"), QStringLiteral("'"));
        sql = ReplaceAll(sql, QStringLiteral("delete *"), QStringLiteral("delete "));
        sql = ReplaceAll(sql, QStringLiteral("Delete *"), QStringLiteral("Delete "));
        sql = ReplaceAll(sql, QStringLiteral("DELETE *"), QStringLiteral("DELETE "));

        // The probe only asks whether the server answers: no row of it is fetched.
        query.close();
        query.setSql(QStringLiteral("SELECT * FROM ") + schema::kSystemSettings);
        query.setParameters({});
        const bool appendOnly = query.appendOnly();
        query.setAppendOnly(true);
        const bool answered = tryOpen(query);
        query.setAppendOnly(appendOnly);
        if (!answered) {
            query.close();
            showMessage(QStringLiteral("失败,连接不到服务器，请先确认服务器与网络能正常运行后，再打开本程序！"),
                        QString());
            return false;
        }
    }
    query.close();
    query.setSql(sql);
    query.setParameters(values);
    return tryOpen(query);
}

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

QString AliasOf(const QString& caption, const QString& defaultText)
{
    Connection* settings = callContext().SettingsConnection;
    if (!settings)
        return defaultText;
    try {
        Query query(settings);
        // The caption travels as a bound value, never as part of the statement.
        RunQuery(query, QStringLiteral("SELECT *  FROM 别名 where (字段=?)"), {caption});
        if (!query.eof())
            return query.fieldByName(QStringLiteral("别名")).asString();
    } catch (const DbError&) {
    }
    return defaultText;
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
