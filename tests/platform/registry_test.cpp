// The INI reader on registries far larger than any shop keeps: read in linear time, and files
// or names beyond the reader's limits refused with a message instead of freezing the caller.
// CTest bounds the time of every case of this program (tests/CMakeLists.txt).
#include "platform/sys/inifile.h"
#include "platform/text/gbk.h"
#include "tests/support/hostfolder.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kAccountSets = QStringLiteral("账套");

QString accountSetName(int n)
{
    return QStringLiteral("门店%1").arg(n);
}

// Section 账套 with keys 1 to n, then one section of its own per account set.
QByteArray registry(int n)
{
    QString text = QStringLiteral("[账套]\r\n");
    for (int i = 1; i <= n; ++i)
        text += QString::number(i) + u'=' + accountSetName(i) + QStringLiteral("\r\n");
    for (int i = 1; i <= n; ++i)
        text += QStringLiteral("[%1]\r\n地址=10.%2.%3.%4\r\n端口=7788\r\nVPN=0\r\n")
                    .arg(accountSetName(i))
                    .arg(i / 65536)
                    .arg(i / 256 % 256)
                    .arg(i % 256);
    return toGbk(text);
}

TEST(LargeRegistry, FiftyThousandAccountSetsAreReadInLinearTime)
{
    constexpr int n = 50000;
    TempHostFolder folder;
    folder.writeFile(QStringLiteral("ledvane.dll"), registry(n));
    const IniFile ini(folder.filePath(QStringLiteral("ledvane.dll")));

    // What the cross-database entry and its connect buttons read.
    ASSERT_EQ(ini.sectionKeys(kAccountSets).size(), n);
    ASSERT_EQ(ini.sectionNames().size(), n + 1);
    for (int i = 1; i <= n; ++i) {
        const QString name = ini.readString(kAccountSets, QString::number(i), {});
        ASSERT_EQ(name, accountSetName(i));
        ASSERT_EQ(ini.readString(name, QStringLiteral("端口"), {}), QStringLiteral("7788"));
    }
    EXPECT_EQ(ini.readString(accountSetName(n), QStringLiteral("地址"), {}), QStringLiteral("10.0.195.80"));
    EXPECT_EQ(ini.readString(kAccountSets, QString::number(n + 1), QStringLiteral("无")), QStringLiteral("无"));
}

} // namespace

namespace {

struct Refusal {
    const char* name;
    QByteArray text;    // the file's first bytes
    qint64 size;        // the file's size; beyond the text it is filled with NUL bytes
    const char* reason; // empty: the file is read
};

TEST(LargeRegistry, FilesAndNamesBeyondTheLimitsAreRefusedWithTheirReason)
{
    const QString longName(IniFile::kMaxNameLength + 1, u'名');
    const QString longestName(IniFile::kMaxNameLength, u'名');
    const QByteArray section = toGbk(QStringLiteral("[账套]\r\n1=总店\r\n"));
    const Refusal cases[] = {
        {"FiftyMegabytes", section, 50LL * 1024 * 1024, "大于 4 MB，未读取。"},
        {"OneByteTooMany", section, IniFile::kMaxFileSize + 1, "大于 4 MB，未读取。"},
        {"AtTheLimit", section + ';', IniFile::kMaxFileSize, ""},
        {"OneValueAsLargeAsTheFile", section + "2=" + QByteArray(IniFile::kMaxFileSize - 40, 'x'), 0, ""},
        {"LongSectionName", section + toGbk(u'[' + longName + QStringLiteral("]\r\n")), 0,
         "第 3 行的名称长于 255 个字符，未读取。"},
        {"LongKeyName", section + "\r\n" + toGbk(longName + QStringLiteral("=1\r\n")), 0,
         "第 4 行的名称长于 255 个字符，未读取。"},
        {"LongestNames", section + toGbk(u'[' + longestName + QStringLiteral("]\r\n") + longestName + u'='), 0, ""},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        TempHostFolder folder;
        const QString path = folder.filePath(QStringLiteral("ledvane.dll"));
        folder.writeFile(QStringLiteral("ledvane.dll"), c.text);
        if (c.size > 0) {
            QFile file(path);
            ASSERT_TRUE(file.resize(c.size)); // sparse: no 50 MB written
        }
        const IniFile ini(path);
        const QString reason = QString::fromUtf8(c.reason);
        if (reason.isEmpty()) {
            EXPECT_EQ(ini.errorString(), QString());
            EXPECT_EQ(ini.readString(kAccountSets, QStringLiteral("1"), {}), QStringLiteral("总店"));
        } else {
            EXPECT_EQ(ini.errorString(), QStringLiteral("文件 ") + path + u' ' + reason);
            EXPECT_TRUE(ini.sectionNames().isEmpty());
            EXPECT_EQ(ini.readString(kAccountSets, QStringLiteral("1"), QStringLiteral("无")), QStringLiteral("无"));
        }
    }
    // The same limits hold for text given in memory.
    EXPECT_EQ(IniFile::fromBytes(QByteArray(IniFile::kMaxFileSize + 1, ' ')).errorString(),
              QStringLiteral("INI 文本大于 4 MB，未读取。"));
    EXPECT_TRUE(IniFile::fromBytes(section).errorString().isEmpty());
}

} // namespace
