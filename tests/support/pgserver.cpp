// PostgreSQL test servers: initdb, pg_ctl, a watcher that outlives a crashed test, schema load.
#include "tests/support/pgserver.h"

#include "platform/db/connection.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "host/schema/schemasql.h"
#include "platform/sys/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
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

namespace corvane::test {
namespace {

constexpr int kToolTimeoutMs = 120000;

bool runningAsRoot()
{
    return geteuid() == 0;
}

// The command that runs program as the server's owner: the postgres user when we are root,
// since initdb and the server refuse to run as root.
QStringList asServerOwner(const QString& program, const QStringList& arguments)
{
    QStringList command;
    if (runningAsRoot())
        command << QStringLiteral("/usr/sbin/runuser") << QStringLiteral("-u")
                << QStringLiteral("postgres") << QStringLiteral("--");
    command << program << arguments;
    return command;
}

struct ToolResult {
    bool ok = false;
    QString output; // stdout and stderr together, or why the tool did not run
};

ToolResult runTool(const QStringList& command, const QString& workingDirectory,
                   const QByteArray& input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workingDirectory);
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
        result.output = command.join(u' ') + QStringLiteral(": no answer in time");
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok) {
        // Name the tool itself, not runuser.
        const qsizetype separator = command.indexOf(QStringLiteral("--"));
        const QString program = command.at(separator < 0 ? 0 : separator + 1);
        result.output = QFileInfo(program).fileName() + QStringLiteral(" failed: ") + result.output;
    }
    return result;
}

// The bin folder of the newest PostgreSQL server installed.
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

int freePort(const QString& host)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(host), 0))
        return 0;
    return probe.serverPort();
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

QString sqlName(const QString& name)
{
    QString quoted = name;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

PgServer::PgServer(const QString& host)
    : host_(host), dir_(QDir::tempPath() + QStringLiteral("/corvane-pg-XXXXXX"))
{
    start();
}

PgServer::~PgServer()
{
    stop();
}

PgServer& PgServer::shared()
{
    static PgServer server;
    return server;
}

QString PgServer::connectionString(const QString& catalog) const
{
    return QStringLiteral("Provider=SQLOLEDB;Data Source=%1,%2;Initial Catalog=%3;User ID=sa;"
                          "Password=")
               .arg(host_)
               .arg(port_)
               .arg(ConnectionString::quoted(catalog)) +
           ConnectionString::quoted(settingValue(setting::DatabasePassword));
}

void PgServer::start()
{
    binDir_ = findBinDir();
    if (binDir_.isEmpty()) {
        error_ = QStringLiteral("no PostgreSQL server found (pg_config --bindir, "
                                "/usr/lib/postgresql/*/bin): install the postgresql package");
        return;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("cannot create a temporary folder: ") + dir_.errorString();
        return;
    }
    dataDir_ = dir_.filePath(QStringLiteral("data"));
    socketDir_ = dir_.filePath(QStringLiteral("socket"));
    QDir().mkpath(socketDir_);
    if (runningAsRoot()) {
        const passwd* owner = getpwnam("postgres");
        if (!owner) {
            error_ = QStringLiteral("running as root, and there is no postgres user to run the "
                                    "server as");
            return;
        }
        for (const QString& path : {dir_.path(), socketDir_}) {
            const QByteArray name = QFile::encodeName(path);
            if (chown(name.constData(), owner->pw_uid, owner->pw_gid) != 0 ||
                chmod(name.constData(), 0700) != 0) {
                error_ = QStringLiteral("cannot hand ") + path + QStringLiteral(" to postgres");
                return;
            }
        }
    }

    const ToolResult init = runTool(
        asServerOwner(binDir_ + QStringLiteral("/initdb"),
                      {QStringLiteral("-D"), dataDir_, QStringLiteral("-E"), QStringLiteral("UTF8"),
                       QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--auth-host=scram-sha-256"),
                       QStringLiteral("--auth-local=trust"), QStringLiteral("--no-sync"),
                       QStringLiteral("-U"), QStringLiteral("postgres")}),
        dir_.path());
    if (!init.ok) {
        error_ = init.output;
        return;
    }
    // Servers on other loopback addresses (127.0.0.2, ...) take the same logins.
    QFile hba(dataDir_ + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::Append) ||
        hba.write("host all all 127.0.0.0/8 scram-sha-256\n") < 0) {
        error_ = QStringLiteral("cannot write pg_hba.conf: ") + hba.errorString();
        return;
    }
    hba.close();

    // The free port can be taken by another process before the server binds it: try anew.
    const QString log = dir_.filePath(QStringLiteral("server.log"));
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        port_ = freePort(host_);
        if (port_ == 0) {
            error_ = QStringLiteral("cannot listen on ") + host_;
            return;
        }
        options_ =
            QStringLiteral("-p %1 -k %2 -c listen_addresses=%3 -c fsync=off "
                           "-c synchronous_commit=off -c full_page_writes=off")
                .arg(port_)
                .arg(socketDir_, host_);
        const ToolResult run = runTool(
            asServerOwner(binDir_ + QStringLiteral("/pg_ctl"),
                          {QStringLiteral("-D"), dataDir_, QStringLiteral("-o"), options_,
                           QStringLiteral("-l"), log, QStringLiteral("-w"), QStringLiteral("-t"),
                           QStringLiteral("60"), QStringLiteral("start")}),
            dir_.path());
        if (run.ok) {
            started_ = true;
            break;
        }
        QFile logFile(log);
        const QString logText =
            logFile.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(logFile.readAll()) : QString();
        error_ = run.output + QStringLiteral("\n") + logText.trimmed();
        if (!logText.contains(QLatin1String("could not bind")) &&
            !logText.contains(QLatin1String("already in use")))
            return;
    }
    if (!started_)
        return;
    error_.clear();

    startWatcher();
    if (!error_.isEmpty())
        return;

    qputenv("CORVANE_ACCOUNTSETSERVER", "postgresql");
    try {
        runPsql(QStringLiteral("CREATE ROLE sa LOGIN SUPERUSER PASSWORD ") +
                sqlLiteral(settingValue(setting::DatabasePassword)) + QStringLiteral(";\n"));
        resetDatabase();
    } catch (const DbError& e) {
        error_ = e.message();
        stop();
    }
}

// The watcher is a shell in a session of its own reading a pipe that only this process holds
// open: end of input means this process is gone (destructor, exit or crash), and the shell then
// stops the server and removes its folder.
void PgServer::startWatcher()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("cannot create the watcher pipe");
        stop();
        return;
    }
    const QStringList stopCommand = asServerOwner(
        binDir_ + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), dataDir_, QStringLiteral("stop"), QStringLiteral("-m"),
         QStringLiteral("immediate"), QStringLiteral("-w")});
    QStringList quoted;
    for (const QString& part : stopCommand)
        quoted << shellQuoted(part);
    const QByteArray script = QFile::encodeName(QStringLiteral("read _; ") + quoted.join(u' ') +
                                                QStringLiteral("; rm -rf ") +
                                                shellQuoted(dir_.path()));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {shell, dashC, const_cast<char*>(script.constData()), nullptr};
    const int failed = posix_spawn(&watcherPid_, shell, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    if (failed != 0) {
        close(fds[1]);
        watcherPid_ = -1;
        error_ = QStringLiteral("cannot start the server's watcher");
        runTool(stopCommand, dir_.path());
        started_ = false;
        return;
    }
    watcherPipe_ = fds[1];
}

// Only POSIX calls: this also runs at process exit, after the QApplication is gone.
void PgServer::stop()
{
    if (paused_) {
        // A stopped server would not handle the stop request.
        for (const pid_t pid : serverProcesses())
            kill(pid, SIGCONT);
        paused_ = false;
    }
    if (watcherPid_ > 0) {
        close(watcherPipe_);
        int status = 0;
        while (waitpid(watcherPid_, &status, 0) < 0 && errno == EINTR) {
        }
        watcherPid_ = -1;
        watcherPipe_ = -1;
    }
    started_ = false;
}

QList<pid_t> PgServer::serverProcesses() const
{
    QList<pid_t> pids;
    QFile pidFile(dataDir_ + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return pids;
    const pid_t postmaster = QString::fromLatin1(pidFile.readLine()).trimmed().toInt();
    if (postmaster <= 0)
        return pids;
    pids.append(postmaster);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || pid == postmaster)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the command may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == postmaster)
            pids.append(pid);
    }
    return pids;
}

void PgServer::signalServer(int signal)
{
    const QList<pid_t> pids = serverProcesses();
    if (pids.isEmpty())
        ADD_FAILURE() << "no server processes to signal";
    for (const pid_t pid : pids)
        if (kill(pid, signal) != 0 && errno != ESRCH)
            ADD_FAILURE() << "cannot signal server process " << pid;
}

void PgServer::pause()
{
    signalServer(SIGSTOP);
    paused_ = true;
}

void PgServer::resume()
{
    signalServer(SIGCONT);
    paused_ = false;
}

void PgServer::restart()
{
    const ToolResult run = runTool(
        asServerOwner(binDir_ + QStringLiteral("/pg_ctl"),
                      {QStringLiteral("-D"), dataDir_, QStringLiteral("-o"), options_,
                       QStringLiteral("-l"), dir_.filePath(QStringLiteral("server.log")),
                       QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                       QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("restart")}),
        dir_.path());
    if (!run.ok)
        ADD_FAILURE() << "restarting the server: " << run.output.toStdString();
}

void PgServer::terminateSessions(const QString& catalog)
{
    try {
        runPsql(QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                               "WHERE datname = %1 AND pid <> pg_backend_pid();\n")
                    .arg(sqlLiteral(catalog)));
    } catch (const DbError& e) {
        ADD_FAILURE() << "terminating the sessions: " << e.message().toStdString();
    }
}

QString PgServer::runPsql(const QString& script) const
{
    const ToolResult result = runTool(
        {binDir_ + QStringLiteral("/psql"), QStringLiteral("-X"), QStringLiteral("-q"),
         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socketDir_,
         QStringLiteral("-p"), QString::number(port_), QStringLiteral("-U"),
         QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
         QStringLiteral("-f"), QStringLiteral("-")},
        dir_.path(), script.toUtf8());
    if (!result.ok)
        throw DbError(result.output);
    return result.output;
}

void PgServer::resetDatabase(const QString& catalog)
{
    if (!started_)
        throw DbError(QStringLiteral("PostgreSQL test server: ") + error_);
    runPsql(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE);\n"
                           "CREATE DATABASE %1 OWNER sa ENCODING 'UTF8' TEMPLATE template0;\n")
                .arg(sqlName(catalog)));
    Connection connection;
    connection.setConnectionString(connectionString(catalog));
    connection.open();
    loadSchema(connection);
    connection.close();
}

} // namespace corvane::test
