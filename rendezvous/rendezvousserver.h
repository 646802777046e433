// The rendezvous server: answers the VPN window's login and restart requests from a GBK INI
// file of VPN IDs.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QUdpSocket;

namespace corvane {

class IniFile;

// The configuration file holds one section per VPN ID (names compare without regard to case)
// with the keys nip (the database server's address inside the account set's network), wip (its
// address through the VPN), port (its port through the VPN) and, optionally, key (the client key
// a request for this ID must carry); or with msg, a refusal shown to the user instead:
//
//   [FD0001]
//   nip=192.168.1.20
//   wip=10.8.0.6
//   port=1433
//   key=13912345678
//   [FD0002]
//   msg=本账套的VPN服务已停用，请联系管理员。
//
// Requests and replies are one datagram each of GBK lines "name=value" ended by CR LF.
// "cmd=login" and "cmd=chongqi" (restart) for a known ID, with the right key where one is
// set, are answered "cmd=ok" with nip, wip and port; such a request for an unknown ID, with a
// wrong key or for an ID whose section holds msg gets a refusal "msg". A datagram that is no
// such request (another command, none, no ID) is not answered.
struct RendezvousAnswer {
    QByteArray reply;  // the datagram to send back; empty: none
    QString logLine;   // what the request was and how it was answered; never a key
};
RendezvousAnswer answerRequest(const IniFile& config, const QByteArray& request);

// Listens on one UDP address and port and answers every datagram from the configuration file,
// which is read again whenever it changes. Writes one log line per request through `log`.
// GUI-less; runs on the thread of its event loop.
class RendezvousServer : public QObject {
    Q_OBJECT
public:
    RendezvousServer(QString configPath, std::function<void(const QString&)> log,
                     QObject* parent = nullptr);
    ~RendezvousServer() override;

    // False, with `error` set, when the address and port cannot be bound.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;

private:
    void readDatagrams();
    const IniFile& config();

    QString configPath_;
    std::function<void(const QString&)> log_;
    QUdpSocket* socket_;
    std::unique_ptr<IniFile> config_;
    QDateTime configTime_;
    qint64 configSize_ = -1;
};

} // namespace corvane
