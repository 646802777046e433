// The query runner: the dialect rewrite and the probe on a server, statements unchanged locally.
#include "data/queryrunner.h"
#include "platform/db/query.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"
#include "tests/support/testsupport.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kServerDown =
    QStringLiteral("失败,连接不到服务器，请先确认服务器与网络能正常运行后，再打开本程序！");

class QueryRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_REQUIRE_PG();
        server = freshDatabase(Backend::Postgres, {});
        local = freshDatabase(Backend::Sqlite, QStringLiteral("obrin.sdb"));
        ASSERT_TRUE(server && local);
        for (Connection* db : {server.get(), local.get()}) {
            for (const char* name : {"x#)", "#5", "a", "b"})
                exec(*db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('%1', '仓库')")
                              .arg(QString::fromUtf8(name)));
            exec(*db, QStringLiteral("INSERT INTO 商品调整记录 (名称, 时间) VALUES ('old', '2025-01-01 10:00:00')"));
            exec(*db, QStringLiteral("INSERT INTO 商品调整记录 (名称, 时间) VALUES ('new', '2026-06-01 10:00:00')"));
        }
    }
    // Runs on a fresh query and returns (opened, names of rows).
    std::pair<bool, QStringList> run(Connection& db, const QString& sql, const QVariantList& values = {})
    {
        Query q(&db);
        const bool opened = RunQuery(q, sql, values);
        QStringList names;
        for (; !q.eof(); q.next())
            names.append(q.fieldByName(QStringLiteral("名称")).asString());
        return {opened, names};
    }
    int count(Connection& db, const QString& table)
    {
        return scalar(db, QStringLiteral("SELECT count(*) FROM ") + table).toInt();
    }

    TempHostFolder folder;
    std::unique_ptr<Connection> server;
    std::unique_ptr<Connection> local;
};

TEST_F(QueryRunnerTest, DateLiteralsAreQuotedOnAServerAndLeftAsTheyAreLocally)
{
    const QString sql = QStringLiteral("SELECT * FROM 商品调整记录 where (时间>=#2026-01-01#)");
    EXPECT_EQ(run(*server, sql), (std::pair{true, QStringList{QStringLiteral("new")}}));
    EXPECT_EQ(run(*local, sql), (std::pair{true, QStringList{QStringLiteral("new")}}));

    // "#)" is a marker: on the server every '#' becomes a quote, which breaks this statement;
    // the local file runs it as written and finds the row.
    const QString marker = QStringLiteral("SELECT * FROM 常用对象 where (名称='x#)')");
    EXPECT_FALSE(run(*server, marker).first);
    EXPECT_EQ(run(*local, marker).second, QStringList{QStringLiteral("x#)")});

    // Without a marker a '#' stays, on the server too.
    const QString hash5 = QStringLiteral("SELECT * FROM 常用对象 where 名称='#5'");
    EXPECT_EQ(run(*server, hash5).second, QStringList{QStringLiteral("#5")});
    EXPECT_TRUE(recorder().messages.isEmpty());
}

TEST_F(QueryRunnerTest, DeleteStarIsRewrittenOnlyInItsThreeSpellings)
{
    // A delete opens no result set: it is carried out and reports false.
    EXPECT_FALSE(run(*server, QStringLiteral("Delete * FROM 常用对象 where 名称='a'")).first);
    EXPECT_EQ(count(*server, QStringLiteral("常用对象")), 3);
    EXPECT_FALSE(run(*server, QStringLiteral("DeLeTe * from 常用对象")).first); // stays, and fails
    EXPECT_EQ(count(*server, QStringLiteral("常用对象")), 3);
    EXPECT_FALSE(run(*local, QStringLiteral("delete * from 常用对象 where 名称=?"), {QStringLiteral("b")}).first);
    EXPECT_EQ(count(*local, QStringLiteral("常用对象")), 3);
}

TEST_F(QueryRunnerTest, BoundValuesArePlainTextAndAFailureLeavesTheQueryClosed)
{
    EXPECT_EQ(run(*server, QStringLiteral("SELECT * FROM 常用对象 where 名称=?"), {QStringLiteral("a' or '1'='1")}).second,
              QStringList());
    Query q(server.get());
    EXPECT_FALSE(RunQuery(q, QStringLiteral("SELECT * FROM 没有的表")));
    EXPECT_TRUE(q.eof());
    EXPECT_FALSE(q.isOpen());
    EXPECT_TRUE(recorder().messages.isEmpty()); // a statement error is not reported by the runner
}

TEST_F(QueryRunnerTest, ProbeFailureIsReportedAndTheStatementIsNotRun)
{
    // The server stops answering this session: terminate its backend from another one.
    Connection admin;
    admin.setConnectionString(PgServer::shared().connectionString());
    admin.open();
    Query pid(server.get());
    ASSERT_TRUE(RunQuery(pid, QStringLiteral("SELECT pg_backend_pid() AS 名称")));
    const QString backend = pid.fieldByName(QStringLiteral("名称")).asString();
    exec(admin, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backend));

    Query q(server.get());
    EXPECT_FALSE(RunQuery(q, QStringLiteral("delete * from 常用对象")));
    EXPECT_TRUE(q.eof());
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_EQ(recorder().messages[0], (MessageRecorder::Message{QString(), kServerDown}));
    EXPECT_EQ(count(admin, QStringLiteral("常用对象")), 4);

    // A server database without 系统设置 fails the probe the same way.
    exec(admin, QStringLiteral("DROP TABLE 系统设置"));
    recorder().clear();
    EXPECT_FALSE(run(admin, QStringLiteral("delete * from 常用对象")).first);
    EXPECT_EQ(recorder().texts(), QStringList{kServerDown});
    EXPECT_EQ(count(admin, QStringLiteral("常用对象")), 4);

    // Unprobed, the statement runs, rewritten all the same.
    recorder().clear();
    Query unprobed(&admin);
    ASSERT_TRUE(RunQueryUnprobed(unprobed, QStringLiteral("SELECT * FROM 常用对象 where (名称=#a#)")));
    EXPECT_EQ(unprobed.fieldByName(QStringLiteral("名称")).asString(), QStringLiteral("a"));
    EXPECT_TRUE(recorder().messages.isEmpty());
}

// On PostgreSQL a statement that fails aborts the transaction, and every statement after it fails
// until the rollback, the probe too: the server answers, so the user is told of the statement's
// failure, not of a server out of reach.
TEST_F(QueryRunnerTest, AProbeInATransactionAFailedStatementAbortedShowsThatFailure)
{
    server->beginTrans();
    EXPECT_FALSE(run(*server, QStringLiteral("SELECT 没有的列 FROM 常用对象")).first);
    EXPECT_TRUE(recorder().messages.isEmpty()); // the failure itself is not reported here

    EXPECT_FALSE(run(*server, QStringLiteral("SELECT * FROM 常用对象")).first);
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_EQ(recorder().messages[0].title, QStringLiteral("系统提示"));
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("没有的列")))
        << recorder().messages[0].text.toStdString();

    // After the rollback the server is probed as ever.
    server->rollbackTrans();
    recorder().clear();
    EXPECT_EQ(run(*server, QStringLiteral("SELECT * FROM 常用对象 where 名称='a'")),
              (std::pair{true, QStringList{QStringLiteral("a")}}));
    EXPECT_TRUE(recorder().messages.isEmpty());
}

TEST_F(QueryRunnerTest, AppendOnlyOpensNoRowsButKeepsTheColumns)
{
    for (Connection* db : {server.get(), local.get()}) {
        Query q(db);
        q.setAppendOnly(true);
        ASSERT_TRUE(RunQuery(q, QStringLiteral("SELECT * FROM 商品调整记录 where (时间>=#2020-01-01#)")));
        EXPECT_TRUE(q.eof());
        q.append();
        q.fieldByName(QStringLiteral("名称")).setAsString(QStringLiteral("appended"));
        q.post();
        EXPECT_EQ(count(*db, QStringLiteral("商品调整记录")), 3);
    }
}

} // namespace
