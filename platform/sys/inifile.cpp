// INI reading for GBK files.
#include "platform/sys/inifile.h"

#include "platform/text/gbk.h"

#include <QFile>

namespace corvane {
namespace {

// The hash key of a name: equal for two names exactly when QString::compare finds them equal
// without regard to case. That comparison folds each UTF-16 unit on its own, a low surrogate
// together with the high one before it; each folded value goes into two units here, so that
// no two sequences of folded values give the same key.
QString foldedName(QStringView name)
{
    QString key(name.size() * 2, Qt::Uninitialized);
    QChar* out = key.data();
    char16_t last = 0;
    for (const QChar unit : name) {
        char32_t code = unit.unicode();
        if (QChar::isLowSurrogate(code) && QChar::isHighSurrogate(last))
            code = QChar::surrogateToUcs4(last, unit.unicode());
        last = unit.unicode();
        const char32_t folded = QChar::toCaseFolded(code);
        *out++ = QChar(static_cast<char16_t>(folded >> 16));
        *out++ = QChar(static_cast<char16_t>(folded & 0xFFFF));
    }
    return key;
}

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

} // namespace

IniFile::IniFile(const QString& path) : path_(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The size is checked before anything is read: a huge file costs nothing.
    if (file.size() > kMaxFileSize) {
        refuse(QStringLiteral("大于 %1 MB").arg(megabytes(kMaxFileSize)));
        return;
    }
    parse(file.read(kMaxFileSize + 1));
}

IniFile IniFile::fromBytes(const QByteArray& gbk)
{
    IniFile ini;
    if (gbk.size() > kMaxFileSize)
        ini.refuse(QStringLiteral("大于 %1 MB").arg(megabytes(kMaxFileSize)));
    else
        ini.parse(gbk);
    return ini;
}

void IniFile::refuse(const QString& reason)
{
    sections_.clear();
    index_.clear();
    const QString file = path_.isEmpty() ? QStringLiteral("INI 文本") : QStringLiteral("文件 ") + path_ + u' ';
    error_ = file + reason + QStringLiteral("，未读取。");
}

void IniFile::parse(const QByteArray& gbk)
{
    // A file that grew while it was read (one read beyond the limit shows it).
    if (gbk.size() > kMaxFileSize) {
        refuse(QStringLiteral("大于 %1 MB").arg(megabytes(kMaxFileSize)));
        return;
    }
    Section* current = nullptr;
    int lineNumber = 0;
    auto nameTooLong = [&](const QString& name) {
        if (name.size() <= kMaxNameLength)
            return false;
        refuse(QStringLiteral("第 %1 行的名称长于 %2 个字符").arg(lineNumber).arg(kMaxNameLength));
        return true;
    };
    // Lines end in LF, CR LF or a lone CR.
    qsizetype start = 0;
    const qsizetype n = gbk.size();
    while (start <= n) {
        ++lineNumber;
        qsizetype end = start;
        while (end < n && gbk[end] != '\n' && gbk[end] != '\r')
            ++end;
        const QString line = fromGbk(QByteArrayView(gbk).sliced(start, end - start)).trimmed();
        if (end < n && gbk[end] == '\r' && end + 1 < n && gbk[end + 1] == '\n')
            ++end;
        start = end + 1;

        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (nameTooLong(name))
                return;
            const QString key = foldedName(name);
            auto it = index_.constFind(key);
            if (it == index_.cend()) {
                it = index_.insert(key, sections_.size());
                sections_.append(Section{name, {}, {}});
            }
            current = &sections_[*it];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        if (nameTooLong(key))
            return;
        const QString folded = foldedName(key);
        if (current->index.contains(folded))
            continue;
        current->index.insert(folded, current->entries.size());
        current->entries.append(Entry{key, line.mid(eq + 1).trimmed()});
    }
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    const auto it = index_.constFind(foldedName(QStringView(name).trimmed()));
    return it == index_.cend() ? nullptr : &sections_[*it];
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    names.reserve(sections_.size());
    for (const Section& s : sections_)
        names.append(s.name);
    return names;
}

QStringList IniFile::sectionKeys(const QString& section) const
{
    QStringList keys;
    if (const Section* s = findSection(section)) {
        keys.reserve(s->entries.size());
        for (const Entry& e : s->entries)
            keys.append(e.key);
    }
    return keys;
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    if (const Section* s = findSection(section)) {
        const auto it = s->index.constFind(foldedName(QStringView(key).trimmed()));
        if (it != s->index.cend())
            return s->entries[*it].value;
    }
    return defaultValue;
}

} // namespace corvane
