// ADO-style connection strings: key=value pairs separated by semicolons, read and built.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace corvane {

// The provider of the local Jet files, as the library writes it into its connection strings
// (providers are compared without regard to case).
inline const QString kJetProvider = QStringLiteral("microsoft.jet.oledb.4.0");
inline const QString kServerProvider = QStringLiteral("SQLOLEDB");

class ConnectionString {
public:
    ConnectionString() = default;

    // Reads a connection string. Keys are trimmed and compared without regard to case; values
    // are trimmed, and a value in double or single quotes may hold ';' and '=' (a doubled quote
    // stands for one). Empty pieces are skipped; of a repeated key the first value holds; keys
    // nobody reads are kept and ignored. Throws DbError for a piece without '=', an empty key,
    // an unclosed quote or text after a closing quote. The error names the piece by its number
    // and never quotes the text, which may hold a password.
    static ConnectionString parse(const QString& text);

    // The value of a key; the empty text when the key is absent.
    QString value(const QString& key) const;
    bool contains(const QString& key) const;
    // Sets the value of a key, appending the key when it is new.
    void set(const QString& key, const QString& value);
    // The pairs in the order of the text, keys as written.
    const QList<std::pair<QString, QString>>& pairs() const { return pairs_; }
    // key=value pairs joined by ';', each value quoted when it needs it (see quoted()).
    QString toString() const;

    // The values of the password keys (every key holding "password", and "pwd"), so that texts
    // meant for the user can be cleared of them.
    QStringList secrets() const;

    // A value as written into a connection string so that parse() gives it back: unchanged when
    // it holds none of ; = " ' { } and no blank at either end, else in double quotes with each
    // double quote doubled.
    static QString quoted(const QString& value);

private:
    qsizetype find(const QString& key) const;
    QList<std::pair<QString, QString>> pairs_; // key as written, value
};

} // namespace corvane
