// corvane-rendezvous: tells the VPN window of corvane where an account set's server is.
#include "rendezvous/rendezvousserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <cstdio>

namespace {

void printError(const QString& text)
{
    std::fputs((QStringLiteral("corvane-rendezvous: ") + text + u'\n').toUtf8().constData(), stderr);
}

void writeLine(const QString& text)
{
    const QByteArray bytes =
        (QDateTime::currentDateTime().toString(Qt::ISODate) + u' ' + text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-rendezvous"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "corvane 的 VPN 会合服务器：按配置文件（GBK 编码的 INI，每个 VPN 编号一节，"
        "键 nip、wip、port，可选 key 与 msg）回答 cmd=login 与 cmd=chongqi 请求。"
        "每个请求在标准输出记一行，不记密钥。"));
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
    parser.addOptions({configOption, addressOption, portOption});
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
    QHostAddress address = QHostAddress::Any;
    if (parser.isSet(addressOption) && !address.setAddress(parser.value(addressOption))) {
        printError(QStringLiteral("--address takes an IP address"));
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        printError(QStringLiteral("--port takes a number from 0 to 65535"));
        return 2;
    }

    corvane::RendezvousServer server(config, writeLine);
    QString error;
    if (!server.listen(address, static_cast<quint16>(port), &error)) {
        printError(QStringLiteral("cannot listen: ") + error);
        return 1;
    }
    writeLine(QStringLiteral("listening on ") + address.toString() + u':' +
              QString::number(server.port()));
    return QCoreApplication::exec();
}
