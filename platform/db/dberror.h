// The one error type of the database layer.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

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

} // namespace corvane
