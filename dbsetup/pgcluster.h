// Running a local PostgreSQL cluster: finding the server programs, initdb, pg_ctl and psql as the
// server's owner, and a watcher process that stops what was started once its owner is gone. Used
// by the demo's account-set servers and by the tests' servers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace corvane::pgcluster {

bool runningAsRoot();

// The command that runs program as the server's owner: the postgres user when we are root,
// since initdb and the server refuse to run as root.
QStringList asServerOwner(const QString& program, const QStringList& arguments);

// The program a command runs, past runuser: its file name.
QString programName(const QStringList& command);

struct ToolResult {
    bool ok = false;
    QString output; // stdout and stderr together, or why the tool did not run
};

// Runs command in workingDirectory, feeding it input, for up to two minutes.
ToolResult runTool(const QStringList& command, const QString& workingDirectory,
                   const QByteArray& input = {});

// The bin folder of the newest PostgreSQL server installed; empty when there is none.
QString findBinDir();

// Gives a folder to the postgres user (mode 0700) when running as root; true when not root.
bool handToServerOwner(const QString& path);

QString shellQuoted(const QString& text);
// A quoted SQL string literal.
QString sqlLiteral(const QString& text);

// initdb of a UTF-8 cluster in dataDir (C.UTF-8, superuser postgres, trust on the socket and
// scram-sha-256 over TCP), then a pg_hba.conf line that lets the other loopback addresses
// (127.0.0.2, ...) take the same logins. extraOptions go to initdb as well.
ToolResult initCluster(const QString& binDir, const QString& dataDir,
                       const QString& workingDirectory, const QStringList& extraOptions = {});

// pg_ctl ACTION (start, restart) with the server options, its log, waiting up to 60 s for it;
// extraOptions go before -w (-m fast for a restart).
ToolResult controlCluster(const QString& binDir, const QString& dataDir, const QString& action,
                          const QString& serverOptions, const QString& log,
                          const QString& workingDirectory, const QStringList& extraOptions = {});

// pg_ctl stop in the given mode (fast, immediate), as the server's owner.
QStringList stopCommand(const QString& binDir, const QString& dataDir, const QString& mode);

// psql as postgres on the database postgres through the server's socket, reading its script on
// standard input and stopping at the first error.
QStringList psqlCommand(const QString& binDir, const QString& socketDir, int port);

// Starts command in a session of its own (a terminal's Ctrl-C does not reach it), its standard
// input from stdinFd (or /dev/null when negative), its output appended to outputFile (or
// /dev/null when empty). -1 when it cannot start.
pid_t spawnDetached(const QStringList& command, int stdinFd, const QString& outputFile);

// A watcher: a shell in a session of its own that waits for end of input on a pipe only this
// process holds open, then runs commands (each a program and its arguments, quoted for it) and
// after them shellLines as they stand. End of input comes from stopWatcher, from exit or from a
// crash. False when it cannot be started.
struct Watcher {
    pid_t pid = -1;
    int pipe = -1;
};
bool startWatcher(Watcher* watcher, const QList<QStringList>& commands,
                  const QStringList& shellLines = {});
// Closes the pipe and waits for the watcher to have run its commands. Only POSIX calls, so that
// it can run at process exit. Nothing when no watcher runs.
void stopWatcher(Watcher* watcher);

} // namespace corvane::pgcluster
