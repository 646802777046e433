// The workbook reader: the converter run on the workbook (to its XML form), the texts read from
// that, and the converter run again on what needs formatting (to CSV).
#include "platform/sheet/workbookreader.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

const QString kConverter = QStringLiteral("ssconvert");
const QString kWorkFolderPrefix = QStringLiteral("corvane-sheet-");
const QString kDamaged = QStringLiteral("文件已损坏，或不是可读的工作簿（.xls、.xlsx、.ods）。");

QString failure(const QString& fileName, const QString& why)
{
    return QStringLiteral("读取工作簿“%1”失败：%2").arg(QDir::toNativeSeparators(fileName), why);
}

QString lastLine(const QByteArray& output)
{
    const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = line->trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// An Office file encrypted with a password is a compound file holding an EncryptedPackage
// stream in place of the workbook; the converter only calls it an unsupported format.
bool isEncryptedOfficeFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QByteArray compoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (file.read(8) != compoundFile || file.size() > 512 * 1024 * 1024)
        return false;
    const QByteArray name = QByteArray("EncryptedPackage");
    QByteArray utf16;
    for (char c : name)
        utf16.append(c).append('\0');
    // A megabyte at a time, each piece overlapping the last by the name's length.
    file.seek(0);
    QByteArray window;
    while (!file.atEnd()) {
        window = window.right(utf16.size() - 1) + file.read(1 << 20);
        if (window.contains(utf16))
            return true;
    }
    return false;
}

// The importer for the kind of workbook the file's name says, when the name says one, and whether
// the content starts as that kind does: an .xls is a compound file (or a bare BIFF stream of the
// oldest versions), an .xlsx or .ods a zip archive. A text or another kind under such a name is
// not read as if it were a workbook.
struct Kind {
    QString importer;
    bool matches = true;
};

Kind kindOf(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    QFile file(fileName);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(8);
    static const QByteArray compoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    static const QByteArray zip("PK\x03\x04", 4);
    if (suffix == u"xls") {
        const bool biff = head.size() >= 4 && head[0] == '\x09' && QByteArrayView("\x00\x02\x04\x08", 4).contains(head[1]);
        return {QStringLiteral("Gnumeric_Excel:excel"), head == compoundFile || biff};
    }
    if (suffix == u"xlsx")
        return {QStringLiteral("Gnumeric_Excel:xlsx"), head.startsWith(zip)};
    if (suffix == u"ods")
        return {QStringLiteral("Gnumeric_OpenCalc:openoffice"), head.startsWith(zip)};
    return {};
}

// Work folders of reads that did not end (the host was killed) are removed once they are a day
// old: a younger one may belong to a read still running in another session of the same user.
void removeStaleWorkFolders()
{
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    QDirIterator folders(QDir::tempPath(), {kWorkFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    while (folders.hasNext()) {
        const QString path = folders.next();
        struct stat st {};
        // Only real folders of this user; a link is never followed.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (QFileInfo(path).lastModified().toUTC() < dayAgo)
            QDir(path).removeRecursively();
    }
}

// Headless, in the C locale with UTF-8 text, with settings and caches of its own in the work
// folder: the user's preferences of the converter change nothing, and nothing is left behind.
QProcessEnvironment converterEnvironment(const QString& workFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "LC_NUMERIC", "LC_TIME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), workFolder + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), workFolder + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), workFolder + QStringLiteral("/cache"));
    return environment;
}

QString megabytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / (1 << 20), 'g', 4);
}

struct Run {
    bool cancelled = false;
    int exitCode = 0;
    QByteArray errors;
};

// Starts the converter with the limits of `options` on its process. `standardOutput` is the
// file its standard output goes to; with `pipedInput` its standard input is a pipe that the
// caller writes (and closes), otherwise it is empty.
void startConverter(QProcess& process, const QString& converter, const QStringList& arguments,
                    const QString& workFolder, const SheetReadOptions& options, const QString& fileName,
                    const QString& standardOutput = QProcess::nullDevice(), bool pipedInput = false)
{
    process.setProgram(converter);
    process.setArguments(arguments);
    process.setWorkingDirectory(workFolder);
    process.setProcessEnvironment(converterEnvironment(workFolder));
    if (!pipedInput)
        process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(standardOutput);
    // In the child, between fork and exec: only calls that are safe there.
    const pid_t parent = ::getpid();
    const rlim_t memory = static_cast<rlim_t>(options.memoryLimitBytes);
    const rlim_t output = static_cast<rlim_t>(options.outputLimitBytes);
    const rlim_t cpu = static_cast<rlim_t>(options.cpuLimitSeconds);
    process.setChildProcessModifier([parent, memory, output, cpu] {
        // Dies with the thread that started it; a parent already gone before this took hold
        // leaves the child to init.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const rlimit as{memory, memory};
        const rlimit fsize{output, output};
        // SIGXCPU at the soft limit, SIGKILL a second later.
        const rlimit cpuTime{cpu, cpu + 1};
        // No core file in the work folder when it dies.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_AS, &as);
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        ::setrlimit(RLIMIT_CPU, &cpuTime);
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    process.start();
    if (!process.waitForStarted(30'000))
        throw SheetError(failure(fileName, QStringLiteral("无法启动表格转换程序 %1（%2）")
                                               .arg(converter, process.errorString())));
}

void stopConverter(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(-1);
}

// Waits for a started converter, bounded by the read's time limit and stopped when keepWaiting
// says so. The process has always ended when this returns or raises.
Run waitForConverter(QProcess& process, const QElapsedTimer& clock, const SheetReadOptions& options,
                     const QString& fileName)
{
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (clock.elapsed() > options.timeLimitMs) {
            stopConverter(process);
            throw SheetError(failure(
                fileName, QStringLiteral("表格转换程序在 %1 秒内没有读完，已停止。")
                              .arg(options.timeLimitMs / 1000.0, 0, 'g', 3)));
        }
        if (options.keepWaiting && !options.keepWaiting()) {
            stopConverter(process);
            return Run{.cancelled = true, .exitCode = 0, .errors = {}};
        }
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        // A signalled process's exit code is its signal.
        switch (process.exitCode()) {
        case SIGXFSZ:
            throw SheetError(failure(fileName, QStringLiteral("工作簿的内容超过了 %1 MB 的读取上限，已停止。")
                                                   .arg(megabytes(options.outputLimitBytes))));
        case SIGXCPU:
        case SIGKILL:
            throw SheetError(failure(fileName, QStringLiteral("表格转换程序用尽了 %1 秒的处理时间上限，已停止。")
                                                   .arg(options.cpuLimitSeconds)));
        default:
            throw SheetError(failure(fileName, QStringLiteral("表格转换程序异常退出（它的内存上限为 %1 MB），"
                                                              "工作簿可能过大或已损坏。")
                                                   .arg(megabytes(options.memoryLimitBytes))));
        }
    }
    return Run{.exitCode = process.exitCode(), .errors = process.readAllStandardError()};
}

// The converter's XML as it writes it into a pipe, for the thread that reads it while the
// converter still writes: a read waits for the converter's next bytes. What passes is kept in a
// file of the work folder, not in memory, so the text can be read again from its start. The text
// ends there, cut short, past `limit` bytes in all, or past `longestText` bytes without a tag
// (a cell's text of more characters than a cell holds: the XML reader would hold it whole).
class PipeReader : public QIODevice {
public:
    PipeReader(int fd, qint64 limit, qint64 longestText, const QString& keptIn)
        : fd_(fd), limit_(limit), longestText_(longestText), kept_(keptIn)
    {
        kept_.open(QIODevice::ReadWrite | QIODevice::Truncate);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~PipeReader() override { ::close(fd_); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return kept_.size(); }
    bool atEnd() const override { return ended_ && at_ >= kept_.size(); }
    bool seek(qint64 position) override
    {
        if (position < 0 || !QIODevice::seek(position))
            return false;
        at_ = position;
        return true;
    }
    // Reads what the converter still writes, so that it never waits on a full pipe.
    void drain()
    {
        while (!ended_)
            fill();
    }
    bool cutShort() const { return cutShort_; }
    bool textTooLong() const { return textTooLong_; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        while (at_ >= kept_.size() && !ended_)
            fill();
        if (!kept_.seek(at_))
            return -1;
        const qint64 n = kept_.read(out, max);
        if (n > 0)
            at_ += n;
        return std::max<qint64>(n, 0);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void fill()
    {
        char chunk[1 << 16];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            ended_ = true;
            return;
        }
        for (ssize_t i = 0; i < n && !textTooLong_; ++i) {
            run_ = chunk[i] == '<' ? 0 : run_ + 1;
            textTooLong_ = run_ > longestText_;
        }
        if (textTooLong_ || kept_.size() + n > limit_ || !kept_.seek(kept_.size()) || kept_.write(chunk, n) != n) {
            cutShort_ = true;
            ended_ = true;
        }
    }

    int fd_;
    qint64 limit_;
    qint64 longestText_;
    QFile kept_;
    qint64 at_ = 0;
    qint64 run_ = 0; // bytes since the last '<'
    bool ended_ = false;
    bool cutShort_ = false;
    bool textTooLong_ = false;
};

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The value of an option of the converter's CSV export, quoted.
QString quotedOption(const QString& value)
{
    QString quoted = value;
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'"', QStringLiteral("\\\""));
    return u'"' + quoted + u'"';
}

QString planFailure(const SheetPlanError& error, const SheetBounds& bounds)
{
    switch (error.kind) {
    case SheetPlanError::NoSheet:
        return QStringLiteral("工作簿中没有工作表。");
    case SheetPlanError::Malformed:
        return QStringLiteral("表格转换程序的输出无法读取。");
    case SheetPlanError::TooManyRows:
        return QStringLiteral("第一个工作表用到了第 %1 行，超过了调拨单导入的上限 %2 行（.xls 工作表的行数）。")
            .arg(error.found)
            .arg(bounds.rows);
    case SheetPlanError::TooManyColumns:
        return QStringLiteral("第一个工作表用到了第 %1 列，超过了调拨单导入的上限 %2 列（.xls 工作表的列数）。")
            .arg(error.found)
            .arg(bounds.columns);
    case SheetPlanError::TextTooLong:
        if (error.found == 0)
            return QStringLiteral("有一个单元格的文字超过了单元格的上限 %1 个字符。").arg(bounds.cellText);
        return QStringLiteral("有一个单元格含 %1 个字符，超过了单元格的上限 %2 个字符。")
            .arg(error.found)
            .arg(bounds.cellText);
    }
    return {};
}

} // namespace

SheetError::SheetError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message)
{
}

std::optional<Worksheet> readFirstWorksheet(const QString& fileName, const SheetReadOptions& options)
{
    QElapsedTimer clock;
    clock.start();
    const QFileInfo info(fileName);
    if (!info.exists())
        throw SheetError(failure(fileName, QStringLiteral("文件不存在。")));
    if (!info.isFile())
        throw SheetError(failure(fileName, QStringLiteral("这不是一个文件。")));
    {
        QFile probe(fileName);
        if (!probe.open(QIODevice::ReadOnly))
            throw SheetError(failure(fileName, QStringLiteral("无法打开该文件，请确认有读取权限。")));
    }
    if (isEncryptedOfficeFile(fileName))
        throw SheetError(failure(fileName, QStringLiteral("工作簿设有密码保护，请先取消密码再导入。")));
    const Kind kind = kindOf(fileName);
    if (!kind.matches)
        throw SheetError(failure(fileName, kDamaged));
    const QString converter = QStandardPaths::findExecutable(kConverter);
    if (converter.isEmpty())
        throw SheetError(failure(
            fileName, QStringLiteral("找不到表格转换程序 ssconvert，请先安装 gnumeric。")));

    removeStaleWorkFolders();
    const QTemporaryDir work(QDir::tempPath() + u'/' + kWorkFolderPrefix + QStringLiteral("XXXXXX"));
    if (!work.isValid())
        throw SheetError(failure(fileName, QStringLiteral("无法建立临时文件夹（%1）。").arg(work.errorString())));
    const QString csvFile = work.filePath(QStringLiteral("sheet.csv"));

    // The converter writes the workbook's XML form into a pipe, and a thread of its own reads it
    // as it comes, so that reading overlaps writing. The thread ends once the converter has
    // closed the pipe; a first sheet that is refused stops the converter at once.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw SheetError(failure(fileName, QStringLiteral("无法建立管道（%1）。").arg(QString::fromLocal8Bit(std::strerror(errno)))));
    std::variant<SheetPlan, SheetPlanError> planned = SheetPlanError{SheetPlanError::Malformed};
    std::atomic<bool> refused = false;
    bool cutShort = false;
    std::thread planner([&, readEnd = pipe[0]] {
        // A character of a cell's text takes at most 6 bytes in the XML (&quot;).
        PipeReader xml(readEnd, options.outputLimitBytes, qint64(options.bounds.cellText) * 6 + 64,
                       work.filePath(QStringLiteral("book.gnumeric")));
        try {
            planned = planFirstSheet(xml, options.bounds);
        } catch (...) {
            planned = SheetPlanError{SheetPlanError::Malformed};
        }
        cutShort = xml.cutShort() && !xml.textTooLong();
        if (xml.textTooLong())
            planned = SheetPlanError{SheetPlanError::TextTooLong};
        if (std::holds_alternative<SheetPlanError>(planned))
            refused = true;
        xml.drain();
    });
    bool writeEndOpen = true;
    auto closeWriteEnd = [&] {
        if (std::exchange(writeEndOpen, false))
            ::close(pipe[1]);
    };
    bool plannerRunning = true;
    auto finishPlanner = [&] {
        closeWriteEnd();
        if (std::exchange(plannerRunning, false))
            planner.join();
    };
    const auto joined = qScopeGuard(finishPlanner);

    // An absolute name: the converter reads an argument starting with '-' as an option and one
    // with a scheme as a URI.
    QStringList toXmlArguments{QStringLiteral("-T"), QStringLiteral("Gnumeric_XmlIO:sax:0"),
                               info.absoluteFilePath(), QStringLiteral("fd://1")};
    if (!kind.importer.isEmpty())
        toXmlArguments = QStringList{QStringLiteral("-I"), kind.importer} + toXmlArguments;
    SheetReadOptions toXmlOptions = options;
    bool userStopped = false;
    toXmlOptions.keepWaiting = [&] {
        if (refused)
            return false;
        userStopped = options.keepWaiting && !options.keepWaiting();
        return !userStopped;
    };
    // The export to CSV starts at once too, reading its workbook from a pipe: its own start-up
    // overlaps the first run, and it is stopped when nothing needs it.
    QProcess toCsvProcess;
    const auto stopped = qScopeGuard([&] { stopConverter(toCsvProcess); });
    QProcess toXmlProcess;
    const auto stoppedToo = qScopeGuard([&] { stopConverter(toXmlProcess); });
    {
        const auto started = qScopeGuard(closeWriteEnd);
        startConverter(toXmlProcess, converter, toXmlArguments, work.path(), options, fileName,
                       QStringLiteral("/proc/self/fd/%1").arg(pipe[1]));
    }
    // format=preserve writes each cell's text as the sheet shows it. The sheet is named when the
    // plan is known.
    startConverter(toCsvProcess, converter,
                   {QStringLiteral("-I"), QStringLiteral("Gnumeric_XmlIO:sax"), QStringLiteral("-T"),
                    QStringLiteral("Gnumeric_stf:stf_assistant"), QStringLiteral("-O"),
                    QStringLiteral("format=preserve separator=, charset=UTF-8 eol=unix"), QStringLiteral("fd://0"),
                    csvFile},
                   work.path(), options, fileName, QProcess::nullDevice(), true);
    const Run toXml = waitForConverter(toXmlProcess, clock, toXmlOptions, fileName);
    finishPlanner();
    if (userStopped)
        return std::nullopt;
    // A sheet refused for its size was stopped on purpose; so was one past the output limit.
    const auto* error = std::get_if<SheetPlanError>(&planned);
    if (error && error->kind != SheetPlanError::Malformed && error->kind != SheetPlanError::NoSheet)
        throw SheetError(failure(fileName, planFailure(*error, options.bounds)));
    if (cutShort)
        throw SheetError(failure(fileName, QStringLiteral("工作簿的内容超过了 %1 MB 的读取上限，已停止。")
                                               .arg(megabytes(options.outputLimitBytes))));
    if (toXml.exitCode != 0) {
        const QString said = lastLine(toXml.errors);
        if (said.contains(QLatin1String("password"), Qt::CaseInsensitive))
            throw SheetError(failure(fileName, QStringLiteral("工作簿设有密码保护，请先取消密码再导入。")));
        // A file of the kind its name says that the converter cannot load is damaged; its own
        // words follow, for whoever looks further.
        if (said.contains(QLatin1String("Unsupported file format"), Qt::CaseInsensitive))
            throw SheetError(failure(fileName, kDamaged));
        if (!kind.importer.isEmpty())
            throw SheetError(failure(fileName, kDamaged + QStringLiteral("（表格转换程序：%1）").arg(said)));
        throw SheetError(failure(fileName, QStringLiteral("表格转换程序出错：%1").arg(said)));
    }
    if (error)
        throw SheetError(failure(fileName, planFailure(*error, options.bounds)));
    const SheetPlan& plan = std::get<SheetPlan>(planned);
    Worksheet sheet(plan.rowCount, plan.columnCount);
    for (const auto& [at, text] : plan.known)
        sheet.setText(at.row, at.column, text);
    if (plan.renderXml.isEmpty())
        return sheet;

    if (plan.wholeSheet) {
        // The whole workbook: the export is told which sheet, which only the plan knew.
        stopConverter(toCsvProcess);
        toCsvProcess.setArguments({QStringLiteral("-I"), QStringLiteral("Gnumeric_XmlIO:sax"), QStringLiteral("-T"),
                                   QStringLiteral("Gnumeric_stf:stf_assistant"), QStringLiteral("-O"),
                                   QStringLiteral("sheet=") + quotedOption(plan.sheetName) +
                                       QStringLiteral(" format=preserve separator=, charset=UTF-8 eol=unix"),
                                   QStringLiteral("fd://0"), csvFile});
        toCsvProcess.start();
        if (!toCsvProcess.waitForStarted(30'000))
            throw SheetError(failure(fileName, QStringLiteral("无法启动表格转换程序 %1（%2）")
                                                   .arg(converter, toCsvProcess.errorString())));
    }
    toCsvProcess.write(plan.renderXml);
    toCsvProcess.closeWriteChannel();
    const Run toCsv = waitForConverter(toCsvProcess, clock, options, fileName);
    if (toCsv.cancelled)
        return std::nullopt;
    if (toCsv.exitCode != 0 || !QFileInfo::exists(csvFile))
        throw SheetError(failure(fileName, QStringLiteral("表格转换程序出错：%1").arg(lastLine(toCsv.errors))));

    std::optional<Worksheet> rendered = parseWorksheetCsv(readWhole(csvFile));
    if (!rendered)
        throw SheetError(failure(fileName, QStringLiteral("表格转换程序的输出无法读取。")));
    if (plan.wholeSheet)
        return rendered;
    for (const SheetPlan::Rendered& r : plan.rendered) {
        const QString text = rendered->text(r.at.row, r.at.column);
        for (const CellAt& at : r.cells)
            sheet.setText(at.row, at.column, text);
    }
    return sheet;
}

} // namespace corvane
