// The INI reader on whole files: the same sections, keys and values whether lines end in LF,
// CR LF or CR, and names that are trimmed, non-empty and listed once.
#include "tests/fuzz/fuzzinput.h"
#include "platform/sys/inifile.h"

namespace {

QList<QByteArrayView> lines(QByteArrayView file)
{
    QList<QByteArrayView> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= file.size(); ++i) {
        if (i < file.size() && file[i] != '\n' && file[i] != '\r')
            continue;
        out.append(file.sliced(start, i - start));
        if (i + 1 < file.size() && file[i] == '\r' && file[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return out;
}

QByteArray joined(const QList<QByteArrayView>& lines, QByteArrayView end)
{
    QByteArray out;
    for (QByteArrayView line : lines) {
        out += line;
        out += end;
    }
    return out;
}

// Every section with its keys and values, in order.
QStringList dump(const corvane::IniFile& ini)
{
    QStringList out;
    for (const QString& section : ini.sectionNames()) {
        out.append(u'[' + section + u']');
        for (const QString& key : ini.sectionKeys(section))
            out.append(key + u'=' + ini.readString(section, key, QStringLiteral("<none>")));
    }
    return out;
}

bool unique(const QStringList& names)
{
    for (qsizetype i = 0; i < names.size(); ++i)
        for (qsizetype j = i + 1; j < names.size(); ++j)
            if (names[i].compare(names[j], Qt::CaseInsensitive) == 0)
                return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QByteArray file = fuzz::bytes(data, size).toByteArray();
    const IniFile ini = IniFile::fromBytes(file);
    const QStringList sections = ini.sectionNames();
    // A text refused for a name's length reads as empty.
    FUZZ_CHECK(ini.errorString().isEmpty() || sections.isEmpty(), ini.errorString());

    FUZZ_CHECK(unique(sections));
    for (const QString& section : sections) {
        FUZZ_CHECK(section == section.trimmed(), section);
        const QStringList keys = ini.sectionKeys(section);
        FUZZ_CHECK(unique(keys), section);
        for (const QString& key : keys) {
            FUZZ_CHECK(!key.isEmpty() && key == key.trimmed(), section, key);
            const QString value = ini.readString(section, key, QString());
            FUZZ_CHECK(value == value.trimmed(), section, key, value);
            // Names are found without regard to case (where changing the case keeps the name
            // equal under case-insensitive comparison: not so for "ß" and "SS").
            const QString upper = section.toUpper();
            const QString lower = key.toLower();
            if (upper.compare(section, Qt::CaseInsensitive) == 0 &&
                lower.compare(key, Qt::CaseInsensitive) == 0)
                FUZZ_CHECK(ini.readString(upper, lower, QStringLiteral("<none>")) == value,
                           section, key, value);
        }
    }

    const QStringList expected = dump(ini);
    const QList<QByteArrayView> split = lines(file);
    for (const char* end : {"\n", "\r\n", "\r"}) {
        const QStringList got = dump(IniFile::fromBytes(joined(split, end)));
        if (got != expected)
            fuzz::fail("same sections for every line end",
                       {QString::fromLatin1(QByteArray(end).toHex()), expected.join(u'|'),
                        got.join(u'|')});
    }
    return 0;
}
