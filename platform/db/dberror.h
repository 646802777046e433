// The one error type of the database layer, and the text of a driver's error.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class QSqlError;

namespace corvane {

// Carries the database's message text (never a password: connections scrub their strings out).
class DbError : public std::exception {
public:
    explicit DbError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// The databases' English messages that a user meets (a locked or read-only file, a statement
// or lock time-out, a lost server, a refused login, a file that is no database) get a Chinese
// sentence first, on a line of its own, that says what happened; the database's own text
// follows. "file is not a database" names `file` when it is given. Any other text, and one that
// already starts with its sentence, comes back unchanged. Every error a Connection raises has
// passed through here.
QString explainedDatabaseText(const QString& text, const QString& file = {});

// The database's own text of an error, else the driver's, else a general text. Callers that
// hold a connection pass it through Connection::scrub before it reaches the user.
QString sqlErrorText(const QSqlError& error);

} // namespace corvane
