// corvane-rendezvous and its log: answering goes on whatever happens to the log's reader, and
// what is no request gets no answer.
#include "platform/text/gbk.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace corvane;

namespace {

const QByteArray kConfig = "[FD0001]\r\nnip=127.0.0.2\r\nwip=127.0.0.3\r\nport=1433\r\n";
const QByteArray kRequest = "ID=FD0001\r\nkey=13912345678\r\ncmd=login\r\n";
const QByteArray kOk = "cmd=ok\r\nnip=127.0.0.2\r\nwip=127.0.0.3\r\nport=1433\r\n";

// corvane-rendezvous started on a free port of 127.0.0.1 with its standard output and error on a
// pipe that the test reads only as far as the line that names the port. Killed when destroyed.
class Server {
public:
    explicit Server(const QStringList& extra = {})
    {
        const QString config = dir.filePath(QStringLiteral("rendezvous.ini"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(kConfig) != kConfig.size())
            return;
        file.close();
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        readEnd = fds[0];
        QList<QByteArray> args = {CORVANE_RENDEZVOUS_BINARY, "--config", QFile::encodeName(config),
                                  "--address", "127.0.0.1", "--port", "0"};
        for (const QString& a : extra)
            args.append(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            pid = -1;
            return;
        }
    }
    ~Server()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (readEnd >= 0)
            close(readEnd);
    }

    // Reads the pipe until the line that names the port; false when it does not come.
    bool readPort()
    {
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\\n"));
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(output));
            if (m.hasMatch()) {
                port = static_cast<quint16>(m.captured(1).toUInt());
                return true;
            }
            pollfd p{readEnd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = read(readEnd, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                output.append(buffer, n);
            }
        }
        return false;
    }
    void closeReader()
    {
        close(readEnd);
        readEnd = -1;
    }
    bool running() const
    {
        int status = 0;
        return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
    }

    QTemporaryDir dir;
    pid_t pid = -1;
    int readEnd = -1;
    quint16 port = 0;
    QByteArray output;
};

// Sends `request` and waits for one datagram; empty when none comes within `ms`.
QByteArray ask(QUdpSocket& socket, quint16 port, const QByteArray& request, int ms = 5000)
{
    socket.writeDatagram(request, QHostAddress(QStringLiteral("127.0.0.1")), port);
    if (!socket.waitForReadyRead(ms))
        return {};
    return socket.receiveDatagram().data();
}

// The reader of its log goes away, or stays and never reads: the server answers on. Far more
// requests than the pipe holds log lines for.
TEST(RendezvousLog, AnsweringNeverWaitsForTheLogsReader)
{
    for (const bool readerGone : {true, false}) {
        SCOPED_TRACE(readerGone ? "reader gone" : "reader never reads");
        Server server;
        ASSERT_TRUE(server.readPort()) << server.output.toStdString();
        if (readerGone)
            server.closeReader();
        QUdpSocket client;
        ASSERT_TRUE(client.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        int answered = 0;
        for (int i = 0; i < 3000; ++i) {
            if (ask(client, server.port, kRequest) != kOk)
                break;
            ++answered;
        }
        EXPECT_EQ(answered, 3000);
        EXPECT_TRUE(server.running());
    }
}

// With --log the server writes its log to the file it opens itself, nothing to the pipe.
TEST(RendezvousLog, LogFileOfItsOwn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rendezvous.log"));
    Server server({QStringLiteral("--log"), path});
    QByteArray text;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QFile file(path);
        text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return text.contains("listening on");
    }, 20000)) << text.toStdString();
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    const quint16 port =
        static_cast<quint16>(listening.match(QString::fromUtf8(text)).captured(1).toUInt());
    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    EXPECT_EQ(ask(client, port, kRequest), kOk);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("cmd=login ID=FD0001 -> ok");
    }, 20000));
    pollfd p{server.readEnd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the server wrote to its standard output or error";
}

// A datagram that is no request gets no answer, so nobody can have the server send a forged
// sender more than was sent: each is followed by a request, whose answer must come first.
TEST(RendezvousLog, WhatIsNoRequestGetsNoAnswer)
{
    Server server;
    ASSERT_TRUE(server.readPort()) << server.output.toStdString();
    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    for (const QByteArray& junk : {QByteArray("x"), QByteArray("\r\n"), QByteArray("cmd=login\r\n"),
                                   QByteArray("ID=FD0001\r\ncmd=exit\r\n"), QByteArray(1000, 'A')}) {
        client.writeDatagram(junk, QHostAddress(QStringLiteral("127.0.0.1")), server.port);
        EXPECT_EQ(ask(client, server.port, kRequest), kOk) << junk.left(20).toStdString();
        EXPECT_FALSE(client.hasPendingDatagrams());
    }
}

} // namespace
