// corvane-rendezvous: tells the VPN window of corvane where an account set's server is.
#include "rendezvous/logwriter.h"
#include "rendezvous/rendezvousserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Starts the rendezvous server from its command line. main() checks the option values in turn and
// returns 2 for a bad one, or 1 when the address and port cannot be bound; these messages go
// straight to standard error. From then on the server works on the Qt event loop, and its log
// lines get a local time stamp from logLine() and pass through the LogWriter's thread.
void printError(const QString& text)
{
    std::fputs((QStringLiteral("corvane-rendezvous: ") + text + u'\n').toUtf8().constData(), stderr);
}

QByteArray logLine(const QString& text)
{
    return (QDateTime::currentDateTime().toString(Qt::ISODate) + u' ' + text + u'\n').toUtf8();
}

} // namespace

int main(int argc, char* argv[])
{
    // A log reader that has gone makes a write fail with EPIPE instead of ending the server.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-rendezvous"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "corvane 的 VPN 会合服务器：按配置文件（GBK 编码的 INI，每个 VPN 编号一节，"
        "键 nip、wip、port，可选 key 与 msg）回答 cmd=login 与 cmd=chongqi 请求。"
        "每个请求在标准错误（或 --log 指定的文件）记一行，不记密钥；"
        "日志的读者跟不上时丢弃日志行，从不因日志而停止应答。"));
    parser.addHelpOption();
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("配置文件（必需）。"),
                                          QStringLiteral("FILE"));
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("监听地址，默认为本机所有地址。"),
                                           QStringLiteral("ADDRESS"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("UDP 端口，默认 13148。"),
                                        QStringLiteral("PORT"), QStringLiteral("13148"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("日志文件（追加写入），默认为标准错误。"),
                                       QStringLiteral("FILE"));
    parser.addOptions({configOption, addressOption, portOption, logOption});
    // Ends the process itself after --help or on an unknown option.
    parser.process(app);

    if (!parser.isSet(configOption)) {
        printError(QStringLiteral("--config FILE is required"));
        return 2;
    }
    const QString config = parser.value(configOption);
    if (!QFileInfo(config).isFile()) {
        printError(QStringLiteral("no configuration file ") + config);
        return 2;
    }
    // Stands for all local addresses unless --address is given. setAddress() parses IP addresses
    // only, so a host name is refused and not looked up.
    QHostAddress address = QHostAddress::Any;
    if (parser.isSet(addressOption) && !address.setAddress(parser.value(addressOption))) {
        printError(QStringLiteral("--address takes an IP address"));
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range is checked before the cast to quint16 below, which would turn 70000 into 4464.
    // Port 0 passes: the system then picks a free port.
    if (!portOk || port > 65535) {
        printError(QStringLiteral("--port takes a number from 0 to 65535"));
        return 2;
    }

    int logFd = STDERR_FILENO;
    if (parser.isSet(logOption)) {
        const QByteArray path = QFile::encodeName(parser.value(logOption));
        // O_APPEND puts each write at the current end of the file, so a restart keeps earlier
        // lines.
        logFd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
        if (logFd < 0) {
            printError(QStringLiteral("cannot open the log file ") + parser.value(logOption));
            return 2;
        }
    }
    // Must be declared before the server, whose callback holds a reference to it: locals are
    // destroyed in reverse order, so the log outlives the server.
    corvane::LogWriter log(logFd);
    corvane::RendezvousServer server(config, [&log](const QString& text) { log.append(logLine(text)); });
    QString error;
    if (!server.listen(address, static_cast<quint16>(port), &error)) {
        printError(QStringLiteral("cannot listen: ") + error);
        return 1;
    }
    // The port is asked of the socket, because with --port 0 only the socket knows the real one.
    log.append(logLine(QStringLiteral("listening on ") + address.toString() + u':' +
                       QString::number(server.port())));
    return QCoreApplication::exec();
}
