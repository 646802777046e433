// TForm_vpn: the rendezvous exchange over UDP and the two connection tests.
#include "vpn/F_VPN.h"

#include "data/accountset.h"
#include "data/texthelpers.h"
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/db/serveraddress.h"
#include "platform/sys/guarded.h"
#include "platform/sys/messages.h"
#include "platform/sys/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/fonts.h"

#include <QHostInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkDatagram>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace corvane {
namespace {

// At most this much of one datagram is read; the rest of a longer one is dropped.
constexpr qint64 kMaxDatagram = 8192;
constexpr int kProbeTimeoutMs = 2000;
// Passed as the fallback when the port of an "ok" reply is read.
constexpr int kDefaultPort = 7788;

const QString kCrLf = QStringLiteral("\r\n");

// The address a request goes to: the first IPv4 address of the name, else its first address.
QHostAddress pickAddress(const QHostInfo& info)
{
    const QList<QHostAddress> addresses = info.addresses();
    for (const QHostAddress& a : addresses)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    return addresses.isEmpty() ? QHostAddress() : addresses.first();
}

} // namespace

TForm_vpn::TForm_vpn(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setFont(chineseFont(QStringLiteral("宋体"), 12));
    // A fixed single border with the close box of the system menu only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(326, 129);
    setSizeGripEnabled(false);

    // Neither timer is started here. Both handlers stop their timer first, so each start gives a
    // single run.
    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    Timer2 = new QTimer(this);
    Timer2->setInterval(5000);
    IdTCPClient1 = new QTcpSocket(this);

    connectGuarded(Timer1, &QTimer::timeout, this, &TForm_vpn::Timer1Timer);
    connectGuarded(Timer2, &QTimer::timeout, this, &TForm_vpn::Timer2Timer);
    connectGuarded(Button1, &QPushButton::clicked, this, &TForm_vpn::Button1Click);
    Label4->installEventFilter(this);
}

TForm_vpn::~TForm_vpn() = default;

void TForm_vpn::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can get further show events; only the first centres it and sends the login request.
    if (shown_)
        return;
    shown_ = true;
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    guarded([&] { FormShow(); });
}

void TForm_vpn::keyPressEvent(QKeyEvent* event)
{
    // Escape presses the cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // Goes through the button so that Escape and a click end the exchange by the same path.
        Button1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm_vpn::done(int result)
{
    // Accepting, rejecting and closing a visible dialog all arrive here, so replies are ignored
    // from then on, whichever way it ends.
    finish();
    QDialog::done(result);
}

bool TForm_vpn::eventFilter(QObject* watched, QEvent* event)
{
    // A label has no clicked signal, so a left release inside it counts as the click; a press
    // dragged off the label before release does nothing.
    if (watched == Label4 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        Label4->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        guarded([&] { Label4Click(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm_vpn::FormShow()
{
    sendRequest(QStringLiteral("login"));
}

void TForm_vpn::Label4Click()
{
    sendRequest(QStringLiteral("chongqi"));
}

void TForm_vpn::Button1Click()
{
    finish();
    close();
}

void TForm_vpn::sendRequest(const QString& command)
{
    const QString text = Unscramble(StoredAddress, QString()) + QStringLiteral("key=") + ClientKey +
                         kCrLf + QStringLiteral("cmd=") + command + kCrLf;
    const QByteArray datagram = toGbk(text);
    // Datagram and port are fixed before the lookup and captured by value. Passing this as context
    // drops the callback if the dialog is destroyed first. A failed lookup sends nothing and
    // reports nothing.
    const uint16_t port = rendezvousPort();
    // The name is looked up anew for every request; the lookup does not hold up the window.
    QHostInfo::lookupHost(settingValue(setting::RendezvousHost), this,
                          [this, datagram, port](const QHostInfo& info) {
                              if (info.error() != QHostInfo::NoError)
                                  return;
                              const QHostAddress to = pickAddress(info);
                              if (!to.isNull())
                                  send(datagram, to, port);
                          });
}

void TForm_vpn::send(const QByteArray& datagram, const QHostAddress& to, uint16_t port)
{
    // The socket is made at the first request that has an address and is then reused, so later
    // requests leave from the same local port. Port 0 lets the system pick a free one. The member
    // is set only after a successful bind, so a failed bind is tried again at the next request.
    if (!IdUDPServer1) {
        auto* socket = new QUdpSocket(this);
        if (!socket->bind(QHostAddress::Any, 0)) {
            delete socket;
            return;
        }
        IdUDPServer1 = socket;
        connect(IdUDPServer1, &QUdpSocket::readyRead, this, &TForm_vpn::readDatagrams);
    }
    // Recorded before the write, because replies are checked against these two values. A later
    // request replaces them.
    rendezvousAddress_ = to;
    rendezvousPort_ = port;
    IdUDPServer1->writeDatagram(datagram, to, port);
}

void TForm_vpn::readDatagrams()
{
    // Drains the queue, as one readyRead can stand for several datagrams.
    while (IdUDPServer1 && IdUDPServer1->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = IdUDPServer1->receiveDatagram(kMaxDatagram);
        if (!datagram.isValid())
            continue;
        const QHostAddress peer = datagram.senderAddress();
        const int port = datagram.senderPort();
        guarded([&] { IdUDPServer1UDPRead(datagram.data(), peer, static_cast<uint16_t>(port)); });
    }
}

void TForm_vpn::IdUDPServer1UDPRead(const QByteArray& data, const QHostAddress& peer,
                                    uint16_t peerPort)
{
    // Only the rendezvous server answers: a datagram from any other address, or from another
    // port of it, is not a reply. Nor is anything that arrives after the exchange has ended.
    if (finished_ || rendezvousAddress_.isNull() || peerPort != rendezvousPort_ ||
        !peer.isEqual(rendezvousAddress_, QHostAddress::TolerantConversion))
        return;
    const QString reply = fromGbk(data);

    // A message takes precedence: a reply holding both msg and cmd=ok shows the text and closes
    // without any connection test.
    const QString msg = ValueOfKey(reply, QStringLiteral("msg"));
    if (!msg.isEmpty()) {
        // Must come before the message box, whose event loop can deliver further datagrams; the
        // mark makes them ignored.
        finish();
        showMessage(msg, kDefaultTitle);
        close();
        return;
    }
    const QString cmd = ValueOfKey(reply, QStringLiteral("cmd"));
    if (cmd == QLatin1String("exit")) {
        finish();
        close();
        return;
    }
    if (cmd == QLatin1String("ok")) {
        ResultAddress = ValueOfKey(reply, QStringLiteral("wip"));
        ResultPort = WholeNumberOr(ValueOfKey(reply, QStringLiteral("port")), kDefaultPort);
        LanAddress = ValueOfKey(reply, QStringLiteral("nip"));
        // The tests run from the timer, after this handler has returned. A repeated "ok" before it
        // fires updates the target but does not delay the tests.
        enable(Timer1);
    }
}

// Tries the LAN address first, then the address from the reply. On success TargetConnection stays
// open, and ResultAddress and ResultPort name the target that was opened.
void TForm_vpn::Timer1Timer()
{
    Timer1->stop();
    const QString probeHost = LanAddress;
    const int probePort = LanPort;

    Label3->setText(QStringLiteral("正在测试内网") + LanAddress);
    // Painted at once, because the waits below block the event loop that would otherwise draw the
    // new text.
    Label3->repaint();
    // The probe only shows that something listens there; it carries no data.
    bool lan = false;
    // The port is tested before the cast, which would silently turn 70000 into 4464.
    if (isPortInRange(probePort) && isServerAddress(probeHost)) {
        IdTCPClient1->abort();
        IdTCPClient1->connectToHost(probeHost, static_cast<quint16>(probePort));
        lan = IdTCPClient1->waitForConnected(kProbeTimeoutMs);
        IdTCPClient1->abort();
    }
    // The database is tried only after the probe connected, so a silent LAN address costs at most
    // the probe's timeout, not a database timeout as well.
    if (lan && openTarget(LanAddress, LanPort)) {
        ResultAddress = LanAddress;
        ResultPort = LanPort;
        CheckBox1->setChecked(true);
        finish();
        close();
        return;
    }

    Label3->setText(QStringLiteral("正在测试VPN通道"));
    Label3->repaint();
    if (openTarget(ResultAddress, ResultPort)) {
        CheckBox1->setChecked(true);
        finish();
        close();
        return;
    }

    // The retry label appears at once, while the failure text follows when Timer2 fires. The
    // exchange is not finished, so a later reply is still handled and can start the tests again.
    enable(Timer2);
    Label4->show();
}

void TForm_vpn::Timer2Timer()
{
    Timer2->stop();
    Label3->setText(QStringLiteral("网络连接失败！"));
}

// Without a target connection both tests fail. The connection is closed before its string is
// replaced, as the LAN attempt may have used it already. Only a DbError counts as a failed test;
// other exceptions pass through.
bool TForm_vpn::openTarget(const QString& address, int port)
{
    if (!TargetConnection)
        return false;
    try {
        TargetConnection->close();
        TargetConnection->setConnectionString(
            AccountSetConnectionString(address, QString::number(port)));
        TargetConnection->open();
        return true;
    } catch (const DbError&) {
        return false;
    }
}

void TForm_vpn::enable(QTimer* timer)
{
    // Starting an active QTimer would begin its interval anew, so a running one is left alone.
    if (!timer->isActive())
        timer->start();
}

void TForm_vpn::finish()
{
    // Only sets the mark, so the repeated call through close() and done() changes nothing.
    finished_ = true;
}

} // namespace corvane
