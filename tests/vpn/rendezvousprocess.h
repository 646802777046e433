// corvane-rendezvous run by a test, with a configuration written by the test.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvane::test {

// Starts the built corvane-rendezvous on a free UDP port of 127.0.0.1 with `config` (UTF-8
// text, written as GBK with CR LF line ends), waits until it listens and points the
// RendezvousPort setting (CORVANE_RENDEZVOUSPORT) at it. Stopped when destroyed; the setting is
// removed then.
class RendezvousProcess {
public:
    explicit RendezvousProcess(const QString& config);
    ~RendezvousProcess();
    RendezvousProcess(const RendezvousProcess&) = delete;
    RendezvousProcess& operator=(const RendezvousProcess&) = delete;

    bool listening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // Everything it has written so far, one log line a request.
    QString output();

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString output_;
    quint16 port_ = 0;
};

} // namespace corvane::test
