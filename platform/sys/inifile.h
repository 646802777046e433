// A reader for INI files in GBK, such as the account-set registry.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

// Reads the whole file once. Section and key names compare without regard to case; names and
// values are trimmed; a missing or unreadable file reads as empty. Lines of the form key=value
// before any section, and lines that are neither, are ignored. For a key given twice in a
// section the first value counts, and the key is listed once.
class IniFile {
public:
    explicit IniFile(const QString& path);
    static IniFile fromBytes(const QByteArray& gbk);

    QString fileName() const { return path_; }
    QStringList sectionNames() const;
    // Key names of a section in file order.
    QStringList sectionKeys(const QString& section) const;
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

private:
    IniFile() = default;
    void parse(const QByteArray& gbk);

    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };
    const Section* findSection(const QString& name) const;

    QString path_;
    QList<Section> sections_;
};

} // namespace corvane
