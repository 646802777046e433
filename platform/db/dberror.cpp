// The text of a driver's error, and what the databases' English messages mean to a user.
#include "platform/db/dberror.h"

#include <QSqlError>

namespace corvane {
namespace {

// A database's own message (compared without regard to case) and what it tells the user.
struct Meaning {
    // Looked for anywhere in the driver's text, and read as Latin-1, so keep it to plain ASCII.
    const char* english;
    const char16_t* sentence;
};

// Searched from the top, and the first entry found decides the sentence. A phrase that is part of
// another one must therefore come after it.
const Meaning kMeanings[] = {
    // SQLite files.
    {"database is locked", u"数据库正被其他用户使用（已锁定），请稍后再试。"},
    {"database table is locked", u"数据库正被其他用户使用（已锁定），请稍后再试。"},
    {"attempt to write a readonly database", u"数据库文件是只读的，不能写入，请检查文件的权限。"},
    {"database disk image is malformed", u"数据库文件已损坏。"},
    {"database or disk is full", u"磁盘已满，不能写入数据库。"},
    {"disk i/o error", u"读写数据库文件时磁盘出错。"},
    {"unable to open database file", u"不能打开数据库文件，请检查文件和文件夹是否存在、是否可读写。"},
    // Servers (PostgreSQL, SQL Server through FreeTDS).
    {"canceling statement due to statement timeout", u"服务器没有在规定时间内完成语句，语句已取消。"},
    {"canceling statement due to lock timeout", u"要修改的数据正被其他用户锁定，等待超时。"},
    {"lock request time out period exceeded", u"要修改的数据正被其他用户锁定，等待超时。"},
    {"deadlock", u"与其他用户的操作互相等待（死锁），本次操作已取消。"},
    {"could not serialize access", u"数据同时被其他用户修改，本次操作已取消。"},
    {"terminating connection", u"与数据库服务器的连接已断开。"},
    {"server closed the connection unexpectedly", u"与数据库服务器的连接已断开。"},
    {"no connection to the server", u"与数据库服务器的连接已断开。"},
    {"password authentication failed", u"数据库服务器拒绝登录：用户名或密码不正确。"},
    {"login failed for user", u"数据库服务器拒绝登录：用户名或密码不正确。"},
    {"connection refused", u"连接不上数据库服务器：服务器没有运行，或地址、端口不对。"},
    {"timeout expired", u"数据库服务器没有在规定时间内应答。"},
};

// Kept apart from the table because its sentence can carry a file name, while the table holds
// fixed sentences.
const char kNotADatabase[] = "file is not a database";

} // namespace

QString explainedDatabaseText(const QString& text, const QString& file)
{
    QString sentence;
    if (text.contains(QLatin1String(kNotADatabase), Qt::CaseInsensitive)) {
        sentence = file.isEmpty()
                       ? QStringLiteral("文件不是数据库（已损坏，或不是本系统的数据库文件）。")
                       : QStringLiteral("文件“%1”不是数据库（已损坏，或不是本系统的数据库文件）。").arg(file);
    } else {
        for (const Meaning& m : kMeanings) {
            if (text.contains(QLatin1String(m.english), Qt::CaseInsensitive)) {
                sentence = QString::fromUtf16(m.sentence);
                break;
            }
        }
    }
    // The startsWith test lets a text pass through here more than once: one that was explained at
    // a lower level doesn't get the same sentence a second time.
    if (sentence.isEmpty() || text.startsWith(sentence))
        return text;
    return sentence + u'\n' + text;
}

// Texts are trimmed before the test, so a message of blanks alone counts as missing and the next
// source is tried. The result is never empty.
QString sqlErrorText(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text.isEmpty() ? QStringLiteral("数据库操作失败") : text;
}

} // namespace corvane
