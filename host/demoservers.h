// The demo's account-set servers: two PostgreSQL servers and corvane-rendezvous, for the life of
// the host.
#pragma once

#include "dbsetup/pgcluster.h"

#include <QList>
#include <QString>

#include <sys/types.h>

namespace corvane {

// Starts the servers of the demo account sets (demoaccountsets.h): a PostgreSQL server for each,
// its data in the host folder's "servers" folder (made with initdb, and filled with the account
// set, on the first start; run as the postgres user when the host runs as root, through a folder
// under /var/lib/corvane-demo linked from there when that user cannot reach the host folder), and
// corvane-rendezvous from beside the host on 127.0.0.1 at the RendezvousPort setting with the host folder's
// rendezvous.ini. Everything started is stopped when the object is destroyed, and also when the
// host ends in any other way: a watcher process in a session of its own stops them once the
// host is gone. Needs the AccountSetServer setting postgresql.
class DemoServers {
public:
    explicit DemoServers(QString hostDir);
    ~DemoServers();
    DemoServers(const DemoServers&) = delete;
    DemoServers& operator=(const DemoServers&) = delete;

    // Starts them all. False, with `error` set and whatever had started stopped again, when one
    // cannot start.
    bool start(QString* error);

    struct Running {
        QString name;    // an account set's name, or corvane-rendezvous
        QString address; // address:port
        pid_t pid;
    };
    const QList<Running>& running() const { return running_; }

private:
    bool startServer(int index, QString* error);
    bool startRendezvous(QString* error);
    bool startWatcher(QString* error);
    void stop();

    QString hostDir_;
    QString binDir_;
    QString base_;
    QList<QString> dataDirs_; // of the servers started
    QList<Running> running_;
    pid_t rendezvousPid_ = -1;
    pgcluster::Watcher watcher_;
};

} // namespace corvane
