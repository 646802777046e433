// The entries' form steps: the warehouse entry's settings connection, the modal form over the
// host window, the account-set lists of the cross-database entry.
#include "tests/support/form/formfixture.h"

#include "tests/support/testsupport.h"
#include "platform/db/connectionstring.h"
#include "platform/sys/appobject.h"
#include "platform/sys/settings.h"
#include "data/callcontext.h"
#include "data/crossjournal.h"
#include "platform/sys/inifile.h"
#include "platform/text/gbk.h"
#include "transfer/entrysteps.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// Runs `inspect` on the transfer form once it is shown modally, then closes it.
class WhenShown {
public:
    // Must be built before the entry is called, because that call blocks in the form's modal loop.
    // The timer ticks inside that loop every 10 ms until the active modal widget is the transfer
    // form.
    explicit WhenShown(std::function<void(TForm_cktb&)> inspect) : inspect_(std::move(inspect))
    {
        // The lambda holds this; the connection ends when timer_ is destroyed together with the
        // object.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Another modal widget fails the cast and is left alone, and the timer goes on
            // looking.
            if (auto* form = qobject_cast<TForm_cktb*>(QApplication::activeModalWidget())) {
                // Stopped before inspect_ runs: if that handled events, a further tick would
                // inspect the form a second time.
                timer_.stop();
                shown_ = true;
                inspect_(*form);
                // Reached even when an ASSERT fails in the inspection, since that only returns
                // from the inspection itself. Without it the modal call would not return.
                form->reject();
            }
        });
        timer_.start(10);
    }
    // Tells after the call whether the form came up at all; if it did not, the checks in the
    // inspection never ran and the test would pass without them.
    bool shown() const { return shown_; }

private:
    std::function<void(TForm_cktb&)> inspect_;
    QTimer timer_;
    bool shown_ = false;
};

// Puts the library in the state in which a host calls it: the host's settings connection in the
// call context and the host window as application handle. The tests check both during the call and
// what is left of them afterwards.
class EntryStepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(t.ready());
        callContext().SettingsConnection = &hostSettings;
        // The handle is the widget's pointer written as a number, not a native window ID; the
        // form's parent is later compared with this same widget.
        libraryAppObject().setHandle(reinterpret_cast<intptr_t>(&hostWindow));
        hostWindow.show();
    }
    // Runs before the members are destroyed, so the handle is cleared while hostWindow still
    // exists.
    void TearDown() override { libraryAppObject().setHandle(0); }

    TransferForm t;
    Connection hostSettings; // stands for the host's own settings connection
    QWidget hostWindow;
    // A window other than hostWindow, so a handle that was restored can be told from one that was
    // never changed.
    QWidget restoreWindow;
};

// Looks at the state twice: while the form is open the settings connection is not the host's, and
// after the call the host's is back. The handle ends as the value passed in, not as the one set
// before.
TEST_F(EntryStepsTest, WarehouseFormUsesItsOwnSettingsConnectionAndRestoresTheHandle)
{
    const intptr_t restore = reinterpret_cast<intptr_t>(&restoreWindow);
    WhenShown check([&](TForm_cktb& form) {
        EXPECT_EQ(form.parentWidget(), &hostWindow);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("仓库调拨"));
        EXPECT_TRUE(form.Panel2->isHidden());
        Connection* settings = callContext().SettingsConnection;
        ASSERT_NE(settings, &hostSettings);
        EXPECT_TRUE(settings->isOpen());
        // Compared, never printed: the string holds the DatabasePassword setting.
        const bool asBuilt =
            settings->connectionString() ==
            QStringLiteral("Provider=microsoft.jet.oledb.4.0; Data Source=") + t.folder().path() +
                QStringLiteral("ledvane.sdb;Jet OLEDB:Database Password=") +
                ConnectionString::quoted(settingValue(setting::DatabasePassword));
        EXPECT_TRUE(asBuilt) << "the settings connection string is not the one of the pattern";
    });
    runWarehouseTransfer(restore);
    EXPECT_TRUE(check.shown());
    EXPECT_EQ(libraryAppObject().handle(), restore);
    EXPECT_EQ(callContext().SettingsConnection, &hostSettings);
    EXPECT_TRUE(recorder().messages.isEmpty());
}

// The password gets a known text, so the test can check that the message names the missing
// database but does not show the password.
TEST_F(EntryStepsTest, MissingSettingsDatabaseIsReportedWithoutAForm)
{
    qputenv("CORVANE_DATABASEPASSWORD", "Geheim-77");
    QFile::remove(t.folder().filePath(QStringLiteral("ledvane.sdb")));
    // Would also close a form that came up wrongly, so the test fails instead of hanging.
    WhenShown check([](TForm_cktb&) {});
    runWarehouseTransfer(reinterpret_cast<intptr_t>(&restoreWindow));
    // Unset before the checks, because a failing ASSERT returns at once and would leave the
    // password set for later tests.
    qunsetenv("CORVANE_DATABASEPASSWORD");

    EXPECT_FALSE(check.shown());
    ASSERT_EQ(recorder().messages.size(), 1);
    const QString text = recorder().messages[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("ledvane.sdb")));
    EXPECT_FALSE(text.contains(QStringLiteral("Geheim-77")));
    EXPECT_EQ(callContext().SettingsConnection, &hostSettings);
}

TEST_F(EntryStepsTest, CrossDatabaseListsAreReadByNumber)
{
    struct Case {
        const char* registry;
        QStringList names;
    };
    // The first registry has three keys, so the numbers 1 to 3 are looked up: 3 is missing and
    // becomes 账套3, while 仓储 under 5 is not reached. Keys that are not numbers give three such
    // names.
    const Case cases[] = {
        {"[账套]\r\n1=总店\r\n2=分店\r\n5=仓储\r\n", {QStringLiteral("总店"), QStringLiteral("分店"), QStringLiteral("账套3")}},
        {"[账套]\r\na=x\r\nb=y\r\nc=z\r\n", {QStringLiteral("账套1"), QStringLiteral("账套2"), QStringLiteral("账套3")}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // The registry's bytes are GBK, so the UTF-8 literal is converted before it is parsed.
        const IniFile registry = IniFile::fromBytes(toGbk(QString::fromUtf8(c.registry)));
        callContext().AccountSetIni = const_cast<IniFile*>(&registry);
        // The number of keys, not the highest number among them: 1, 2 and 5 give 3.
        const auto count = static_cast<int>(registry.sectionKeys(QStringLiteral("账套")).size());
        WhenShown check([&](TForm_cktb& form) {
            QStringList source, destination;
            for (int i = 0; i < form.ComboBox3->count(); ++i)
                source.append(form.ComboBox3->itemText(i));
            for (int i = 0; i < form.ComboBox4->count(); ++i)
                destination.append(form.ComboBox4->itemText(i));
            EXPECT_EQ(source, c.names);
            EXPECT_EQ(destination, c.names);
            // The source starts on the first account set, or on none when the list is empty; the
            // destination starts without a choice in either case.
            EXPECT_EQ(form.ComboBox3->currentIndex(), c.names.isEmpty() ? -1 : 0);
            EXPECT_EQ(form.ComboBox4->currentIndex(), -1);
            EXPECT_EQ(form.ComboBox4->currentText(), QString());
            EXPECT_EQ(form.windowTitle(), QStringLiteral("跨数据库商品调拨"));
            EXPECT_TRUE(form.Panel2->isVisible());
            EXPECT_FALSE(form.Panel1->isVisible());
            EXPECT_FALSE(form.Panel3->isVisible());
        });
        runCrossDatabaseTransfer(reinterpret_cast<intptr_t>(&restoreWindow), count);
        // The registry lives for one pass of the loop, so the pointer to it is taken back before
        // it goes out of scope.
        callContext().AccountSetIni = nullptr;
        EXPECT_TRUE(check.shown());
        EXPECT_EQ(libraryAppObject().handle(), reinterpret_cast<intptr_t>(&restoreWindow));
        // The call has left the restore window as handle; the next pass has to start from the host
        // window again.
        libraryAppObject().setHandle(reinterpret_cast<intptr_t>(&hostWindow));
    }
}

// Cross-database postings left pending are settled as the function opens, before its form is
// shown: here an entry that cannot be read is told.
TEST_F(EntryStepsTest, CrossDatabaseFunctionSettlesPendingPostingsFirst)
{
    // mkpath also succeeds when the folder is already there.
    ASSERT_TRUE(QDir().mkpath(JournalFile::folder()));
    QFile entry(JournalFile::folder() + QStringLiteral("corvane-cut-short.json"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The JSON breaks off inside a string, as a write that stopped half way would leave it.
    entry.write("{\"id\": \"corvane-cut");
    entry.close();
    recorder().clear();
    QStringList toldBeforeTheForm;
    // The messages are copied while the form is open, so one told only after it closed does not
    // count.
    WhenShown check([&](TForm_cktb&) { toldBeforeTheForm = recorder().texts(); });
    // The count is 0: the pending entry is expected to be told even when no account set is listed.
    runCrossDatabaseTransfer(reinterpret_cast<intptr_t>(&restoreWindow), 0);
    EXPECT_TRUE(check.shown());
    ASSERT_EQ(toldBeforeTheForm.size(), 1);
    EXPECT_TRUE(toldBeforeTheForm.first().contains(QStringLiteral("恢复记录"))) << toldBeforeTheForm.first().toStdString();
    EXPECT_TRUE(toldBeforeTheForm.first().contains(QStringLiteral("无法读取")));
    EXPECT_TRUE(entry.exists()); // kept for whoever checks the account sets
}

} // namespace
