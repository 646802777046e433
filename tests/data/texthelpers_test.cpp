// The text helpers: replace-all, key=value lines, trailing zeros, the scrambler.
#include "data/texthelpers.h"
#include "platform/text/gbk.h"
#include "tests/support/searchedfromthestart.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;

namespace {

struct ReplaceCase {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
};

TEST(ReplaceAll, ReplacesAndSearchesAgainFromTheStart)
{
    const ReplaceCase cases[] = {
        {"delete * from t", "delete *", "delete ", "delete  from t"},
        {"a#b#c", "#", "'", "a'b'c"},
        {"aab", "ab", "b", "b"},      // the new "ab" made by a replacement is replaced too
        {"aab", "ab", "bbb", "bbbbb"}, // also when the replacement is longer
        {"xxxx", "xx", "x", "x"},
        {"abc", "", "z", "abc"},      // an empty pattern changes nothing
        {"abc", "d", "e", "abc"},
        {"", "a", "b", ""},
        {"数量#数量", "#", "'", "数量'数量"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAll(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern),
                             QString::fromUtf8(c.replacement)),
                  QString::fromUtf8(c.expected))
            << c.text << " / " << c.pattern;
}

TEST(ReplaceAll, EndsWhenTheReplacementHoldsThePattern)
{
    EXPECT_EQ(ReplaceAll(QStringLiteral("a'b"), QStringLiteral("'"), QStringLiteral("''")),
              QStringLiteral("a''b"));
    EXPECT_EQ(ReplaceAll(QStringLiteral("xyx"), QStringLiteral("x"), QStringLiteral("xx")),
              QStringLiteral("xxyxx"));
}

TEST(ValueOfKey, FindsTheFirstKeyEqualsUpToCrLf)
{
    const QString reply = QStringLiteral("vpnip=1.2.3.4\r\nip=5.6.7.8\r\nport=4000");
    // The first "ip=" lies inside "vpnip=".
    EXPECT_EQ(ValueOfKey(reply, QStringLiteral("ip")), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(ValueOfKey(reply, QStringLiteral("vpnip")), QStringLiteral("1.2.3.4"));
    // A last line without CR LF is not found.
    EXPECT_EQ(ValueOfKey(reply, QStringLiteral("port")), QString());
    EXPECT_EQ(ValueOfKey(reply, QStringLiteral("user")), QString());
    EXPECT_EQ(ValueOfKey(QStringLiteral("a=\r\n"), QStringLiteral("a")), QString());
    EXPECT_EQ(ValueOfKey(QStringLiteral("a=x\nb=y\r\n"), QStringLiteral("a")),
              QStringLiteral("x\nb=y"));
}

TEST(TrimZeros, StripsAtMostElevenTrailingZerosAfterAPoint)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.500", "1.5"},  {"2.000", "2"},   {"100", "100"},   {"7.", "7"},
        {"1.0000000000000", "1.00"},          // 13 zeros: 11 go
        {"0.00000", "0"},  {"12.50000", "12.5"}, {"", ""},  {".", ""}, {"10.10", "10.1"},
        {"abc.0", "abc"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TrimZeros(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(Scrambler, UnscramblesWhatScrambleWrote)
{
    for (const char* plain : {"192.168.1.20,1433", "vpn.example", "", "用户"}) {
        const QString text = QString::fromUtf8(plain);
        const QString scrambled = Scramble(text, QString());
        EXPECT_EQ(scrambled.size(), 2 * toGbk(text).size()); // two hex digits a GBK byte
        EXPECT_EQ(Unscramble(scrambled, QString()), text) << plain;
        EXPECT_EQ(Unscramble(scrambled.toLower(), QString()), text) << plain;
    }
    // A given key of 16 characters or more is used alone.
    const QString key = QStringLiteral("0123456789abcdefXYZ");
    EXPECT_EQ(Unscramble(Scramble(QStringLiteral("10.0.0.1"), key), key), QStringLiteral("10.0.0.1"));
    EXPECT_NE(Scramble(QStringLiteral("10.0.0.1"), key), Scramble(QStringLiteral("10.0.0.1"), QString()));
}

TEST(Scrambler, BadInputGivesTheEmptyText)
{
    EXPECT_EQ(Unscramble(QString(), QString()), QString());
    EXPECT_EQ(Unscramble(QStringLiteral("4G"), QString()), QString());
    EXPECT_EQ(Unscramble(Scramble(QStringLiteral("ab"), QString()) + QStringLiteral("zz"), QString()),
              QString());
    // A trailing odd character is ignored.
    const QString s = Scramble(QStringLiteral("ab"), QString());
    EXPECT_EQ(Unscramble(s + u'7', QString()), QStringLiteral("ab"));
}

// Every text over the letters up to `length` characters long.
QStringList allTexts(const QString& letters, int length)
{
    QStringList texts{QString()};
    for (qsizetype i = 0; i < texts.size(); ++i)
        if (texts[i].size() < length)
            for (QChar c : letters)
                texts.append(texts[i] + c);
    return texts;
}

TEST(ReplaceAll, SearchesFromTheStartWhereverThatEndsAndMakesOnePassWhereItNeverEnds)
{
    // Every pattern, replacement and text up to these sizes. The longest search from the start
    // among them that ends takes 121 replacements ("abbbbb", "ab" -> "baaa"); one still going
    // after 200 never ends.
    struct Domain {
        QString letters;
        int pattern, replacement, text;
    };
    const Domain domains[] = {{QStringLiteral("ab"), 2, 3, 6}, {QStringLiteral("ab"), 3, 4, 6},
                              {QStringLiteral("abc"), 2, 2, 5}};
    int ending = 0, neverEnding = 0;
    for (const Domain& d : domains) {
        const QStringList texts = allTexts(d.letters, d.text);
        for (const QString& pattern : allTexts(d.letters, d.pattern)) {
            if (pattern.isEmpty())
                continue;
            for (const QString& replacement : allTexts(d.letters, d.replacement)) {
                for (const QString& text : texts) {
                    const QString result = ReplaceAll(text, pattern, replacement);
                    const auto restarted = test::searchedFromTheStart(text, pattern, replacement, 200);
                    const QString expected =
                        restarted ? *restarted : QString(text).replace(pattern, replacement);
                    ++(restarted ? ending : neverEnding);
                    if (result != expected) {
                        ADD_FAILURE() << text.toStdString() << " " << pattern.toStdString()
                                      << " -> " << replacement.toStdString() << ": "
                                      << result.toStdString() << ", not "
                                      << expected.toStdString();
                        return;
                    }
                }
            }
        }
    }
    EXPECT_GT(neverEnding, 1000); // the table holds both kinds
    EXPECT_GT(ending, 1000);
}

TEST(ReplaceAll, EndsWhenAReplacementReFormsThePatternWithTheTextAround)
{
    // "ab" -> "bbaa" on "aabb" leaves a new "ab" after every replacement, however long it runs.
    EXPECT_EQ(ReplaceAll(QStringLiteral("aabb"), QStringLiteral("ab"), QStringLiteral("bbaa")),
              QStringLiteral("abbaab"));
    EXPECT_EQ(ReplaceAll(QStringLiteral("xax"), QStringLiteral("a"), QStringLiteral("a")),
              QStringLiteral("xax"));
    // "ab" -> "bba" on "a...ab" ends, but only after doubling its b's once for every a: past the
    // growth limit it counts as never ending.
    const QString text = QString(40, u'a') + u'b';
    EXPECT_EQ(ReplaceAll(text, QStringLiteral("ab"), QStringLiteral("bba")),
              QString(39, u'a') + QStringLiteral("bba"));
    EXPECT_EQ(ReplaceAll(QStringLiteral("aaab"), QStringLiteral("ab"), QStringLiteral("bba")),
              QString(8, u'b') + QStringLiteral("aaa"));
}

TEST(ValueOfKey, AKeyHoldingCrLfDoesNotEndItsOwnValue)
{
    EXPECT_EQ(ValueOfKey(QStringLiteral("a\r\nb=x\r\n"), QStringLiteral("a\r\nb")), QStringLiteral("x"));
    EXPECT_EQ(ValueOfKey(QStringLiteral("a\r\nb=x"), QStringLiteral("a\r\nb")), QString());
}

} // namespace
