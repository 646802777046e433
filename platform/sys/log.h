// The log of a host folder: postings, failed connections, recovery files and every error shown,
// one line each, through Qt's logging categories.
#pragma once

#include <QLoggingCategory>
#include <QString>

namespace corvane {

// corvane.posting: one line per posting, same- and cross-database (operator, account sets,
// warehouses, lines, outcome, duration). corvane.connection: a connection that fails to open,
// with the database's error text. corvane.recovery: a recovery file written. corvane.message:
// every message shown to the user.
Q_DECLARE_LOGGING_CATEGORY(lcPosting)
Q_DECLARE_LOGGING_CATEGORY(lcConnection)
Q_DECLARE_LOGGING_CATEGORY(lcRecovery)
Q_DECLARE_LOGGING_CATEGORY(lcMessage)

inline constexpr qint64 kLogFileLimit = 4 * 1024 * 1024;
inline constexpr int kLogFilesKept = 3;
inline const QString kLogFileName = QStringLiteral("corvane.log");

// Writes every message of the corvane.* categories to `file` (UTF-8), one line each:
// "yyyy-MM-dd HH:mm:ss.zzz LEVEL category text", line breaks written as \n. Before a line would
// take the file past `limit` bytes, the file becomes file.1 (file.1 becomes file.2, ...;
// `kept` old files stay). Messages of other categories go on to the handler that was installed
// before. Each line is cleared of password values of connection strings and of the values of
// the DatabasePassword, ClientKey and ScramblerKey settings as they stand when the log is
// installed. Installing again switches to the new file; thread-safe.
void installLog(const QString& file, qint64 limit = kLogFileLimit, int kept = kLogFilesKept);
// Installs the log at hostDirectory() + corvane.log unless a log is installed already.
void ensureHostLog();
// Stops writing the file; messages go to the previous handler again.
void removeLog();
// The file written, empty when no log is installed.
QString logFile();

// One value of a log line, cleared of secrets as the log clears a line, then quoted when it holds
// blanks, '=' or quotes (a quote inside as \"), so a line reads as key=value pairs.
QString logValue(const QString& text);
// The text on one line: CR LF, LF and CR each written as the two characters \n.
QString oneLine(QString text);

} // namespace corvane
