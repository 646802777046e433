// The workbook reader: the converter run twice (workbook to its XML form, the prepared XML to
// CSV) and the CSV read into a worksheet.
#include "platform/sheet/workbookreader.h"

#include "platform/sheet/widesheet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace corvane {
namespace {

const QString kConverter = QStringLiteral("ssconvert");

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
    file.seek(0);
    return file.readAll().contains(utf16);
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

struct Run {
    bool cancelled = false;
    int exitCode = 0;
    QByteArray errors;
};

// One converter run, bounded by the read's time limit and stopped when keepWaiting says so.
// The process is always ended and waited for before this returns or raises.
Run runConverter(const QString& converter, const QStringList& arguments, const QString& workFolder,
                 const QElapsedTimer& clock, const SheetReadOptions& options,
                 const QString& fileName)
{
    QProcess process;
    process.setProgram(converter);
    process.setArguments(arguments);
    process.setWorkingDirectory(workFolder);
    process.setProcessEnvironment(converterEnvironment(workFolder));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(30'000))
        throw SheetError(failure(fileName, QStringLiteral("无法启动表格转换程序 %1（%2）")
                                               .arg(converter, process.errorString())));
    auto stop = [&process] {
        process.kill();
        process.waitForFinished(-1);
    };
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (clock.elapsed() > options.timeLimitMs) {
            stop();
            throw SheetError(failure(
                fileName, QStringLiteral("表格转换程序在 %1 秒内没有读完，已停止。")
                              .arg(options.timeLimitMs / 1000.0, 0, 'g', 3)));
        }
        if (options.keepWaiting && !options.keepWaiting()) {
            stop();
            return Run{.cancelled = true, .exitCode = 0, .errors = {}};
        }
    }
    Run run{.exitCode = process.exitCode(), .errors = process.readAllStandardError()};
    if (process.exitStatus() == QProcess::CrashExit)
        throw SheetError(failure(fileName, QStringLiteral("表格转换程序异常退出。")));
    return run;
}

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
    const QString converter = QStandardPaths::findExecutable(kConverter);
    if (converter.isEmpty())
        throw SheetError(failure(
            fileName, QStringLiteral("找不到表格转换程序 ssconvert，请先安装 gnumeric。")));

    const QTemporaryDir work(QDir::tempPath() + QStringLiteral("/corvane-sheet-XXXXXX"));
    if (!work.isValid())
        throw SheetError(failure(fileName, QStringLiteral("无法建立临时文件夹（%1）。").arg(work.errorString())));
    const QString bookXml = work.filePath(QStringLiteral("book.gnumeric"));
    const QString wideXml = work.filePath(QStringLiteral("wide.gnumeric"));
    const QString csvFile = work.filePath(QStringLiteral("sheet.csv"));

    // An absolute name: the converter reads an argument starting with '-' as an option and one
    // with a scheme as a URI.
    const Run toXml = runConverter(
        converter,
        {QStringLiteral("-T"), QStringLiteral("Gnumeric_XmlIO:sax:0"), info.absoluteFilePath(), bookXml},
        work.path(), clock, options, fileName);
    if (toXml.cancelled)
        return std::nullopt;
    if (toXml.exitCode != 0 || !QFileInfo::exists(bookXml)) {
        const QString said = lastLine(toXml.errors);
        if (said.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
            isEncryptedOfficeFile(fileName))
            throw SheetError(failure(fileName, QStringLiteral("工作簿设有密码保护，请先取消密码再导入。")));
        if (said.contains(QLatin1String("Unsupported file format"), Qt::CaseInsensitive))
            throw SheetError(failure(
                fileName, QStringLiteral("文件已损坏，或不是可读的工作簿（.xls、.xlsx、.ods）。")));
        throw SheetError(failure(fileName, QStringLiteral("表格转换程序出错：%1").arg(said)));
    }

    const std::optional<WideSheet> wide = widenFirstSheet(readWhole(bookXml));
    if (!wide)
        throw SheetError(failure(fileName, QStringLiteral("工作簿中没有工作表。")));
    if (wide->empty)
        return Worksheet();
    {
        QFile out(wideXml);
        if (!out.open(QIODevice::WriteOnly) || out.write(wide->xml) < 0 || !out.flush())
            throw SheetError(failure(fileName, QStringLiteral("无法写入临时文件（%1）。").arg(out.errorString())));
    }

    // format=preserve writes each cell's text as the sheet shows it.
    const QString exportOptions = QStringLiteral("sheet=") + quotedOption(wide->sheetName) +
                                  QStringLiteral(" format=preserve separator=, charset=UTF-8 eol=unix");
    const Run toCsv = runConverter(
        converter,
        {QStringLiteral("-T"), QStringLiteral("Gnumeric_stf:stf_assistant"), QStringLiteral("-O"),
         exportOptions, wideXml, csvFile},
        work.path(), clock, options, fileName);
    if (toCsv.cancelled)
        return std::nullopt;
    if (toCsv.exitCode != 0 || !QFileInfo::exists(csvFile))
        throw SheetError(failure(fileName, QStringLiteral("表格转换程序出错：%1").arg(lastLine(toCsv.errors))));

    std::optional<Worksheet> sheet = parseWorksheetCsv(readWhole(csvFile));
    if (!sheet)
        throw SheetError(failure(fileName, QStringLiteral("表格转换程序的输出无法读取。")));
    return sheet;
}

} // namespace corvane
