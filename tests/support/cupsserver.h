// A CUPS server of the test's own with PDF printers, for printing through the real print system.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvane::test {

// Starts cupsd with its configuration, spool and logs in a temporary folder, listening on a free
// port of 127.0.0.1, and adds one cups-pdf printer per name, the first the default. CUPS_SERVER
// points at it while the object lives, so the process's print system sees these printers only;
// set it up before anything in the process asks for printers. The PDF printer's backend reads
// its settings from the system's CUPS folder and runs only for a server started as root: a file
// there per printer sends its PDFs into the temporary folder and is removed at the end. When
// the server cannot be had, skipReason() says why.
class CupsServer {
public:
    explicit CupsServer(const QStringList& printers);
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    bool running() const { return skipReason_.isEmpty(); }
    QString skipReason() const { return skipReason_; }
    // Waits (60 s at most) until the printer has written a PDF and returns its path, or "".
    QString waitForPdf(const QString& printer);
    // The server's error log, for a failure's message.
    QString log() const;

private:
    bool start(const QStringList& printers);
    bool admin(const QStringList& arguments);

    QTemporaryDir dir_;
    QProcess cupsd_;
    QString server_;
    QStringList printers_;
    QStringList backendConfigs_;
    QString skipReason_;
    QByteArray previousServer_;
    bool hadServer_ = false;
};

} // namespace corvane::test
