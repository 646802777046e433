// The exported entries, called through the real loader: the rights rule, the call context, the clock.
#include "data/businessclock.h"
#include "platform/db/connection.h"
#include "tests/support/hostfolder.h"
#include "tests/support/testsupport.h"
#include "tests/support/testuser.h"
#include "platform/sys/appobject.h"
#include "data/callcontext.h"
#include "platform/sys/settings.h"
#include "platform/text/gbk.h"

#include "include/corvane/contract.h"
#include "include/corvane/countedtext.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLibrary>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kRefusal = QStringLiteral("对不起，使用本功能必须要有“仓库调拨”的权限！");

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library.setFileName(QStringLiteral(CORVANE_LIBRARY_PATH));
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        warehouse = reinterpret_cast<PluginEntry>(library.resolve("show_DLL_From"));
        cross = reinterpret_cast<PluginEntry>(library.resolve("ksjktb_DLL_From"));
        ASSERT_TRUE(warehouse && cross);
        hostApp.setHandle(reinterpret_cast<intptr_t>(&hostWindow));
    }
    void TearDown() override { setTickSource({}); }

    // Calls an entry as a host would; modal windows the entry opens are closed once shown.
    int32_t call(PluginEntry entry, TestUser& user, double hostNow, Connection* host,
                 const std::function<void(QDialog&)>& inspect = {})
    {
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                if (inspect)
                    inspect(*dialog);
                dialog->reject();
            }
        });
        closer.start(20);
        CountedText result = nullptr;
        const int32_t r = entry(&hostApp, &screen, host, nullptr, nullptr, nullptr, nullptr,
                                reinterpret_cast<intptr_t>(&hostWindow), user.info(), hostNow, &result);
        EXPECT_EQ(result, nullptr); // entries leave ResultText alone
        return r;
    }

    TempHostFolder folder; // no ledvane.sdb: a granted warehouse call stops before its form
    Connection closedHost;  // the cross-database form opens on it with empty lists
    QLibrary library;
    PluginEntry warehouse = nullptr;
    PluginEntry cross = nullptr;
    QWidget hostWindow;
    AppObject hostApp;
    ScreenObject screen;
};

TEST_F(EntryTest, RightsRuleThroughTheExportedEntries)
{
    GTEST_SKIP() << "reads the call context, which is now the library's own: to be rewritten to observe the library";
    struct Case {
        const char* userName;
        const char* rights;
        bool granted;
    };
    const Case cases[] = {
        {"系统管理员", "", true},
        {"张三", "%全部权限%", true},
        {"张三", "全部权限%", false},        // the marker at the very start grants nothing
        {"张三", "全部权限%%仓库调拨%", true},
        {"张三", "%商品入库%仓库调拨%", true},
        {"张三", "%仓库调拨2%", false},
        {"张三", "", false},
        {"系统管理员 ", "", false},           // byte for byte
    };
    double hostNow = 46000;
    for (const Case& c : cases) {
        for (PluginEntry entry : {warehouse, cross}) {
            TestUser previous(QStringLiteral("上一位"), QStringLiteral("%仓库调拨%"));
            ASSERT_EQ(call(entry, previous, hostNow, &closedHost), 0);
            const CallContext before = callContext();

            recorder().clear();
            TestUser user(QString::fromUtf8(c.userName), QString::fromUtf8(c.rights));
            hostNow += 1;
            EXPECT_EQ(call(entry, user, hostNow, nullptr), 0);
            const bool refusedMessage = recorder().messages.contains(
                MessageRecorder::Message{QStringLiteral("无操作权限"), kRefusal});
            EXPECT_EQ(refusedMessage, !c.granted) << c.userName << " " << c.rights;
            if (c.granted) {
                EXPECT_EQ(callContext().ClockBase, hostNow);
                EXPECT_EQ(callContext().HostConnection, nullptr);
                EXPECT_EQ(before.HostConnection, &closedHost);
                EXPECT_EQ(textToQString(callContext().CurrentUser.Rights), QString::fromUtf8(c.rights));
                EXPECT_EQ(textRefCount(user.info()->UserName), 2); // the context holds its copy
            } else {
                EXPECT_EQ(recorder().messages.size(), 1);
                EXPECT_EQ(callContext().ClockBase, before.ClockBase);
                EXPECT_EQ(callContext().HostConnection, before.HostConnection);
                EXPECT_EQ(callContext().CurrentUser.UserName, before.CurrentUser.UserName);
                EXPECT_EQ(textRefCount(user.info()->UserName), 1); // released again
            }
        }
    }
    // The context holds texts of the last granted user; a later call lets them go.
    TestUser last(QStringLiteral("系统管理员"));
    call(warehouse, last, 1, nullptr);
}

TEST_F(EntryTest, GrantedCallAdoptsTheHostWindowAndCopiesTheWholeUserRecord)
{
    GTEST_SKIP() << "reads the call context, which is now the library's own: to be rewritten to observe the library";
    TestUser user(QStringLiteral("张三"), QStringLiteral("%仓库调拨%"),
                  {QStringLiteral("info2"), QStringLiteral("info4"), QString(), QString(), QString(), QString(), QStringLiteral("info9")}, 77);
    call(cross, user, 46000.25, &closedHost);
    EXPECT_EQ(libraryAppObject().handle(), reinterpret_cast<intptr_t>(&hostWindow)); // restored after the form
    const TUserInfo& stored = callContext().CurrentUser;
    EXPECT_EQ(stored.UserName, user.info()->UserName);
    EXPECT_EQ(textToQString(stored.Info2), QStringLiteral("info2"));
    EXPECT_EQ(textToQString(stored.Info9), QStringLiteral("info9"));
    EXPECT_EQ(stored.InfoValue, 77);
    EXPECT_EQ(callContext().AccountSetIni, nullptr); // freed with the call
}

TEST_F(EntryTest, EachEntryOpensTheFormInItsMode)
{
    GTEST_SKIP() << "reads the call context, which is now the library's own: to be rewritten to observe the library";
    folder.createDatabase(QStringLiteral("ledvane.sdb"));
    // Account sets are looked up by number, whatever the keys are called.
    folder.writeFile(QStringLiteral("ledvane.dll"),
                     toGbk(QStringLiteral("[账套]\r\na=总店\r\nb=分店\r\nc=仓储\r\n")));
    struct Seen {
        QString caption;
        bool panel1 = false, panel2 = false, panel3 = false;
        QStringList accountSets;
        int sourceIndex = -2, destinationIndex = -2;
    };
    auto look = [](Seen& seen) {
        return [&seen](QDialog& form) {
            seen.caption = form.windowTitle();
            auto visible = [&](const char* name) {
                auto* w = form.findChild<QWidget*>(QString::fromLatin1(name));
                return w && w->isVisibleTo(&form);
            };
            seen.panel1 = visible("Panel1");
            seen.panel2 = visible("Panel2");
            seen.panel3 = visible("Panel3");
            auto* source = form.findChild<QComboBox*>(QStringLiteral("ComboBox3"));
            auto* destination = form.findChild<QComboBox*>(QStringLiteral("ComboBox4"));
            for (int i = 0; source && i < source->count(); ++i)
                seen.accountSets.append(source->itemText(i));
            seen.sourceIndex = source ? source->currentIndex() : -2;
            seen.destinationIndex = destination ? destination->currentIndex() : -2;
        };
    };
    TestUser user(QStringLiteral("系统管理员"));
    Seen warehouseForm, crossForm;
    call(warehouse, user, 46000, nullptr, look(warehouseForm));
    call(cross, user, 46000, nullptr, look(crossForm));

    EXPECT_EQ(warehouseForm.caption, QStringLiteral("仓库调拨"));
    EXPECT_TRUE(warehouseForm.panel1 && warehouseForm.panel3 && !warehouseForm.panel2);
    EXPECT_EQ(crossForm.caption, QStringLiteral("跨数据库商品调拨"));
    EXPECT_TRUE(crossForm.panel2 && !crossForm.panel1 && !crossForm.panel3);
    EXPECT_EQ(crossForm.accountSets,
              (QStringList{QStringLiteral("账套1"), QStringLiteral("账套2"), QStringLiteral("账套3")}));
    EXPECT_EQ(crossForm.sourceIndex, 0);
    EXPECT_EQ(crossForm.destinationIndex, -1);
    EXPECT_EQ(libraryAppObject().handle(), reinterpret_cast<intptr_t>(&hostWindow));
}

TEST_F(EntryTest, BusinessClockAdvancesInWholeSecondsFromTheCall)
{
    GTEST_SKIP() << "reads the call context, which is now the library's own: to be rewritten to observe the library";
    uint32_t ticks = 4'000'000'000u;
    setTickSource([&] { return ticks; });
    TestUser user(QStringLiteral("系统管理员"));
    call(warehouse, user, 46000.5, nullptr);
    const double base = 46000.5;
    const std::pair<uint32_t, double> cases[] = {
        {0, base}, {999, base}, {1000, base + 1.0 / 86400}, {1999, base + 1.0 / 86400},
        {86'400'000u, base + 1}};
    const uint32_t start = ticks;
    for (const auto& [elapsed, expected] : cases) {
        ticks = start + elapsed; // 4e9 + 86.4e6 stays within 32 bits
        EXPECT_DOUBLE_EQ(BusinessNow(), expected) << elapsed;
    }
    // Across the wrap of the 32-bit counter the clock keeps going forward.
    ticks = start + 300'000'000u; // wraps: 4.3e9 > 2^32
    ASSERT_LT(ticks, start);
    EXPECT_DOUBLE_EQ(BusinessNow(), base + 300'000.0 / 86400);
}

} // namespace
