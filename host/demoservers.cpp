// The demo's account-set servers: initdb and pg_ctl for each account set, the account sets'
// databases on the first start, corvane-rendezvous, and the watcher that stops them all.
#include "host/demoservers.h"

#include "host/demoaccountsets.h"
#include "dbsetup/schema/schemasql.h"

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
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <pwd.h>
#include <sys/wait.h>

namespace corvane {
namespace {

using namespace pgcluster;

// Trimming first keeps the newline at the end of the log from counting as an empty last line. With
// 12 lines in the file and `lines` 5, mid(7) leaves the final five; with 3 lines the start is held
// at 0 and all three come back. An unreadable file gives an empty string, so an error message just
// ends without a log extract.
QString lastLines(const QString& path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList all = QString::fromLocal8Bit(file.readAll()).trimmed().split(u'\n');
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
}

} // namespace

// The path must end in '/', because file and folder names are appended directly: "/srv/demo/"
// gives "/srv/demo/servers".
DemoServers::DemoServers(QString hostDir) : hostDir_(std::move(hostDir)) {}

DemoServers::~DemoServers()
{
    stop();
}

// Checks the preconditions, settles base_, then starts the database servers, the rendezvous server
// and the watcher in that order. Failures before the first server starts return directly, as there
// is nothing to stop yet; later ones go through stop().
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
    // PostgreSQL refuses to run as root, so without a postgres user to switch to no server could
    // start.
    if (runningAsRoot() && !getpwnam("postgres")) {
        *error = QStringLiteral("以 root 运行时需要 postgres 用户来运行数据库服务器");
        return false;
    }

    // The servers' folder: in the host folder, unless the server's owner cannot reach it (the
    // home folder of root), when a folder under /var/lib/corvane-demo linked from there holds them.
    base_ = hostDir_ + QStringLiteral("servers");
    const QFileInfo link(base_);
    // Tested before exists(), which follows a link and reports false when its target is gone. A
    // dangling link therefore keeps its target path here and is turned down by the isDir() check
    // below, not replaced by a new folder.
    if (link.isSymLink()) {
        base_ = link.symLinkTarget();
    } else if (!link.exists()) {
        QDir().mkpath(base_);
        handToServerOwner(base_);
        // Without root the host and the servers share one user, so the test is skipped. As root,
        // write access is tried as the server's owner, since root's own access says nothing about
        // that user's.
        const bool reachable =
            !runningAsRoot() ||
            runTool(asServerOwner(QStringLiteral("/usr/bin/test"), {QStringLiteral("-w"), base_}),
                    QDir::tempPath())
                .ok;
        if (!reachable) {
            // The folder just made is still empty, so rmdir succeeds and frees the name "servers"
            // for the link.
            QDir().rmdir(base_);
            // One folder per host folder path, in a place only root writes: a host folder made
            // anew at the same path takes over what the removed one left there.
            const QString elsewhere =
                QStringLiteral("/var/lib/corvane-demo/") +
                QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(hostDir_),
                                                             QCryptographicHash::Sha1)
                                        .toHex()
                                        .left(16));
            // The name depends only on the host path, so folders of an earlier host folder may
            // still be here. Left in place, their PG_VERSION and "seeded" files would make
            // startServer reuse the old databases.
            QDir(elsewhere).removeRecursively();
            // The link comes last, once the folder exists and belongs to the server's owner,
            // because the next start follows an existing link without repeating these steps.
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
    // Stops at the first account set that fails, so `error` keeps that set's message.
    for (int i = 0; ok && i < demoAccountSets().size(); ++i)
        ok = startServer(i, error);
    // The watcher must come last: its commands are built from dataDirs_ and rendezvousPid_, which
    // the earlier steps fill.
    ok = ok && startRendezvous(error) && startWatcher(error);
    if (!ok)
        stop();
    return ok;
}

// Brings up one account set in stages, each skipped when an earlier start completed it: PG_VERSION
// marks an existing cluster, "seeded" a filled database. Index 0 uses the folder accountset1,
// index 1 accountset2.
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
        // A new cluster has no database vornx, so a marker left from the old one would wrongly
        // skip creating and filling it.
        QFile::remove(dir + QStringLiteral("/seeded"));
        const ToolResult init = initCluster(binDir_, data, QDir::tempPath());
        if (!init.ok) {
            *error = set.name + QStringLiteral("：initdb 失败\n") + init.output;
            return false;
        }
    }

    const QString port = QString::number(set.port);
    // pg_ctl hands the options to the server through the shell.
    // Prepared transactions for the two-phase commit of cross-database postings.
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=%3 -c max_prepared_transactions=20")
                                .arg(port, shellQuoted(socket), set.address);
    const ToolResult run =
        controlCluster(binDir_, data, QStringLiteral("start"), options, log, QDir::tempPath());
    if (!run.ok) {
        *error = set.name + QStringLiteral("：数据库服务器没有启动（") + set.address + u':' + port +
                 QStringLiteral("）\n") + run.output + u'\n' + lastLines(log, 5);
        return false;
    }
    // Recorded as soon as the server runs, before the steps that can still fail, so that stop()
    // also shuts down a server whose role or database could not be made.
    dataDirs_.append(data);

    // The login sa with the DatabasePassword setting, given on standard input so that no
    // process list shows it.
    const QString password = settingValue(setting::DatabasePassword);
    // Runs on every start. The role is created only if absent, but the password is set each time,
    // so a changed setting reaches an existing cluster. Without the "seeded" marker, vornx is
    // dropped and made anew, which clears whatever an interrupted fill left behind.
    const ToolResult role = runTool(
        psqlCommand(binDir_, socket, set.port), QDir::tempPath(),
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

    // The marker is still absent, so vornx was created empty just above. Schema and data go in
    // under one transaction, and an exception on the way leaves before commit().
    if (!QFileInfo::exists(dir + QStringLiteral("/seeded"))) {
        try {
            ConnectionString text;
            text.set(QStringLiteral("Provider"), kServerProvider);
            // The data source joins address and port with a comma, unlike the colon used for
            // display in running_.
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
        // Written only after the commit; its existence alone counts, not its content. If the host
        // ends between the two, the next start drops vornx and fills it again.
        QFile marker(dir + QStringLiteral("/seeded"));
        if (!marker.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("无法创建文件: ") + marker.fileName();
            return false;
        }
    }

    QFile pidFile(data + QStringLiteral("/postmaster.pid"));
    // The first line of postmaster.pid is the server's process id. An unreadable file gives -1,
    // which does not fail the start.
    const pid_t pid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readLine().trimmed().toInt() : -1;
    running_.append({set.name, set.address + u':' + port, pid});
    return true;
}

bool DemoServers::startRendezvous(QString* error)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-rendezvous");
    const QString log = base_ + QStringLiteral("/rendezvous.log");
    // The log may hold lines of earlier runs. Remembering its size, 0 if there is no file, lets
    // the search below begin after them, so an old "listening on" is not taken for this start.
    const qint64 before = QFileInfo(log).size();
    const QString address = QStringLiteral("127.0.0.1:") + QString::number(rendezvousPort());
    rendezvousPid_ = spawnDetached({program, QStringLiteral("--config"), hostDir_ + kRendezvousConfigFile,
                            QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--port"), QString::number(rendezvousPort())},
                           -1, log);
    if (rendezvousPid_ < 0) {
        *error = QStringLiteral("无法启动 ") + program;
        return false;
    }
    // It writes a line once it listens, or ends when it cannot.
    const QDeadlineTimer deadline(10000);
    // Looks every 20 ms for up to 10 seconds, roughly 500 times at most.
    while (!deadline.hasExpired()) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly) && file.seek(before) &&
            file.readAll().contains("listening on")) {
            running_.append({QStringLiteral("corvane-rendezvous"), address, rendezvousPid_});
            return true;
        }
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended. That
        // call also collects the child, so the pid is reset to keep stop() from signalling or
        // waiting for a number the system may reuse. After a timeout the pid stays set, and stop()
        // ends the process.
        if (waitpid(rendezvousPid_, &status, WNOHANG) == rendezvousPid_) {
            rendezvousPid_ = -1;
            break;
        }
        QThread::msleep(20);
    }
    *error = QStringLiteral("corvane-rendezvous 没有启动（UDP ") + address + QStringLiteral("）\n") +
             lastLines(log, 3);
    return false;
}

// The watcher stops the servers and the rendezvous server once the host is gone (its exit or a
// crash).
bool DemoServers::startWatcher(QString* error)
{
    // One stop command per recorded data folder; "fast" makes PostgreSQL disconnect clients
    // instead of waiting for them to leave.
    QList<QStringList> stops;
    for (const QString& data : dataDirs_)
        stops << stopCommand(binDir_, data, QStringLiteral("fast"));
    QStringList kills;
    // The guard matters: kill with -1 would address every process the user may signal.
    if (rendezvousPid_ > 0)
        kills << QStringLiteral("kill ") + QString::number(rendezvousPid_);
    // The namespace is spelled out because the member function of the same name hides the free
    // one.
    if (!pgcluster::startWatcher(&watcher_, stops, kills)) {
        *error = QStringLiteral("无法启动演示服务器的看守进程");
        return false;
    }
    return true;
}

void DemoServers::stop()
{
    // A running watcher carries out the stop commands it was given. Without one, as when start()
    // fails early, the same steps are done here directly.
    if (watcher_.pid > 0) {
        stopWatcher(&watcher_);
    } else {
        for (const QString& data : dataDirs_)
            runTool(stopCommand(binDir_, data, QStringLiteral("fast")), QDir::tempPath());
        if (rendezvousPid_ > 0)
            kill(rendezvousPid_, SIGTERM);
    }
    // The rendezvous server is a child of the host: collect it.
    if (rendezvousPid_ > 0) {
        int status = 0;
        // Blocks until the child has ended; a wait interrupted by a signal is repeated, any other
        // error ends the loop.
        while (waitpid(rendezvousPid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Cleared so that the destructor's call after a failed start() finds no servers left to stop.
    rendezvousPid_ = -1;
    dataDirs_.clear();
    running_.clear();
}

} // namespace corvane
