// The rendezvous server's answers and its UDP endpoint.
#include "rendezvous/rendezvousserver.h"

#include "data/texthelpers.h"
#include "platform/sys/inifile.h"
#include "platform/text/gbk.h"

#include <QFileInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace corvane {
namespace {

// A request is read up to this size; the VPN window's requests are a few lines.
constexpr qint64 kMaxDatagram = 8192;
// A configuration file larger than this is not read.
constexpr qint64 kMaxConfigSize = 4 * 1024 * 1024;

const QString kCrLf = QStringLiteral("\r\n");

QByteArray line(const QString& name, const QString& value)
{
    return toGbk(name + u'=' + value + kCrLf);
}

// A value written into a reply line must not start another line.
QString oneLine(QString value)
{
    value.remove(u'\r');
    value.remove(u'\n');
    return value;
}

// What the log shows of an ID: printable and short, so a request cannot forge log lines.
QString loggable(const QString& text)
{
    QString out;
    for (const QChar c : text.left(64))
        out += c.isPrint() ? c : u'?';
    return out;
}

} // namespace

RendezvousAnswer answerRequest(const IniFile& config, const QByteArray& request)
{
    const QString text = fromGbk(request);
    const QString command = ValueOfKey(text, QStringLiteral("cmd"));
    const QString id = ValueOfKey(text, QStringLiteral("ID")).trimmed();
    const QString what = QStringLiteral("cmd=") + loggable(command) + QStringLiteral(" ID=") +
                         loggable(id) + QStringLiteral(" -> ");
    auto refuse = [&](const QString& message, const QString& why) {
        return RendezvousAnswer{line(QStringLiteral("msg"), message), what + why};
    };

    // What is not a request of the VPN window gets no answer at all, so a forged sender cannot
    // have the server send others more than it was sent.
    if ((command != QLatin1String("login") && command != QLatin1String("chongqi")) || id.isEmpty())
        return RendezvousAnswer{{}, what + QStringLiteral("not answered: not a request")};
    const bool known = config.sectionNames().contains(id, Qt::CaseInsensitive);
    if (!known)
        return refuse(QStringLiteral("VPN编号没有登记，请联系管理员。"),
                      QStringLiteral("refused: unknown ID"));
    const QString key = config.readString(id, QStringLiteral("key"), QString());
    if (!key.isEmpty() && ValueOfKey(text, QStringLiteral("key")) != key)
        return refuse(QStringLiteral("客户密钥不正确，请联系管理员。"),
                      QStringLiteral("refused: wrong client key"));
    const QString message = oneLine(config.readString(id, QStringLiteral("msg"), QString()));
    if (!message.isEmpty())
        return refuse(message, QStringLiteral("refused: msg of the ID"));

    const QString nip = oneLine(config.readString(id, QStringLiteral("nip"), QString()));
    const QString wip = oneLine(config.readString(id, QStringLiteral("wip"), QString()));
    const QString port = oneLine(config.readString(id, QStringLiteral("port"), QString()));
    QByteArray reply = line(QStringLiteral("cmd"), QStringLiteral("ok"));
    if (!nip.isEmpty())
        reply += line(QStringLiteral("nip"), nip);
    if (!wip.isEmpty())
        reply += line(QStringLiteral("wip"), wip);
    if (!port.isEmpty())
        reply += line(QStringLiteral("port"), port);
    return RendezvousAnswer{reply, what + QStringLiteral("ok nip=") + loggable(nip) +
                                       QStringLiteral(" wip=") + loggable(wip) +
                                       QStringLiteral(" port=") + loggable(port)};
}

RendezvousServer::RendezvousServer(QString configPath, std::function<void(const QString&)> log,
                                   QObject* parent)
    : QObject(parent), configPath_(std::move(configPath)), log_(std::move(log)),
      socket_(new QUdpSocket(this))
{
    connect(socket_, &QUdpSocket::readyRead, this, &RendezvousServer::readDatagrams);
}

RendezvousServer::~RendezvousServer() = default;

bool RendezvousServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (socket_->bind(address, port))
        return true;
    if (error)
        *error = socket_->errorString();
    return false;
}

quint16 RendezvousServer::port() const
{
    return socket_->localPort();
}

const IniFile& RendezvousServer::config()
{
    // Read again when the file changes, so IDs can be added while the server runs.
    const QFileInfo info(configPath_);
    const QDateTime time = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (!config_ || time != configTime_ || size != configSize_) {
        if (size > kMaxConfigSize) {
            log_(QStringLiteral("configuration ") + configPath_ +
                 QStringLiteral(" is larger than 4 MB and is not read"));
            config_ = std::make_unique<IniFile>(IniFile::fromBytes({}));
        } else {
            config_ = std::make_unique<IniFile>(configPath_);
        }
        configTime_ = time;
        configSize_ = size;
    }
    return *config_;
}

void RendezvousServer::readDatagrams()
{
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram(kMaxDatagram);
        if (!datagram.isValid())
            continue;
        const RendezvousAnswer answer = answerRequest(config(), datagram.data());
        if (!answer.reply.isEmpty())
            socket_->writeDatagram(answer.reply, datagram.senderAddress(),
                                   static_cast<quint16>(datagram.senderPort()));
        QString peer = datagram.senderAddress().toString();
        if (peer.contains(u':'))
            peer = u'[' + peer + u']';
        log_(peer + u':' + QString::number(datagram.senderPort()) + u' ' + answer.logLine);
    }
}

} // namespace corvane
