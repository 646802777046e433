// The account-set registry ledvane.dll as corvane-admin reads and rewrites it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

// One account set as the library sees it: its display name and its section's 地址, 端口, VPN
// (the defaults filled in where the file has none).
struct RegisteredAccountSet {
    QString name;
    QString address = QStringLiteral("127.0.0.1");
    QString port = QStringLiteral("7788");
    QString vpn = QStringLiteral("0");
};

// The registry file: GBK INI text, sections and keys compared without regard to case. The
// account sets are the values of keys 1..n of [账套], n the number of its keys, as the library
// reads them. Rewriting keeps every other section and key and writes [账套] as 1..n of the same
// names, in GBK with CR LF, through a temporary file renamed over the old one.
class RegistryFile {
public:
    // Reads `path`; a missing file is an empty registry. False with `error` set when the file
    // cannot be read or is not GBK text (naming the first bad line).
    bool load(const QString& path, QString* error);
    bool save(QString* error) const;

    QList<RegisteredAccountSet> accountSets() const;
    // The index in accountSets() of the name (without regard to case), or -1.
    qsizetype find(const QString& name) const;

    // Each refuses with `error` set: a name already there or not there, a name or value the
    // file cannot hold.
    bool add(const RegisteredAccountSet& set, QString* error);
    bool change(const QString& name, const RegisteredAccountSet& set, QString* error);
    bool remove(const QString& name, QString* error);

    // The text of a name or value the file cannot hold (line breaks, '[', ']', '=' in a name,
    // characters outside GBK), or the empty text.
    static QString refusal(const QString& what, const QString& text, bool isName);

private:
    struct Line {
        QString key;   // empty for a comment or a blank line
        QString value;
        QString raw;
    };
    struct Section {
        QString name;  // empty for the lines before the first section
        QList<Line> lines;
    };
    Section* section(const QString& name);
    const Section* section(const QString& name) const;
    QString value(const QString& section, const QString& key, const QString& fallback) const;
    void setValue(Section& section, const QString& key, const QString& value);
    void writeNames(const QStringList& names);
    // The account sets' names in their order.
    QStringList names() const;
    // The index of an account set that must exist; -1 with `error` set when it does not.
    qsizetype existing(const QString& name, QString* error) const;

    QString path_;
    QList<Section> sections_;
};

} // namespace corvane
