// Error texts of the database layer never hold a password, whichever path builds them.
#include "platform/db/connection.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "platform/sys/settings.h"
#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"

#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// A password with everything that could break a connection string or leak its tail.
const QString kSecret = QStringLiteral("Zq;pw=\"x'{y}");
// The pieces of it a text must not hold either (a split password leaks its tail).
const QStringList kSecretPieces = {QStringLiteral("Zq"), QStringLiteral("pw=")};

// Fails, without printing the secret, when `text` holds the secret or a piece of it.
::testing::AssertionResult holdsNoSecret(const QString& text, const QString& secret = kSecret)
{
    QStringList pieces = kSecretPieces;
    pieces.append(secret);
    for (const QString& piece : pieces)
        if (!piece.isEmpty() && text.contains(piece)) {
            QString shown = text;
            shown.replace(secret, QStringLiteral("<password>"));
            for (const QString& p : kSecretPieces)
                shown.replace(p, QStringLiteral("<piece>"));
            return ::testing::AssertionFailure() << "the text holds the password: " << shown.toStdString();
        }
    return ::testing::AssertionSuccess();
}

// The DbError text of `action`, or a failure when it throws none.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const DbError& e) {
        return e.message();
    }
    ADD_FAILURE() << "no error";
    return {};
}

QString withPassword(const QString& text, const QString& secret = kSecret)
{
    return text + QStringLiteral(";Password=") + ConnectionString::quoted(secret);
}

TEST(DbErrors, OpeningFailuresNameWhatIsWrongAndNeverThePassword)
{
    TempHostFolder folder;
    qputenv("CORVANE_ACCOUNTSETSERVER", "postgresql");
    const struct {
        QString connectionString;
        const char* mentions;
    } cases[] = {
        // The password's ';' unquoted: the tail must not come back as a bad piece.
        {QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,1;Password=") + kSecret, "格式错误"},
        {withPassword(QStringLiteral("Data Source=x.sdb")), "Provider"},
        {withPassword(QStringLiteral("Provider=MSDASQL;Data Source=x")), "MSDASQL"},
        {withPassword(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0")), "Data Source"},
        {withPassword(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent/a.sdb")), "/nonexistent/a.sdb"},
        {withPassword(QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,notaport")), "Data Source"},
        {withPassword(QStringLiteral("Provider=SQLOLEDB;Data Source=,5432")), "Data Source"},
        // A closed port on loopback: the driver's own text.
        {withPassword(QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,1;Initial Catalog=vornx;User ID=sa")), "打开数据库失败"},
    };
    for (const auto& c : cases) {
        Connection connection;
        connection.setConnectionString(c.connectionString);
        const QString text = errorOf([&] { connection.open(); });
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.mentions))) << c.mentions;
        EXPECT_TRUE(holdsNoSecret(text)) << c.mentions;
        EXPECT_FALSE(connection.isOpen());
    }

    // A server kind the setting does not know, and SQL Server through FreeTDS on a closed port.
    for (const char* server : {"oracle", "sqlserver"}) {
        qputenv("CORVANE_ACCOUNTSETSERVER", server);
        Connection connection;
        connection.setConnectionString(withPassword(
            QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,1;Initial Catalog=vornx;User ID=sa")));
        const QString text = errorOf([&] { connection.open(); });
        EXPECT_FALSE(text.isEmpty()) << server;
        EXPECT_TRUE(holdsNoSecret(text)) << server;
    }
    qunsetenv("CORVANE_ACCOUNTSETSERVER");
}

TEST(DbErrors, AWrongPasswordOnARealServerIsRefusedWithoutEchoingIt)
{
    CORVANE_REQUIRE_PG();
    const PgServer& server = PgServer::shared();
    Connection connection;
    connection.setConnectionString(withPassword(
        QStringLiteral("Provider=SQLOLEDB;Data Source=%1,%2;Initial Catalog=vornx;User ID=sa")
            .arg(server.host())
            .arg(server.port())));
    const QString text = errorOf([&] { connection.open(); });
    EXPECT_TRUE(text.contains(QLatin1String("password authentication failed"))) << "not refused as a login";
    EXPECT_TRUE(holdsNoSecret(text));

    // The right password, however it is written, opens; statement errors on that connection
    // are scrubbed of it as well, even where the database echoes it.
    Connection right;
    right.setConnectionString(server.connectionString());
    right.open();
    const QString password = settingValue(setting::DatabasePassword);
    Query q(&right);
    q.setSql(QStringLiteral("SELECT * FROM \"%1\"").arg(QString(password).replace(u'"', QStringLiteral("\"\""))));
    EXPECT_TRUE(holdsNoSecret(errorOf([&] { q.open(); }), password));
}

TEST(DbErrors, StatementFailuresOnALocalFileAreScrubbedOnEveryPath)
{
    TempHostFolder folder;
    ConnectionString keys = ConnectionString::parse(folder.createDatabase(QStringLiteral("obrin.sdb")));
    keys.set(QStringLiteral("Jet OLEDB:Database Password"), kSecret);
    Connection c;
    c.setConnectionString(keys.toString());
    c.open();
    const QString table = QStringLiteral("[") + kSecret + QStringLiteral("]");

    Query q(&c);
    q.setSql(QStringLiteral("SELECT * FROM ") + table);
    const QString texts[] = {
        errorOf([&] { q.open(); }),
        errorOf([&] { c.prepared(QStringLiteral("SELECT * FROM ") + table); }),
        errorOf([&] { c.execute(QStringLiteral("DELETE FROM ") + table); }),
        errorOf([&] { c.tableInfo(kSecret); }),
        errorOf([&] {
            Query rows(&c);
            rows.setSql(QStringLiteral("SELECT * FROM 商品库"));
            rows.open();
            rows.fieldByName(kSecret);
        }),
    };
    for (const QString& text : texts) {
        EXPECT_FALSE(text.isEmpty());
        EXPECT_TRUE(holdsNoSecret(text));
    }
}

// The databases' English words reach the user after a Chinese sentence that says what happened.
TEST(DbErrors, EnglishTextsOfTheDatabasesComeAfterAChineseSentence)
{
    const struct {
        const char* text;
        const char16_t* first; // the sentence put before it; empty: the text stays as it is
    } cases[] = {
        {"执行语句失败：database is locked", u"数据库正被其他用户使用（已锁定），请稍后再试。"},
        {"attempt to write a readonly database", u"数据库文件是只读的，不能写入，请检查文件的权限。"},
        {"执行语句失败：ERROR:  canceling statement due to statement timeout\n(57014)",
         u"服务器没有在规定时间内完成语句，语句已取消。"},
        {"ERROR:  canceling statement due to lock timeout", u"要修改的数据正被其他用户锁定，等待超时。"},
        {"FATAL:  terminating connection due to administrator command", u"与数据库服务器的连接已断开。"},
        {"打开数据库失败：FATAL:  password authentication failed for user \"sa\"",
         u"数据库服务器拒绝登录：用户名或密码不正确。"},
        {"DATABASE IS LOCKED", u"数据库正被其他用户使用（已锁定），请稍后再试。"},
        {"file is not a database", u"文件不是数据库（已损坏，或不是本系统的数据库文件）。"},
        {"要修改的记录已不存在或已被他人修改，没有写入", u""},
        {"no such table: 商品库", u""},
        {"", u""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString first = QString::fromUtf16(c.first);
        const QString explained = explainedDatabaseText(text);
        EXPECT_EQ(explained, first.isEmpty() ? text : first + u'\n' + text) << c.text;
        // Said once, however often the text passes.
        EXPECT_EQ(explainedDatabaseText(explained), explained) << c.text;
    }
    EXPECT_EQ(explainedDatabaseText(QStringLiteral("file is not a database"), QStringLiteral("/x/obrin.sdb")),
              QStringLiteral("文件“/x/obrin.sdb”不是数据库（已损坏，或不是本系统的数据库文件）。\n"
                             "file is not a database"));
}

// Real faults: a file another connection is writing, a statement that outlasts its time-out.
TEST(DbErrors, ALockedFileAndAStatementTimeOutSayWhatHappenedFirst)
{
    TempHostFolder folder;
    const QString file = folder.createDatabase(QStringLiteral("obrin.sdb"));
    Connection writer;
    writer.setConnectionString(file);
    writer.open();
    writer.beginTrans();
    writer.execute(QStringLiteral("DELETE FROM 商品库"));
    qputenv("CORVANE_LOCKTIMEOUT", "0.1");
    Connection second;
    second.setConnectionString(file);
    second.open();
    const QString locked = errorOf([&] { second.beginTrans(); });
    qunsetenv("CORVANE_LOCKTIMEOUT");
    EXPECT_TRUE(locked.startsWith(QStringLiteral("数据库正被其他用户使用（已锁定），请稍后再试。\n")))
        << locked.toStdString();
    EXPECT_TRUE(locked.contains(QLatin1String("database is locked"))) << locked.toStdString();
    writer.rollbackTrans();

    CORVANE_REQUIRE_PG();
    qputenv("CORVANE_STATEMENTTIMEOUT", "0.2");
    Connection server;
    server.setConnectionString(PgServer::shared().connectionString());
    server.open();
    const QString timedOut = errorOf([&] { server.execute(QStringLiteral("SELECT pg_sleep(3)")); });
    qunsetenv("CORVANE_STATEMENTTIMEOUT");
    EXPECT_TRUE(timedOut.startsWith(QStringLiteral("服务器没有在规定时间内完成语句，语句已取消。\n")))
        << timedOut.toStdString();
    EXPECT_TRUE(timedOut.contains(QLatin1String("canceling statement due to statement timeout")))
        << timedOut.toStdString();
}

} // namespace
