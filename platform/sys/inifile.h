// A reader for INI files in GBK, such as the account-set registry.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

// Reads the whole file once. Section and key names compare without regard to case (as
// QString::compare with Qt::CaseInsensitive); names and values are trimmed; a missing or
// unreadable file reads as empty. Lines of the form key=value before any section, and lines
// that are neither, are ignored. For a key given twice in a section the first value counts, and
// the key is listed once. Reading and every lookup take time linear in the text read.
//
// A file larger than kMaxFileSize, or a section or key name longer than kMaxNameLength
// characters, is not read: the reader is empty and errorString() says why, naming the file.
class IniFile {
public:
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;
    static constexpr qsizetype kMaxNameLength = 255;

    explicit IniFile(const QString& path);
    static IniFile fromBytes(const QByteArray& gbk);

    QString fileName() const { return path_; }
    // Empty unless the file was refused for its size or a name's length.
    QString errorString() const { return error_; }
    QStringList sectionNames() const;
    // Key names of a section in file order.
    QStringList sectionKeys(const QString& section) const;
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

private:
    IniFile() = default;
    void parse(const QByteArray& gbk);
    void refuse(const QString& reason);

    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
        QHash<QString, qsizetype> index; // folded key name -> entry
    };
    const Section* findSection(const QString& name) const;

    QString path_;
    QString error_;
    QList<Section> sections_;
    QHash<QString, qsizetype> index_; // folded section name -> section
};

} // namespace corvane
