// The exported entries of a copy of libcorvane.so, called through the real loader as a host
// calls them. What the library stored for the call is seen where it shows: the form it opens,
// the references it holds on the user's texts, and what its 选择商品 hands the recording sibling
// built as Mordake.dll beside the copy (the library's user record, BusinessNow, connections).
#include "platform/db/connection.h"
#include "platform/sys/appobject.h"
#include "platform/sys/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/stringgrid.h"
#include "tests/support/callcontextscope.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/siblingseen.h"
#include "tests/support/testsupport.h"
#include "tests/support/testuser.h"

#include "include/corvane/contract.h"
#include "platform/text/countedtext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QLibrary>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kRefusal = QStringLiteral("对不起，使用本功能必须要有“仓库调拨”的权限！");
const MessageRecorder::Message kRefused{QStringLiteral("无操作权限"), kRefusal};
// The print-setup form that every warehouse start creates says so on a machine without printers.
const MessageRecorder::Message kNoPrinter{QStringLiteral("系统提示"),
                                          QStringLiteral("打印机未找到，请确认打印机是否正确安装！")};

QList<MessageRecorder::Message> messagesBesidesNoPrinter()
{
    QList<MessageRecorder::Message> messages = recorder().messages;
    messages.removeAll(kNoPrinter);
    return messages;
}

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("CORVANE_TEST_SIBLING_SEEN");
        qunsetenv("CORVANE_TEST_SIBLING_RESULT");
        library.setFileName(QStringLiteral(CORVANE_LIBRARY_PATH));
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        warehouse = reinterpret_cast<PluginEntry>(library.resolve("show_DLL_From"));
        cross = reinterpret_cast<PluginEntry>(library.resolve("ksjktb_DLL_From"));
        ASSERT_TRUE(warehouse && cross);

        // The host's settings connection; the warehouse entry opens ledvane.sdb itself as well.
        hostSettings.setConnectionString(folder.createDatabase(QStringLiteral("ledvane.sdb")));
        hostSettings.open();
        host.setConnectionString(folder.createDatabase(QStringLiteral("obrin.sdb")));
        host.open();
        folder.createDatabase(QStringLiteral("Quenlo.sdb"));
        // No printer, whatever this machine has: a print server that is not there.
        qputenv("CUPS_SERVER", folder.filePath(QStringLiteral("no-cups.sock")).toUtf8());
        exec(host, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('甲库', '仓库'), ('乙库', '仓库')"));
        exec(host, QStringLiteral("INSERT INTO 商品库 (ID, 名称, 仓库, 库存数量, 单位) VALUES (1, '牙刷', '甲库', 10, '支')"));
        hostApp.setHandle(reinterpret_cast<intptr_t>(&hostWindow));
    }
    void TearDown() override
    {
        setTickSource({});
        qunsetenv("CORVANE_TEST_SIBLING_RESULT");
    }

    // Calls an entry as a host would, with its own connections; `inspect` runs on the modal
    // form once it is shown, which is then closed. Returns whether a form was shown.
    bool call(PluginEntry entry, TestUser& user, double hostNow,
              const std::function<void(QDialog&)>& inspect = {})
    {
        bool shown = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                closer.stop();
                shown = true;
                if (inspect)
                    inspect(*dialog);
                dialog->reject();
            }
        });
        closer.start(20);
        CountedText result = nullptr;
        EXPECT_EQ(entry(&hostApp, &hostScreen, &host, &hostSettings, &print, nullptr, nullptr,
                        reinterpret_cast<intptr_t>(&restoreWindow), user.info(), hostNow, &result),
                  0);
        EXPECT_EQ(result, nullptr); // entries leave ResultText alone
        return shown;
    }

    // Chooses 甲库 -> 乙库 on the warehouse form and presses 选择商品; the sibling answers `answer`.
    static QHash<QString, QString> pickGoods(QDialog& form, const char* answer = "")
    {
        auto* source = form.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        auto* destination = form.findChild<QComboBox*>(QStringLiteral("ComboBox2"));
        EXPECT_TRUE(source && destination);
        if (!source || !destination)
            return {};
        source->setCurrentIndex(source->findText(QStringLiteral("甲库")));
        destination->setCurrentIndex(destination->findText(QStringLiteral("乙库")));
        qputenv("CORVANE_TEST_SIBLING_RESULT", answer);
        qunsetenv("CORVANE_TEST_SIBLING_SEEN");
        form.findChild<QAbstractButton*>(QStringLiteral("Button1"))->click();
        return siblingSeen();
    }

    TempHostFolder folder;
    Connection host;
    Connection hostSettings; // the warehouse entry replaces it with a connection of its own
    Connection print;        // never opened: nothing is printed here
    QLibrary library;
    PluginEntry warehouse = nullptr;
    PluginEntry cross = nullptr;
    QWidget hostWindow;
    QWidget restoreWindow;
    AppObject hostApp;
    ScreenObject hostScreen;
};

TEST_F(EntryTest, RightsRuleDecidesWhetherEitherEntryOpensItsForm)
{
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
    for (const Case& c : cases) {
        for (PluginEntry entry : {warehouse, cross}) {
            SCOPED_TRACE(std::string(c.userName) + " " + c.rights +
                         (entry == warehouse ? " warehouse" : " cross"));
            // A granted call before: the library keeps a copy of that user for the next call.
            TestUser previous(QStringLiteral("上一位"), QStringLiteral("%仓库调拨%"));
            ASSERT_TRUE(call(entry, previous, 46000));
            ASSERT_EQ(textRefCount(previous.info()->UserName), 2);

            recorder().clear();
            TestUser user(QString::fromUtf8(c.userName), QString::fromUtf8(c.rights));
            int heldDuringTheForm = 0;
            const bool shown = call(entry, user, 46001, [&](QDialog&) {
                heldDuringTheForm = textRefCount(user.info()->UserName);
            });
            EXPECT_EQ(shown, c.granted);
            if (c.granted) {
                EXPECT_TRUE(messagesBesidesNoPrinter().isEmpty());
                // Held for the call and by the library's copy; the copy stays after it.
                EXPECT_EQ(heldDuringTheForm, 3);
                EXPECT_EQ(textRefCount(user.info()->UserName), 2);
                EXPECT_EQ(textRefCount(previous.info()->UserName), 1);
            } else {
                EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{kRefused});
                // Nothing kept of the refused user, and the previous copy is left in place.
                EXPECT_EQ(textRefCount(user.info()->UserName), 1);
                EXPECT_EQ(textRefCount(previous.info()->UserName), 2);
            }
            // The next call lets the copy go before the test users are released.
            TestUser next(QStringLiteral("系统管理员"));
            call(entry, next, 46002);
        }
    }
}

TEST_F(EntryTest, SiblingGetsTheLibrarysCopyOfTheUserItsConnectionsAndTheHostWindow)
{
    TestUser user(QStringLiteral("张三"), QStringLiteral("%仓库调拨%"),
                  {QStringLiteral("info2"), QStringLiteral("info4"), QString(), QString(),
                   QString(), QString(), QStringLiteral("info9")},
                  77);
    // A call context of the host's own, as a host or sibling linking the same routines keeps one:
    // the library's call never reads it.
    ScopedCallContext hostsOwn(nullptr, nullptr, nullptr, 1.0);
    QHash<QString, QString> seen;
    QWidget* owner = nullptr;
    QDialog* formSeen = nullptr;
    int sheetRows = 0;
    ASSERT_TRUE(call(warehouse, user, 46000.25, [&](QDialog& form) {
        owner = form.parentWidget();
        formSeen = &form;
        seen = pickGoods(form, "1,");
        if (auto* sheet = form.findChild<StringGrid*>(QStringLiteral("EduStringGrid1")))
            sheetRows = sheet->rowCount();
    }));
    EXPECT_EQ(owner, &hostWindow); // the adopted window handle owns the form

    // The user record the library copied, not the host's, whole.
    EXPECT_EQ(seen.value(QStringLiteral("user")), QStringLiteral("张三"));
    EXPECT_EQ(seen.value(QStringLiteral("rights")), QStringLiteral("%仓库调拨%"));
    EXPECT_EQ(seen.value(QStringLiteral("info2")), QStringLiteral("info2"));
    EXPECT_EQ(seen.value(QStringLiteral("info9")), QStringLiteral("info9"));
    EXPECT_EQ(seen.value(QStringLiteral("infovalue")), QStringLiteral("77"));
    EXPECT_NE(seen.value(QStringLiteral("userrecord")), siblingAddress(user.info()));
    EXPECT_NE(seen.value(QStringLiteral("userrecord")), siblingAddress(&hostsOwn->CurrentUser));
    EXPECT_EQ(seen.value(QStringLiteral("userrefs")), QStringLiteral("3"));
    // The host connection and print connection of the call; the library's own settings
    // connection in place of the host's.
    EXPECT_EQ(seen.value(QStringLiteral("host")), siblingAddress(&host));
    EXPECT_EQ(seen.value(QStringLiteral("print")), siblingAddress(&print));
    EXPECT_NE(seen.value(QStringLiteral("settings")), siblingAddress(&hostSettings));
    EXPECT_NE(seen.value(QStringLiteral("settings")), QStringLiteral("0"));
    // The library's own application object, holding the host's window, and its own screen.
    EXPECT_NE(seen.value(QStringLiteral("app")), siblingAddress(&hostApp));
    EXPECT_EQ(seen.value(QStringLiteral("apphandle")), siblingAddress(&hostWindow));
    EXPECT_NE(seen.value(QStringLiteral("screen")), siblingAddress(&hostScreen));
    EXPECT_NE(seen.value(QStringLiteral("screen")), QStringLiteral("0"));
    EXPECT_EQ(seen.value(QStringLiteral("restore")), siblingAddress(formSeen));
    EXPECT_EQ(seen.value(QStringLiteral("scope")), QStringLiteral("甲库"));
    EXPECT_EQ(seen.value(QStringLiteral("extra")), QStringLiteral("empty"));
    EXPECT_EQ(seen.value(QStringLiteral("now")).toDouble(), 46000.25);
    EXPECT_EQ(sheetRows, 3); // caption, the picked line, the entry row
    EXPECT_TRUE(messagesBesidesNoPrinter().isEmpty());
}

TEST_F(EntryTest, EachEntryOpensTheFormInItsModeOwnedByTheHostWindow)
{
    // Account sets are looked up by number, whatever the keys are called.
    folder.writeFile(QStringLiteral("ledvane.dll"),
                     toGbk(QStringLiteral("[账套]\r\na=总店\r\nb=分店\r\nc=仓储\r\n")));
    struct Seen {
        QString caption;
        QWidget* owner = nullptr;
        bool panel1 = false, panel2 = false, panel3 = false;
        QStringList accountSets;
        int sourceIndex = -2, destinationIndex = -2;
    };
    auto look = [](Seen& seen) {
        return [&seen](QDialog& form) {
            seen.caption = form.windowTitle();
            seen.owner = form.parentWidget();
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
    ASSERT_TRUE(call(warehouse, user, 46000, look(warehouseForm)));
    ASSERT_TRUE(call(cross, user, 46000, look(crossForm)));

    EXPECT_EQ(warehouseForm.caption, QStringLiteral("仓库调拨"));
    EXPECT_EQ(warehouseForm.owner, &hostWindow);
    EXPECT_TRUE(warehouseForm.panel1 && warehouseForm.panel3 && !warehouseForm.panel2);
    EXPECT_EQ(crossForm.caption, QStringLiteral("跨数据库商品调拨"));
    EXPECT_EQ(crossForm.owner, &hostWindow);
    EXPECT_TRUE(crossForm.panel2 && !crossForm.panel1 && !crossForm.panel3);
    EXPECT_EQ(crossForm.accountSets,
              (QStringList{QStringLiteral("账套1"), QStringLiteral("账套2"), QStringLiteral("账套3")}));
    EXPECT_EQ(crossForm.sourceIndex, 0);
    EXPECT_EQ(crossForm.destinationIndex, -1);
    EXPECT_TRUE(messagesBesidesNoPrinter().isEmpty());
}

TEST_F(EntryTest, EveryWarehouseStartWithoutPrintersSaysSoBeforeTheFormOpens)
{
    TestUser user(QStringLiteral("系统管理员"));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        recorder().clear();
        QList<MessageRecorder::Message> beforeTheForm;
        ASSERT_TRUE(call(warehouse, user, 46000, [&](QDialog&) { beforeTheForm = recorder().messages; }));
        EXPECT_EQ(beforeTheForm, QList<MessageRecorder::Message>{kNoPrinter});
        EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{kNoPrinter});
    }
    recorder().clear();
    ASSERT_TRUE(call(cross, user, 46000));
    EXPECT_TRUE(recorder().messages.isEmpty());
}

TEST_F(EntryTest, ClockHandedToTheSiblingAdvancesInWholeSecondsFromTheCall)
{
    uint32_t ticks = 4'000'000'000u;
    setTickSource([&] { return ticks; });
    const uint32_t start = ticks;
    const double base = 46000.5;
    const std::pair<uint32_t, double> cases[] = {
        {0, base},
        {999, base},
        {1000, base + 1.0 / 86400},
        {1999, base + 1.0 / 86400},
        {86'400'000u, base + 1},
        // The 32-bit counter wraps during the call (4.3e9 > 2^32): the clock keeps going forward.
        {300'000'000u, base + 300'000.0 / 86400},
    };
    TestUser user(QStringLiteral("系统管理员"));
    ASSERT_TRUE(call(warehouse, user, base, [&](QDialog& form) {
        for (const auto& [elapsed, expected] : cases) {
            ticks = start + elapsed;
            EXPECT_DOUBLE_EQ(pickGoods(form).value(QStringLiteral("now")).toDouble(), expected)
                << elapsed;
        }
    }));
    ASSERT_LT(ticks, start); // the last case did wrap
}

} // namespace
