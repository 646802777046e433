// Real PostgreSQL servers for tests, started by the fixture on loopback addresses.
#pragma once

#include "dbsetup/pgcluster.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

#include <gtest/gtest.h>

namespace corvane::test {

// A PostgreSQL server of its own in a temporary folder: initdb, then pg_ctl start on a free
// port of host, with role sa (LOGIN SUPERUSER, password the DatabasePassword setting) and the
// database vornx holding the schema. Run as the postgres user when the process runs as root.
// Starting also sets CORVANE_ACCOUNTSETSERVER=postgresql for the process, so that SQLOLEDB
// connection strings open PostgreSQL.
//
// The server is stopped (pg_ctl stop -m immediate) and its folder removed when the object is
// destroyed, and also when the process ends in any other way: a watcher process started with it
// does both once the test process is gone.
class PgServer {
public:
    // Starts a server listening on host, a loopback address such as 127.0.0.2, that can hold
    // `preparedTransactions` prepared transactions at once (0: it cannot prepare any).
    explicit PgServer(const QString& host = QStringLiteral("127.0.0.1"), int preparedTransactions = 20);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // The server of this test process, started on first use on 127.0.0.1 and stopped at exit.
    static PgServer& shared();

    bool available() const { return error_.isEmpty(); }
    // Why the server is not available; empty when it is.
    QString error() const { return error_; }
    QString host() const { return host_; }
    int port() const { return port_; }
    // The folder of the server's local socket, where local logins are trusted.
    QString socketDir() const { return socketDir_; }

    // "Provider=SQLOLEDB;Data Source=HOST,PORT;Initial Catalog=CATALOG;User ID=sa;Password=..."
    // with the current DatabasePassword setting.
    QString connectionString(const QString& catalog = QStringLiteral("vornx")) const;

    // Drops the catalog (closing its sessions) and creates it anew (UTF-8) with the fixture
    // schema (schemas.h).
    // Throws DbError when that fails or the server is not available.
    void resetDatabase(const QString& catalog = QStringLiteral("vornx"));

    // Faults. pause() stops every process of the server (SIGSTOP): it keeps its sockets and the
    // kernel keeps acknowledging, but nothing answers, as with a hung server. resume() lets them
    // run on; the destructor resumes a paused server before stopping it. restart() stops the
    // server (fast mode: sessions are ended, committed work kept, since the test server does
    // not wait for its log at commit) and starts it again on the same port.
    // terminateSessions() ends every session on the catalog from the server's side and waits
    // until they are gone. Each fails the current test when it cannot be done.
    void pause();
    void resume();
    void restart();
    void terminateSessions(const QString& catalog = QStringLiteral("vornx"));

private:
    void start();
    void startWatcher();
    void stop();
    // The postmaster and its children, from postmaster.pid and /proc.
    QList<pid_t> serverProcesses() const;
    void signalServer(int signal);
    // Runs psql on the server's socket as postgres, feeding it script; returns its output, or
    // throws DbError with it when psql fails.
    QString runPsql(const QString& script) const;

    QString host_;
    int port_ = 0;
    QString error_;
    QString binDir_;
    QTemporaryDir dir_;
    QString dataDir_;
    QString socketDir_;
    bool started_ = false;
    bool paused_ = false;
    int preparedTransactions_ = 0;
    QString options_; // the server options of pg_ctl start
    pgcluster::Watcher watcher_;
};

} // namespace corvane::test

// Fails the current test (and returns from it) with the reason when the shared server is not
// available. Use at the top of a TEST body or of SetUp.
#define CORVANE_REQUIRE_PG()                                                                   \
    do {                                                                                       \
        if (!::corvane::test::PgServer::shared().available())                                  \
            GTEST_FAIL() << "PostgreSQL test server: "                                         \
                         << ::corvane::test::PgServer::shared().error().toStdString();         \
    } while (false)
