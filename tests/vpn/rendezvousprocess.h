// corvane-rendezvous run by a test, with a configuration written by the test.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvane::test {

// Starts the built corvane-rendezvous on 127.0.0.1:13148 with `config` (UTF-8 text, written
// as GBK with CR LF line ends) and waits until it listens. Stopped when destroyed.
class RendezvousProcess {
public:
    explicit RendezvousProcess(const QString& config);
    ~RendezvousProcess();
    RendezvousProcess(const RendezvousProcess&) = delete;
    RendezvousProcess& operator=(const RendezvousProcess&) = delete;

    bool listening() const { return listening_; }
    // Everything it has written so far, one log line a request.
    QString output();

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString output_;
    bool listening_ = false;
};

} // namespace corvane::test
