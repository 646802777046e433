// Reading and rewriting the account-set registry.
#include "admin/registryfile.h"

#include "platform/sys/inifile.h"
#include "platform/text/gbk.h"

#include <QFile>
#include <QSaveFile>

namespace corvane {
namespace {

// Keeps the account-set registry in memory as a list of sections with their lines, so a file can
// be changed and written back with its comments and unknown entries. Loading fills the list, the
// edits work on it, and only saving touches the file. One section holds the numbered names, and
// each name leads to a section with that account set's address, port and VPN. The list of account
// sets is worked out from these sections at each call, so it reflects earlier edits at once.
const QString kNamesSection = QStringLiteral("账套");

bool same(const QString& a, const QString& b)
{
    // Section names, keys and account-set names are all compared through this, so two names that
    // differ only in case count as the same.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool RegistryFile::load(const QString& path, QString* error)
{
    path_ = path;
    // The first section has no name and takes the lines before the first heading. It is there even
    // for an empty file, so sections_.last() is valid and writeNames can insert at position 1.
    sections_ = {Section{}};
    QFile file(path);
    // A missing file is an empty registry and no error; save() then creates it at the path kept
    // above.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取账套登记文件 ") + path + QStringLiteral("：") + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Lines end in LF, CR LF or a lone CR, as the library reads them.
    QList<QByteArray> lines;
    for (qsizetype start = 0, end = 0; start < bytes.size(); start = end + 1) {
        end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        lines.append(bytes.mid(start, end - start));
        // Steps over the second half of CR LF, which would otherwise give an empty line. In
        // "a\r\nb" `end` moves from 1 to 2, and the next line starts at 3.
        if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n')
            ++end;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& bytesOfLine = lines.at(i);
        // A line that does not come back as the same bytes is not GBK: rewriting would change it.
        const QString text = fromGbk(bytesOfLine);
        if (text.contains(QChar::ReplacementCharacter) || toGbk(text) != bytesOfLine) {
            *error = QStringLiteral("账套登记文件 ") + path + QStringLiteral(" 第 ") +
                     QString::number(i + 1) + QStringLiteral(" 行不是 GBK 编码的文本");
            return false;
        }
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            sections_.append(Section{trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
            continue;
        }
        // The raw text is kept for each line. A comment, a blank line or one without a key has
        // only this, and save() writes it back unchanged.
        Line line{{}, {}, text};
        const qsizetype eq = text.indexOf(u'=');
        if (eq > 0 && !trimmed.startsWith(u';')) {
            line.key = text.left(eq).trimmed();
            line.value = text.mid(eq + 1).trimmed();
        }
        sections_.last().lines.append(line);
    }
    return true;
}

bool RegistryFile::save(QString* error) const
{
    QString text;
    for (const Section& s : sections_) {
        if (!s.name.isEmpty())
            text += u'[' + s.name + QStringLiteral("]\r\n");
        // A line with a key is put together again, so "a = b" comes back as "a=b". All lines end
        // in CR LF, whatever the loaded file used.
        for (const Line& line : s.lines)
            text += (line.key.isEmpty() ? line.raw : line.key + u'=' + line.value) +
                    QStringLiteral("\r\n");
    }
    const QByteArray bytes = toGbk(text);
    // The limit is in bytes, so it is checked after the conversion to GBK, where a Chinese
    // character takes two.
    if (bytes.size() > IniFile::kMaxFileSize) {
        *error = QStringLiteral("账套登记文件将大于 %1 字节，程序不会读它；没有写入").arg(IniFile::kMaxFileSize);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed write
    // leaves the old registry in place.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("无法写入账套登记文件 ") + path_ + QStringLiteral("：") + file.errorString();
        return false;
    }
    return true;
}

RegistryFile::Section* RegistryFile::section(const QString& name)
{
    // The first section with the name wins. The nameless one is passed over, so entries before the
    // first heading are never found. The pointer is valid only until a section is inserted or
    // removed.
    for (Section& s : sections_)
        if (!s.name.isEmpty() && same(s.name, name))
            return &s;
    return nullptr;
}

const RegistryFile::Section* RegistryFile::section(const QString& name) const
{
    return const_cast<RegistryFile*>(this)->section(name);
}

QString RegistryFile::value(const QString& sectionName, const QString& key,
                            const QString& fallback) const
{
    if (const Section* s = section(sectionName))
        for (const Line& line : s->lines)
            if (!line.key.isEmpty() && same(line.key, key))
                return line.value;
    return fallback;
}

void RegistryFile::setValue(Section& s, const QString& key, const QString& value)
{
    for (Line& line : s.lines)
        if (!line.key.isEmpty() && same(line.key, key)) {
            line.value = value;
            return;
        }
    // A new key goes to the end of its section; an existing one keeps its place.
    s.lines.append(Line{key, value, {}});
}

QList<RegisteredAccountSet> RegistryFile::accountSets() const
{
    QList<RegisteredAccountSet> sets;
    const Section* names = section(kNamesSection);
    qsizetype count = 0;
    // The number of keyed lines decides how many account sets there are, not the highest key. With
    // two entries, 1 and 2 are looked up; a number without an entry gets the section name followed
    // by that number, such as 账套2.
    if (names)
        for (const Line& line : names->lines)
            count += line.key.isEmpty() ? 0 : 1;
    for (qsizetype n = 1; n <= count; ++n) {
        RegisteredAccountSet set;
        set.name = value(kNamesSection, QString::number(n), kNamesSection + QString::number(n));
        set.address = value(set.name, QStringLiteral("地址"), set.address);
        set.port = value(set.name, QStringLiteral("端口"), set.port);
        set.vpn = value(set.name, QStringLiteral("VPN"), set.vpn);
        sets.append(set);
    }
    return sets;
}

qsizetype RegistryFile::find(const QString& name) const
{
    // The index counts in the order of accountSets(), which is also that of names(), so change()
    // and remove() can use it for both.
    const QList<RegisteredAccountSet> sets = accountSets();
    for (qsizetype i = 0; i < sets.size(); ++i)
        if (same(sets.at(i).name, name))
            return i;
    return -1;
}

QString RegistryFile::refusal(const QString& what, const QString& text, bool isName)
{
    if (text.trimmed().isEmpty())
        return what + QStringLiteral("不能为空");
    if (text != text.trimmed())
        return what + QStringLiteral("不能以空格开始或结束");
    // A name becomes both a section heading and a value, so brackets and the equals sign are
    // barred for names only.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || (isName && (c == u'[' || c == u']' || c == u'=')))
            return what + QStringLiteral("不能含有换行、控制字符") +
                   (isName ? QStringLiteral("或 [ ] =") : QString());
    // Converting there and back shows a loss: a character GBK lacks does not return as itself.
    if (fromGbk(toGbk(text)) != text)
        return what + QStringLiteral("含有 GBK 不能表示的字符");
    if (isName && text.size() > IniFile::kMaxNameLength)
        return what + QStringLiteral("长于 %1 个字符").arg(IniFile::kMaxNameLength);
    return {};
}

void RegistryFile::writeNames(const QStringList& names)
{
    Section* s = section(kNamesSection);
    if (!s) {
        // The names come first, as the programs that keep registries write them.
        sections_.insert(1, Section{kNamesSection, {}});
        s = &sections_[1];
    }
    QList<Line> lines;
    for (const Line& line : s->lines)
        if (line.key.isEmpty())
            lines.append(line);
    // Renumbers from 1 without gaps. After the first of three names is removed, the other two
    // become 1 and 2.
    for (qsizetype i = 0; i < names.size(); ++i)
        lines.append(Line{QString::number(i + 1), names.at(i), {}});
    // Comments and blank lines of the section stay, after the names.
    QList<Line> ordered;
    for (const Line& line : lines)
        if (!line.key.isEmpty())
            ordered.append(line);
    for (const Line& line : lines)
        if (line.key.isEmpty())
            ordered.append(line);
    s->lines = ordered;
}

QStringList RegistryFile::names() const
{
    QStringList names;
    for (const RegisteredAccountSet& s : accountSets())
        names.append(s.name);
    return names;
}

qsizetype RegistryFile::existing(const QString& name, QString* error) const
{
    const qsizetype index = find(name);
    if (index < 0)
        *error = QStringLiteral("账套登记文件中没有账套“") + name + QStringLiteral("”");
    return index;
}

bool RegistryFile::add(const RegisteredAccountSet& set, QString* error)
{
    if (find(set.name) >= 0) {
        *error = QStringLiteral("账套登记文件中已有账套“") + set.name + QStringLiteral("”");
        return false;
    }
    QStringList names = this->names();
    names.append(set.name);
    // This may insert a section and move the others, so the pointer to the account set's own
    // section is fetched only afterwards.
    writeNames(names);
    // A section of that name left without an entry in the names is taken over: its three values
    // are set, its other lines stay.
    Section* s = section(set.name);
    if (!s) {
        if (!sections_.last().lines.isEmpty() && !sections_.last().lines.last().raw.isEmpty())
            sections_.last().lines.append(Line{});
        sections_.append(Section{set.name, {}});
        s = &sections_.last();
    }
    setValue(*s, QStringLiteral("地址"), set.address);
    setValue(*s, QStringLiteral("端口"), set.port);
    setValue(*s, QStringLiteral("VPN"), set.vpn);
    return true;
}

bool RegistryFile::change(const QString& name, const RegisteredAccountSet& set, QString* error)
{
    const qsizetype index = existing(name, error);
    if (index < 0)
        return false;
    QStringList names = this->names();
    // A new name that differs only in case is the same account set, so it is not refused as a
    // duplicate.
    if (!same(names.at(index), set.name) && find(set.name) >= 0) {
        *error = QStringLiteral("账套登记文件中已有账套“") + set.name + QStringLiteral("”");
        return false;
    }
    Section* s = section(names.at(index));
    if (!s) {
        sections_.append(Section{names.at(index), {}});
        s = &sections_.last();
    }
    // Renaming the section in place keeps its other lines. The pointer survives writeNames, since
    // a found index means that the names section exists and none is inserted.
    s->name = set.name;
    names[index] = set.name;
    writeNames(names);
    setValue(*s, QStringLiteral("地址"), set.address);
    setValue(*s, QStringLiteral("端口"), set.port);
    setValue(*s, QStringLiteral("VPN"), set.vpn);
    return true;
}

bool RegistryFile::remove(const QString& name, QString* error)
{
    const qsizetype index = existing(name, error);
    if (index < 0)
        return false;
    QStringList names = this->names();
    const QString removed = names.takeAt(index);
    writeNames(names);
    // Starts at 1 to pass over the nameless section. An account set named like the names section
    // loses only its entry, because removing that section would drop the whole list.
    for (qsizetype i = 1; i < sections_.size(); ++i)
        if (same(sections_.at(i).name, removed) && !same(removed, kNamesSection)) {
            sections_.removeAt(i);
            break;
        }
    return true;
}

} // namespace corvane
