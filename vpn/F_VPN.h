// The VPN window TForm_vpn: asks the rendezvous server where an account set's database server
// is, tries its address inside the account set's network and then the one through the VPN.
#pragma once

#include "ui_F_VPN.h"

#include <QByteArray>
#include <QDialog>
#include <QHostAddress>
#include <QString>

#include <cstdint>

class QTcpSocket;
class QTimer;
class QUdpSocket;

namespace corvane {

class Connection;

// Caller contract: create the window, set TargetConnection (closed), ClientKey, StoredAddress
// and Label2's text (the stored text too), LanPort and ResultPort (the registry port); exec() it;
// then CheckBox1 checked means the connection is open, and ResultAddress and ResultPort are the
// address and port that worked. Showing the window sends the login request to the
// RendezvousHost setting's host at rendezvousPort(); only datagrams from the address and port
// the last request went to are read as replies. Nothing of a reply reaches SQL or a command: its
// addresses are probed and connected to only when each is one host name or IP address
// (isServerAddress), and with the port they only build the account-set connection string.
// GUI thread only; the socket's datagrams arrive through the event loop.
class TForm_vpn : public QDialog, public Ui::Form_vpn {
    Q_OBJECT
public:
    explicit TForm_vpn(QWidget* parent = nullptr);
    ~TForm_vpn() override;

    QString StoredAddress;  // the account set's 地址 as stored (scrambled)
    QString ResultAddress;  // "wip" of the reply; after a successful test the address that worked
    int32_t ResultPort = 0; // "port" of the reply; after a successful test the port that worked
    int32_t LanPort = 0;    // the registry's 端口 as a whole number
    QString LanAddress;     // "nip" of the reply
    Connection* TargetConnection = nullptr; // the account-set connection to open; not owned
    QString ClientKey;      // sent with every request

    void FormShow();
    // One received datagram: its bytes, and the sender's address and port.
    void IdUDPServer1UDPRead(const QByteArray& data, const QHostAddress& peer, uint16_t peerPort);
    void Timer1Timer();
    void Timer2Timer();
    void Label4Click();
    void Button1Click();

    // The components without a design of their own. The UDP endpoint is made and bound by the
    // first send; the probe carries no data.
    QUdpSocket* IdUDPServer1 = nullptr;
    QTimer* Timer1;          // 500 ms, disabled: starts the connection tests
    QTcpSocket* IdTCPClient1; // probes the address inside the account set's network
    QTimer* Timer2;          // 5000 ms, disabled: shows the failure text

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // However the window closes, the exchange ends with it.
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sends the plain text of StoredAddress with the client key and `command`. A failure (the
    // host name does not resolve, the network refuses the datagram) is ignored.
    void sendRequest(const QString& command);
    void send(const QByteArray& datagram, const QHostAddress& to, uint16_t port);
    void readDatagrams();
    // Opens TargetConnection at the address and port; false when that fails in any way.
    bool openTarget(const QString& address, int port);
    // Enables a timer; one already running keeps its interval.
    static void enable(QTimer* timer);
    // Ends the exchange: later replies are not read.
    void finish();

    QHostAddress rendezvousAddress_; // where the last request went
    uint16_t rendezvousPort_ = 0;
    bool shown_ = false;
    bool finished_ = false;
};

} // namespace corvane
