// A local PostgreSQL cluster: the server programs, run as their owner, and the watcher.
#include "dbsetup/pgcluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QVersionNumber>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds command lines for initdb, pg_ctl and psql and runs programs either to completion with
// runTool or detached with spawnDetached. As root, the server's own programs go through runuser,
// while psql runs as the current user. initCluster has to succeed before controlCluster can start
// the data folder. startWatcher turns commands such as stopCommand's into a shell script held back
// by a pipe, and stopWatcher closes that pipe to let it run. The only state kept between calls is
// the Watcher that the caller passes in.
extern char** environ;

namespace corvane::pgcluster {
namespace {

constexpr int kToolTimeoutMs = 120000;

} // namespace

bool runningAsRoot()
{
    return geteuid() == 0;
}

QStringList asServerOwner(const QString& program, const QStringList& arguments)
{
    QStringList command;
    // "--" ends runuser's own options, so the program's -D or -o is not read as one of them;
    // programName looks for the same mark.
    if (runningAsRoot())
        command << QStringLiteral("/usr/sbin/runuser") << QStringLiteral("-u")
                << QStringLiteral("postgres") << QStringLiteral("--");
    return command << program << arguments;
}

QString programName(const QStringList& command)
{
    // Matches only an element that is exactly "--", so --locale=... does not count. In runuser -u
    // postgres -- /x/bin/initdb the mark is at 3 and element 4 gives initdb; without a mark
    // element 0 is taken.
    const qsizetype separator = command.indexOf(QStringLiteral("--"));
    return QFileInfo(command.value(separator < 0 ? 0 : separator + 1)).fileName();
}

ToolResult runTool(const QStringList& command, const QString& workingDirectory,
                   const QByteArray& input)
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
    // The tool sees end of input only once the channel is closed; psql reading its script with -f
    // - would otherwise wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = programName(command) + QStringLiteral(": no answer in time");
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

QString findBinDir()
{
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (config.waitForFinished(10000) && config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        // pg_config may name a folder without the server programs, so initdb must be there;
        // otherwise the search goes on below.
        if (QFileInfo(dir + QStringLiteral("/initdb")).isExecutable())
            return dir;
    }
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Newest first, compared as numbers: 16 comes before 9.6, which a text comparison would
    // reverse.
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

bool handToServerOwner(const QString& path)
{
    if (!runningAsRoot())
        return true;
    // getpwnam gives null when there is no postgres user, and the && chain then ends in false
    // before owner is used.
    const passwd* owner = getpwnam("postgres");
    const QByteArray name = QFile::encodeName(path);
    return owner && chown(name.constData(), owner->pw_uid, owner->pw_gid) == 0 &&
           chmod(name.constData(), 0700) == 0;
}

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    // Within single quotes only the closing quote is special to the shell, so each one closes the
    // string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString sqlLiteral(const QString& text)
{
    QString quoted = text;
    quoted.replace(QStringLiteral("'"), QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

ToolResult initCluster(const QString& binDir, const QString& dataDir,
                       const QString& workingDirectory, const QStringList& extraOptions)
{
    ToolResult result = runTool(
        asServerOwner(binDir + QStringLiteral("/initdb"),
                      QStringList{QStringLiteral("-D"), dataDir, QStringLiteral("-E"),
                                  QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                                  QStringLiteral("--auth-host=scram-sha-256"),
                                  QStringLiteral("--auth-local=trust")}
                          << extraOptions << QStringLiteral("-U") << QStringLiteral("postgres")),
        workingDirectory);
    if (!result.ok)
        return result;
    // Comes after initdb, which creates the file, and before a server start reads it. This process
    // writes the line itself, not through runuser.
    QFile hba(dataDir + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::Append) ||
        hba.write("host all all 127.0.0.0/8 scram-sha-256\n") < 0) {
        result.ok = false;
        result.output = QStringLiteral("cannot write pg_hba.conf: ") + hba.errorString();
    }
    return result;
}

ToolResult controlCluster(const QString& binDir, const QString& dataDir, const QString& action,
                          const QString& serverOptions, const QString& log,
                          const QString& workingDirectory, const QStringList& extraOptions)
{
    // serverOptions stays one argument, since -o takes the server's options as one string. The 60
    // seconds are shorter than runTool's limit, so pg_ctl gives up first and its own message
    // reaches the result.
    return runTool(asServerOwner(binDir + QStringLiteral("/pg_ctl"),
                                 QStringList{QStringLiteral("-D"), dataDir, QStringLiteral("-o"),
                                             serverOptions, QStringLiteral("-l"), log}
                                     << extraOptions << QStringLiteral("-w")
                                     << QStringLiteral("-t") << QStringLiteral("60") << action),
                   workingDirectory);
}

QStringList stopCommand(const QString& binDir, const QString& dataDir, const QString& mode)
{
    // Only builds the command, so that it can go to runTool or into startWatcher's list.
    return asServerOwner(binDir + QStringLiteral("/pg_ctl"),
                         {QStringLiteral("-D"), dataDir, QStringLiteral("stop"),
                          QStringLiteral("-m"), mode, QStringLiteral("-w")});
}

QStringList psqlCommand(const QString& binDir, const QString& socketDir, int port)
{
    // Needs no runuser, because initCluster sets trust for local connections. ON_ERROR_STOP makes
    // a failed script end with a non-zero exit code, which runTool turns into ok = false.
    return {binDir + QStringLiteral("/psql"), QStringLiteral("-X"), QStringLiteral("-q"),
            QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socketDir,
            QStringLiteral("-p"), QString::number(port), QStringLiteral("-U"),
            QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
            QStringLiteral("-f"), QStringLiteral("-")};
}

pid_t spawnDetached(const QStringList& command, int stdinFd, const QString& outputFile)
{
    QList<QByteArray> bytes;
    for (const QString& part : command)
        bytes.append(QFile::encodeName(part));
    // The pointers lead into bytes, which must stay alive and unchanged until posix_spawn has
    // returned.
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
    // The child carries out these actions in the order added, so output 1 must be open before 2
    // becomes a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv.first(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

bool startWatcher(Watcher* watcher, const QList<QStringList>& commands, const QStringList& shellLines)
{
    // read _ blocks until end of input and then fails, but the semicolons let the script go on
    // regardless. One command gives: read _; '/x/bin/pg_ctl' '-D' '/data' 'stop'.
    QStringList script = {QStringLiteral("read _")};
    for (const QStringList& command : commands) {
        QStringList quoted;
        for (const QString& part : command)
            quoted << shellQuoted(part);
        script << quoted.join(u' ');
    }
    script << shellLines;
    int fds[2];
    // Close-on-exec keeps the write end out of the shell and of programs started later; a copy
    // there would hold back end of input. The shell still gets its read end, as the dup2 onto 0
    // clears the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = spawnDetached(
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script.join(QStringLiteral("; "))}, fds[0],
        QString());
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        return false;
    }
    // Filled in only on success, so a failed start leaves *watcher as it was.
    watcher->pid = pid;
    watcher->pipe = fds[1];
    return true;
}

void stopWatcher(Watcher* watcher)
{
    if (watcher->pid <= 0)
        return;
    // Closing comes first: the shell ends only after end of input, so waiting before that would
    // block for good.
    close(watcher->pipe);
    int status = 0;
    while (waitpid(watcher->pid, &status, 0) < 0 && errno == EINTR) {
    }
    watcher->pid = -1;
    watcher->pipe = -1;
}

} // namespace corvane::pgcluster
