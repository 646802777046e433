// The one main() of every test executable: one QApplication, the message recorder, all tests.
#include "tests/support/testsupport.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace corvane::test {

MessageRecorder& recorder()
{
    static MessageRecorder instance;
    return instance;
}

namespace {

// Each test starts with no recorded messages and no callback left by the one before.
class RecorderReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        recorder().clear();
        recorder().onShow = nullptr;
        recorder().answer = true;
    }
};

} // namespace
} // namespace corvane::test

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Messages go to the recorder, never to a log file named by the caller's environment.
    qunsetenv("CORVANE_MESSAGE_LOG");

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new corvane::test::RecorderReset);
    corvane::setMessageService(&corvane::test::recorder());
    const int result = RUN_ALL_TESTS();
    corvane::setMessageService(nullptr);
    return result;
}
