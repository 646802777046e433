// The sibling call against real libraries built beside this program.
#include "data/sibling.h"
#include "platform/sys/appobject.h"
#include "tests/support/callcontextscope.h"
#include "tests/support/siblingseen.h"
#include "tests/support/testsupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The test sibling hands back CORVANE_TEST_SIBLING_RESULT; what it received comes back in
// CORVANE_TEST_SIBLING_SEEN as key=value pairs.
class SiblingCall : public ::testing::Test {
protected:
    // Both variables belong to the whole process, so a value left by an earlier test would leak
    // into this one. TearDown clears only the result; what the sibling saw stays until the next
    // SetUp removes it, and MissingEntryGivesNothingQuietly relies on that removal.
    void SetUp() override
    {
        qunsetenv("CORVANE_TEST_SIBLING_RESULT");
        qunsetenv("CORVANE_TEST_SIBLING_SEEN");
    }
    void TearDown() override { qunsetenv("CORVANE_TEST_SIBLING_RESULT"); }

    // Only the file and the entry vary. The fixed 4711 and 主仓库 are what
    // PassesTheContextAndCopiesTheTextBack looks for under restore and scope.
    QString call(const QString& file, const QString& entry = QStringLiteral("show_DLL_From"))
    {
        return CallSibling(file, entry, &app_, &screen_, host_, settings_, print_, 4711,
                           QStringLiteral("主仓库"));
    }

    test::ScopedCallContext context_; // user 张三, the clock at 46000.5
    AppObject app_;
    ScreenObject screen_;
    // Made-up addresses that the tests only compare as pointer values; nothing here may
    // dereference them. The three differ so that swapped arguments would show.
    Connection* host_ = reinterpret_cast<Connection*>(0x1000);
    Connection* settings_ = reinterpret_cast<Connection*>(0x2000);
    Connection* print_ = reinterpret_cast<Connection*>(0x3000);
};

TEST_F(SiblingCall, PassesTheContextAndCopiesTheTextBack)
{
    qputenv("CORVANE_TEST_SIBLING_RESULT", "12,15,");
    EXPECT_EQ(call(QStringLiteral("TestSibling.dll")), QStringLiteral("12,15,"));

    const auto values = test::siblingSeen();
    EXPECT_EQ(values.value(QStringLiteral("app")), test::siblingAddress(&app_));
    EXPECT_EQ(values.value(QStringLiteral("screen")), test::siblingAddress(&screen_));
    EXPECT_EQ(values.value(QStringLiteral("host")), test::siblingAddress(host_));
    EXPECT_EQ(values.value(QStringLiteral("settings")), test::siblingAddress(settings_));
    EXPECT_EQ(values.value(QStringLiteral("print")), test::siblingAddress(print_));
    EXPECT_EQ(values.value(QStringLiteral("extra")), QStringLiteral("empty"));
    EXPECT_EQ(values.value(QStringLiteral("scope")), QStringLiteral("主仓库"));
    EXPECT_EQ(values.value(QStringLiteral("restore")), QStringLiteral("4711"));
    EXPECT_EQ(values.value(QStringLiteral("user")), QStringLiteral("张三"));
    // The sibling has to receive the address of the record inside the context; the address of a
    // copy would fail here.
    EXPECT_EQ(values.value(QStringLiteral("userrecord")), test::siblingAddress(&context_->CurrentUser));
    EXPECT_EQ(values.value(QStringLiteral("result")), QStringLiteral("empty"));
    // 46000.5 is exact in binary, so the value survives the trip through text and can be compared
    // without a tolerance.
    EXPECT_EQ(values.value(QStringLiteral("now")).toDouble(), 46000.5);
    EXPECT_TRUE(test::recorder().messages.isEmpty());
}

TEST_F(SiblingCall, TextsComeBackAsTheSiblingLeftThem)
{
    // Left unset: nothing stored. Empty: the empty text stored. Garbage is the caller's business.
    EXPECT_EQ(call(QStringLiteral("TestSibling.dll")), QString());
    // A null QString equals an empty one, so this case and the unset one share an expectation and
    // the test does not tell the two apart.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "");
    EXPECT_EQ(call(QStringLiteral("TestSibling.dll")), QString());
    qputenv("CORVANE_TEST_SIBLING_RESULT", QStringLiteral("12,牌子,x").toUtf8());
    EXPECT_EQ(call(QStringLiteral("TestSibling.dll")), QStringLiteral("12,牌子,x"));
    EXPECT_TRUE(test::recorder().messages.isEmpty());
}

TEST_F(SiblingCall, AnswerIsTheSiblingsOwnAndIsNeverReleased)
{
    // A static buffer laid out as a counted text: releasing it would free a static address.
    EXPECT_EQ(call(QStringLiteral("StaticSibling.dll")), QStringLiteral("12,15,"));
    // The second call reads the same static buffer again, so damage done to it after the first
    // call would surface here.
    EXPECT_EQ(call(QStringLiteral("StaticSibling.dll")), QStringLiteral("12,15,"));
    // A text the sibling allocated and frees itself when it unloads.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "3,");
    EXPECT_EQ(call(QStringLiteral("TestSibling.dll")), QStringLiteral("3,"));
    EXPECT_TRUE(test::recorder().messages.isEmpty());
}

TEST_F(SiblingCall, FoundBesideTheModuleWhateverTheWorkingDirectory)
{
    const QString before = QDir::currentPath();
    // The working directory moves to the root before the call, so a lookup relative to it would
    // not reach the folder of the test libraries.
    ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
    qputenv("CORVANE_TEST_SIBLING_RESULT", "7,");
    const QString result = call(QStringLiteral("TestSibling.dll"));
    // The working directory is shared by the whole process, so it is put back as soon as the call
    // returns.
    QDir::setCurrent(before);
    EXPECT_EQ(result, QStringLiteral("7,"));
}

TEST_F(SiblingCall, MissingLibraryIsReported)
{
    EXPECT_EQ(call(QStringLiteral("Mordake-missing.dll")), QString());
    // ASSERT rather than EXPECT: with no message recorded, the index 0 below would be out of
    // range.
    ASSERT_EQ(test::recorder().messages.size(), 1);
    EXPECT_EQ(test::recorder().messages[0].text, QStringLiteral("Mordake-missing.dll文件错误"));
    EXPECT_EQ(test::recorder().messages[0].title, QStringLiteral("操作失败"));
}

TEST_F(SiblingCall, MissingEntryGivesNothingQuietly)
{
    EXPECT_EQ(call(QStringLiteral("NoEntry.dll")), QString());
    // With a result waiting, a call that fell back to the default entry would return "12," instead
    // of nothing.
    qputenv("CORVANE_TEST_SIBLING_RESULT", "12,");
    EXPECT_EQ(call(QStringLiteral("TestSibling.dll"), QStringLiteral("ksjktb_DLL_From")), QString());
    EXPECT_TRUE(test::recorder().messages.isEmpty());
    // SetUp removed this variable, so finding it still unset shows that no entry of the sibling
    // ran in either call.
    EXPECT_FALSE(qEnvironmentVariableIsSet("CORVANE_TEST_SIBLING_SEEN"));
}

} // namespace
} // namespace corvane
