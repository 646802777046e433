// The VPN window against a scripted rendezvous peer and against corvane-rendezvous on loopback,
// with the account sets' servers on 127.0.0.2 (inside the network) and 127.0.0.3 (through the
// VPN). Each rendezvous peer listens on a free port that the RendezvousPort setting names.
#include "vpn/F_VPN.h"

#include "data/texthelpers.h"
#include "platform/sys/inifile.h"
#include "platform/sys/settings.h"
#include "rendezvous/rendezvousserver.h"
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/text/gbk.h"
#include "tests/support/accountsets.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/pgserver.h"
#include "tests/support/testsupport.h"
#include "tests/vpn/rendezvousprocess.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr int kWaitMs = 20000;
const QString kClientKey = QStringLiteral("13912345678");

QString storedAddress(const QString& id)
{
    return Scramble(QStringLiteral("ID=") + id + QStringLiteral("\r\n"), QString());
}

bool waitFor(const std::function<bool()>& condition, int ms = kWaitMs)
{
    return QTest::qWaitFor(condition, ms);
}

// A rendezvous server scripted by the test: it receives the window's requests on a free UDP
// port of 127.0.0.1, which the RendezvousPort setting names while it lives, and sends what the
// test tells it to from there.
class ScriptedPeer {
public:
    ScriptedPeer()
    {
        bound_ = socket_.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        if (bound_)
            qputenv("CORVANE_RENDEZVOUSPORT", QByteArray::number(socket_.localPort()));
    }
    ~ScriptedPeer() { qunsetenv("CORVANE_RENDEZVOUSPORT"); }
    bool bound() const { return bound_; }
    quint16 port() const { return socket_.localPort(); }

    // The next request of `window`, waited for through the event loop; empty when none came.
    QByteArray nextRequest(const TForm_vpn& window)
    {
        QByteArray request;
        waitFor([&] {
            if (!window.IdUDPServer1)
                return false;
            while (socket_.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket_.receiveDatagram();
                if (d.senderPort() != window.IdUDPServer1->localPort())
                    continue;
                client_ = d.senderAddress();
                clientPort_ = static_cast<quint16>(d.senderPort());
                request = d.data();
                return true;
            }
            return false;
        });
        return request;
    }
    // Sends `text` (GBK) to where the last request came from.
    void reply(const QString& text) { socket_.writeDatagram(toGbk(text), client_, clientPort_); }
    QHostAddress client() const { return client_; }
    quint16 clientPort() const { return clientPort_; }

private:
    QUdpSocket socket_;
    bool bound_ = false;
    QHostAddress client_;
    quint16 clientPort_ = 0;
};

QString okReply(const QString& nip, const QString& wip, const QString& port)
{
    QString text = QStringLiteral("cmd=ok\r\n");
    if (!nip.isEmpty())
        text += QStringLiteral("nip=") + nip + QStringLiteral("\r\n");
    if (!wip.isEmpty())
        text += QStringLiteral("wip=") + wip + QStringLiteral("\r\n");
    if (!port.isEmpty())
        text += QStringLiteral("port=") + port + QStringLiteral("\r\n");
    return text;
}

class VpnWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("CORVANE_RENDEZVOUSHOST", "127.0.0.1");
        ASSERT_TRUE(peer.bound()) << "no free UDP port on 127.0.0.1";
    }
    void TearDown() override { qunsetenv("CORVANE_RENDEZVOUSHOST"); }

    // The servers, started when a test first needs them.
    PgServer& lan()
    {
        if (!lan_)
            lan_ = std::make_unique<PgServer>(QStringLiteral("127.0.0.2"));
        return *lan_;
    }
    PgServer& vpn()
    {
        if (!vpn_)
            vpn_ = std::make_unique<PgServer>(QStringLiteral("127.0.0.3"));
        return *vpn_;
    }
    QString vpnPort() { return QString::number(vpn().port()); }

    // Shows the window as the connect button hands it over, and takes its login request.
    void open(int lanPort, const QString& id = QStringLiteral("FD0001"))
    {
        window.TargetConnection = &target;
        window.ClientKey = kClientKey;
        window.StoredAddress = storedAddress(id);
        window.Label2->setText(window.StoredAddress);
        window.LanPort = lanPort;
        window.ResultPort = lanPort;
        window.show();
        login = peer.nextRequest(window);
    }
    bool closed() { return waitFor([this] { return !window.isVisible(); }); }

    // The servers outlive the connection opened to them.
    std::unique_ptr<PgServer> lan_;
    std::unique_ptr<PgServer> vpn_;
    ScriptedPeer peer;
    Connection target;
    TForm_vpn window;
    QByteArray login;
};

TEST_F(VpnWindowTest, DesignAndLoginRequest)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("正在建立VPN连接"));
    EXPECT_EQ(window.size(), QSize(326, 129));
    EXPECT_EQ(window.Label1->text(), QStringLiteral("服务器地址："));
    EXPECT_EQ(window.Label3->text(), QStringLiteral("正在连接..."));
    EXPECT_EQ(window.Button1->text(), QStringLiteral("退 出"));
    EXPECT_FALSE(window.Timer1->isActive());
    EXPECT_EQ(window.Timer1->interval(), 500);
    EXPECT_EQ(window.Timer2->interval(), 5000);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);

    open(7788);
    EXPECT_TRUE(window.Label4->isHidden());
    EXPECT_TRUE(window.CheckBox1->isHidden());
    EXPECT_EQ(fromGbk(login), QStringLiteral("ID=FD0001\r\nkey=13912345678\r\ncmd=login\r\n"));
    // Bound on all local addresses, on a port of the system's choice.
    EXPECT_EQ(window.IdUDPServer1->localAddress(), QHostAddress(QHostAddress::Any));
    EXPECT_EQ(peer.clientPort(), window.IdUDPServer1->localPort());

    // Escape presses 退 出: the window closes without success.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_FALSE(window.CheckBox1->isChecked());
    EXPECT_TRUE(recorder().messages.isEmpty());
}

TEST_F(VpnWindowTest, MessageEndsTheExchangeWhateverElseTheReplyHolds)
{
    open(7788);
    peer.reply(QStringLiteral("cmd=ok\r\nmsg=本账套的VPN服务已停用\r\nnip=127.0.0.2\r\nwip=127.0.0.3\r\n"));
    ASSERT_TRUE(closed());
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{
                                       {QStringLiteral("系统提示"), QStringLiteral("本账套的VPN服务已停用")}}));
    EXPECT_FALSE(window.Timer1->isActive());
    EXPECT_FALSE(window.CheckBox1->isChecked());
    EXPECT_TRUE(window.LanAddress.isEmpty());
}

// Datagrams that are no reply, or replies that ask for nothing. Each is followed by a reply
// with a message from the server, which must then be the only thing that happened.
TEST_F(VpnWindowTest, IgnoresStrangersAndRepliesThatAskForNothing)
{
    open(7788);
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress(QStringLiteral("127.0.0.5")), 0));
    QUdpSocket otherPort;
    ASSERT_TRUE(otherPort.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QByteArray exit = toGbk(QStringLiteral("cmd=exit\r\n"));
    const QByteArray ok = toGbk(okReply(QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
                                        QStringLiteral("1433")));
    for (QUdpSocket* from : {&stranger, &otherPort}) {
        from->writeDatagram(exit, peer.client(), peer.clientPort());
        from->writeDatagram(ok, peer.client(), peer.clientPort());
        from->writeDatagram(toGbk(QStringLiteral("msg=陌生人\r\n")), peer.client(), peer.clientPort());
    }
    peer.reply(QStringLiteral("cmd=OK\r\nnip=127.0.0.2\r\n"));      // letter case counts
    peer.reply(QStringLiteral("cmd=okay\r\nnip=127.0.0.2\r\n"));
    peer.reply(QStringLiteral("nip=127.0.0.2\r\nwip=127.0.0.3\r\n")); // no cmd
    peer.reply(QStringLiteral("msg=没有行尾"));                        // a last line without CR LF
    // Only the first 8192 bytes of a datagram are read: a message behind them is lost.
    peer.reply(QString(8190, u'x') + QStringLiteral("\r\nmsg=太长\r\n"));
    peer.reply(QStringLiteral("cmd=exit"));
    peer.reply(QStringLiteral("msg=结束\r\n"));

    ASSERT_TRUE(closed());
    EXPECT_EQ(recorder().messages,
              (QList<MessageRecorder::Message>{{QStringLiteral("系统提示"), QStringLiteral("结束")}}));
    EXPECT_FALSE(window.Timer1->isActive());
    EXPECT_TRUE(window.LanAddress.isEmpty());
    EXPECT_TRUE(window.ResultAddress.isEmpty());
    EXPECT_EQ(window.ResultPort, 7788);
}

TEST_F(VpnWindowTest, LanTestUsesTheRegistryPortAndWins)
{
    ASSERT_TRUE(lan().available() && vpn().available());
    open(lan().port());
    // The reply's port belongs to the VPN address only.
    peer.reply(okReply(QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), vpnPort()));
    ASSERT_TRUE(closed());
    EXPECT_TRUE(window.CheckBox1->isChecked());
    EXPECT_EQ(window.ResultAddress, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(window.ResultPort, lan().port());
    EXPECT_TRUE(target.isOpen());
    EXPECT_TRUE(target.connectionString().endsWith(QStringLiteral("Data Source=127.0.0.2,") +
                                                   QString::number(lan().port())));
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
}

// The address inside the network fails in each of these ways; the VPN address then wins.
TEST_F(VpnWindowTest, VpnChannelTestRunsWhenTheLanTestFails)
{
    ASSERT_TRUE(lan().available() && vpn().available());
    // Accepts the probe, but refuses the login: its catalog is gone.
    PgServer refusing(QStringLiteral("127.0.0.4"));
    ASSERT_TRUE(refusing.available()) << refusing.error().toStdString();
    {
        Connection admin;
        admin.setConnectionString(refusing.connectionString(QStringLiteral("postgres")));
        admin.open();
        exec(admin, QStringLiteral("DROP DATABASE vornx WITH (FORCE)"));
    }
    // Accepts the probe and then never answers: the login time-out ends the wait.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.6")), 0));

    struct Case {
        const char* name;
        QString nip;
        int lanPort;
    };
    const Case cases[] = {
        {"nothing listens", QStringLiteral("127.0.0.9"), lan().port()},
        {"no nip", QString(), lan().port()},
        {"login refused", QStringLiteral("127.0.0.4"), refusing.port()},
        {"server silent", QStringLiteral("127.0.0.6"), silent.serverPort()},
        {"registry port out of range", QStringLiteral("127.0.0.2"), 65536 + lan().port()},
        {"nip adds keys", QStringLiteral("127.0.0.2,") + QString::number(lan().port()) +
                              QStringLiteral(";Application Name=x"), lan().port()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.close();
        TForm_vpn w;
        w.TargetConnection = &target;
        w.StoredAddress = storedAddress(QStringLiteral("FD0001"));
        w.LanPort = w.ResultPort = c.lanPort;
        w.show();
        ASSERT_FALSE(peer.nextRequest(w).isEmpty());
        peer.reply(okReply(c.nip, QStringLiteral("127.0.0.3"), vpnPort()));
        ASSERT_TRUE(waitFor([&] { return !w.isVisible(); }));
        EXPECT_TRUE(w.CheckBox1->isChecked());
        EXPECT_EQ(w.ResultAddress, QStringLiteral("127.0.0.3"));
        EXPECT_EQ(w.ResultPort, vpn().port());
        EXPECT_TRUE(target.isOpen());
        EXPECT_TRUE(target.connectionString().endsWith(QStringLiteral("Data Source=127.0.0.3,") + vpnPort()));
    }
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
}

// Replied addresses that are not one host name or IP address are neither probed nor connected
// to, whatever would answer there: a server's local socket folder (trusted, so a wrong password
// would do), a list of hosts whose second one answers, a nip cut short at a NUL or tab by the
// resolver. Both tests fail.
TEST_F(VpnWindowTest, RepliedAddressesThatAreNoServerAddressAreNotTried)
{
    ASSERT_TRUE(vpn().available());
    QTcpServer probed;
    ASSERT_TRUE(probed.listen(QHostAddress(QStringLiteral("127.0.0.6")), 0));
    const QString nul = QString(QChar(u'\0'));
    struct Case {
        const char* name;
        QString nip;
        QString wip;
        bool wrongPassword;
    };
    const Case cases[] = {
        {"wip is the socket folder", QString(), vpn().socketDir(), true},
        {"wip lists two hosts", QString(), QStringLiteral("127.0.0.9,127.0.0.3"), false},
        {"nip with a NUL", QStringLiteral("127.0.0.6") + nul + QStringLiteral("x"), QString(), false},
        {"nip with a tab", QStringLiteral("127.0.0.6\tx"), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.wrongPassword)
            qputenv("CORVANE_DATABASEPASSWORD", "not-the-password");
        else
            qunsetenv("CORVANE_DATABASEPASSWORD");
        target.close();
        TForm_vpn w;
        w.TargetConnection = &target;
        w.StoredAddress = storedAddress(QStringLiteral("FD0001"));
        w.LanPort = w.ResultPort = probed.serverPort();
        w.show();
        ASSERT_FALSE(peer.nextRequest(w).isEmpty());
        peer.reply(okReply(c.nip, c.wip, vpnPort()));
        ASSERT_TRUE(waitFor([&] { return w.Label4->isVisible() || !w.isVisible(); }));
        EXPECT_TRUE(w.Label4->isVisible());
        EXPECT_FALSE(w.CheckBox1->isChecked());
        EXPECT_FALSE(target.isOpen());
        // The probe has ended by now: a connection it made waits in the listener's backlog.
        EXPECT_FALSE(probed.waitForNewConnection(0));
    }
    qunsetenv("CORVANE_DATABASEPASSWORD");
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
}

TEST_F(VpnWindowTest, BothTestsFailingShowTheFailureTextAndRestartAsksAgain)
{
    ASSERT_TRUE(vpn().available());
    open(7788);
    // Without a port the VPN address is tried at 7788, where nothing listens (the demo's servers
    // listen there on 127.0.0.2 and 127.0.0.3).
    peer.reply(okReply(QStringLiteral("127.0.0.9"), QStringLiteral("127.0.0.8"), QString()));
    ASSERT_TRUE(waitFor([&] { return window.Label4->isVisible(); }));
    EXPECT_EQ(window.ResultPort, 7788);
    EXPECT_TRUE(target.connectionString().endsWith(QStringLiteral("Data Source=127.0.0.8,7788")));
    EXPECT_FALSE(target.isOpen());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.Timer2->isActive());
    EXPECT_EQ(window.Label3->text(), QStringLiteral("正在测试VPN通道"));
    ASSERT_TRUE(waitFor([&] { return window.Label3->text() == QStringLiteral("网络连接失败！"); }));
    EXPECT_FALSE(window.Timer2->isActive());

    QTest::mouseClick(window.Label4, Qt::LeftButton);
    EXPECT_EQ(fromGbk(peer.nextRequest(window)),
              QStringLiteral("ID=FD0001\r\nkey=13912345678\r\ncmd=chongqi\r\n"));
    // A later ok starts the tests again.
    peer.reply(okReply(QStringLiteral("127.0.0.9"), QStringLiteral("127.0.0.3"), vpnPort()));
    ASSERT_TRUE(closed());
    EXPECT_TRUE(window.CheckBox1->isChecked());
    EXPECT_EQ(window.ResultAddress, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(window.ResultPort, vpn().port());
    EXPECT_FALSE(window.Label4->isHidden());
    EXPECT_TRUE(recorder().messages.isEmpty());
}

TEST_F(VpnWindowTest, SecondOkWhileTestsArePendingOnlyReplacesTheAddresses)
{
    ASSERT_TRUE(lan().available());
    open(lan().port());
    peer.reply(okReply(QStringLiteral("127.0.0.9"), QStringLiteral("127.0.0.9"), QString()));
    ASSERT_TRUE(waitFor([&] { return window.Timer1->isActive() && window.Timer1->remainingTime() < 400; }));
    peer.reply(okReply(QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.9"), QString()));
    ASSERT_TRUE(waitFor([&] { return window.LanAddress == QStringLiteral("127.0.0.2"); }));
    // The interval runs on from the first ok.
    EXPECT_TRUE(window.Timer1->isActive());
    EXPECT_LT(window.Timer1->remainingTime(), 400);
    ASSERT_TRUE(closed());
    EXPECT_TRUE(window.CheckBox1->isChecked());
    EXPECT_EQ(window.ResultAddress, QStringLiteral("127.0.0.2"));
}

// The window against corvane-rendezvous: a known ID connects, refusals are shown, and the
// server's log never holds the client key.
TEST(RendezvousServer, AnswersTheWindow)
{
    qputenv("CORVANE_RENDEZVOUSHOST", "127.0.0.1");
    PgServer lan(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(lan.available()) << lan.error().toStdString();
    RendezvousProcess server(QStringLiteral("[FD0001]\nnip=127.0.0.2\nwip=127.0.0.3\nport=1433\n"
                                            "key=") + kClientKey +
                             QStringLiteral("\n[FD0002]\nmsg=本账套的VPN服务已停用\n"));
    ASSERT_TRUE(server.listening()) << server.output().toStdString();

    struct Case {
        const char16_t* id;
        QString key;
        bool connects;
        const char16_t* message;
    };
    const Case cases[] = {
        {u"FD0001", kClientKey, true, u""},
        {u"FD0001", QStringLiteral("13900000000"), false, u"客户密钥不正确，请联系管理员。"},
        {u"FD0002", kClientKey, false, u"本账套的VPN服务已停用"},
        {u"FD0404", kClientKey, false, u"VPN编号没有登记，请联系管理员。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.id).toStdString());
        recorder().clear();
        Connection target;
        TForm_vpn window;
        window.TargetConnection = &target;
        window.ClientKey = c.key;
        window.StoredAddress = storedAddress(QString::fromUtf16(c.id));
        window.LanPort = window.ResultPort = lan.port();
        window.show();
        ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }));
        EXPECT_EQ(window.CheckBox1->isChecked(), c.connects);
        EXPECT_EQ(target.isOpen(), c.connects);
        if (c.connects) {
            EXPECT_EQ(window.ResultAddress, QStringLiteral("127.0.0.2"));
            EXPECT_TRUE(recorder().messages.isEmpty());
        } else {
            EXPECT_EQ(recorder().texts(), QStringList{QString::fromUtf16(c.message)});
        }
    }
    EXPECT_TRUE(waitFor([&] { return server.output().count(QStringLiteral("cmd=login ID=FD0")) == 4; }))
        << server.output().toStdString();
    const QString log = server.output();
    EXPECT_FALSE(log.contains(kClientKey)) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("13900000000"))) << log.toStdString();
    qunsetenv("CORVANE_RENDEZVOUSHOST");
}

TEST(RendezvousPortSetting, IsAPortNumberElseThePeersPort)
{
    const struct {
        const char* value;
        uint16_t port;
    } cases[] = {{"40000", 40000}, {" 1 ", 1}, {"65535", 65535}, {"0", 13148},
                 {"65536", 13148}, {"-1", 13148}, {"x", 13148}, {"", 13148}};
    for (const auto& c : cases) {
        qputenv("CORVANE_RENDEZVOUSPORT", c.value);
        EXPECT_EQ(rendezvousPort(), c.port) << c.value;
    }
    qunsetenv("CORVANE_RENDEZVOUSPORT");
    EXPECT_EQ(rendezvousPort(), 13148);
}

// What the rendezvous server answers, without the network.
TEST(RendezvousAnswer, AnswersKnownIdsRefusesOtherRequestsAndIgnoresTheRest)
{
    const IniFile config = IniFile::fromBytes(toGbk(QStringLiteral(
        "[FD0001]\r\nnip=192.168.1.20\r\nwip=10.8.0.6\r\nport=1433\r\n"
        "[FD0002]\r\nnip=192.168.2.20\r\nkey=13912345678\r\n"
        "[FD0003]\r\nmsg=本账套的VPN服务已停用\r\nnip=192.168.3.20\r\n")));
    struct Case {
        const char* request;
        const char16_t* reply;
    };
    const Case cases[] = {
        {"ID=FD0001\r\nkey=1\r\ncmd=login\r\n",
         u"cmd=ok\r\nnip=192.168.1.20\r\nwip=10.8.0.6\r\nport=1433\r\n"},
        {"ID=fd0001\r\ncmd=chongqi\r\n", u"cmd=ok\r\nnip=192.168.1.20\r\nwip=10.8.0.6\r\nport=1433\r\n"},
        {"ID=FD0002\r\nkey=13912345678\r\ncmd=login\r\n", u"cmd=ok\r\nnip=192.168.2.20\r\n"},
        {"ID=FD0002\r\nkey=13900000000\r\ncmd=login\r\n", u"msg=客户密钥不正确，请联系管理员。\r\n"},
        {"ID=FD0002\r\ncmd=login\r\n", u"msg=客户密钥不正确，请联系管理员。\r\n"},
        {"ID=FD0003\r\ncmd=login\r\n", u"msg=本账套的VPN服务已停用\r\n"},
        {"ID=FD0404\r\ncmd=login\r\n", u"msg=VPN编号没有登记，请联系管理员。\r\n"},
        // No request of the window: no answer.
        {"key=1\r\ncmd=login\r\n", u""},
        {"ID=FD0001\r\ncmd=exit\r\n", u""},
        {"ID=FD0001\r\ncmd=login", u""},
        {"x", u""},
    };
    for (const Case& c : cases) {
        const RendezvousAnswer answer = answerRequest(config, QByteArray(c.request));
        EXPECT_EQ(fromGbk(answer.reply), QString::fromUtf16(c.reply)) << c.request;
        EXPECT_FALSE(answer.logLine.contains(QStringLiteral("1390"))) << c.request;
        EXPECT_FALSE(answer.logLine.contains(QStringLiteral("key="))) << c.request;
    }
}

} // namespace
