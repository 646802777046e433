// The demo as its first command runs it: corvane-host starts the demo account sets' servers and
// corvane-rendezvous, both account sets connect in 跨数据库商品调拨 (one through the VPN), and
// every server stops when the host ends, however it ends.
#include "tests/support/hostfolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <sys/types.h>

using namespace corvane::test;

namespace {

// A process that has ended but is not yet collected by its parent counts as gone.
bool alive(pid_t pid)
{
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end < 0 || end + 2 >= text.size() || text.at(end + 2) != 'Z';
}

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The servers' owner reaches the folder, so their data lives in it and goes with it.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther);
    }
    void TearDown() override
    {
        EXPECT_FALSE(QFileInfo(folder.filePath(QStringLiteral("servers"))).isSymLink());
        // Whatever is still running is stopped by its pid: a PostgreSQL server with an
        // immediate shutdown, the rendezvous server for good.
        for (const auto& [name, pid] : servers) {
            if (!alive(pid))
                continue;
            ADD_FAILURE() << name.toStdString() << " (pid " << pid << ") outlived the host";
            kill(pid, name == QStringLiteral("corvane-rendezvous") ? SIGKILL : SIGQUIT);
        }
    }

    void start(const QStringList& arguments)
    {
        QFile::remove(folder.filePath(QStringLiteral("messages.log")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANE_HOST_DIR"), folder.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CORVANE_MESSAGE_LOG"), folder.filePath(QStringLiteral("messages.log")));
        env.remove(QStringLiteral("CORVANE_ACCOUNTSETSERVER"));
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(CORVANE_HOST_BINARY),
                   QStringList{QStringLiteral("--demo-servers"), QStringLiteral("--user"),
                               QStringLiteral("系统管理员"), QStringLiteral("--open"),
                               QStringLiteral("跨数据库商品调拨"), QStringLiteral("--connect-account-sets")} +
                       arguments);
    }

    // Reads the host's output until a line starts with `prefix` (kept in `lines`).
    bool waitForLine(const QString& prefix, int ms = 120000)
    {
        return QTest::qWaitFor(
            [&] {
                while (host.canReadLine()) {
                    const QString line = QString::fromUtf8(host.readLine()).trimmed();
                    lines.append(line);
                    if (line.startsWith(QStringLiteral("demo-server\t")))
                        servers.append({line.section(u'\t', 1, 1),
                                        static_cast<pid_t>(line.section(u'\t', 3, 3).toInt())});
                }
                return std::any_of(lines.cbegin(), lines.cend(),
                                   [&](const QString& l) { return l.startsWith(prefix); }) ||
                       host.state() == QProcess::NotRunning;
            },
            ms);
    }

    QStringList withPrefix(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : lines)
            if (line.startsWith(prefix))
                found.append(line);
        return found;
    }

    TempHostFolder folder;
    QProcess host;
    QStringList lines;
    QList<std::pair<QString, pid_t>> servers;
};

TEST_F(DemoTest, ConnectsBothAccountSetsAndStopsItsServersOnExit)
{
    // Another test program on this machine may hold the demo's ports for a while: the host then
    // says so and ends, and starts again once they are free.
    QString errors;
    const QDeadlineTimer deadline(180000);
    do {
        lines.clear();
        servers.clear();
        start({QStringLiteral("--close-modal"), QStringLiteral("--quit-after-close"),
               QStringLiteral("--screenshot"), folder.filePath(QStringLiteral("shot.png"))});
        ASSERT_TRUE(host.waitForFinished(180000));
        waitForLine(QStringLiteral("function-closed\t"), 1000);
        errors = QString::fromUtf8(host.readAllStandardError());
    } while (host.exitCode() != 0 && errors.contains(QStringLiteral("没有启动")) &&
             !deadline.hasExpired() && (QTest::qWait(200), true));
    ASSERT_EQ(host.exitCode(), 0) << errors.toStdString() << lines.join(u'\n').toStdString();

    ASSERT_EQ(servers.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(servers.at(2).first, QStringLiteral("corvane-rendezvous"));
    EXPECT_EQ(withPrefix(QStringLiteral("account-set\t")),
              (QStringList{QStringLiteral("account-set\t调出\t总店账套\t总店仓库,总店门市"),
                           QStringLiteral("account-set\t存入\t分店账套\t分店仓库,分店门市")}));
    // The branch's account set came through the VPN window.
    EXPECT_TRUE(withPrefix(QStringLiteral("modal-opened\t")).contains(
        QStringLiteral("modal-opened\t正在建立VPN连接\tForm_vpn")));
    // The screenshot under the plain name is the function's window with both sides connected;
    // the VPN window it opened is numbered.
    const QImage form(folder.filePath(QStringLiteral("shot.png")));
    const QImage vpn(folder.filePath(QStringLiteral("shot-2.png")));
    EXPECT_GT(form.width(), 2 * vpn.width());
    EXPECT_EQ(vpn.size(), QSize(326, 129));
    QFile messages(folder.filePath(QStringLiteral("messages.log")));
    EXPECT_FALSE(messages.exists()) << (messages.open(QIODevice::ReadOnly) ? messages.readAll().toStdString() : "");
    for (const auto& [name, pid] : servers)
        EXPECT_FALSE(alive(pid)) << name.toStdString();
}

TEST_F(DemoTest, ServersStopWhenTheHostIsKilled)
{
    const QDeadlineTimer deadline(180000);
    do {
        lines.clear();
        servers.clear();
        start({});
        ASSERT_TRUE(waitForLine(QStringLiteral("account-set\t存入\t"))) << lines.join(u'\n').toStdString();
    } while (host.state() == QProcess::NotRunning &&
             QString::fromUtf8(host.readAllStandardError()).contains(QStringLiteral("没有启动")) &&
             !deadline.hasExpired() && (QTest::qWait(200), true));
    ASSERT_EQ(servers.size(), 3) << lines.join(u'\n').toStdString();
    for (const auto& [name, pid] : servers)
        EXPECT_TRUE(alive(pid)) << name.toStdString();
    host.kill();
    ASSERT_TRUE(host.waitForFinished(10000));
    for (const auto& [name, pid] : servers)
        EXPECT_TRUE(QTest::qWaitFor([pid = pid] { return !alive(pid); }, 60000)) << name.toStdString();
}

} // namespace
