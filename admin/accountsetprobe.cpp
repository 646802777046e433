// The connection test of corvane-admin list.
#include "admin/accountsetprobe.h"

#include "data/accountset.h"
#include "data/texthelpers.h"
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/sys/settings.h"
#include "platform/text/gbk.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace corvane {
namespace {

// Finds out whether an account set's database can be opened. A directly reached one is opened at
// its own address and port; for one with a VPN ID, a single UDP request to the rendezvous server
// fetches two addresses, and the inner one is tried before the VPN one. The opening helper and the
// server lookup hand back an error text, empty on success, and the probe turns these into its
// result. Nothing is kept between calls.
QString open(const QString& address, const QString& port)
{
    try {
        Connection connection;
        connection.setConnectionString(AccountSetConnectionString(address, port));
        connection.open();
        return {};
    } catch (const DbError& e) {
        return e.message();
    }
}

QHostAddress rendezvousAddress(QString* error)
{
    const QString host = settingValue(setting::RendezvousHost);
    QHostAddress address;
    if (address.setAddress(host))
        return address;
    // This lookup blocks and runs before the deadline starts, so its time is not part of waitMs.
    // An IPv4 address is preferred; another kind is taken only when there is no IPv4 one.
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    if (!info.addresses().isEmpty())
        return info.addresses().constFirst();
    *error = QStringLiteral("找不到会合服务器 ") + host;
    return {};
}

} // namespace

QString vpnIdOf(const RegisteredAccountSet& set)
{
    // The VPN number is checked first, so a plain address is never unscrambled.
    if (WholeNumberOr(set.vpn, 0) == 0)
        return {};
    return ValueOfKey(Unscramble(set.address, QString()), QStringLiteral("ID"));
}

ProbeResult probeAccountSet(const RegisteredAccountSet& set, int waitMs)
{
    if (vpnIdOf(set).isEmpty()) {
        const QString error = open(set.address, set.port);
        return {error.isEmpty(), error.isEmpty() ? set.address + u',' + set.port : error};
    }

    QString error;
    const QHostAddress server = rendezvousAddress(&error);
    if (server.isNull())
        return {false, error};
    QUdpSocket socket;
    // The unscrambled address must end its line itself: "ID=42\r\n" gives the lines ID=42, key=...
    // and cmd=login.
    const QByteArray request = toGbk(Unscramble(set.address, QString()) + QStringLiteral("key=") +
                                     settingValue(setting::ClientKey) +
                                     QStringLiteral("\r\ncmd=login\r\n"));
    if (socket.writeDatagram(request, server, rendezvousPort()) != request.size())
        return {false, QStringLiteral("无法向会合服务器发送请求：") + socket.errorString()};
    // One deadline covers the whole wait, so datagrams from other senders do not extend it.
    const QDeadlineTimer deadline(waitMs);
    QString reply;
    while (reply.isEmpty()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return {false, QStringLiteral("会合服务器 ") + server.toString() + QStringLiteral(" 没有回答")};
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram(8192);
            if (datagram.senderAddress().isEqual(server, QHostAddress::ConvertV4MappedToIPv4) &&
                datagram.senderPort() == rendezvousPort())
                reply = fromGbk(datagram.data());
        }
    }
    // A msg is a refusal whatever cmd says, so it is read first.
    const QString message = ValueOfKey(reply, QStringLiteral("msg"));
    if (!message.isEmpty())
        return {false, QStringLiteral("会合服务器拒绝：") + message};
    if (ValueOfKey(reply, QStringLiteral("cmd")) != QStringLiteral("ok"))
        return {false, QStringLiteral("会合服务器的回答无效")};
    const QString lan = ValueOfKey(reply, QStringLiteral("nip"));
    const QString vpn = ValueOfKey(reply, QStringLiteral("wip"));
    const QString vpnPort = QString::number(WholeNumberOr(ValueOfKey(reply, QStringLiteral("port")), 7788));
    // The inner address goes with the registry's port, the VPN address with the answer's.
    const QString lanPort = QString::number(WholeNumberOr(set.port, 7788));
    const QString lanError = open(lan, lanPort);
    if (lanError.isEmpty())
        return {true, QStringLiteral("内网 ") + lan + u',' + lanPort};
    const QString vpnError = open(vpn, vpnPort);
    if (vpnError.isEmpty())
        return {true, QStringLiteral("VPN ") + vpn + u',' + vpnPort};
    return {false, QStringLiteral("内网 ") + lan + u',' + lanPort + QStringLiteral("：") + lanError +
                       QStringLiteral("；VPN ") + vpn + u',' + vpnPort + QStringLiteral("：") + vpnError};
}

} // namespace corvane
