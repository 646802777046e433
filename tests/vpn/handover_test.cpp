// The connect buttons' VPN path: the transfer form hands its account set to the VPN window,
// which corvane-rendezvous answers, and lists the warehouses once the window has connected.
#include "tests/support/form/formfixture.h"

#include "data/callcontext.h"
#include "data/texthelpers.h"
#include "platform/sys/inifile.h"
#include "tests/support/accountsets.h"
#include "tests/support/testsupport.h"
#include "tests/vpn/rendezvousprocess.h"
#include "vpn/F_VPN.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// Runs `act` on the VPN window once it is shown modally.
class WhenVpnShown {
public:
    explicit WhenVpnShown(std::function<void(TForm_vpn&)> act) : act_(std::move(act))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* w = qobject_cast<TForm_vpn*>(QApplication::activeModalWidget())) {
                timer_.stop();
                shown_ = true;
                act_(*w);
            }
        });
        timer_.start(5);
    }
    bool shown() const { return shown_; }

private:
    std::function<void(TForm_vpn&)> act_;
    QTimer timer_;
    bool shown_ = false;
};

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(t.ready());
        qputenv("CORVANE_RENDEZVOUSHOST", "127.0.0.1");
        qputenv("CORVANE_CLIENTKEY", "13912345678");
        seedAccountSet(lan, {QStringLiteral("总店仓库")}, {});
        seedAccountSet(vpn, {QStringLiteral("总店仓库"), QStringLiteral("总店门市")}, {});
    }
    void TearDown() override
    {
        callContext().AccountSetIni = nullptr;
        qunsetenv("CORVANE_RENDEZVOUSHOST");
        qunsetenv("CORVANE_CLIENTKEY");
        qunsetenv("CORVANE_RENDEZVOUSPORT");
    }

    // The registry names one account set 总店, reached through the VPN with ID FD0001.
    TForm_cktb& open(const QString& port)
    {
        writeRegistry(t.folder(), QStringLiteral("[账套]\n1=总店\n") +
                                      registrySection(QStringLiteral("总店"), stored, port,
                                                      QStringLiteral("1")));
        registry = std::make_unique<IniFile>(t.folder().filePath(QStringLiteral("ledvane.dll")));
        callContext().AccountSetIni = registry.get();
        TForm_cktb& form = t.open();
        form.setCrossDatabaseMode();
        form.ComboBox3->addItem(QStringLiteral("总店"));
        form.ComboBox3->setCurrentIndex(0);
        return form;
    }

    // The servers outlive the form's connections to them. They stay off 127.0.0.2 and 127.0.0.3,
    // where the demo's servers may listen at 7788, the port a registry port that is not a
    // number stands for.
    PgServer lan{QStringLiteral("127.0.0.4")};
    PgServer vpn{QStringLiteral("127.0.0.5")};
    TransferForm t;
    std::unique_ptr<IniFile> registry;
    const QString stored = Scramble(QStringLiteral("ID=FD0001\r\n"), QString());
};

TEST_F(HandOverTest, ConnectsThroughTheWindowAndListsTheWarehouses)
{
    // Inside the network the server is 127.0.0.4 at the registry's port; through the VPN
    // 127.0.0.5 at the port the rendezvous server names.
    RendezvousProcess server(QStringLiteral("[FD0001]\nnip=127.0.0.4\nwip=127.0.0.5\nport=") +
                             QString::number(vpn.port()) + u'\n');
    ASSERT_TRUE(server.listening()) << server.output().toStdString();

    struct Case {
        const char* name;
        QString port;        // the registry's 端口
        int lanPort;         // as handed to the window
        const char* address; // where the connection was opened
        int openedPort;
    };
    const Case cases[] = {
        {"inside the network", QString::number(lan.port()), lan.port(), "127.0.0.4", lan.port()},
        // Not a whole number: 7788, where nothing listens, so the VPN address wins.
        {"registry port not a number", QStringLiteral("77x"), 7788, "127.0.0.5", vpn.port()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm_cktb& form = open(c.port);
        WhenVpnShown check([&](TForm_vpn& w) {
            EXPECT_EQ(w.TargetConnection, &form.ADO_OUT);
            EXPECT_FALSE(form.ADO_OUT.isOpen());
            EXPECT_EQ(w.StoredAddress, stored);
            EXPECT_EQ(w.Label2->text(), stored);
            EXPECT_EQ(w.ClientKey, QStringLiteral("13912345678"));
            EXPECT_EQ(w.LanPort, c.lanPort);
            EXPECT_EQ(w.ResultPort, c.lanPort);
            EXPECT_FALSE(form.Button4->isEnabled());
        });
        t.clickButton(form.Button4);
        EXPECT_TRUE(check.shown());
        EXPECT_TRUE(form.ADO_OUT.isOpen());
        EXPECT_TRUE(form.ADO_OUT.connectionString().endsWith(
            QStringLiteral("Data Source=") + QLatin1String(c.address) + u',' +
            QString::number(c.openedPort)));
        EXPECT_EQ(form.ComboBox5->count(), c.openedPort == lan.port() ? 1 : 2);
        EXPECT_EQ(form.ComboBox5->currentIndex(), 0);
        EXPECT_TRUE(form.Button4->isEnabled());
        // The window is gone once the press is over.
        EXPECT_EQ(form.findChild<TForm_vpn*>(), nullptr);
        EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
    }
}

TEST_F(HandOverTest, QuittingTheWindowLeavesTheSideUnconnectedWithoutAMessage)
{
    // No rendezvous server answers: the window waits until the user quits.
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    qputenv("CORVANE_RENDEZVOUSPORT", QByteArray::number(silent.localPort()));
    TForm_cktb& form = open(QString::number(lan.port()));
    WhenVpnShown quit([](TForm_vpn& w) {
        EXPECT_EQ(w.Label3->text(), QStringLiteral("正在连接..."));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
    });
    t.clickButton(form.Button4);
    EXPECT_TRUE(quit.shown());
    EXPECT_FALSE(form.ADO_OUT.isOpen());
    EXPECT_EQ(form.ComboBox5->count(), 0);
    EXPECT_TRUE(form.Button4->isEnabled());
    EXPECT_TRUE(recorder().messages.isEmpty());
}

} // namespace
