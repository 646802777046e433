// The host folder's log: a message handler of our own, rotated by size, cleared of secrets.
#include "platform/sys/log.h"

#include "platform/sys/settings.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

namespace corvane {

// Routes messages of the corvane.* categories from Qt's message handler into one file and hands
// the rest to the handler found at install time. installLog() fills the shared LogState and sets
// handler(), which then passes each such message to writeLine() and, when the file is full, on to
// rotate(), all under the state's mutex. That mutex is not recursive, so code running under it
// must not log to a corvane.* category.
Q_LOGGING_CATEGORY(lcPosting, "corvane.posting", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConnection, "corvane.connection", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecovery, "corvane.recovery", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMessage, "corvane.message", QtInfoMsg)

namespace {

struct LogState {
    QMutex mutex;
    QString path;
    qint64 limit = kLogFileLimit;
    int kept = kLogFilesKept;
    QStringList secrets;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

LogState& state()
{
    static LogState s;
    return s;
}

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "DEBUG";
    case QtInfoMsg: return "INFO";
    case QtWarningMsg: return "WARNING";
    case QtCriticalMsg: return "ERROR";
    case QtFatalMsg: return "FATAL";
    }
    return "INFO";
}

// Password values of connection-string pieces ("Password=...;", "PWD=...", quoted values with
// their doubled quotes) whatever the text around them.
QString clearSecrets(QString text, const QStringList& secrets)
{
    // Group 1 keeps the key and equals sign. The quoted forms come before the plain one because a
    // quoted value may hold semicolons: PWD="a;b";Server=x becomes PWD=***;Server=x.
    static const QRegularExpression passwordPiece(
        QStringLiteral(R"(((?:\w*password\w*|pwd)\s*=\s*)("(?:[^"]|"")*"|'(?:[^']|'')*'|[^;]*))"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(passwordPiece, QStringLiteral("\\1***"));
    // No secret may be empty, as an empty search text matches at every position; secretSettings()
    // leaves empty ones out.
    for (const QString& secret : secrets)
        text.replace(secret, QStringLiteral("***"));
    return text;
}

// Works from the highest number down, because QFile::rename() does not overwrite an existing file.
// With kept at 3, .3 is deleted, .2 becomes .3, .1 becomes .2 and the current file becomes .1.
void rotate(const LogState& s)
{
    for (int n = s.kept; n >= 1; --n) {
        const QString older = s.path + u'.' + QString::number(n);
        if (n == s.kept)
            QFile::remove(older);
        else
            QFile::rename(older, s.path + u'.' + QString::number(n + 1));
    }
    if (s.kept > 0)
        QFile::rename(s.path, s.path + QStringLiteral(".1"));
    else
        QFile::remove(s.path);
}

void writeLine(QtMsgType type, const char* category, const QString& message)
{
    LogState& s = state();
    const QString text = oneLine(message);
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u' ' +
         QLatin1String(levelName(type)) + u' ' + QLatin1String(category) + u' ' +
         clearSecrets(text, s.secrets) + u'\n')
            .toUtf8();
    QFile file(s.path);
    // An empty file is not rotated, so a line longer than the limit is still written. With a limit
    // of 100, a 90-byte file takes a 10-byte line but rotates before an 11-byte one.
    if (file.exists() && file.size() > 0 && file.size() + line.size() > s.limit)
        rotate(s);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const char* category = context.category ? context.category : "default";
    if (qstrncmp(category, "corvane.", 8) == 0) {
        LogState& s = state();
        const QMutexLocker lock(&s.mutex);
        if (s.installed) {
            writeLine(type, category, message);
            return;
        }
    }
    QtMessageHandler previous = state().previous;
    if (previous)
        previous(type, context, message);
}

QStringList secretSettings()
{
    QStringList secrets;
    for (const char* key : {setting::DatabasePassword, setting::ClientKey, setting::ScramblerKey}) {
        const QString value = settingValue(key);
        if (!value.isEmpty())
            secrets.append(value);
    }
    return secrets;
}

} // namespace

void installLog(const QString& file, qint64 limit, int kept)
{
    const QStringList secrets = secretSettings();
    LogState& s = state();
    const QMutexLocker lock(&s.mutex);
    s.path = file;
    s.limit = limit;
    s.kept = kept;
    s.secrets = secrets;
    // Only the first install saves the previous handler; a second would get handler() itself back,
    // which would then call itself without end for other categories.
    if (!s.installed) {
        s.previous = qInstallMessageHandler(handler);
        s.installed = true;
    }
}

void ensureHostLog()
{
    if (logFile().isEmpty())
        installLog(hostDirectory() + kLogFileName);
}

void removeLog()
{
    LogState& s = state();
    const QMutexLocker lock(&s.mutex);
    // With no log installed, previous is null, and passing null to Qt would replace whichever
    // handler is set with Qt's default.
    if (!s.installed)
        return;
    qInstallMessageHandler(s.previous);
    s.previous = nullptr;
    s.installed = false;
    s.path.clear();
}

QString logFile()
{
    LogState& s = state();
    const QMutexLocker lock(&s.mutex);
    return s.path;
}

QString oneLine(QString text)
{
    // The pair goes first, or its CR and LF would each be replaced and one break would show as
    // two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\n"));
    return text;
}

QString logValue(const QString& text)
{
    // Cleared before quoting, which would hide a quoted password from the pattern.
    QStringList secrets;
    bool installed = false;
    {
        LogState& s = state();
        const QMutexLocker lock(&s.mutex);
        secrets = s.secrets;
        installed = s.installed;
    }
    if (!installed)
        secrets = secretSettings();
    const QString cleared = clearSecrets(text, secrets);
    // Empty text does not match either, so it comes out as a pair of quotes.
    static const QRegularExpression plain(QStringLiteral(R"(^[^\s="]+$)"));
    if (plain.match(cleared).hasMatch())
        return cleared;
    QString quoted = cleared;
    quoted.replace(u'"', QStringLiteral("\\\""));
    return u'"' + quoted + u'"';
}

} // namespace corvane
