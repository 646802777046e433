// Running corvane-rendezvous in tests.
#include "tests/vpn/rendezvousprocess.h"

#include "platform/text/gbk.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

namespace corvane::test {

RendezvousProcess::RendezvousProcess(const QString& config)
{
    QString crlf = config;
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    const QString path = dir_.filePath(QStringLiteral("rendezvous.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(toGbk(crlf)) < 0)
        return;
    file.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Another test program on this machine may hold the port for a while: try again until it
    // is free.
    const QDeadlineTimer deadline(120000);
    for (;;) {
        output_.clear();
        process_.start(QStringLiteral(CORVANE_RENDEZVOUS_BINARY),
                       {QStringLiteral("--config"), path, QStringLiteral("--address"),
                        QStringLiteral("127.0.0.1")});
        const bool answered = QTest::qWaitFor(
            [this] { return output().contains(QLatin1String("listening on")) ||
                            process_.state() == QProcess::NotRunning; },
            20000);
        listening_ = answered && process_.state() == QProcess::Running;
        if (listening_)
            return;
        process_.waitForFinished();
        if (!output().contains(QLatin1String("in use")) || deadline.hasExpired())
            return;
        QTest::qWait(200);
    }
}

RendezvousProcess::~RendezvousProcess()
{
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
    output_ += QString::fromUtf8(process_.readAll());
    return output_;
}

} // namespace corvane::test
