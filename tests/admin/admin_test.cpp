// corvane-admin as an IT person runs it: the real program on temporary registries, SQLite files
// and PostgreSQL servers of the fixture, one process per call.
#include "data/crossjournal.h"
#include "data/texthelpers.h"
#include "platform/db/connection.h"
#include "platform/sys/inifile.h"
#include "platform/text/gbk.h"

#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"
#include "tests/support/scopedenv.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Checks corvane-admin by what its caller can see: the exit code, the two output streams and the
// bytes or tables it leaves behind. admin() runs the program once and returns an AdminRun, and
// text() turns that into the message of a failed check. Tests that work on a registry first create
// a TempHostFolder; the calls name no registry path, and the results are then read from
// ledvane.dll in that folder. The expected codes are 0 for success, 1 for a request that could not
// be carried out and 2 for refused arguments or settings.
struct AdminRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the program to its end and collects the exit code and both streams. The arguments go to the
// process as a list without a shell, so spaces, semicolons and line breaks inside them arrive
// unchanged.
AdminRun admin(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(CORVANE_ADMIN_BINARY), arguments);
    AdminRun run;
    // A program that hangs is killed after 60 seconds, and the second wait collects its end before
    // the status is read. ADD_FAILURE() is used because FAIL() compiles only in functions that
    // return void.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "corvane-admin did not exit";
    }
    // The exit code means nothing after a crash or a kill, so such a run reports -1, which no test
    // here expects.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string text(const AdminRun& run)
{
    return QString(run.output + run.errors).toStdString();
}

// A port of 127.0.0.1 that nothing listens on.
QString closedPort()
{
    // listen() without a port number takes a free one from the system. The listener is destroyed
    // on return, and only the number is left.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QString::number(server.serverPort());
}

TEST(Admin, EverySubcommandHasChineseHelpAndUnknownOnesAreRefused)
{
    for (const char* sub : {"create-db", "list", "add", "change", "remove", "vpn-id"}) {
        const AdminRun run = admin({QLatin1String(sub), QStringLiteral("--help")});
        EXPECT_EQ(run.exitCode, 0) << sub;
        EXPECT_TRUE(run.output.contains(QStringLiteral("显示此子命令的说明"))) << sub << text(run);
    }
    const AdminRun overview = admin({QStringLiteral("--help")});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_TRUE(overview.output.contains(QStringLiteral("子命令")));
    // A call without a subcommand counts as a wrong call, unlike one with --help.
    EXPECT_EQ(admin({}).exitCode, 2);
    const AdminRun unknown = admin({QStringLiteral("drop")});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.errors.contains(QStringLiteral("没有这个子命令：drop")));
}

TEST(Admin, RegistryEditsAreWrittenAsGbkAndReadBackAsTheLibraryReadsThem)
{
    TempHostFolder folder;
    const QString registry = folder.filePath(QStringLiteral("ledvane.dll"));
    ASSERT_EQ(admin({QStringLiteral("add"), QStringLiteral("总店账套"), QStringLiteral("--address"),
                     QStringLiteral("192.168.1.20"), QStringLiteral("--port"), QStringLiteral("1433")})
                  .exitCode,
              0);
    ASSERT_EQ(admin({QStringLiteral("add"), QStringLiteral("分店账套"), QStringLiteral("--vpn-id"),
                     QStringLiteral("FD0002")})
                  .exitCode,
              0);
    const QByteArray written = fileBytes(registry);
    // Compared as bytes, since the encoding and the CR LF line ends are part of the format. The
    // second account set was added without a port and gets 7788. Its address is the scrambled line
    // ID=FD0002, and VPN=1 tells it from the direct address of the first.
    EXPECT_EQ(written, toGbk(QStringLiteral(
                           "[账套]\r\n1=总店账套\r\n2=分店账套\r\n[总店账套]\r\n地址=192.168.1.20\r\n"
                           "端口=1433\r\nVPN=0\r\n\r\n[分店账套]\r\n地址=%1\r\n端口=7788\r\nVPN=1\r\n")
                                 .arg(Scramble(QStringLiteral("ID=FD0002\r\n"), QString()))));
    // The library's own reader sees both, the second behind the VPN under its ID.
    const IniFile ini = IniFile::fromBytes(written);
    EXPECT_TRUE(ini.errorString().isEmpty());
    EXPECT_EQ(ini.sectionKeys(QStringLiteral("账套")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(ini.readString(QStringLiteral("账套"), QStringLiteral("2"), {}), QStringLiteral("分店账套"));
    EXPECT_EQ(ini.readString(QStringLiteral("分店账套"), QStringLiteral("VPN"), {}), QStringLiteral("1"));
    // The stored address is unscrambled first, and ValueOfKey() then picks the ID out of the
    // "ID=..." line inside it.
    EXPECT_EQ(ValueOfKey(Unscramble(ini.readString(QStringLiteral("分店账套"), QStringLiteral("地址"), {}), QString()),
                         QStringLiteral("ID")),
              QStringLiteral("FD0002"));

    // A rename and a move to a direct address keep the order; the first one removed renumbers.
    ASSERT_EQ(admin({QStringLiteral("change"), QStringLiteral("分店账套"), QStringLiteral("--name"),
                     QStringLiteral("二店账套"), QStringLiteral("--address"), QStringLiteral("10.0.0.3")})
                  .exitCode,
              0);
    ASSERT_EQ(admin({QStringLiteral("remove"), QStringLiteral("总店账套")}).exitCode, 0);
    // The remaining set moved from number 2 to 1, and the removed one lost both its list entry and
    // its section. The port is still 7788, because the change did not name one.
    EXPECT_EQ(fromGbk(fileBytes(registry)),
              QStringLiteral("[账套]\r\n1=二店账套\r\n[二店账套]\r\n地址=10.0.0.3\r\n端口=7788\r\nVPN=0\r\n"));
}

// Bad input is refused with a clear message and leaves the registry as it was.
TEST(Admin, BadInputIsRefusedAndTheRegistryKeepsItsBytes)
{
    TempHostFolder folder;
    const QString registry = folder.filePath(QStringLiteral("ledvane.dll"));
    // The leading comment and the missing port and VPN keys give a needless rewrite something to
    // alter, which the comparison of bytes below would show.
    folder.writeFile(QStringLiteral("ledvane.dll"),
                     toGbk(QStringLiteral("; 本店\r\n[账套]\r\n1=Head\r\n[Head]\r\n地址=127.0.0.1\r\n")));
    const QByteArray before = fileBytes(registry);
    // Each case is one refused call. Code 1 is expected where the contents of the registry rule
    // the request out, 2 where the arguments alone do. The first case adds "head" beside the
    // existing "Head", so names that differ only in case count as the same. In "a;Password=x" the
    // characters ; and = are the ones that separate the settings of a connection string.
    struct Case {
        QStringList arguments;
        int exitCode;
        const char16_t* message;
    } cases[] = {
        {{QStringLiteral("add"), QStringLiteral("head"), QStringLiteral("--address"), QStringLiteral("10.0.0.1")},
         1, u"已有账套“head”"},
        {{QStringLiteral("change"), QStringLiteral("无此账套"), QStringLiteral("--port"), QStringLiteral("1")},
         1, u"没有账套“无此账套”"},
        {{QStringLiteral("remove"), QStringLiteral("无此账套")}, 1, u"没有账套“无此账套”"},
        {{QStringLiteral("add"), QStringLiteral("新店")}, 2, u"请给出 --address 或 --vpn-id"},
        {{QStringLiteral("add"), QStringLiteral("新店"), QStringLiteral("--address"), QStringLiteral("a;Password=x")},
         2, u"不能含有空格、; = 引号或花括号"},
        {{QStringLiteral("add"), QStringLiteral("新店"), QStringLiteral("--address"), QStringLiteral("10.0.0.1"),
          QStringLiteral("--port"), QStringLiteral("70000")},
         2, u"端口必须是 1 到 65535 的数字：70000"},
        {{QStringLiteral("add"), QStringLiteral("新[店]"), QStringLiteral("--address"), QStringLiteral("10.0.0.1")},
         2, u"账套名不能含有"},
        {{QStringLiteral("add"), QStringLiteral("新店😀"), QStringLiteral("--address"), QStringLiteral("10.0.0.1")},
         2, u"含有 GBK 不能表示的字符"},
        {{QStringLiteral("add"), QStringLiteral("新店"), QStringLiteral("--address"), QStringLiteral("10.0.0.1"),
          QStringLiteral("--vpn-id"), QStringLiteral("FD1")},
         2, u"只能给出一个"},
        {{QStringLiteral("change"), QStringLiteral("Head"), QStringLiteral("--name"), QStringLiteral("a=b")},
         2, u"新账套名不能含有"},
        // The library refuses a whole registry with a longer name.
        {{QStringLiteral("add"), QString(256, u'店'), QStringLiteral("--address"), QStringLiteral("10.0.0.1")},
         2, u"长于 255 个字符"},
    };
    // All cases share one registry file that is not restored in between, so a call that changed it
    // would also fail the byte check of the cases after it.
    for (const Case& c : cases) {
        const AdminRun run = admin(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString() << text(run);
        EXPECT_TRUE(run.errors.contains(QString::fromUtf16(c.message)))
            << c.arguments.join(u' ').toStdString() << text(run);
        EXPECT_EQ(fileBytes(registry), before) << c.arguments.join(u' ').toStdString();
    }
}

TEST(Admin, RegistryThatIsNotGbkIsNeitherListedNorRewritten)
{
    TempHostFolder folder;
    // In GBK the byte 0x81 opens a two-byte character whose second byte is at least 0x40. The 0x20
    // after it is below that, so the pair cannot be decoded. It stands on the third line, the
    // number the message has to give.
    const QByteArray bad = toGbk(QStringLiteral("[账套]\r\n1=总店\r\n")) + "2=\x81\x20\r\n";
    folder.writeFile(QStringLiteral("ledvane.dll"), bad);
    // The whole file is refused and not just the bad line: even removing 总店, which stands on the
    // readable second line, has to fail.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("list")},
          QStringList{QStringLiteral("add"), QStringLiteral("新店"), QStringLiteral("--address"), QStringLiteral("10.0.0.1")},
          QStringList{QStringLiteral("remove"), QStringLiteral("总店")}}) {
        const AdminRun run = admin(arguments);
        EXPECT_EQ(run.exitCode, 1) << text(run);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("第 3 行不是 GBK 编码的文本"))) << text(run);
        EXPECT_EQ(fileBytes(folder.filePath(QStringLiteral("ledvane.dll"))), bad);
    }
}

// One line per account set: reached, the database's text for a closed port, and a server that
// accepts and never answers cut off by the driver's time limit. No password anywhere.
TEST(Admin, ListTestsEachConnectionAndNeverShowsThePassword)
{
    // Child processes inherit the environment, so the program gets the password without it
    // appearing among the arguments.
    const ScopedEnv password("CORVANE_DATABASEPASSWORD", "Pw-Secret-4711");
    PgServer& server = PgServer::shared();
    ASSERT_TRUE(server.available()) << server.error().toStdString();
    TempHostFolder folder;
    QTcpServer silent; // the kernel accepts; nothing ever answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString closed = closedPort();
    // One account set for each outcome. The checks below go by line index and rely on this order.
    for (const auto& [name, port] :
         {std::pair{QStringLiteral("在线"), QString::number(server.port())},
          std::pair{QStringLiteral("关闭"), closed},
          std::pair{QStringLiteral("无回答"), QString::number(silent.serverPort())}})
        ASSERT_EQ(admin({QStringLiteral("add"), name, QStringLiteral("--address"), server.host(),
                         QStringLiteral("--port"), port})
                      .exitCode,
                  0);

    const AdminRun run = admin({QStringLiteral("list")});
    // Two of the three sets cannot be reached, which makes the exit code 1, but a failure must not
    // end the listing: all three lines are still expected.
    EXPECT_EQ(run.exitCode, 1) << text(run);
    const QStringList lines = run.output.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << text(run);
    // %1 and %2 occur twice each, and every arg() fills both places of its number: address and
    // port are expected as registered and again as the connected server.
    EXPECT_EQ(lines[0], QStringLiteral("在线\t%1\t%2\tVPN=0\t已连接 %1,%2").arg(server.host()).arg(server.port()));
    // The database's own words come after a Chinese sentence that says what happened.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("关闭\t%1\t%2\tVPN=0\t失败 连接不上数据库服务器：").arg(server.host(), closed)))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" 打开数据库失败："))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Connection refused"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("无回答\t")) && lines[2].contains(QStringLiteral("失败 ")))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("timeout"))) << lines[2].toStdString();
    EXPECT_FALSE(QString(run.output + run.errors).contains(QStringLiteral("Pw-Secret-4711")));
    // The failed attempts are in the host folder's log, without the password either.
    const QString log = QString::fromUtf8(fileBytes(folder.filePath(QStringLiteral("corvane.log"))));
    // One entry each for the closed port and the silent server; the set that connects adds none.
    EXPECT_EQ(log.count(QStringLiteral("corvane.connection open failed")), 2) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Pw-Secret-4711")));
}

TEST(Admin, CreateDbMakesTheTablesOnceOnSqliteAndPostgresql)
{
    TempHostFolder folder;
    const QString file = folder.filePath(QStringLiteral("新店.sdb"));
    EXPECT_EQ(admin({QStringLiteral("create-db"), QStringLiteral("--sqlite"), file}).exitCode, 0);
    // The second run meets the tables the first one made and has to stop, naming one of them.
    const AdminRun again = admin({QStringLiteral("create-db"), QStringLiteral("--sqlite"), file});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.errors.contains(QStringLiteral("已有表 系统设置"))) << text(again);

    PgServer& server = PgServer::shared();
    ASSERT_TRUE(server.available()) << server.error().toStdString();
    {
        Connection db;
        db.setConnectionString(server.connectionString());
        db.open();
        // The server is shared, so its schema may already hold tables, and create-db refuses such
        // a database. Dropping the schema with CASCADE takes them all away, and the empty one
        // created next gives the program a fresh start.
        db.execute(QStringLiteral("DROP SCHEMA public CASCADE"));
        db.execute(QStringLiteral("CREATE SCHEMA public"));
    }
    const QStringList onServer{QStringLiteral("create-db"), QStringLiteral("--address"), server.host(),
                               QStringLiteral("--port"), QString::number(server.port())};
    const AdminRun created = admin(onServer);
    EXPECT_EQ(created.exitCode, 0) << text(created);
    Connection db;
    db.setConnectionString(server.connectionString());
    db.open();
    // Shows more than the exit code does: 常用对象 exists in the new schema and takes a row with both
    // of these columns.
    EXPECT_EQ(db.execute(QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('一号店', '仓库')")), 1);
    const AdminRun refused = admin(onServer);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.contains(QStringLiteral("已有表"))) << text(refused);
    // A server account set needs the PostgreSQL schema; SQL Server's is not shipped.
    const ScopedEnv sqlServer("CORVANE_ACCOUNTSETSERVER", "sqlserver");
    // The database still holds the tables from above, which gave code 1 a moment ago. Expecting 2
    // here means that the setting is refused before the tables matter.
    const AdminRun noSchema = admin(onServer);
    EXPECT_EQ(noSchema.exitCode, 2);
    EXPECT_TRUE(noSchema.errors.contains(QStringLiteral("AccountSetServer"))) << text(noSchema);
}

TEST(Admin, VpnIdPrintsTheRegistryAddressAndTheRendezvousSection)
{
    TempHostFolder folder;
    const AdminRun run = admin({QStringLiteral("vpn-id"), QStringLiteral("FD0002"), QStringLiteral("--nip"),
                                QStringLiteral("192.168.1.20"), QStringLiteral("--wip"), QStringLiteral("10.8.0.6"),
                                QStringLiteral("--port"), QStringLiteral("1433"), QStringLiteral("--key"),
                                QStringLiteral("13800138000")});
    ASSERT_EQ(run.exitCode, 0) << text(run);
    const QStringList lines = run.output.split(u'\n', Qt::SkipEmptyParts);
    // The split skips empty lines. Of the eight that remain, index 1 is the registry address and 3
    // to 7 are the rendezvous section; the wording of 0 and 2 is left open.
    ASSERT_EQ(lines.size(), 8) << text(run);
    // Built like the address that add --vpn-id is expected to write, so both subcommands have to
    // agree on the form.
    EXPECT_EQ(lines[1], QStringLiteral("地址=") + Scramble(QStringLiteral("ID=FD0002\r\n"), QString()));
    // These are the key names answerRequest() of the rendezvous server reads from the section of
    // an ID.
    EXPECT_EQ(lines.mid(3), (QStringList{QStringLiteral("[FD0002]"), QStringLiteral("nip=192.168.1.20"),
                                         QStringLiteral("wip=10.8.0.6"), QStringLiteral("port=1433"),
                                         QStringLiteral("key=13800138000")}));
    // In turn: no ID, an ID with neither addresses nor a message, an ID with a line break, which
    // would split the section header, and a key with letters in it.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("vpn-id")},
          QStringList{QStringLiteral("vpn-id"), QStringLiteral("FD0002")},
          QStringList{QStringLiteral("vpn-id"), QStringLiteral("FD\r\n0002"), QStringLiteral("--msg"), QStringLiteral("停用")},
          QStringList{QStringLiteral("vpn-id"), QStringLiteral("FD0002"), QStringLiteral("--nip"), QStringLiteral("a"),
                      QStringLiteral("--wip"), QStringLiteral("b"), QStringLiteral("--key"), QStringLiteral("12ab")}}) {
        const AdminRun refused = admin(bad);
        EXPECT_EQ(refused.exitCode, 2) << bad.join(u' ').toStdString();
        EXPECT_FALSE(refused.errors.isEmpty());
    }
}

// A pending cross-database posting in the host folder's journal, as a posting killed before its
// commits leaves it: both sides to be rolled back.
QString pendingPosting(const QString& sourceConnection, const QString& destinationConnection)
{
    JournalEntry e;
    // The random part keeps the records of one test apart. The id also names the two sides, with
    // -out for the source and -in for the destination.
    e.id = QStringLiteral("corvane-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.twoPhase = true;
    e.phase = JournalEntry::Preparing;
    e.time = QStringLiteral("2026-12-25 08:00:00");
    e.operatorName = QStringLiteral("仓管员");
    e.source = {QStringLiteral("总店账套"), QStringLiteral("总店仓库"), withoutPassword(sourceConnection), {},
                e.id + QStringLiteral("-out")};
    e.destination = {QStringLiteral("分店账套"), QStringLiteral("分店仓库"), withoutPassword(destinationConnection), {},
                     e.id + QStringLiteral("-in")};
    QString error;
    const auto file = JournalFile::create(e, error);
    EXPECT_TRUE(file) << error.toStdString();
    // The caller needs the id to find the record again: its file is the id with .json in the
    // journal folder.
    return e.id;
}

TEST(Admin, RecoverSettlesThePendingPostingsItCanAndKeepsTheRest)
{
    PgServer& server = PgServer::shared();
    ASSERT_TRUE(server.available()) << server.error().toStdString();
    TempHostFolder folder;
    const AdminRun nothing = admin({QStringLiteral("recover")});
    EXPECT_EQ(nothing.exitCode, 0) << text(nothing);
    EXPECT_TRUE(nothing.output.contains(QStringLiteral("没有待核对的恢复记录")));

    // Both sides point to the shared server, where the test has prepared no transaction under this
    // id. The program can therefore ask both sides, finds nothing posted and settles the record.
    pendingPosting(server.connectionString(), server.connectionString());
    const QString unreachable = QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,") + closedPort() +
                                QStringLiteral(";Initial Catalog=vornx;User ID=sa;Password=x");
    // Here only the source can be reached. One side without an answer is enough to keep the
    // record, as the outcome of the posting is still open.
    const QString kept = pendingPosting(server.connectionString(), unreachable);
    const AdminRun run = admin({QStringLiteral("recover")});
    // One record left over makes the exit code 1, although the other was settled in the same run.
    EXPECT_EQ(run.exitCode, 1) << text(run);
    EXPECT_TRUE(run.output.contains(QStringLiteral("已核对：两个账套都没有记账，已撤销。"))) << text(run);
    EXPECT_TRUE(run.output.contains(QStringLiteral("暂时无法核对"))) << text(run);
    EXPECT_TRUE(run.output.contains(QStringLiteral("仍有 1 条恢复记录未能核对"))) << text(run);
    // The file of the settled record has to be gone and the other still there. folder() is joined
    // to the name without a separator, so it has to end with one.
    EXPECT_EQ(JournalFile::pending(), QStringList{JournalFile::folder() + kept + QStringLiteral(".json")});
}

} // namespace
