// Running corvane-rendezvous in tests.
#include "tests/vpn/rendezvousprocess.h"

#include "platform/text/gbk.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace corvane::test {

// Each early return leaves port_ at 0, so listening() stays false and the environment is
// untouched; output() then holds whatever the process wrote.
RendezvousProcess::RendezvousProcess(const QString& config)
{
    QString crlf = config;
    // Existing CR LF pairs become LF first; otherwise the next step would turn "\r\n" into
    // "\r\r\n".
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    const QString path = dir_.filePath(QStringLiteral("rendezvous.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(toGbk(crlf)) < 0)
        return;
    // Closing flushes the buffered text to disk before the server is started on it.
    file.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0: the system picks a free one, which the server names once it listens.
    process_.start(QStringLiteral(CORVANE_RENDEZVOUS_BINARY),
                   {QStringLiteral("--config"), path, QStringLiteral("--address"),
                    QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0")});
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch match;
    // A process that exits or fails to start ends the wait early instead of using up the 20
    // seconds.
    const bool ended = QTest::qWaitFor([&] {
        match = listening.match(output());
        return match.hasMatch() || process_.state() == QProcess::NotRunning;
    }, 20000);
    if (!ended || !match.hasMatch() || process_.state() != QProcess::Running)
        return;
    port_ = static_cast<quint16>(match.captured(1).toUInt());
    qputenv("CORVANE_RENDEZVOUSPORT", QByteArray::number(port_));
}

RendezvousProcess::~RendezvousProcess()
{
    // Only a port set by the constructor is removed; after a failed start the variable keeps its
    // earlier value.
    if (port_ != 0)
        qunsetenv("CORVANE_RENDEZVOUSPORT");
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
}

QString RendezvousProcess::output()
{
    // readAll() drains the process's buffer, so the text is accumulated for repeated calls to see
    // all of it.
    output_ += QString::fromUtf8(process_.readAll());
    return output_;
}

} // namespace corvane::test
