// Server connections under faults: time-outs from the settings, a stopped server, a row held by
// another session, a session ended or a server restarted under a connection.
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"
#include "tests/support/printers.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <functional>

#include <libpq-fe.h>

// The driver hands its connection out as this type.
Q_DECLARE_OPAQUE_POINTER(PGconn*)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Sets a setting through its environment variable for the life of the object.
class ScopedSetting {
public:
    ScopedSetting(const char* variable, const QByteArray& value) : variable_(variable)
    {
        qputenv(variable_, value);
    }
    ~ScopedSetting() { qunsetenv(variable_); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    const char* variable_;
};

// The server paused for the life of the object.
class PausedServer {
public:
    explicit PausedServer(PgServer& server) : server_(server) { server_.pause(); }
    ~PausedServer() { server_.resume(); }
    PausedServer(const PausedServer&) = delete;
    PausedServer& operator=(const PausedServer&) = delete;

private:
    PgServer& server_;
};

QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const DbError& e) {
        return e.message();
    }
    return {};
}

QString show(Connection& c, const QString& name)
{
    QSqlQuery q(c.database());
    if (!q.exec(QStringLiteral("SHOW ") + name) || !q.next())
        return QStringLiteral("<failed>");
    return q.value(0).toString();
}

int socketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    return getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

class ServerFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_REQUIRE_PG();
        db = freshDatabase(Backend::Postgres, QStringLiteral("obrin.sdb"));
        ASSERT_TRUE(db);
        exec(*db, QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 库存数量) VALUES ('牙刷', '甲库', 10)"));
    }
    // A connection of its own to the fixture's catalog, opened under the current settings.
    std::unique_ptr<Connection> connect()
    {
        auto c = std::make_unique<Connection>();
        c->setConnectionString(PgServer::shared().connectionString());
        c->open();
        return c;
    }
    // The stock as a new session reads it: sessions ended by a fault include the fixture's.
    QString stock()
    {
        return scalar(*connect(), QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE 名称 = '牙刷'"));
    }

    TempHostFolder folder;
    std::unique_ptr<Connection> db;
};

TEST_F(ServerFaultsTest, EveryConnectionCarriesTheTimeOutsAndKeepalivesOfTheSettings)
{
    {
        auto c = connect();
        EXPECT_EQ(show(*c, QStringLiteral("lock_timeout")), QStringLiteral("15s"));
        EXPECT_EQ(show(*c, QStringLiteral("statement_timeout")), QStringLiteral("15s"));
    }
    ScopedSetting lock("CORVANE_LOCKTIMEOUT", "3");
    ScopedSetting statement("CORVANE_STATEMENTTIMEOUT", "4.5");
    ScopedSetting keepAlive("CORVANE_KEEPALIVETIME", "7");
    auto c = connect();
    EXPECT_EQ(show(*c, QStringLiteral("lock_timeout")), QStringLiteral("3s"));
    EXPECT_EQ(show(*c, QStringLiteral("statement_timeout")), QStringLiteral("4500ms"));
    const QVariant handle = c->database().driver()->handle();
    ASSERT_EQ(handle.metaType(), QMetaType::fromType<PGconn*>());
    const int fd = PQsocket(*static_cast<PGconn* const*>(handle.constData()));
    EXPECT_EQ(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 7);

    // A setting that is no positive number of seconds keeps the default.
    ScopedSetting bad("CORVANE_LOCKTIMEOUT", "soon");
    EXPECT_EQ(show(*connect(), QStringLiteral("lock_timeout")), QStringLiteral("15s"));
}

TEST_F(ServerFaultsTest, LocalFilesWaitTheLockTimeOutForABusyFile)
{
    ScopedSetting lock("CORVANE_LOCKTIMEOUT", "2");
    auto local = freshDatabase(Backend::Sqlite, QStringLiteral("obrin.sdb"));
    ASSERT_TRUE(local);
    QSqlQuery q(local->database());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2000);
}

TEST_F(ServerFaultsTest, AStoppedServerEndsTheStatementAndTheConnectionComesBackAfterIt)
{
    ScopedSetting statement("CORVANE_STATEMENTTIMEOUT", "1");
    auto c = connect();
    Query q(c.get());
    q.setSql(QStringLiteral("SELECT * FROM 商品库"));
    QString text;
    {
        PausedServer paused(PgServer::shared());
        text = errorOf([&] { q.open(); });
        EXPECT_TRUE(text.contains(QStringLiteral("没有应答"))) << text.toStdString();
        // Lost outside a transaction: nothing is held open for it.
        EXPECT_FALSE(c->inTransaction());
    }
    // The server runs again: the connection is opened anew at its next use.
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
}

TEST_F(ServerFaultsTest, AStoppedServerEndsABeginAndTheFlagStaysClear)
{
    ScopedSetting statement("CORVANE_STATEMENTTIMEOUT", "1");
    auto c = connect();
    {
        PausedServer paused(PgServer::shared());
        EXPECT_FALSE(errorOf([&] { c->beginTrans(); }).isEmpty());
        EXPECT_FALSE(c->inTransaction());
    }
    TransactionGuard transaction(*c);
    c->execute(QStringLiteral("UPDATE 商品库 SET 库存数量 = 9"));
    transaction.commit();
    EXPECT_EQ(stock(), QStringLiteral("9"));
}

TEST_F(ServerFaultsTest, ARowHeldByAnotherSessionEndsTheWriteWithinTheLockTimeOut)
{
    ScopedSetting lock("CORVANE_LOCKTIMEOUT", "1");
    auto other = connect();
    TransactionGuard holding(*other);
    other->execute(QStringLiteral("UPDATE 商品库 SET 库存数量 = 11"));

    auto c = connect();
    {
        TransactionGuard transaction(*c);
        const QString text = errorOf([&] { c->execute(QStringLiteral("UPDATE 商品库 SET 库存数量 = 12")); });
        EXPECT_TRUE(text.contains(QStringLiteral("lock timeout"))) << text.toStdString();
    }
    EXPECT_FALSE(c->inTransaction());
    holding.commit();
    // The connection stayed usable: the write goes through once the row is free.
    c->execute(QStringLiteral("UPDATE 商品库 SET 库存数量 = 12"));
    EXPECT_EQ(stock(), QStringLiteral("12"));
}

TEST_F(ServerFaultsTest, ASessionEndedInsideATransactionLeavesNoTransactionBehind)
{
    auto c = connect();
    c->beginTrans();
    c->execute(QStringLiteral("UPDATE 商品库 SET 库存数量 = 3"));
    PgServer::shared().terminateSessions();
    EXPECT_FALSE(errorOf([&] { c->execute(QStringLiteral("UPDATE 商品库 SET 库存数量 = 4")); }).isEmpty());
    errorOf([&] { c->rollbackTrans(); }); // the server has gone: it may fail, and must clear the flag
    EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(stock(), QStringLiteral("10"));

    // The next transaction opens a new session and works.
    TransactionGuard transaction(*c);
    c->execute(QStringLiteral("UPDATE 商品库 SET 库存数量 = 5"));
    transaction.commit();
    EXPECT_EQ(stock(), QStringLiteral("5"));
}

TEST_F(ServerFaultsTest, AConnectionFoundLostOutsideATransactionIsReopenedAtItsNextUse)
{
    auto c = connect();
    EXPECT_EQ(scalar(*c, QStringLiteral("SELECT 库存数量 FROM 商品库")), QStringLiteral("10"));
    for (const char* fault : {"terminated", "restarted"}) {
        SCOPED_TRACE(fault);
        if (std::string(fault) == "terminated")
            PgServer::shared().terminateSessions();
        else
            PgServer::shared().restart();
        // The first statement finds the session gone; the one after it runs on a new one.
        Query q(c.get());
        q.setSql(QStringLiteral("SELECT 库存数量 FROM 商品库"));
        EXPECT_FALSE(errorOf([&] { q.open(); }).isEmpty());
        EXPECT_TRUE(c->isLost());
        q.open();
        EXPECT_EQ(q.recordCount(), 1);
    }
    // A transaction begun on a session that is gone begins on a new one at once.
    PgServer::shared().terminateSessions();
    TransactionGuard transaction(*c);
    c->execute(QStringLiteral("UPDATE 商品库 SET 库存数量 = 6"));
    transaction.commit();
    EXPECT_EQ(stock(), QStringLiteral("6"));
}

} // namespace
