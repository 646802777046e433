// PostgreSQL test servers: initdb, pg_ctl, a watcher that outlives a crashed test, schema load.
#include "tests/support/pgserver.h"

#include "platform/db/connection.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "dbsetup/pgcluster.h"
#include "dbsetup/schema/schemasql.h"
#include "tests/support/schemas.h"
#include "platform/sys/settings.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <cerrno>
#include <csignal>

#include <pwd.h>

namespace corvane::test {
namespace {

using namespace pgcluster;

// A tool's result, its output led by the tool's name when it failed.
ToolResult runNamedTool(const QStringList& command, const QString& workingDirectory,
                        const QByteArray& input = {})
{
    ToolResult result = pgcluster::runTool(command, workingDirectory, input);
    if (!result.ok)
        result.output = programName(command) + QStringLiteral(" failed: ") + result.output;
    return result;
}

// Listening on port 0 lets the system pick an unused port. The probe closes on return, which frees
// the port for the server but does not reserve it. 0 means that host cannot be listened on.
int freePort(const QString& host)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(host), 0))
        return 0;
    return probe.serverPort();
}

// Quotes an identifier for SQL, doubling the quotes inside it: a"b becomes "a""b".
QString sqlName(const QString& name)
{
    QString quoted = name;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

PgServer::PgServer(const QString& host, int preparedTransactions)
    : host_(host), dir_(QDir::tempPath() + QStringLiteral("/corvane-pg-XXXXXX")),
      preparedTransactions_(preparedTransactions)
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

// The catalog is filled in last and the password appended after that, so a percent sign in either
// cannot be taken for a place marker.
QString PgServer::connectionString(const QString& catalog) const
{
    return QStringLiteral("Provider=SQLOLEDB;Data Source=%1,%2;Initial Catalog=%3;User ID=sa;"
                          "Password=")
               .arg(host_)
               .arg(port_)
               .arg(ConnectionString::quoted(catalog)) +
           ConnectionString::quoted(settingValue(setting::DatabasePassword));
}

// A step that fails leaves its reason in error_ and returns. The order matters: the cluster must
// exist before the server starts, and the watcher must run before the first SQL, because stop()
// ends the server through the watcher.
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
        if (!getpwnam("postgres")) {
            error_ = QStringLiteral("running as root, and there is no postgres user to run the "
                                    "server as");
            return;
        }
        // This process, here root, made both folders, and a QTemporaryDir is open to its owner
        // only, so postgres could not work in them otherwise. The data folder is not in the list
        // because it does not exist until initdb runs.
        for (const QString& path : {dir_.path(), socketDir_}) {
            if (!handToServerOwner(path)) {
                error_ = QStringLiteral("cannot hand ") + path + QStringLiteral(" to postgres");
                return;
            }
        }
    }

    const ToolResult init = initCluster(binDir_, dataDir_, dir_.path(), {QStringLiteral("--no-sync")});
    if (!init.ok) {
        error_ = init.output;
        return;
    }

    // The free port can be taken by another process before the server binds it: try anew.
    const QString log = dir_.filePath(QStringLiteral("server.log"));
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        port_ = freePort(host_);
        if (port_ == 0) {
            error_ = QStringLiteral("cannot listen on ") + host_;
            return;
        }
        // The three settings turned off give up crash safety for speed: committed work survives an
        // orderly stop, but not a crash of the machine.
        options_ =
            QStringLiteral("-p %1 -k %2 -c listen_addresses=%3 -c fsync=off "
                           "-c synchronous_commit=off -c full_page_writes=off "
                           "-c max_prepared_transactions=%4")
                .arg(port_)
                .arg(socketDir_, host_)
                .arg(preparedTransactions_);
        const ToolResult run = controlCluster(binDir_, dataDir_, QStringLiteral("start"), options_,
                                              log, dir_.path());
        if (run.ok) {
            started_ = true;
            break;
        }
        QFile logFile(log);
        const QString logText =
            logFile.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(logFile.readAll()) : QString();
        // Kept as the reason in case this was the last attempt. A log that mentions no port
        // conflict ends the loop at once, since another port would not help.
        error_ = run.output + QStringLiteral("\n") + logText.trimmed();
        if (!logText.contains(QLatin1String("could not bind")) &&
            !logText.contains(QLatin1String("already in use")))
            return;
    }
    if (!started_)
        return;
    // An earlier attempt may have left its text here, and available() goes by error_ being empty.
    error_.clear();

    startWatcher();
    if (!error_.isEmpty())
        return;

    // resetDatabase() below already connects with an SQLOLEDB string, so this has to be set before
    // it.
    qputenv("CORVANE_ACCOUNTSETSERVER", "postgresql");
    try {
        // The role comes first: resetDatabase() makes sa the owner of the new database and then
        // logs in as sa.
        runPsql(QStringLiteral("CREATE ROLE sa LOGIN SUPERUSER PASSWORD ") +
                sqlLiteral(settingValue(setting::DatabasePassword)) + QStringLiteral(";\n"));
        resetDatabase();
    } catch (const DbError& e) {
        error_ = e.message();
        stop();
    }
}

// The watcher stops the server and removes its folder once this process is gone (destructor,
// exit or crash).
void PgServer::startWatcher()
{
    const QStringList stop = stopCommand(binDir_, dataDir_, QStringLiteral("immediate"));
    if (!pgcluster::startWatcher(&watcher_, {stop},
                                 {QStringLiteral("rm -rf ") + shellQuoted(dir_.path())})) {
        error_ = QStringLiteral("cannot start the server's watcher");
        // With no watcher to do it, the server is stopped here directly, or it would outlive the
        // test process.
        runNamedTool(stop, dir_.path());
        started_ = false;
    }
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
    stopWatcher(&watcher_);
    started_ = false;
}

// The postmaster comes first, then its direct children. The list is empty when the pid file cannot
// be opened or does not begin with a positive number.
QList<pid_t> PgServer::serverProcesses() const
{
    QList<pid_t> pids;
    QFile pidFile(dataDir_ + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return pids;
    // The first line of postmaster.pid is the postmaster's process id. Text that is no number
    // gives 0, and kill() with 0 or a negative id would signal whole process groups, hence the
    // check below.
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
        // A process can end between the listing of /proc and this open; it is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the command may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        // For "812 (postgres: sa) S 640 ..." the part after the last ')' and its blank splits into
        // "S", "640" and so on, so field 1 is the parent's id.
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
    // ESRCH means that the process ended after the list was read, which is no failure.
    for (const pid_t pid : pids)
        if (kill(pid, signal) != 0 && errno != ESRCH)
            ADD_FAILURE() << "cannot signal server process " << pid;
}

void PgServer::pause()
{
    signalServer(SIGSTOP);
    // Set even when a signal failed, so that stop() still continues the processes that were
    // halted.
    paused_ = true;
}

void PgServer::resume()
{
    signalServer(SIGCONT);
    paused_ = false;
}

void PgServer::restart()
{
    // Passing the options_ of the first start keeps the port, so connection strings handed out
    // earlier still fit. The watcher's stop command names the data folder, not a process id, so it
    // also fits the new postmaster.
    const ToolResult run = controlCluster(binDir_, dataDir_, QStringLiteral("restart"), options_,
                                          dir_.filePath(QStringLiteral("server.log")), dir_.path(),
                                          {QStringLiteral("-m"), QStringLiteral("fast")});
    if (!run.ok)
        ADD_FAILURE() << "restarting the server: " << run.output.toStdString();
}

void PgServer::terminateSessions(const QString& catalog)
{
    try {
        // pg_terminate_backend waits up to 10000 ms for each session to end. Leaving out
        // pg_backend_pid() keeps the statement from ending the psql session that runs it.
        runPsql(QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                               "WHERE datname = %1 AND pid <> pg_backend_pid();\n")
                    .arg(sqlLiteral(catalog)));
    } catch (const DbError& e) {
        ADD_FAILURE() << "terminating the sessions: " << e.message().toStdString();
    }
}

QString PgServer::runPsql(const QString& script) const
{
    const ToolResult result =
        runNamedTool(psqlCommand(binDir_, socketDir_, port_), dir_.path(), script.toUtf8());
    if (!result.ok)
        throw DbError(result.output);
    return result.output;
}

void PgServer::resetDatabase(const QString& catalog)
{
    if (!started_)
        throw DbError(QStringLiteral("PostgreSQL test server: ") + error_);
    // FORCE ends sessions still open on the catalog, which would otherwise make the drop fail.
    // template0 accepts UTF8 whatever encoding the cluster has by default; template1 would refuse
    // a different one.
    runPsql(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE);\n"
                           "CREATE DATABASE %1 OWNER sa ENCODING 'UTF8' TEMPLATE template0;\n")
                .arg(sqlName(catalog)));
    // The schema is loaded over a connection of sa instead of through psql as postgres, so its
    // tables belong to the role that connectionString() logs in with.
    Connection connection;
    connection.setConnectionString(connectionString(catalog));
    connection.open();
    loadSchema(connection, fixtureSchemaSql(Dialect::PostgreSql));
    connection.close();
}

} // namespace corvane::test
