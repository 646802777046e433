// The demo's account-set servers: initdb and pg_ctl for each account set, the account sets'
// databases on the first start, corvane-rendezvous, and the watcher that stops them all.
#include "host/demoservers.h"

#include "host/demoaccountsets.h"
#include "host/schema/schemasql.h"

#include "platform/db/connection.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/db/transactionguard.h"
#include "platform/sys/settings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QVersionNumber>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane {
namespace {

constexpr int kToolTimeoutMs = 120000;

bool runningAsRoot()
{
    return geteuid() == 0;
}

// initdb and the server refuse to run as root: as root they run as the postgres user.
QStringList asServerOwner(const QString& program, const QStringList& arguments)
{
    QStringList command;
    if (runningAsRoot())
        command << QStringLiteral("/usr/sbin/runuser") << QStringLiteral("-u")
                << QStringLiteral("postgres") << QStringLiteral("--");
    return command << program << arguments;
}

struct ToolResult {
    bool ok = false;
    QString output;
};

ToolResult runTool(const QStringList& command, const QByteArray& input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QDir::tempPath());
    process.start(command.first(), command.mid(1));
    ToolResult result;
    if (!process.waitForStarted(kToolTimeoutMs)) {
        result.output = command.first() + QStringLiteral(": ") + process.errorString();
        return result;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = QFileInfo(command.last()).fileName() + QStringLiteral(": no answer in time");
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

// The bin folder of the newest PostgreSQL server installed; empty when there is none.
QString findBinDir()
{
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (config.waitForFinished(10000) && config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (QFileInfo(dir + QStringLiteral("/initdb")).isExecutable())
            return dir;
    }
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) {
        return QVersionNumber::fromString(a) > QVersionNumber::fromString(b);
    });
    for (const QString& version : versions) {
        const QString dir = root.filePath(version + QStringLiteral("/bin"));
        if (QFileInfo(dir + QStringLiteral("/initdb")).isExecutable())
            return dir;
    }
    return {};
}

// Gives a folder to the postgres user when running as root.
bool handToServerOwner(const QString& path)
{
    if (!runningAsRoot())
        return true;
    const passwd* owner = getpwnam("postgres");
    const QByteArray name = QFile::encodeName(path);
    return owner && chown(name.constData(), owner->pw_uid, owner->pw_gid) == 0 &&
           chmod(name.constData(), 0700) == 0;
}

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString sqlLiteral(const QString& text)
{
    QString quoted = text;
    quoted.replace(QStringLiteral("'"), QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

QString lastLines(const QString& path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList all = QString::fromLocal8Bit(file.readAll()).trimmed().split(u'\n');
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
}

pid_t spawn(const QStringList& command, int stdinFd, const QString& outputFile)
{
    QList<QByteArray> bytes;
    for (const QString& part : command)
        bytes.append(QFile::encodeName(part));
    QList<char*> argv;
    for (QByteArray& b : bytes)
        argv.append(b.data());
    argv.append(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray out = outputFile.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(outputFile);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: a terminal's Ctrl-C reaches the host, not this.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv.first(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

} // namespace

DemoServers::DemoServers(QString hostDir) : hostDir_(std::move(hostDir)) {}

DemoServers::~DemoServers()
{
    stop();
}

bool DemoServers::start(QString* error)
{
    if (settingValue(setting::AccountSetServer).trimmed().toLower() != QLatin1String("postgresql")) {
        *error = QStringLiteral("演示账套服务器是 PostgreSQL：corvane.ini 应设 AccountSetServer=postgresql");
        return false;
    }
    binDir_ = findBinDir();
    if (binDir_.isEmpty()) {
        *error = QStringLiteral("找不到 PostgreSQL 服务器程序（initdb），请安装 postgresql");
        return false;
    }
    if (runningAsRoot() && !getpwnam("postgres")) {
        *error = QStringLiteral("以 root 运行时需要 postgres 用户来运行数据库服务器");
        return false;
    }

    // The servers' folder: in the host folder, unless the server's owner cannot reach it (the
    // home folder of root), when a folder under /var/lib/corvane-demo linked from there holds them.
    base_ = hostDir_ + QStringLiteral("servers");
    const QFileInfo link(base_);
    if (link.isSymLink()) {
        base_ = link.symLinkTarget();
    } else if (!link.exists()) {
        QDir().mkpath(base_);
        handToServerOwner(base_);
        const bool reachable =
            !runningAsRoot() ||
            runTool(asServerOwner(QStringLiteral("/usr/bin/test"), {QStringLiteral("-w"), base_})).ok;
        if (!reachable) {
            QDir().rmdir(base_);
            // One folder per host folder path, in a place only root writes: a host folder made
            // anew at the same path takes over what the removed one left there.
            const QString elsewhere =
                QStringLiteral("/var/lib/corvane-demo/") +
                QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(hostDir_),
                                                             QCryptographicHash::Sha1)
                                        .toHex()
                                        .left(16));
            QDir(elsewhere).removeRecursively();
            if (!QDir().mkpath(elsewhere) || !handToServerOwner(elsewhere) ||
                !QFile::link(elsewhere, hostDir_ + QStringLiteral("servers"))) {
                *error = QStringLiteral("无法为演示账套服务器建立目录");
                return false;
            }
            base_ = elsewhere;
        }
    }
    if (!QFileInfo(base_).isDir()) {
        *error = QStringLiteral("无法为演示账套服务器建立目录：") + base_;
        return false;
    }

    bool ok = true;
    for (int i = 0; ok && i < demoAccountSets().size(); ++i)
        ok = startServer(i, error);
    ok = ok && startRendezvous(error) && startWatcher(error);
    if (!ok)
        stop();
    return ok;
}

bool DemoServers::startServer(int index, QString* error)
{
    const DemoAccountSet& set = demoAccountSets().at(index);
    const QString dir = base_ + QStringLiteral("/accountset") + QString::number(index + 1);
    const QString data = dir + QStringLiteral("/data");
    const QString socket = dir + QStringLiteral("/socket");
    const QString log = dir + QStringLiteral("/server.log");
    QDir().mkpath(socket);
    handToServerOwner(dir);
    handToServerOwner(socket);

    if (!QFileInfo::exists(data + QStringLiteral("/PG_VERSION"))) {
        // A first start, or one that was cut short.
        QDir(data).removeRecursively();
        QFile::remove(dir + QStringLiteral("/seeded"));
        const ToolResult init = runTool(asServerOwner(
            binDir_ + QStringLiteral("/initdb"),
            {QStringLiteral("-D"), data, QStringLiteral("-E"), QStringLiteral("UTF8"),
             QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--auth-host=scram-sha-256"),
             QStringLiteral("--auth-local=trust"), QStringLiteral("-U"), QStringLiteral("postgres")}));
        QFile hba(data + QStringLiteral("/pg_hba.conf"));
        if (!init.ok || !hba.open(QIODevice::Append) ||
            hba.write("host all all 127.0.0.0/8 scram-sha-256\n") < 0) {
            *error = set.name + QStringLiteral("：initdb 失败\n") + init.output;
            return false;
        }
    }

    const QString port = QString::number(set.port);
    // pg_ctl hands the options to the server through the shell.
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=%3")
                                .arg(port, shellQuoted(socket), set.address);
    const ToolResult run = runTool(asServerOwner(
        binDir_ + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"), log,
         QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")}));
    if (!run.ok) {
        *error = set.name + QStringLiteral("：数据库服务器没有启动（") + set.address + u':' + port +
                 QStringLiteral("）\n") + run.output + u'\n' + lastLines(log, 5);
        return false;
    }
    dataDirs_.append(data);

    // The login sa with the DatabasePassword setting, given on standard input so that no
    // process list shows it.
    const QString password = settingValue(setting::DatabasePassword);
    const ToolResult role = runTool(
        {binDir_ + QStringLiteral("/psql"), QStringLiteral("-X"), QStringLiteral("-q"),
         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socket,
         QStringLiteral("-p"), port, QStringLiteral("-U"), QStringLiteral("postgres"),
         QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-f"), QStringLiteral("-")},
        (QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'sa') THEN "
                        "CREATE ROLE sa; END IF; END$$;\n"
                        "ALTER ROLE sa WITH LOGIN SUPERUSER PASSWORD ") +
         sqlLiteral(password) + QStringLiteral(";\n") +
         (QFileInfo::exists(dir + QStringLiteral("/seeded"))
              ? QString()
              : QStringLiteral("DROP DATABASE IF EXISTS vornx WITH (FORCE);\n"
                               "CREATE DATABASE vornx OWNER sa ENCODING 'UTF8' TEMPLATE template0;\n")))
            .toUtf8());
    if (!role.ok) {
        *error = set.name + QStringLiteral("：无法建立登录 sa 与数据库 vornx\n") + role.output;
        return false;
    }

    if (!QFileInfo::exists(dir + QStringLiteral("/seeded"))) {
        try {
            ConnectionString text;
            text.set(QStringLiteral("Provider"), kServerProvider);
            text.set(QStringLiteral("Data Source"), set.address + u',' + port);
            text.set(QStringLiteral("Initial Catalog"), QStringLiteral("vornx"));
            text.set(QStringLiteral("User ID"), QStringLiteral("sa"));
            text.set(QStringLiteral("Password"), password);
            Connection db;
            db.setConnectionString(text.toString());
            db.open();
            TransactionGuard transaction(db);
            loadSchema(db);
            fillDemoAccountSet(db, index);
            transaction.commit();
        } catch (const DbError& e) {
            *error = set.name + QStringLiteral("：无法建立演示账套\n") + e.message();
            return false;
        }
        QFile marker(dir + QStringLiteral("/seeded"));
        if (!marker.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("无法创建文件: ") + marker.fileName();
            return false;
        }
    }

    QFile pidFile(data + QStringLiteral("/postmaster.pid"));
    const pid_t pid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readLine().trimmed().toInt() : -1;
    running_.append({set.name, set.address + u':' + port, pid});
    return true;
}

bool DemoServers::startRendezvous(QString* error)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-rendezvous");
    const QString log = base_ + QStringLiteral("/rendezvous.log");
    const qint64 before = QFileInfo(log).size();
    rendezvousPid_ = spawn({program, QStringLiteral("--config"), hostDir_ + kRendezvousConfigFile,
                            QStringLiteral("--address"), QStringLiteral("127.0.0.1")},
                           -1, log);
    if (rendezvousPid_ < 0) {
        *error = QStringLiteral("无法启动 ") + program;
        return false;
    }
    // It writes a line once it listens, or ends when it cannot.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly) && file.seek(before) &&
            file.readAll().contains("listening on")) {
            running_.append({QStringLiteral("corvane-rendezvous"), QStringLiteral("127.0.0.1:13148"),
                             rendezvousPid_});
            return true;
        }
        int status = 0;
        if (waitpid(rendezvousPid_, &status, WNOHANG) == rendezvousPid_) {
            rendezvousPid_ = -1;
            break;
        }
        QThread::msleep(20);
    }
    *error = QStringLiteral("corvane-rendezvous 没有启动（UDP 127.0.0.1:13148）\n") + lastLines(log, 3);
    return false;
}

// The watcher is a shell in a session of its own reading a pipe that only the host holds open:
// end of input means the host is gone (its exit or a crash), and it then stops the servers.
bool DemoServers::startWatcher(QString* error)
{
    QStringList script = {QStringLiteral("read _")};
    for (const QString& data : dataDirs_) {
        QStringList quoted;
        for (const QString& part :
             asServerOwner(binDir_ + QStringLiteral("/pg_ctl"),
                           {QStringLiteral("-D"), data, QStringLiteral("stop"), QStringLiteral("-m"),
                            QStringLiteral("fast"), QStringLiteral("-w")}))
            quoted << shellQuoted(part);
        script << quoted.join(u' ');
    }
    if (rendezvousPid_ > 0)
        script << QStringLiteral("kill ") + QString::number(rendezvousPid_);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = QStringLiteral("无法启动演示服务器的看守进程");
        return false;
    }
    watcherPid_ = spawn({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script.join(QStringLiteral("; "))},
                        fds[0], QString());
    close(fds[0]);
    if (watcherPid_ < 0) {
        close(fds[1]);
        *error = QStringLiteral("无法启动演示服务器的看守进程");
        return false;
    }
    watcherPipe_ = fds[1];
    return true;
}

void DemoServers::stop()
{
    if (watcherPid_ > 0) {
        close(watcherPipe_);
        int status = 0;
        while (waitpid(watcherPid_, &status, 0) < 0 && errno == EINTR) {
        }
        watcherPid_ = -1;
        watcherPipe_ = -1;
    } else {
        for (const QString& data : dataDirs_)
            runTool(asServerOwner(binDir_ + QStringLiteral("/pg_ctl"),
                                  {QStringLiteral("-D"), data, QStringLiteral("stop"),
                                   QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w")}));
        if (rendezvousPid_ > 0)
            kill(rendezvousPid_, SIGTERM);
    }
    // The rendezvous server is a child of the host: collect it.
    if (rendezvousPid_ > 0) {
        int status = 0;
        while (waitpid(rendezvousPid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    rendezvousPid_ = -1;
    dataDirs_.clear();
    running_.clear();
}

} // namespace corvane
