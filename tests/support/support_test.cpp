// The test fixtures themselves: the PostgreSQL server, the host folder, the schema they load.
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "dbsetup/schema/schemasql.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"
#include "tests/support/testsupport.h"
#include "tests/support/testuser.h"
#include "platform/sys/settings.h"

#include "platform/text/countedtext.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Exercises the fixtures the way other tests use them: it starts servers and host folders, makes
// databases with them, and reads the results back through Connection and Query. rowCount and
// addWarehouse are the probes shared by several tests, and kTables lists the tables both schema
// comparisons walk. The PostgreSQL server from PgServer::shared() is common to the tests of a run,
// so a test that counts on empty tables there has to reset it first.
int rowCount(Connection& connection, const QString& table)
{
    Query query(&connection);
    query.setSql(QStringLiteral("SELECT * FROM ") + table);
    query.open();
    return query.recordCount();
}

// Adds the row through an open result set instead of an INSERT: append() begins a new row, the two
// fields are filled, and post() writes it. The other columns are left unset.
void addWarehouse(Connection& connection, const QString& name)
{
    Query query(&connection);
    query.setSql(QStringLiteral("SELECT * FROM 常用对象"));
    query.open();
    query.append();
    query.fieldByName(QStringLiteral("名称")).setAsString(name);
    query.fieldByName(QStringLiteral("对象类型")).setAsString(QStringLiteral("仓库"));
    query.post();
}

// Both schema comparisons loop over this list and look at nothing else, so a table added to the
// schema is compared only once its name is added here.
const QStringList kTables = {
    QStringLiteral("系统设置"),   QStringLiteral("常用对象"),     QStringLiteral("商品库"),
    QStringLiteral("商品基本信息"), QStringLiteral("商品单位"),     QStringLiteral("商品调整记录"),
    QStringLiteral("别名"),       QStringLiteral("临时数据表"),   QStringLiteral("默认打印机"),
    QStringLiteral("报表设置"),   QStringLiteral("数据表")};

} // namespace

TEST(PgServer, StartsWithTheSchemaAndResetEmptiesTheCatalog)
{
    CORVANE_REQUIRE_PG();
    PgServer& server = PgServer::shared();
    EXPECT_EQ(server.host(), QStringLiteral("127.0.0.1"));
    // An earlier test in the same process may have left rows on the shared server, so the catalog
    // is emptied before the first look at it.
    server.resetDatabase();

    Connection connection;
    connection.setConnectionString(server.connectionString());
    connection.open();
    EXPECT_EQ(connection.dialect(), Dialect::PostgreSql);
    {
        // The block ends the query's life before the insert and before the connection is closed.
        Query query(&connection);
        query.setSql(QStringLiteral("SELECT * FROM 常用对象"));
        query.open();
        EXPECT_TRUE(query.eof());
        // Column names must be known even when the result has no rows.
        EXPECT_GE(query.columnIndex(QStringLiteral("对象类型")), 0);
    }
    // With one row stored first, the count of 0 at the end shows that the reset removed it, not
    // that the table was empty all along.
    addWarehouse(connection, QStringLiteral("主仓库"));
    EXPECT_EQ(rowCount(connection, QStringLiteral("常用对象")), 1);

    // The connection is closed during the reset and opened again with the string it already has,
    // so the last count comes from a new session.
    connection.close();
    server.resetDatabase();
    connection.open();
    EXPECT_EQ(rowCount(connection, QStringLiteral("常用对象")), 0);
}

TEST(PgServer, SecondServerOnAnotherLoopbackAddressTakesTheSameLogin)
{
    CORVANE_REQUIRE_PG();
    // Declared before the connection: locals are destroyed in reverse order, so the connection
    // goes before the server it talks to.
    PgServer other(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(other.available()) << other.error().toStdString();
    Connection connection;
    connection.setConnectionString(other.connectionString());
    connection.open();
    // Nothing was reset or loaded here, so a readable, empty table shows that a new server comes
    // with the schema.
    EXPECT_EQ(rowCount(connection, QStringLiteral("商品库")), 0);
}

// A failed start does not throw from the constructor. It is kept in available() and error(), and
// surfaces as a DbError only when a database is asked for.
TEST(PgServer, ServerThatCannotStartSaysWhy)
{
    PgServer server(QStringLiteral("192.0.2.1")); // no interface of this machine
    EXPECT_FALSE(server.available());
    EXPECT_TRUE(server.error().contains(QLatin1String("192.0.2.1"))) << server.error().toStdString();
    EXPECT_THROW(server.resetDatabase(), DbError);
}

TEST(Schema, BothDialectsHoldTheSameTablesColumnsAndKinds)
{
    CORVANE_REQUIRE_PG();
    TempHostFolder folder;
    Connection sqlite;
    sqlite.setConnectionString(folder.createDatabase(QStringLiteral("ledvane.sdb")));
    sqlite.open();
    Connection pg;
    pg.setConnectionString(PgServer::shared().connectionString());
    pg.open();

    for (const QString& table : kTables) {
        SCOPED_TRACE(table.toStdString());
        const TableInfo& lite = *sqlite.tableInfo(table);
        const TableInfo& server = *pg.tableInfo(table);
        EXPECT_EQ(lite.primaryKey.toLower(), QStringLiteral("id"));
        EXPECT_EQ(server.primaryKey.toLower(), QStringLiteral("id"));
        // Stops the test on a mismatch, because the loop below uses the SQLite count to index both
        // lists.
        ASSERT_EQ(lite.columns.size(), server.columns.size());
        for (qsizetype i = 0; i < lite.columns.size(); ++i) {
            const QString column = lite.columns.at(i);
            // Columns are matched by position, so their order counts too. Only the SQLite name is
            // lowered: PostgreSQL folds unquoted names, so 商品ID is expected from it as 商品id.
            EXPECT_EQ(column.toLower(), server.columns.at(i)) << column.toStdString();
            // This shows only that the two dialects agree. The fixed kinds checked after the loop
            // catch a type that both would read wrongly in the same way.
            EXPECT_EQ(lite.kind(column), server.kind(column)) << column.toStdString();
        }
    }
    // One column of each kind, as the platform reads the declared types.
    EXPECT_EQ(sqlite.tableInfo(QStringLiteral("商品库"))->kind(QStringLiteral("商品ID")), ColumnKind::Integer);
    EXPECT_EQ(sqlite.tableInfo(QStringLiteral("商品库"))->kind(QStringLiteral("库存数量")), ColumnKind::Number);
    EXPECT_EQ(sqlite.tableInfo(QStringLiteral("商品库"))->kind(QStringLiteral("生产日期")), ColumnKind::Date);
    EXPECT_EQ(sqlite.tableInfo(QStringLiteral("商品基本信息"))->kind(QStringLiteral("参与折扣")), ColumnKind::Boolean);
    EXPECT_EQ(sqlite.tableInfo(QStringLiteral("商品调整记录"))->kind(QStringLiteral("时间")), ColumnKind::DateTime);
}

// The strict schema is the project's without what a host database need not have: only 商品库
// keeps its ID, no table a key or an index; "the first row" then is the database's own order.
TEST(Schema, StrictIsTheProjectsWithoutIdsKeysAndIndexes)
{
    CORVANE_REQUIRE_PG();
    TempHostFolder folder;
    for (const Backend backend : {Backend::Sqlite, Backend::Postgres}) {
        SCOPED_TRACE(backendName(backend));
        // Made before the strict schema is set, and under another database name, so that both
        // databases can be open side by side.
        const auto project = freshDatabase(backend, QStringLiteral("project.sdb"), QStringLiteral("vornx"));
        std::unique_ptr<Connection> strict;
        {
            // Lives only in this block, so the project schema is back in force when the next
            // backend makes its own project database.
            const ScopedSchema schema(Schema::Strict);
            strict = freshDatabase(backend, QStringLiteral("strict.sdb"), QStringLiteral("vornx_strict"));
        }
        ASSERT_TRUE(project && strict);
        for (const QString& table : kTables) {
            SCOPED_TRACE(table.toStdString());
            const TableInfo& full = *project->tableInfo(table);
            // The expected columns are the project's in the same order, less the ID everywhere but
            // in 商品库. For 常用对象, 名称 and 对象类型 stay and the ID goes.
            const bool keepsId = table == QStringLiteral("商品库");
            QStringList expected;
            for (const QString& column : full.columns)
                if (keepsId || column.toLower() != QStringLiteral("id"))
                    expected.append(column);
            if (table == QStringLiteral("系统设置")) {
                // No column is read; SQLite needs one, PostgreSQL takes a table without any.
                EXPECT_EQ(rows(*strict, QStringLiteral("SELECT count(*) FROM 系统设置")),
                          QList<QStringList>{{QStringLiteral("0")}});
                continue;
            }
            const TableInfo& bare = *strict->tableInfo(table);
            EXPECT_EQ(bare.columns, expected);
            for (const QString& column : bare.columns)
                EXPECT_EQ(bare.kind(column), full.kind(column)) << column.toStdString();
            EXPECT_EQ(bare.primaryKey.toLower(), keepsId ? QStringLiteral("id") : QString());
            // For the alias t, 商品库 is ordered by its key column as the database spells it. A table
            // without a key falls back to the physical row: t.rowid on SQLite, t.ctid on
            // PostgreSQL.
            EXPECT_EQ(strict->rowOrder(table, QStringLiteral("t")),
                      QStringLiteral("t.") +
                          (keepsId ? bare.primaryKey
                                   : QString::fromLatin1(backend == Backend::Sqlite ? "rowid" : "ctid")));
        }
        // Indexes the database makes by itself for a key are left out by name; otherwise the key
        // of 商品库 could count as an index of the strict schema.
        const QString indexes = backend == Backend::Sqlite
                                    ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                                                     "AND name NOT LIKE 'sqlite_autoindex%'")
                                    : QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = "
                                                     "'public' AND indexname NOT LIKE '%_pkey'");
        EXPECT_EQ(scalar(*strict, indexes), QStringLiteral("0"));
        // Guards the query itself: one that never found an index would also give 0 for the strict
        // schema.
        EXPECT_NE(scalar(*project, indexes), QStringLiteral("0"));
    }
}

TEST(Schema, StatementsSplitAtSemicolonsOutsideQuotesAndComments)
{
    // Blank statements are dropped, and comments neither split nor remain. In the fourth case the
    // semicolons after "one" and "three" are inside comments, so SELECT 1 is the only statement.
    // In the fifth, ; and -- inside quotes are plain text, and only the semicolon after the double
    // quote splits.
    const struct {
        const char* sql;
        QStringList statements;
    } cases[] = {
        {"", {}},
        {" ; ;\n", {}},
        {"CREATE TABLE a (x TEXT);CREATE TABLE b (y TEXT)",
         {QStringLiteral("CREATE TABLE a (x TEXT)"), QStringLiteral("CREATE TABLE b (y TEXT)")}},
        {"-- one; two\nSELECT 1; -- three;\n", {QStringLiteral("SELECT 1")}},
        {"SELECT ';--', \"a;b\";SELECT 2",
         {QStringLiteral("SELECT ';--', \"a;b\""), QStringLiteral("SELECT 2")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitStatements(QString::fromUtf8(c.sql)), c.statements) << c.sql;
}

TEST(Schema, LoadingTwiceFailsWithTheDatabaseTextAndLeavesNoTransaction)
{
    TempHostFolder folder;
    Connection connection;
    connection.setConnectionString(folder.createDatabase(QStringLiteral("a.sdb")));
    connection.open();
    try {
        // createDatabase has already loaded the schema, so this is the second load and its first
        // repeated CREATE must fail.
        loadSchema(connection);
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("already exists"))) << e.what();
    }
    EXPECT_FALSE(connection.inTransaction());
    addWarehouse(connection, QStringLiteral("主仓库")); // the connection still works
}

TEST(TempHostFolder, IsTheHostDirectoryWhileItLivesAndCreatesDatabases)
{
    // Gives the folder an earlier value to bring back; the second half of the test covers the case
    // where there was none.
    qputenv("CORVANE_HOST_DIR", "/nonexistent/before/");
    QString jet;
    {
        TempHostFolder folder;
        EXPECT_EQ(hostDirectory(), folder.path());
        EXPECT_TRUE(folder.path().endsWith(u'/'));

        jet = folder.createDatabase(QStringLiteral("Quenlo.sdb"));
        EXPECT_EQ(jet, QStringLiteral("Provider=microsoft.jet.oledb.4.0;Data Source=") +
                           folder.filePath(QStringLiteral("Quenlo.sdb")));
        Connection connection;
        connection.setConnectionString(jet);
        connection.open();
        EXPECT_EQ(rowCount(connection, QStringLiteral("数据表")), 0);
        // A name already in use is refused, so a test cannot silently replace a database it made
        // before.
        EXPECT_THROW(folder.createDatabase(QStringLiteral("Quenlo.sdb")), DbError);

        // The test does not create the print folder itself; writeFile is handed the relative path
        // as it is.
        folder.writeFile(QStringLiteral("print/商品调拨单.prt"), "<html/>");
        QFile written(folder.filePath(QStringLiteral("print/商品调拨单.prt")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("<html/>"));
    }
    EXPECT_EQ(qgetenv("CORVANE_HOST_DIR"), QByteArray("/nonexistent/before/"));
    qunsetenv("CORVANE_HOST_DIR");
    {
        TempHostFolder folder;
    }
    // The variable has to be absent again, not merely empty.
    EXPECT_FALSE(qEnvironmentVariableIsSet("CORVANE_HOST_DIR"));
}

TEST(TestUser, HoldsGbkCountedTextsInFieldOrder)
{
    TestUser user(QStringLiteral("张三"), QStringLiteral("仓库调拨"),
                  {QStringLiteral("二"), QStringLiteral("四")}, 7);
    const TUserInfo* info = user.info();
    // GBK takes two bytes for each of these characters, so 张三 is four bytes, where UTF-8 would
    // need six.
    EXPECT_EQ(textBytes(info->UserName), QByteArray("\xd5\xc5\xc8\xfd"));
    EXPECT_EQ(textToQString(info->Rights), QStringLiteral("仓库调拨"));
    EXPECT_EQ(textToQString(info->Info2), QStringLiteral("二"));
    // The second text lands in Info4, not Info3: the fill order skips that field.
    EXPECT_EQ(textToQString(info->Info4), QStringLiteral("四"));
    // Only two texts were given, so the next field in the order stays null.
    EXPECT_EQ(info->Info5, nullptr);
    // The record holds the one reference, which the destructor gives up.
    EXPECT_EQ(textRefCount(info->UserName), 1);
    EXPECT_EQ(info->InfoValue, 7);
}

// Relies on the shared main() having installed the recorder and on its listener clearing it before
// each test; otherwise the count of exactly one would depend on earlier tests.
TEST(TestMain, MessagesReachTheRecorder)
{
    showMessage(QStringLiteral("  库存调拨成功!              "));
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_EQ(recorder().messages.first().title, kDefaultTitle);
}
