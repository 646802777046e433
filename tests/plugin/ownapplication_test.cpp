// The entries called from a process that has no Qt application object, as a host that is no Qt
// program calls them: the library makes the application for the call, with Qt's Chinese texts
// and real message boxes, and takes it down again. This program has its own main() for that.
#include "tests/support/testuser.h"

#include "include/corvane/contract.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// What the first message box of an application made during the test showed.
struct SeenBox {
    bool shown = false;
    QString title, text;
    QStringList buttons;
};
SeenBox g_seen;

// Runs whenever an application object is made: watches for the first message box, reads it and
// closes it. The box is modal inside the entry, so nothing else of the test runs meanwhile.
void watchForMessageBoxes()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        g_seen.shown = true;
        g_seen.title = box->windowTitle();
        g_seen.text = box->text();
        for (QAbstractButton* button : box->buttons())
            g_seen.buttons.append(button->text());
        box->buttons().first()->click();
    });
    timer->start(10);
}
Q_COREAPP_STARTUP_FUNCTION(watchForMessageBoxes)

TEST(LibrarysOwnApplication, RefusalBoxReadsInChineseAndTheApplicationGoesWithTheCall)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    QLibrary library(QStringLiteral(CORVANE_LIBRARY_PATH));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    for (const char* name : {"show_DLL_From", "ksjktb_DLL_From"}) {
        SCOPED_TRACE(name);
        auto entry = reinterpret_cast<PluginEntry>(library.resolve(name));
        ASSERT_TRUE(entry);
        g_seen = {};
        test::TestUser user(QStringLiteral("收银员"), QStringLiteral("%商品销售%"));
        CountedText result = nullptr;
        EXPECT_EQ(entry(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                        user.info(), 46000, &result),
                  0);
        ASSERT_TRUE(g_seen.shown);
        EXPECT_EQ(g_seen.title, QStringLiteral("无操作权限"));
        EXPECT_EQ(g_seen.text, QStringLiteral("对不起，使用本功能必须要有“仓库调拨”的权限！"));
        EXPECT_EQ(g_seen.buttons, QStringList{QStringLiteral("确定")});
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("CORVANE_MESSAGE_LOG"); // real boxes, never a log file
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
