// cupsd in a temporary folder with cups-pdf printers.
#include "tests/support/cupsserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace corvane::test {
namespace {

// Runs a private cupsd for the lifetime of a CupsServer. The constructor calls start(), which
// checks what is needed, writes the configuration, launches the daemon, waits until it accepts
// connections and then adds the printers through admin(). A step that gives up puts its reason
// into skipReason_, and running() is simply the test for that string being empty. A printer's
// position in printers_ also names its output folder, which is how waitForPdf() finds the file.
// The destructor stops the daemon, removes the backend settings and restores CUPS_SERVER.
const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
const QString kBackend = QStringLiteral("/usr/lib/cups/backend/cups-pdf");
const QString kPpd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
const QString kSystemFolder = QStringLiteral("/etc/cups");

bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// Listening on port 0 makes the system pick an unused port. The probe closes when the function
// returns, which leaves the port for cupsd to bind; 0 means that no port could be had.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

CupsServer::CupsServer(const QStringList& printers)
{
    // Both values are read before start() changes the variable. The flag is needed because
    // qgetenv() returns an empty array for an unset variable as well as for an empty one.
    hadServer_ = qEnvironmentVariableIsSet("CUPS_SERVER");
    previousServer_ = qgetenv("CUPS_SERVER");
    if (!start(printers)) {
        // A start that failed halfway may leave cupsd running, for instance when lpadmin refused a
        // printer. Killing a process that was never started does nothing.
        cupsd_.kill();
        cupsd_.waitForFinished(5000);
    }
}

bool CupsServer::start(const QStringList& printers)
{
    for (const QString& program : {kCupsd, kBackend, kPpd, QStringLiteral("/usr/sbin/lpadmin")})
        if (!QFileInfo::exists(program)) {
            skipReason_ = program + QStringLiteral(" is missing (tools/install-deps.sh installs CUPS and cups-pdf)");
            return false;
        }
    // The effective user counts here, since cupsd inherits it from the test process.
    if (geteuid() != 0) {
        skipReason_ = QStringLiteral("the PDF printer's backend runs only for a cupsd started as root");
        return false;
    }
    // The system folder has to be writable because each printer's backend settings file is created
    // there, outside the temporary folder.
    if (!dir_.isValid() || !QFileInfo(kSystemFolder).isWritable()) {
        skipReason_ = QStringLiteral("no temporary folder, or ") + kSystemFolder + QStringLiteral(" is not writable");
        return false;
    }
    const quint16 port = freePort();
    if (port == 0) {
        skipReason_ = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    // The filters run as the lp user: the folders must let it through.
    const QString root = dir_.path();
    // QTemporaryDir creates its folder for the owner alone (0700); this opens it to 0755, so
    // others can enter and read but not write.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
    for (const char* sub : {"spool", "cache", "state", "log", "pdfspool"})
        QDir(root).mkdir(QString::fromLatin1(sub));
    server_ = QStringLiteral("127.0.0.1:%1").arg(port);
    writeText(root + QStringLiteral("/cupsd.conf"),
              QStringLiteral("Listen %1\nLogLevel debug\nWebInterface No\nBrowsing No\n"
                             "DefaultAuthType None\nDefaultPolicy open\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy open>\n  <Limit All>\n    AuthType None\n    Order deny,allow\n"
                             "    Allow all\n  </Limit>\n</Policy>\n")
                  .arg(server_));
    // A single arg() call replaces every %1, so all these paths lie under the temporary root. The
    // error log set here is the file that log() reads and waitForPdf() searches.
    writeText(root + QStringLiteral("/cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\n"
                             "StateDir %1/state\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                             "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                             "PageLog %1/log/page_log\nPrintcap %1/printcap\nSystemGroup root\n"
                             "Sandboxing Relaxed\n")
                  .arg(root));

    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground, so cupsd_ tracks the server itself and not a parent
    // that exits at once. The -c and -s options replace the system's own two configuration files.
    cupsd_.start(kCupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                          QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
    if (!cupsd_.waitForStarted(10000)) {
        skipReason_ = QStringLiteral("cupsd did not start: ") + cupsd_.errorString();
        return false;
    }
    bool listening = false;
    // A started process is not yet a listening one, so connections are tried for up to 20 s, with
    // a 50 ms pause after each refusal. The loop gives up early once cupsd is no longer reported
    // as running.
    for (QDeadlineTimer deadline(20000); !listening && !deadline.hasExpired();) {
        if (cupsd_.state() != QProcess::Running)
            break;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        listening = socket.waitForConnected(500);
        if (!listening)
            QThread::msleep(50);
    }
    if (!listening) {
        // The merged channels and the error log are both added, because cupsd may report a bad
        // configuration before it opens its log.
        skipReason_ = QStringLiteral("cupsd did not listen on ") + server_ + QStringLiteral(": ") +
                      QString::fromLocal8Bit(cupsd_.readAll()) + log();
        return false;
    }

    // The variable changes only once the server answers, so the earlier failures leave the
    // environment as it was.
    qputenv("CUPS_SERVER", server_.toUtf8());
    // Each printer's backend settings name its own output folder.
    const QString key = QStringLiteral("corvane%1x").arg(getpid());
    // Process 12 and printer 0 give the instance corvane12x0, used both in the settings file's
    // name and in the device URI, which ties the two together. The x keeps process 12 with printer
    // 34 apart from process 123 with printer 4, as the folder is shared by the whole system.
    for (int i = 0; i < printers.size(); ++i) {
        const QString name = printers.at(i);
        const QString instance = key + QString::number(i);
        const QString out = root + QStringLiteral("/out-") + QString::number(i);
        QDir().mkpath(out);
        const QString config = kSystemFolder + QStringLiteral("/cups-pdf-") + instance + QStringLiteral(".conf");
        if (!writeText(config, QStringLiteral("Out %1\nAnonDirName %1\nSpool %2/pdfspool\nLog %2/log\nUserPrefix\n")
                                   .arg(out, root))) {
            skipReason_ = QStringLiteral("cannot write ") + config;
            return false;
        }
        // Recorded before lpadmin runs, so the destructor removes the file even when adding the
        // printer fails.
        backendConfigs_.append(config);
        if (!admin({QStringLiteral("-p"), name, QStringLiteral("-v"), QStringLiteral("cups-pdf:/") + instance,
                    QStringLiteral("-P"), kPpd, QStringLiteral("-o"),
                    // cairo's PostScript keeps what text each glyph stands for into the PDF
                    QStringLiteral("pdftops-renderer-default=pdftocairo"), QStringLiteral("-E")}))
            return false;
        // Any failure returns from the loop, so a name's index here equals the i of its out-
        // folder; waitForPdf() relies on that.
        printers_.append(name);
    }
    if (!printers_.isEmpty() && !admin({QStringLiteral("-d"), printers_.first()}))
        return false;
    return true;
}

// Runs lpadmin against the private server by putting -h before the given arguments. A failed
// launch, a run longer than 30 s or a nonzero exit code returns false, with the command and its
// output in skipReason_.
bool CupsServer::admin(const QStringList& arguments)
{
    QProcess lpadmin;
    lpadmin.setProcessChannelMode(QProcess::MergedChannels);
    lpadmin.start(QStringLiteral("/usr/sbin/lpadmin"), QStringList{QStringLiteral("-h"), server_} + arguments);
    if (!lpadmin.waitForFinished(30000) || lpadmin.exitCode() != 0) {
        skipReason_ = QStringLiteral("lpadmin %1 failed: %2")
                          .arg(arguments.join(u' '), QString::fromLocal8Bit(lpadmin.readAll()));
        return false;
    }
    return true;
}

CupsServer::~CupsServer()
{
    // SIGTERM comes first so that cupsd can shut down in order; it is killed only if it is still
    // running after 10 s.
    if (cupsd_.state() != QProcess::NotRunning) {
        cupsd_.terminate();
        if (!cupsd_.waitForFinished(10000)) {
            cupsd_.kill();
            cupsd_.waitForFinished(5000);
        }
    }
    // These files lie in the system's CUPS folder, so removing the temporary folder would not take
    // them along.
    for (const QString& config : backendConfigs_)
        QFile::remove(config);
    if (hadServer_)
        qputenv("CUPS_SERVER", previousServer_);
    else
        qunsetenv("CUPS_SERVER");
}

QString CupsServer::waitForPdf(const QString& printer)
{
    const qsizetype index = printers_.indexOf(printer);
    // A name that was never added returns at once instead of waiting out the minute.
    if (index < 0)
        return QString();
    const QDir out(dir_.path() + QStringLiteral("/out-") + QString::number(index));
    for (QDeadlineTimer deadline(60000); !deadline.hasExpired(); QThread::msleep(50)) {
        const QStringList pdfs = out.entryList({QStringLiteral("*.pdf")}, QDir::Files);
        // The backend writes the file and then gives it its owner; a job is done when the log says so.
        if (!pdfs.isEmpty() && log().contains(QStringLiteral("cups-pdf) exited")))
            return out.filePath(pdfs.first());
    }
    return QString();
}

// An error log that cannot be opened, such as before cupsd has created it, reads as an empty
// string.
QString CupsServer::log() const
{
    QFile file(dir_.path() + QStringLiteral("/log/error_log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace corvane::test
