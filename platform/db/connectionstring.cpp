// Connection string parsing.
#include "platform/db/connectionstring.h"

#include "platform/db/dberror.h"

namespace corvane {

QHash<QString, QString> parseConnectionString(const QString& text)
{
    QHash<QString, QString> pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype end = i;
        while (end < n && text[end] != u';' && text[end] != u'=')
            ++end;
        const QString key = text.mid(i, end - i).trimmed().toLower();
        if (end == n || text[end] == u';') {
            if (!key.isEmpty())
                throw DbError(QStringLiteral("连接字符串格式错误：“%1”应写成 名称=值").arg(key));
            i = end + 1;
            continue;
        }
        if (key.isEmpty())
            throw DbError(QStringLiteral("连接字符串格式错误：有一项缺少名称"));
        i = end + 1;
        while (i < n && text[i] == u' ')
            ++i;
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            // A quoted value may hold ';' and '='; a doubled quote stands for one.
            const QChar quote = text[i++];
            for (;;) {
                if (i >= n)
                    throw DbError(QStringLiteral("连接字符串格式错误：“%1”的值缺少结束引号").arg(key));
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
                    throw DbError(QStringLiteral("连接字符串格式错误：“%1”的值在引号后还有文字").arg(key));
                ++i;
            }
        } else {
            end = i;
            while (end < n && text[end] != u';')
                ++end;
            value = text.mid(i, end - i).trimmed();
            i = end;
        }
        ++i; // the ';'
        if (!pairs.contains(key))
            pairs.insert(key, value);
    }
    return pairs;
}

} // namespace corvane
