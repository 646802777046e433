// INI reading for GBK files.
#include "platform/sys/inifile.h"

#include "platform/text/gbk.h"

#include <QFile>

namespace corvane {

IniFile::IniFile(const QString& path) : path_(path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        parse(file.readAll());
}

IniFile IniFile::fromBytes(const QByteArray& gbk)
{
    IniFile ini;
    ini.parse(gbk);
    return ini;
}

void IniFile::parse(const QByteArray& gbk)
{
    Section* current = nullptr;
    // Lines end in LF, CR LF or a lone CR.
    qsizetype start = 0;
    const qsizetype n = gbk.size();
    while (start <= n) {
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
            auto it = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) {
                return s.name.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (it == sections_.end()) {
                sections_.append(Section{name, {}});
                current = &sections_.last();
            } else {
                current = &*it;
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        const bool known = std::any_of(current->entries.cbegin(), current->entries.cend(),
                                       [&](const Entry& e) {
                                           return e.key.compare(key, Qt::CaseInsensitive) == 0;
                                       });
        if (!known)
            current->entries.append(Entry{key, line.mid(eq + 1).trimmed()});
    }
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    for (const Section& s : sections_)
        if (s.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    for (const Section& s : sections_)
        names.append(s.name);
    return names;
}

QStringList IniFile::sectionKeys(const QString& section) const
{
    QStringList keys;
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            keys.append(e.key);
    return keys;
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    if (const Section* s = findSection(section))
        for (const Entry& e : s->entries)
            if (e.key.compare(key.trimmed(), Qt::CaseInsensitive) == 0)
                return e.value;
    return defaultValue;
}

} // namespace corvane
