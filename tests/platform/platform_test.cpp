// The platform core: counted texts, GBK, numbers, the INI reader, messages.
#include "tests/support/hostfolder.h"
#include "tests/support/testsupport.h"
#include "platform/sys/inifile.h"
#include "platform/sys/messages.h"
#include "platform/text/gbk.h"
#include "platform/text/numbers.h"

#include "platform/text/countedtext.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

// Feeds small hand-made texts, bytes and files to the platform's conversions and readers and
// compares the results with literal values, bad input included. The tests share no fixture and can
// run in any order; those that need files make their own temporary folder. Two of them change the
// state of the process, the message log variable and the numeric locale, and put it back before
// they end, since later tests in the same program would see it.
TEST(CountedText, CarriesGbkBytesLengthAndReferenceCount)
{
    CountedText t = makeCountedText(QStringLiteral("仓库调拨"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(textLength(t), 8);                 // four characters, two GBK bytes each
    // The length lies in the four bytes right before the first character, so the pointer itself
    // can be read as a plain C string.
    EXPECT_EQ(reinterpret_cast<int32_t*>(t)[-1], 8);
    EXPECT_EQ(textRefCount(t), 1);
    EXPECT_EQ(t[8], '\0');
    // retainText hands back the text with its count raised to 2, so two releases follow: one for
    // this call, one for makeCountedText.
    EXPECT_EQ(textToQString(retainText(t)), QStringLiteral("仓库调拨"));
    EXPECT_EQ(textRefCount(t), 2);
    releaseText(t);
    releaseText(t);

    // The empty text is a null pointer, not an allocated text of length 0, and null reads back as
    // an empty string.
    EXPECT_EQ(makeCountedText(QString()), nullptr);
    EXPECT_EQ(textToQString(nullptr), QString());
    static constexpr ConstantText kConstant("show_DLL_From");
    CountedText c = kConstant.text();
    // A count of -1 marks a constant; retaining and releasing must leave it at -1.
    EXPECT_EQ(textRefCount(c), -1);
    EXPECT_EQ(textLength(c), 13);
    releaseText(retainText(c)); // constants are never counted or freed
    EXPECT_EQ(textRefCount(c), -1);
}

TEST(Gbk, RoundTripsAndReplacesWhatItCannotConvert)
{
    const QString text = QStringLiteral("商品调拨单 ABC 123");
    EXPECT_EQ(fromGbk(toGbk(text)), text);
    EXPECT_EQ(toGbk(QStringLiteral("仓")), QByteArray("\xB2\xD6"));
    // Invalid and truncated sequences never fail: they become U+FFFD.
    EXPECT_EQ(fromGbk(QByteArray("a\xFF" "b")), QStringLiteral("a\uFFFDb"));
    // 0xB2 opens a two-byte character; with nothing after it, it becomes one replacement character
    // instead of being dropped.
    EXPECT_EQ(fromGbk(QByteArray("ab\xB2")), QStringLiteral("ab\uFFFD"));
    EXPECT_EQ(fromGbk(QByteArray("\x80\x80\x80")).size(), 3);
    // Characters GBK lacks become '?'.
    EXPECT_EQ(toGbk(QStringLiteral("a😀b")), QByteArray("a?b"));
}

TEST(Numbers, ReadsDecimalTextAndCountsTheRestAsZero)
{
    // The whole text must be a number apart from blanks around it: "1.2.3" gives 0, not 1.2. A
    // value too large for a double ("1e999"), the words inf and nan, and full-width digits count
    // as 0 too.
    const std::pair<const char*, double> cases[] = {
        {"12", 12}, {"2.5", 2.5}, {" 3.00 ", 3}, {"-3", -3}, {".5", 0.5}, {"7.", 7}, {"1e2", 100},
        {"", 0}, {".", 0}, {"1.2.3", 0}, {"abc", 0}, {"1,5", 0}, {"inf", 0}, {"nan", 0},
        {"1e999", 0}, {"１２", 0}, {"+", 0}, {"2e", 0}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(readNumber(QString::fromUtf8(text)), value) << text;
    // parseNumber reports unreadable text as a false result, which a caller can tell from a real
    // zero; readNumber cannot show the difference.
    EXPECT_FALSE(parseNumber(QStringLiteral("1.2.3")));
    EXPECT_EQ(formatFixed(7, 2), QStringLiteral("7.00"));
    EXPECT_EQ(formatFixed(3.457, 2), QStringLiteral("3.46"));
    // Rounding to two places leaves zero, and the minus sign must go with it: "0.00", not "-0.00".
    EXPECT_EQ(formatFixed(-0.001, 2), QStringLiteral("0.00"));
}

TEST(Numbers, SinglePrecisionTakesOnlyFiniteValuesInItsRange)
{
    // The result is the nearest float, 1.1f, which is not equal to the double 1.1.
    EXPECT_EQ(toSingle(1.1), 1.1f);
    EXPECT_EQ(toSingle(-3.4e38), -3.4e38f);
    // The largest float is still inside the range; 3.5e38 below lies just beyond it and is refused
    // rather than turned into infinity.
    EXPECT_EQ(toSingle(static_cast<double>(std::numeric_limits<float>::max())), std::numeric_limits<float>::max());
    for (const double bad : {3.5e38, -1e39, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(toSingle(bad)) << bad;
}

TEST(IniFile, ReadsGbkSectionsAndKeysWithoutRegardToCase)
{
    const QByteArray file = toGbk(QStringLiteral(
        "; 账套登记\r\n[账套]\r\n a = 总店 \r\nB=分店\r\nc=仓储中心\r\nb=重复\r\n[总店]\nIP = 1.2.3.4\n\n[ 账套 ]\r\nd=追加"));
    const IniFile ini = IniFile::fromBytes(file);
    // Keys come in file order and in their first spelling. The later "b" repeats "B" and adds
    // nothing, while the second [ 账套 ] block, blanks in its name trimmed, continues the first and
    // adds "d".
    EXPECT_EQ(ini.sectionKeys(QStringLiteral("账套")),
              (QStringList{QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(ini.readString(QStringLiteral("账套"), QStringLiteral("A"), {}), QStringLiteral("总店"));
    EXPECT_EQ(ini.readString(QStringLiteral("账套"), QStringLiteral("b"), {}), QStringLiteral("分店")); // first wins
    EXPECT_EQ(ini.readString(QStringLiteral("总店"), QStringLiteral("ip"), {}), QStringLiteral("1.2.3.4"));
    // No key "1" exists in the section, so the caller's default comes back.
    EXPECT_EQ(ini.readString(QStringLiteral("账套"), QStringLiteral("1"), QStringLiteral("账套1")), QStringLiteral("账套1"));

    // Line ends of any kind give the same sections.
    for (const char* end : {"\n", "\r", "\r\n"}) {
        // arg replaces each %1, so one line end is used throughout. The last line has none and
        // must be read all the same.
        const QByteArray text = toGbk(QStringLiteral("[s]%1k=v%1[t]%1x=y").arg(QString::fromLatin1(end)));
        const IniFile i = IniFile::fromBytes(text);
        EXPECT_EQ(i.sectionNames(), (QStringList{QStringLiteral("s"), QStringLiteral("t")}));
        EXPECT_EQ(i.readString(QStringLiteral("t"), QStringLiteral("x"), {}), QStringLiteral("y"));
    }
}

TEST(IniFile, BadFilesReadAsEmptyOrAsFarAsTheyGo)
{
    TempHostFolder folder;
    EXPECT_TRUE(IniFile(folder.filePath(QStringLiteral("missing.dll"))).sectionNames().isEmpty());
    // The key before any section is dropped, as are the line without "=" and the one without a
    // name. The lone 0xB2 must not swallow the line end after it.
    folder.writeFile(QStringLiteral("bad.dll"), QByteArray("k=v\nno section\n[\xFF\xFE]\nx=\xB2\n=novalue\n"));
    const IniFile ini(folder.filePath(QStringLiteral("bad.dll")));
    // Stops the test here if the list is empty, because first() needs an element.
    ASSERT_EQ(ini.sectionNames().size(), 1);
    const QString section = ini.sectionNames().first();
    EXPECT_EQ(section, QStringLiteral("\uFFFD\uFFFD"));
    EXPECT_EQ(ini.sectionKeys(section), QStringList{QStringLiteral("x")});
    EXPECT_EQ(ini.readString(section, QStringLiteral("x"), {}), QStringLiteral("\uFFFD"));
    // The length 5 is given because the bytes begin with NUL, where a plain C string would end.
    EXPECT_TRUE(IniFile::fromBytes(QByteArray("\x00\x01[a\n", 5)).sectionNames().isEmpty());
}

TEST(Messages, LogFileGetsOneLinePerMessageAndReturnsAtOnce)
{
    TempHostFolder folder;
    const QString log = folder.filePath(QStringLiteral("messages.log"));
    // While this variable is set, messages go to the file it names and not to the test recorder,
    // which is checked to be empty below.
    qputenv("CORVANE_MESSAGE_LOG", log.toUtf8());
    showMessage(QStringLiteral("  库存调拨成功!              "));
    showMessage(QStringLiteral("第一行\r\n第二行"), QString());
    qunsetenv("CORVANE_MESSAGE_LOG");
    EXPECT_TRUE(recorder().messages.isEmpty());
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A line is title, tab, text. Without a title argument the default 系统提示 is written; an empty
    // title leaves the line starting with the tab. The CR LF inside the text becomes a single
    // written-out \n, which keeps the message on one line.
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("系统提示\t  库存调拨成功!              \n\t第一行\\n第二行\n"));
}

TEST(Numbers, ReadThePointUnderADecimalCommaLocale)
{
    // The application object takes LC_NUMERIC from the environment; a shop machine set to a
    // decimal-comma locale must still read the sheet's "1.5". The locale is built from the
    // Debian locales sources into a temporary folder.
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
    ASSERT_TRUE(localedef.waitForFinished(60000));
    ASSERT_EQ(localedef.exitCode(), 0) << "localedef (Debian package locales): "
                                       << localedef.readAllStandardError().toStdString();
    const QByteArray oldLocPath = qgetenv("LOCPATH");
    // Copied into a string because the next setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // Must be set before setlocale, which looks for the freshly built locale in this folder.
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    // If the locale did not load, the cases below would run under the old one and prove nothing.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);

    // A reader that followed the locale would stop at the point and take "1.5" as 1, and would
    // accept "1,5" as 1.5.
    const std::pair<const char*, double> cases[] = {
        {"1.5", 1.5}, {"2.75e1", 27.5}, {"-0.25", -0.25}, {"1,5", 0}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(readNumber(QString::fromUtf8(text)), value) << text;

    std::setlocale(LC_NUMERIC, oldNumeric.c_str());
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so the earlier state is restored exactly.
    if (oldLocPath.isNull())
        qunsetenv("LOCPATH");
    else
        qputenv("LOCPATH", oldLocPath);
}

} // namespace
