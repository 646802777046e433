// What the dialects do differently: the Jet rewrite of the SQLite files, and the SQL Server
// dialect as far as it goes without a server (statement forms, bound values, driver options).
#include "platform/db/connection.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "platform/db/sqlitedialect.h"
#include "platform/db/sqlserverdialect.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"

#include <QDateTime>
#include <QSqlDatabase>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class JetRewriteTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        db = freshDatabase(GetParam(), QStringLiteral("obrin.sdb"));
        ASSERT_TRUE(db);
        exec(*db, QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 生产日期) VALUES ('牙刷', '甲库', '2025-03-01')"));
        exec(*db, QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 生产日期) VALUES ('牙膏', '甲库', NULL)"));
    }
    // The rows the statement opens, or -1 when it fails.
    int rowsOf(const QString& sql)
    {
        Query q(db.get());
        q.setSql(sql);
        try {
            q.open();
        } catch (const DbError&) {
            return -1;
        }
        return q.recordCount();
    }
    TempHostFolder folder;
    std::unique_ptr<Connection> db;
};

// Local files take the Jet dialect as the system writes it; servers get it only through the
// query runner's rewrite, so the connection sends it unchanged and the server refuses it.
TEST_P(JetRewriteTest, DateLiteralsAndDeleteStarAreTakenOnSqliteOnly)
{
    const bool local = GetParam() == Backend::Sqlite;
    EXPECT_EQ(rowsOf(QStringLiteral("SELECT * FROM 商品库 where (生产日期=#2025-03-01#)")), local ? 1 : -1);
    EXPECT_EQ(rowsOf(QStringLiteral("SELECT * FROM 商品库 where (生产日期>=#2025-01-01#) and (名称<>'#')")),
              local ? 1 : -1);
    // A '#' inside a quoted text is no date literal.
    EXPECT_EQ(rowsOf(QStringLiteral("SELECT * FROM 商品库 where 名称 <> '#5'")), 2);

    Query del(db.get());
    del.setSql(QStringLiteral("Delete  *  from 商品库 where (名称=?)"));
    del.setParameters({QStringLiteral("牙刷")});
    EXPECT_THROW(del.open(), DbError); // carried out, then no result set; or refused
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 商品库")), local ? QStringLiteral("1") : QStringLiteral("2"));
}

INSTANTIATE_TEST_SUITE_P(Backends, JetRewriteTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(backendName(info.param)); });

TEST(SqliteDialect, RewritesOnlyDateLiteralsAndTheDeleteStar)
{
    const SqliteDialect d;
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM t where (d>=#2025-1-5#) and (e<#2025-02-01#)",
         "SELECT * FROM t where (d>='2025-1-5') and (e<'2025-02-01')"},
        {"delete * from t", "delete  from t"},
        {"DELETE* FROM t", "DELETE  FROM t"},
        {"SELECT a*b FROM t", "SELECT a*b FROM t"},
        {"SELECT '#' || x FROM t", "SELECT '#' || x FROM t"},
        {"SELECT * FROM undeleted", "SELECT * FROM undeleted"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(d.rewrite(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(SqlServerDialect, SendsStatementsAsWrittenAndBindsDatesAsLanguageNeutralTexts)
{
    const SqlServerDialect d;
    EXPECT_EQ(d.kind(), Dialect::SqlServer);
    EXPECT_EQ(d.rewrite(QStringLiteral("delete  from 商品单位 where (商品名称=?)")),
              QStringLiteral("delete  from 商品单位 where (商品名称=?)"));
    EXPECT_EQ(d.appendOnly(QStringLiteral("SELECT * FROM 商品调整记录 where (时间>='2025-03-01')")),
              QStringLiteral("SELECT * FROM (SELECT * FROM 商品调整记录 where (时间>='2025-03-01')) corvane_append WHERE 1=0"));

    const std::pair<QVariant, QVariant> values[] = {
        {QDate(2025, 3, 1), QStringLiteral("20250301")},
        {QDateTime(QDate(2025, 3, 1), QTime(8, 9, 10)), QStringLiteral("2025-03-01T08:09:10")},
        {true, 1},
        {false, 0},
        {QString(), QStringLiteral("")},
        {QVariant(QMetaType(QMetaType::QDate)), QVariant(QMetaType(QMetaType::QDate))},
        {2.5, 2.5},
        {QStringLiteral("牙刷"), QStringLiteral("牙刷")},
    };
    for (const auto& [in, out] : values) {
        const QVariant bound = d.toBindValue(in);
        EXPECT_EQ(bound, out) << in.toString().toStdString();
        EXPECT_EQ(bound.isNull(), out.isNull()) << in.toString().toStdString();
    }
}

// "The first row": by ID where the table has one (spelled as the database spells it), else by
// the database's own row order; a SQL Server table offers its one-column key, or nothing.
TEST(SqlDialect, RowOrderIsTheIdElseTheDatabasesOwnOrder)
{
    const auto table = [](QStringList columns, QString key) {
        TableInfo t;
        t.columns = std::move(columns);
        t.primaryKey = std::move(key);
        return t;
    };
    const TableInfo withId = table({QStringLiteral("id"), QStringLiteral("名称")}, QStringLiteral("id"));
    const TableInfo keyed = table({QStringLiteral("编码"), QStringLiteral("名称")}, QStringLiteral("编码"));
    const TableInfo bare = table({QStringLiteral("商品名称"), QStringLiteral("单位名称")}, QString());
    const SqliteDialect sqlite;
    const SqlServerDialect sqlServer;
    EXPECT_EQ(sqlite.rowOrder(withId), QStringLiteral("id"));
    EXPECT_EQ(sqlite.rowOrder(bare), QStringLiteral("rowid"));
    EXPECT_EQ(sqlServer.rowOrder(withId), QStringLiteral("id"));
    EXPECT_EQ(sqlServer.rowOrder(keyed), QStringLiteral("编码"));
    EXPECT_EQ(sqlServer.rowOrder(bare), QString());
}

TEST(SqlServerDialect, ConfiguresFreeTdsWithTimeOutsAndKeepsThePasswordOutOfTheDriverText)
{
    ConnectionString keys = ConnectionString::parse(QStringLiteral(
        "Provider=SQLOLEDB;Persist Security Info=True;User ID=sa;Password=\"p;w=}{\";"
        "Initial Catalog=vornx;Data Source=10.1.2.3,1433"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("sqlserver-options"));
    {
        SqlServerDialect().configure(db, keys);
        const QString driverText = db.databaseName();
        EXPECT_TRUE(driverText.startsWith(QStringLiteral("DRIVER={FreeTDS};SERVER={10.1.2.3};PORT=1433;DATABASE={vornx};")))
            << driverText.toStdString();
        EXPECT_TRUE(driverText.contains(QStringLiteral("ClientCharset=UTF-8")));
        EXPECT_FALSE(driverText.contains(QStringLiteral("p;w")));
        EXPECT_EQ(db.password(), QStringLiteral("p;w=}{"));
        EXPECT_EQ(db.userName(), QStringLiteral("sa"));
        EXPECT_TRUE(db.connectOptions().contains(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=")));
        // FreeTDS's query time-out is the statement time-out, in whole seconds rounded up.
        EXPECT_TRUE(driverText.endsWith(QStringLiteral(";Timeout=15"))) << driverText.toStdString();
        qputenv("CORVANE_STATEMENTTIMEOUT", "2.5");
        SqlServerDialect().configure(db, keys);
        qunsetenv("CORVANE_STATEMENTTIMEOUT");
        EXPECT_TRUE(db.databaseName().endsWith(QStringLiteral(";Timeout=3"))) << db.databaseName().toStdString();
        // An address holding ';' is no server address: refused before it reaches the driver.
        keys.set(QStringLiteral("Data Source"), QStringLiteral("h;DRIVER={x},1433"));
        EXPECT_THROW(SqlServerDialect().configure(db, keys), DbError);
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("sqlserver-options"));
}

} // namespace
