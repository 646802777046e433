// corvane-host as a shop runs it: a first start seeds the folder, an operator logs in and a menu
// function calls into libcorvane.so through the real loader.
#include "host/hostconnections.h"

#include "platform/sys/inifile.h"
#include "platform/text/gbk.h"

#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/scopedenv.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

struct HostRun {
    int exitCode = -1;
    QStringList lines;   // stdout, one event a line
    QString errors;      // stderr
    QStringList messages; // the library's messages: "title<TAB>text"
};

enum class Messages { Logged, Shown };

// Runs corvane-host in the folder with the given options and waits for it to exit. Messages
// are written to a log file, or shown in boxes as a shop sees them.
HostRun runHost(const TempHostFolder& folder, const QStringList& arguments,
                Messages messages = Messages::Logged,
                const QString& binary = QStringLiteral(CORVANE_HOST_BINARY))
{
    const QString log = folder.filePath(QStringLiteral("messages.log"));
    QFile::remove(log);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANE_HOST_DIR"), folder.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("CORVANE_MESSAGE_LOG"));
    if (messages == Messages::Logged)
        env.insert(QStringLiteral("CORVANE_MESSAGE_LOG"), log);
    // No printer, whatever this machine has: a print server that is not there.
    env.insert(QStringLiteral("CUPS_SERVER"), folder.filePath(QStringLiteral("no-cups.sock")));
    process.setProcessEnvironment(env);
    process.start(binary, arguments);
    HostRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "corvane-host did not exit";
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    QFile file(log);
    if (file.open(QIODevice::ReadOnly))
        run.messages = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return run;
}

QStringList openFunction(const QString& user, const QString& function)
{
    return {QStringLiteral("--user"), user, QStringLiteral("--open"), function,
            QStringLiteral("--close-modal"), QStringLiteral("--quit-after-close")};
}

QStringList withPrefix(const QStringList& lines, const QString& prefix)
{
    QStringList found;
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            found.append(line);
    return found;
}

struct FunctionCase {
    const char* name;
    const char16_t* user;
    const char16_t* function;
    const char16_t* window;  // title of the modal window that opens; empty: none
    const char16_t* message; // the library's message; empty: none
};

void PrintTo(const FunctionCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostFunctionTest : public ::testing::TestWithParam<FunctionCase> {};

TEST_P(HostFunctionTest, OpensTheLibrarysWindowForOperatorsWithTheRight)
{
    const FunctionCase c = GetParam();
    TempHostFolder folder;
    const QString function = QString::fromUtf16(c.function);
    const HostRun run = runHost(folder, openFunction(QString::fromUtf16(c.user), function));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    // The first start seeded the folder before logging in.
    EXPECT_EQ(withPrefix(run.lines, QStringLiteral("seeded\t")).size(), 10);
    EXPECT_TRUE(run.lines.contains(QStringLiteral("logged-in\t") + QString::fromUtf16(c.user)));

    const QStringList opened = withPrefix(run.lines, QStringLiteral("modal-opened\t"));
    const QString window = QString::fromUtf16(c.window);
    if (window.isEmpty()) {
        EXPECT_TRUE(opened.isEmpty()) << opened.join(u'\n').toStdString();
    } else {
        ASSERT_FALSE(opened.isEmpty()) << run.lines.join(u'\n').toStdString();
        EXPECT_EQ(opened.first().section(u'\t', 1, 1), window);
    }
    const QString message = QString::fromUtf16(c.message);
    EXPECT_EQ(run.messages, message.isEmpty() ? QStringList() : QStringList{message});
    // The call returned after its window closed, and the host exited on that.
    EXPECT_EQ(run.lines.last(), QStringLiteral("function-closed\t") + function);
}

INSTANTIATE_TEST_SUITE_P(
    Operators, HostFunctionTest,
    ::testing::Values(
        FunctionCase{"AdministratorWarehouse", u"系统管理员", u"仓库调拨", u"仓库调拨",
                     u"系统提示\t打印机未找到，请确认打印机是否正确安装！"},
        FunctionCase{"ClerkCrossDatabase", u"仓管员", u"跨数据库商品调拨", u"跨数据库商品调拨", u""},
        FunctionCase{"CashierRefused", u"收银员", u"仓库调拨", u"",
                     u"无操作权限\t对不起，使用本功能必须要有“仓库调拨”的权限！"}),
    [](const ::testing::TestParamInfo<FunctionCase>& info) { return std::string(info.param.name); });

TEST(Host, SecondStartKeepsTheFolderAndItsStock)
{
    TempHostFolder folder;
    ASSERT_EQ(runHost(folder, {QStringLiteral("--seed-only")}).exitCode, 0);
    {
        Connection db;
        db.setConnectionString(jetConnectionString(folder.filePath(kInventoryFile)));
        db.open();
        exec(db, QStringLiteral("UPDATE 商品库 SET 库存数量 = 7 WHERE ID = 1"));
    }
    const HostRun run = runHost(folder, openFunction(QStringLiteral("仓管员"), QStringLiteral("仓库调拨")));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(withPrefix(run.lines, QStringLiteral("seeded\t")).isEmpty());
    Connection db;
    db.setConnectionString(jetConnectionString(folder.filePath(kInventoryFile)));
    db.open();
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE ID = 1")), QStringLiteral("7"));
}

TEST(Host, ScreenshotIsOfTheFunctionsWindowEvenWhenAMessageBoxComesFirst)
{
    // Without a printer the warehouse function's start shows its no-printer box before its window.
    TempHostFolder folder;
    const QString shot = folder.filePath(QStringLiteral("shot.png"));
    const HostRun run = runHost(folder,
                                openFunction(QStringLiteral("系统管理员"), QStringLiteral("仓库调拨")) +
                                    QStringList{QStringLiteral("--screenshot"), shot},
                                Messages::Shown);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QStringList modals = withPrefix(run.lines, QStringLiteral("modal-opened\t"));
    ASSERT_EQ(modals.size(), 2) << run.lines.join(u'\n').toStdString();
    EXPECT_TRUE(modals[1].endsWith(QStringLiteral("\tForm_cktb")));
    const QImage window(shot);
    const QImage box(folder.filePath(QStringLiteral("shot-2.png")));
    ASSERT_FALSE(window.isNull());
    ASSERT_FALSE(box.isNull());
    EXPECT_GT(window.width() * window.height(), 4 * box.width() * box.height());
}

TEST(Host, RegistryBeyondTheReadersLimitIsRefusedWithAMessageAndNoWindow)
{
    TempHostFolder folder;
    folder.writeFile(kRegistryFileName, QByteArray("[\xd5\xcb\xcc\xd7]\r\n1=a\r\n"));
    QFile registry(folder.filePath(kRegistryFileName));
    ASSERT_TRUE(registry.resize(IniFile::kMaxFileSize + 1));
    const HostRun run = runHost(folder, openFunction(QStringLiteral("仓管员"), QStringLiteral("跨数据库商品调拨")));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.messages, QStringList{QStringLiteral("操作失败\t文件 ") + folder.filePath(kRegistryFileName) +
                                        QStringLiteral(" 大于 4 MB，未读取。")});
    EXPECT_TRUE(withPrefix(run.lines, QStringLiteral("modal-opened\t")).isEmpty());
    EXPECT_EQ(run.lines.last(), QStringLiteral("function-closed\t跨数据库商品调拨"));
}

// Shown in a box, the refusal is closed like any modal window of a scripted run.
TEST(Host, RefusesUnknownOperatorsAndFunctions)
{
    TempHostFolder folder;
    const struct {
        QStringList arguments;
        const char16_t* error;
    } cases[] = {
        {openFunction(QStringLiteral("王五"), QStringLiteral("仓库调拨")), u"没有这个操作员：王五"},
        {openFunction(QStringLiteral("系统管理员"), QStringLiteral("商品入库")), u"没有这个功能：商品入库"},
    };
    for (const auto& c : cases) {
        for (const Messages messages : {Messages::Logged, Messages::Shown}) {
            const HostRun run = runHost(folder, c.arguments, messages);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_TRUE(run.errors.contains(QString::fromUtf16(c.error))) << run.errors.toStdString();
            EXPECT_TRUE(withPrefix(run.lines, QStringLiteral("function-")).isEmpty());
            const QStringList opened = withPrefix(run.lines, QStringLiteral("modal-opened\t"));
            if (messages == Messages::Logged)
                EXPECT_EQ(run.messages, QStringList{QStringLiteral("操作失败\t") + QString::fromUtf16(c.error)});
            else
                EXPECT_EQ(opened, QStringList{QStringLiteral("modal-opened\t操作失败\t")})
                    << run.lines.join(u'\n').toStdString();
        }
    }
}

TEST(Host, PasswordHoldingSeparatorsAndQuotesOpensTheFunctionAndIsNeverShown)
{
    // Before its values were quoted, the tail after ';' read as a key of its own: the parse
    // error quoted it into the message log and stderr, and the host stopped.
    TempHostFolder folder;
    const QByteArray secret = "x\"y'{z}=;Tail7";
    qputenv("CORVANE_DATABASEPASSWORD", secret);
    const HostRun run = runHost(folder, openFunction(QStringLiteral("系统管理员"), QStringLiteral("仓库调拨")));
    qunsetenv("CORVANE_DATABASEPASSWORD");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(withPrefix(run.lines, QStringLiteral("modal-opened\t")).size(), 1);
    // The only message: no printer on this machine, from the print-setup form of every start.
    EXPECT_EQ(run.messages, QStringList{QStringLiteral("系统提示\t打印机未找到，请确认打印机是否正确安装！")});
    // Checked piece by piece, and never printed.
    const QString everything = run.lines.join(u'\n') + run.errors + run.messages.join(u'\n');
    for (const char* piece : {"tail7", "y'{z}"})
        EXPECT_FALSE(everything.contains(QString::fromUtf8(piece), Qt::CaseInsensitive))
            << "the host showed a piece of the password";
}

TEST(Host, InventoryFileThatIsNoDatabaseStopsTheStartWithTheDatabasesText)
{
    // Opened without a word before, it showed empty lists in the library's window.
    TempHostFolder folder;
    ASSERT_EQ(runHost(folder, {QStringLiteral("--seed-only")}).exitCode, 0);
    for (const QByteArray& content : {QByteArray("not a database, only text\r\n"), QByteArray()}) {
        folder.writeFile(kInventoryFile, content);
        const HostRun run = runHost(folder, openFunction(QStringLiteral("仓管员"), QStringLiteral("仓库调拨")));
        EXPECT_NE(run.exitCode, 0);
        // A file that is no database is named in Chinese before SQLite's own words.
        EXPECT_TRUE(run.errors.contains(
            content.isEmpty() ? QStringLiteral("无法打开数据库：打开数据库失败：文件是空的")
                              : QStringLiteral("无法打开数据库：文件“") + folder.filePath(kInventoryFile) +
                                    QStringLiteral("”不是数据库（已损坏，或不是本系统的数据库文件）。\n"
                                                   "打开数据库失败：file is not a database")))
            << run.errors.toStdString();
        EXPECT_TRUE(withPrefix(run.lines, QStringLiteral("modal-opened\t")).isEmpty());
    }
}

// Without --user the login dialog is a modal window like any other: closed, it ends the run.
TEST(Host, ScriptedRunWithoutAnOperatorClosesTheLoginDialog)
{
    TempHostFolder folder;
    const HostRun run = runHost(folder, {QStringLiteral("--close-modal"), QStringLiteral("--open"),
                                         QStringLiteral("仓库调拨"), QStringLiteral("--quit-after-close")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(withPrefix(run.lines, QStringLiteral("modal-opened\t")),
              QStringList{QStringLiteral("modal-opened\t操作员登录\tLoginDialog")});
    EXPECT_TRUE(withPrefix(run.lines, QStringLiteral("logged-in\t")).isEmpty());
}

// A host without libcorvane.so beside it reports the failed call in a box, which a scripted
// run closes too.
TEST(Host, MissingLibraryIsReportedAndTheRunEnds)
{
    TempHostFolder folder;
    const QString binary = folder.filePath(QStringLiteral("bin/corvane-host"));
    folder.writeFile(QStringLiteral("bin/.keep"), {});
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_HOST_BINARY), binary));
    const HostRun run = runHost(folder, openFunction(QStringLiteral("系统管理员"), QStringLiteral("仓库调拨")),
                                Messages::Shown, binary);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.lines.contains(QStringLiteral("function-failed\t仓库调拨"))) << run.lines.join(u'\n').toStdString();
    EXPECT_EQ(withPrefix(run.lines, QStringLiteral("modal-opened\t")),
              QStringList{QStringLiteral("modal-opened\t操作失败\t")});
}

// One log line per posting, failed connection and message shown, in the host folder's
// corvane.log; the secrets a shop sets never appear in it, nor in what the host prints.
TEST(Host, LogHoldsThePostingFailedConnectionsAndMessagesButNoSecret)
{
    const ScopedEnv password("CORVANE_DATABASEPASSWORD", "Pw;Secret'4711");
    const ScopedEnv clientKey("CORVANE_CLIENTKEY", "98765432101");
    const ScopedEnv scrambler("CORVANE_SCRAMBLERKEY", "QwErTy0123456789ZxCvBnMaSd");
    TempHostFolder folder;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString port = QString::number(closed.serverPort());
    closed.close();
    // Two account sets on a port nothing listens on: both 连接 fail.
    folder.writeFile(QStringLiteral("ledvane.dll"),
                     toGbk(QStringLiteral("[账套]\r\n1=甲\r\n2=乙\r\n[甲]\r\n地址=127.0.0.1\r\n端口=%1\r\n"
                                          "[乙]\r\n地址=127.0.0.1\r\n端口=%1\r\n")
                               .arg(port)));
    const HostRun posting = runHost(
        folder, openFunction(QStringLiteral("仓管员"), QStringLiteral("仓库调拨"))
                    << QStringLiteral("--post-line") << QStringLiteral("主仓库:一号门店:6901234500042"));
    ASSERT_EQ(posting.exitCode, 0) << posting.errors.toStdString();
    EXPECT_TRUE(posting.messages.contains(QStringLiteral("系统提示\t  库存调拨成功!              ")))
        << posting.messages.join(u'\n').toStdString();
    const HostRun connecting = runHost(
        folder, openFunction(QStringLiteral("仓管员"), QStringLiteral("跨数据库商品调拨"))
                    << QStringLiteral("--connect-account-sets"));
    ASSERT_EQ(connecting.exitCode, 0) << connecting.errors.toStdString();

    QFile file(folder.filePath(QStringLiteral("corvane.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList log = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QString all = log.join(u'\n');
    const QStringList postings = log.filter(QStringLiteral(" corvane.posting "));
    ASSERT_EQ(postings.size(), 1) << all.toStdString();
    EXPECT_TRUE(postings[0].contains(QStringLiteral(
        "INFO corvane.posting 仓库调拨 operator=仓管员 warehouses=主仓库>一号门店 lines=1 outcome=posted ms=")))
        << postings[0].toStdString();
    const QStringList failed = log.filter(QStringLiteral(" corvane.connection open failed "));
    ASSERT_EQ(failed.size(), 2) << all.toStdString();
    EXPECT_TRUE(failed[0].contains(QStringLiteral("source=127.0.0.1,") + port + QStringLiteral(" catalog=vornx user=sa error=")))
        << failed[0].toStdString();
    EXPECT_TRUE(failed[0].contains(QStringLiteral("Connection refused"))) << failed[0].toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("corvane.message title=连接失败 text=连接失败，请检查连接地址是否可用！")).size(), 2)
        << all.toStdString();
    const QString printed = all + posting.lines.join(u'\n') + posting.errors + connecting.lines.join(u'\n') +
                            connecting.errors + posting.messages.join(u'\n') + connecting.messages.join(u'\n');
    for (const char* secret : {"Secret", "4711", "98765432101", "QwErTy0123456789ZxCvBnMaSd"})
        EXPECT_FALSE(printed.contains(QLatin1String(secret))) << secret;
}

// `cmake --install` gives a tree that works wherever it is moved: the programs find the plug-in
// folder and the library finds its picker through relative paths; the installed host keeps its
// data in the user's data folder, seeded on the first start, and its help needs no display.
TEST(Host, InstalledTreeRunsMovedAndKeepsItsDataInTheUsersDataFolder)
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    for (const char* component : {"library", "host"}) {
        QProcess install;
        install.start(QStringLiteral(CORVANE_CMAKE), {QStringLiteral("--install"), QStringLiteral(CORVANE_BUILD_DIR),
                                                      QStringLiteral("--prefix"), tree, QStringLiteral("--component"),
                                                      QLatin1String(component)});
        ASSERT_TRUE(install.waitForFinished(60000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    }
    const QString moved = dir.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(tree, moved));
    for (const QString& binary : {QStringLiteral("/bin/corvane-host"), QStringLiteral("/lib/corvane/libcorvane.so")}) {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), moved + binary});
        ASSERT_TRUE(readelf.waitForFinished(10000));
        const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
        EXPECT_TRUE(dynamic.contains(QStringLiteral("RUNPATH"))) << binary.toStdString();
        EXPECT_FALSE(dynamic.contains(QStringLiteral(CORVANE_BUILD_DIR))) << dynamic.toStdString();
    }

    const QString home = dir.filePath(QStringLiteral("home"));
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"CORVANE_HOST_DIR", "CORVANE_MESSAGE_LOG", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // no display: --help must not need one
    host.setProcessEnvironment(env);
    host.start(moved + QStringLiteral("/bin/corvane-host"), {QStringLiteral("--help")});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(host.readAllStandardOutput()).contains(QStringLiteral("--post-line")));

    const QString data = home + QStringLiteral("/.local/share/corvane/");
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CORVANE_MESSAGE_LOG"), dir.filePath(QStringLiteral("messages.log")));
    env.insert(QStringLiteral("CUPS_SERVER"), dir.filePath(QStringLiteral("no-cups.sock")));
    host.setProcessEnvironment(env);
    host.start(moved + QStringLiteral("/bin/corvane-host"),
               openFunction(QStringLiteral("仓管员"), QStringLiteral("仓库调拨"))
                   << QStringLiteral("--post-line") << QStringLiteral("主仓库:一号门店:6901234500042"));
    ASSERT_TRUE(host.waitForFinished(30000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    ASSERT_EQ(host.exitCode(), 0) << out.toStdString() << host.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("seeded\t") + data + QStringLiteral("obrin.sdb"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("seeded\t") + data + QStringLiteral("print/商品调拨单.prt")));
    QFile messages(dir.filePath(QStringLiteral("messages.log")));
    ASSERT_TRUE(messages.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(messages.readAll()).contains(QStringLiteral("  库存调拨成功!")));
    QFile log(data + QStringLiteral("corvane.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("outcome=posted")));
    EXPECT_FALSE(QFile::exists(moved + QStringLiteral("/bin/obrin.sdb")));
}

} // namespace
