// Queries and connections on a SQLite file and on the PostgreSQL fixture, one table of cases
// for both: typed reads and writes, nulls, row writes, statements and transactions.
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"

#include <QDateTime>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// 样品: one column of every kind, keyed by ID. 无键: no primary key at all.
const char* const kSqliteTables[] = {
    "CREATE TABLE 样品 (ID INTEGER PRIMARY KEY AUTOINCREMENT, 文字 VARCHAR(50), 整数 INTEGER, "
    "数值 REAL, 标志 BOOLEAN, 日期 DATE, 时刻 DATETIME)",
    "CREATE TABLE 无键 (名称 VARCHAR(50), 数量 REAL, 日期 DATE)"};
// Column names and their order match the SQLite tables exactly, since every test below names
// columns without regard to the backend. Only the SQL types differ, so a column added to one list
// belongs in the other too.
const char* const kPostgresTables[] = {
    "CREATE TABLE 样品 (ID SERIAL PRIMARY KEY, 文字 VARCHAR, 整数 INTEGER, "
    "数值 DOUBLE PRECISION, 标志 BOOLEAN, 日期 DATE, 时刻 TIMESTAMP)",
    "CREATE TABLE 无键 (名称 VARCHAR, 数量 DOUBLE PRECISION, 日期 DATE)"};

// Each TEST_P body runs once per backend on tables that SetUp has just created. That is why
// literal counts such as "1" or "4" hold without any clean-up between tests.
class QueryTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        db = freshDatabase(GetParam(), QStringLiteral("obrin.sdb"));
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can
        // dereference db without checking it.
        ASSERT_TRUE(db);
        // The conditional picks an array, not a pointer, only because both lists have the same
        // length and element type. With a different number of statements in one of them, both
        // would decay to pointers and the range-for would no longer compile.
        for (const char* sql : GetParam() == Backend::Sqlite ? kSqliteTables : kPostgresTables)
            exec(*db, QString::fromUtf8(sql));
    }

    // Appends one row to `table`, `set` filling its fields, and posts it.
    void appendRow(const QString& table, const std::function<void(Query&)>& set)
    {
        Query q(db.get());
        // The table name goes into the SQL text unquoted, so it has to be a plain identifier.
        q.setSql(QStringLiteral("SELECT * FROM ") + table);
        q.open();
        // Append comes before `set`, because setting a field outside append or edit throws
        // DbError.
        q.append();
        set(q);
        q.post();
        // Post has already written the row, so this call finds nothing left to send; it covers the
        // sequence of post followed by a batch update.
        q.updateBatch();
    }
    // The query open on the rows of `sql`.
    std::unique_ptr<Query> select(const QString& sql)
    {
        // The caller owns the query, which was given a bare pointer to the fixture's connection.
        // Held as a local in a test body, it is destroyed before db is.
        auto q = std::make_unique<Query>(db.get());
        q->setSql(sql);
        q->open();
        return q;
    }

    // Declared before db, so it is destroyed after it: the connection goes first and the folder
    // last.
    TempHostFolder folder;
    std::unique_ptr<Connection> db;
};

TEST_P(QueryTest, EveryColumnKindReadsBackWhatWasWritten)
{
    // The time of day is there to be lost or kept: the DATE column must return 2025-03-01 alone,
    // while the DATETIME or TIMESTAMP column must return 08:09:10 as well.
    const QDateTime morning(QDate(2025, 3, 1), QTime(8, 9, 10));
    const struct {
        const char* column;
        // Field is passed by value, yet what is set through the copy reaches the row that
        // appendRow posts. A Field therefore refers to its query's row and does not hold a value
        // of its own.
        std::function<void(Field)> write;
        const char* text; // asString of what was stored
        // Zero means that the number is not checked, as for dates and for text that is no number.
        // The cases also fix rounding: 2.6 written to the integer column must read back as 3,
        // where truncation would give 2.
        double number;    // asFloat
    } cases[] = {
        {"文字", [](Field f) { f.setAsString(QStringLiteral("牙刷 A")); }, "牙刷 A", 0},
        {"文字", [](Field f) { f.setAsFloat(2.5); }, "2.5", 2.5},
        {"文字", [](Field f) { f.setAsInteger(-7); }, "-7", -7},
        {"整数", [](Field f) { f.setAsString(QStringLiteral("42")); }, "42", 42},
        {"整数", [](Field f) { f.setAsFloat(2.6); }, "3", 3},
        {"整数", [](Field f) { f.setAsBoolean(true); }, "1", 1},
        {"数值", [](Field f) { f.setAsString(QStringLiteral("1.25")); }, "1.25", 1.25},
        {"数值", [](Field f) { f.setAsInteger(7); }, "7", 7},
        {"数值", [](Field f) { f.setAsFloat(-0.1); }, "-0.1", -0.1},
        {"日期", [](Field f) { f.setAsString(QStringLiteral("2025-03-01")); }, "2025-03-01", 0},
        {"日期", [](Field f) { f.setAsString(QStringLiteral("2025/3/1")); }, "2025-03-01", 0},
        {"日期", [&](Field f) { f.setAsDateTime(morning); }, "2025-03-01", 0},
        {"时刻", [&](Field f) { f.setAsDateTime(morning); }, "2025-03-01 08:09:10", 0},
        {"时刻", [](Field f) { f.setAsString(QStringLiteral("2025-03-01 08:09:10")); }, "2025-03-01 08:09:10", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " -> " + c.text);
        // Each case starts from an empty table, so the select below can return only the row just
        // written.
        exec(*db, QStringLiteral("DELETE FROM 样品"));
        const QString column = QString::fromUtf8(c.column);
        appendRow(QStringLiteral("样品"), [&](Query& q) { c.write(q.fieldByName(column)); });
        // A second query reads the row back, so the value comes from the database and not from the
        // buffer of the query that wrote it.
        auto q = select(QStringLiteral("SELECT * FROM 样品"));
        ASSERT_EQ(q->recordCount(), 1);
        EXPECT_EQ(q->fieldByName(column).asString(), QString::fromUtf8(c.text));
        if (c.number != 0) {
            EXPECT_DOUBLE_EQ(q->fieldByName(column).asFloat(), c.number);
        }
    }

    // Booleans read as flags on both databases, whatever each stores.
    for (const bool flag : {true, false}) {
        exec(*db, QStringLiteral("DELETE FROM 样品"));
        appendRow(QStringLiteral("样品"), [&](Query& q) {
            q.fieldByName(QStringLiteral("标志")).setAsBoolean(flag);
            // The same flag also goes into the text column, where it must be stored as the word
            // True or False and still read back as the same flag.
            q.fieldByName(QStringLiteral("文字")).setAsBoolean(flag);
        });
        auto q = select(QStringLiteral("SELECT * FROM 样品"));
        EXPECT_EQ(q->fieldByName(QStringLiteral("标志")).asBoolean(), flag);
        EXPECT_EQ(q->fieldByName(QStringLiteral("文字")).asString(), flag ? QStringLiteral("True") : QStringLiteral("False"));
        EXPECT_EQ(q->fieldByName(QStringLiteral("文字")).asBoolean(), flag);
    }
}

TEST_P(QueryTest, NullsReadAsEmptyZeroAndFalseAndEmptyTextIsStoredAsEmpty)
{
    // 整数 and 时刻 are left unset on purpose: the checks below expect null both from a field never
    // written and from one given the empty text.
    appendRow(QStringLiteral("样品"), [](Query& q) {
        q.fieldByName(QStringLiteral("文字")).setAsString(QString());
        q.fieldByName(QStringLiteral("日期")).setAsString(QString());
        q.fieldByName(QStringLiteral("数值")).setAsString(QString());
        q.fieldByName(QStringLiteral("标志")).setAsString(QString());
    });
    // Text has no null: the empty text is '' and matches a bound empty text.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 样品 WHERE 文字 = ''")), QStringLiteral("1"));
    {
        Query q(db.get());
        q.setSql(QStringLiteral("SELECT * FROM 样品 WHERE 文字 = ?"));
        // The empty text has to be bound as '' here too. Bound as null, the comparison would match
        // no row and the count would be 0.
        q.setParameters({QString()});
        q.open();
        EXPECT_EQ(q.recordCount(), 1);
    }
    // The empty text into a date, number or flag stores null, and null reads back empty.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 样品 WHERE 日期 IS NULL AND 数值 IS NULL "
                                         "AND 标志 IS NULL AND 整数 IS NULL AND 时刻 IS NULL")),
              QStringLiteral("1"));
    auto q = select(QStringLiteral("SELECT * FROM 样品"));
    for (const char* column : {"整数", "数值", "标志", "日期", "时刻"}) {
        const Field f = q->fieldByName(QString::fromUtf8(column));
        EXPECT_TRUE(f.isNull()) << column;
        // Qt compares a null QString and an empty one as equal, so this holds for either.
        EXPECT_EQ(f.asString(), QString()) << column;
        EXPECT_EQ(f.asFloat(), 0.0) << column;
        EXPECT_EQ(f.asInteger(), 0) << column;
        EXPECT_FALSE(f.asBoolean()) << column;
    }
    // A null date matches only IS NULL, never an empty text.
    Query byDate(db.get());
    byDate.setSql(QStringLiteral("SELECT * FROM 样品 WHERE 日期 = ?"));
    byDate.setParameters({QDate(2025, 3, 1)});
    byDate.open();
    EXPECT_TRUE(byDate.eof());
}

TEST_P(QueryTest, BadTextsForDatesAndNumbersFailWithoutWriting)
{
    for (const auto& [column, text] : {std::pair{"日期", "2025-13-45"}, std::pair{"时刻", "noon"},
                                       std::pair{"数值", "1.2.3"}, std::pair{"整数", "abc"}}) {
        Query q(db.get());
        q.setSql(QStringLiteral("SELECT * FROM 样品"));
        q.open();
        q.append();
        // The throw comes from the setter, before any post, so a bad text never gets as far as a
        // statement. Month 13 and the second point in 1.2.3 show that the whole text is checked,
        // not just its start.
        EXPECT_THROW(q.fieldByName(QString::fromUtf8(column)).setAsString(QString::fromUtf8(text)), DbError)
            << column << " " << text;
        // Leaves append mode without writing, which the count of 0 after the loop depends on.
        q.cancel();
    }
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 样品")), QStringLiteral("0"));
}

TEST_P(QueryTest, AppendEditPostAndCancel)
{
    Query q(db.get());
    q.setSql(QStringLiteral("SELECT * FROM 样品 ORDER BY ID"));
    q.open();
    EXPECT_TRUE(q.eof());
    EXPECT_TRUE(q.isEmpty());

    // A cancelled append writes nothing.
    q.append();
    q.fieldByName(QStringLiteral("文字")).setAsString(QStringLiteral("作废"));
    q.cancel();
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 样品")), QStringLiteral("0"));

    // Post writes at once, and the query stands on the new row.
    q.append();
    q.fieldByName(QStringLiteral("文字")).setAsString(QStringLiteral("甲"));
    q.fieldByName(QStringLiteral("数值")).setAsFloat(1);
    q.post();
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT 文字 FROM 样品")), QStringLiteral("甲"));
    // The query was not reopened: post added the new row to the rows already held, and the count
    // went from 0 to 1.
    EXPECT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("文字")).asString(), QStringLiteral("甲"));

    // A cancelled edit leaves the row and the buffered value as they were.
    q.edit();
    q.fieldByName(QStringLiteral("文字")).setAsString(QStringLiteral("乙"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("文字")).asString(), QStringLiteral("乙"));
    q.cancel();
    EXPECT_EQ(q.fieldByName(QStringLiteral("文字")).asString(), QStringLiteral("甲"));
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT 文字 FROM 样品")), QStringLiteral("甲"));

    // Reopening loads the row from the database, so this edit starts from stored values and not
    // from what the append left in the buffer.
    q.close();
    q.open();
    q.edit();
    q.fieldByName(QStringLiteral("数值")).setAsFloat(2.5);
    q.post();
    q.updateBatch(); // nothing left to send
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT 文字, 数值 FROM 样品")),
              (QList<QStringList>{{QStringLiteral("甲"), QStringLiteral("2.5")}}));

    // Writes outside append or edit, and edits at end of data, fail; post in browse does nothing.
    EXPECT_THROW(q.fieldByName(QStringLiteral("文字")).setAsString(QStringLiteral("丙")), DbError);
    q.post();
    // The query stands on its only row, so one step forward reaches the end of data.
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_THROW(q.edit(), DbError);
    EXPECT_THROW(q.fieldByName(QStringLiteral("文字")).asString(), DbError);
    // An unknown column fails at the lookup itself, before any value is read or written.
    EXPECT_THROW(q.fieldByName(QStringLiteral("没有")), DbError);
}

TEST_P(QueryTest, EditIsKeyedByThePrimaryKeyOrElseByAllOriginalValuesNullsIncluded)
{
    // Two rows alike in everything but their ID: only the edited one changes.
    for (int i = 0; i < 2; ++i)
        appendRow(QStringLiteral("样品"), [](Query& q) { q.fieldByName(QStringLiteral("文字")).setAsString(QStringLiteral("同")); });
    {
        auto q = select(QStringLiteral("SELECT * FROM 样品 ORDER BY ID"));
        // Moves to the row with the higher ID. Had the update matched on the text alone, both rows
        // would read 改.
        q->next();
        q->edit();
        q->fieldByName(QStringLiteral("文字")).setAsString(QStringLiteral("改"));
        q->post();
    }
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT 文字 FROM 样品 ORDER BY ID")),
              (QList<QStringList>{{QStringLiteral("同")}, {QStringLiteral("改")}}));

    // Without a key every original value finds the row: a null date by IS NULL.
    exec(*db, QStringLiteral("INSERT INTO 无键 (名称, 数量, 日期) VALUES ('牙刷', 1, NULL)"));
    // The three rows overlap on purpose: this one differs from the first only in its date, and the
    // next differs from the first only in its quantity. An update that left either column out of
    // its match would change two rows.
    exec(*db, QStringLiteral("INSERT INTO 无键 (名称, 数量, 日期) VALUES ('牙刷', 1, '2025-03-01')"));
    exec(*db, QStringLiteral("INSERT INTO 无键 (名称, 数量, 日期) VALUES ('牙刷', 2, NULL)"));
    {
        auto q = select(QStringLiteral("SELECT * FROM 无键 WHERE 数量 = 1 AND 日期 IS NULL"));
        ASSERT_EQ(q->recordCount(), 1);
        q->edit();
        // The edited column is itself part of the match, so the update must look for the original
        // 1 and not the new 5.
        q->fieldByName(QStringLiteral("数量")).setAsFloat(5);
        q->post();
    }
    {
        auto q = select(QStringLiteral("SELECT * FROM 无键 WHERE 日期 = '2025-03-01'"));
        q->edit();
        q->fieldByName(QStringLiteral("名称")).setAsString(QStringLiteral("牙膏"));
        q->post();
    }
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT 名称, 数量, 日期 FROM 无键 ORDER BY 数量, 名称")),
              (QList<QStringList>{{QStringLiteral("牙膏"), QStringLiteral("1"), QStringLiteral("2025-03-01")},
                                  {QStringLiteral("牙刷"), QStringLiteral("2"), QString()},
                                  {QStringLiteral("牙刷"), QStringLiteral("5"), QString()}}));
    // Appending to a table without a key works as anywhere.
    appendRow(QStringLiteral("无键"), [](Query& q) { q.fieldByName(QStringLiteral("名称")).setAsString(QStringLiteral("毛巾")); });
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 无键 WHERE 名称 = '毛巾' AND 日期 IS NULL")), QStringLiteral("1"));
}

TEST_P(QueryTest, AppendOnlyOpensNoRowsButFailsAsTheSelectWould)
{
    for (int i = 0; i < 3; ++i)
        appendRow(QStringLiteral("样品"), [](Query& q) { q.fieldByName(QStringLiteral("整数")).setAsInteger(1); });
    Query q(db.get());
    // Set before open, since it decides what open fetches: three rows match the parameter, yet
    // none is loaded.
    q.setAppendOnly(true);
    q.setSql(QStringLiteral("SELECT * FROM 样品 WHERE 整数 = ?"));
    q.setParameters({1});
    q.open();
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.recordCount(), 0);
    // The columns are known even with no rows, which is what lets append address fields by name.
    EXPECT_GE(q.columnIndex(QStringLiteral("时刻")), 0);
    q.append();
    q.fieldByName(QStringLiteral("整数")).setAsInteger(2);
    q.post();
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 样品")), QStringLiteral("4"));

    q.setSql(QStringLiteral("SELECT * FROM 没有的表"));
    EXPECT_THROW(q.open(), DbError);
    EXPECT_TRUE(q.eof());
    // The same query was open a moment ago; the failed open leaves it closed and at end of data,
    // not standing on its earlier result.
    EXPECT_FALSE(q.isOpen());
}

TEST_P(QueryTest, StatementsWithoutRowsRunAndThenReportNoResultSet)
{
    Query q(db.get());
    q.setSql(QStringLiteral("INSERT INTO 样品 (文字) VALUES (?)"));
    q.setParameters({QStringLiteral("直接")});
    // The insert takes effect before the exception is raised, so a caller that catches it must not
    // run the statement again: the row is already there.
    EXPECT_THROW(q.open(), DbError);
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT 文字 FROM 样品")), QStringLiteral("直接"));
}

TEST_P(QueryTest, PreparedStatementsAreReusedAcrossTransactionsAndAfterAReconnect)
{
    const QString sql = QStringLiteral("SELECT count(*) FROM 样品 WHERE 整数 = ?");
    // Kept only to compare addresses: the same SQL text must return the same statement object
    // after three rounds of begin and commit.
    QSqlQuery* const first = &db->prepared(sql);
    auto count = [&](int value) {
        Query q(db.get());
        q.setSql(sql);
        q.setParameters({value});
        q.open();
        // The two databases name an unaliased count(*) differently, so the column is taken by
        // position.
        return q.fieldByName(q.fieldNames().first()).asInteger();
    };
    for (int round = 0; round < 3; ++round) {
        TransactionGuard transaction(*db);
        appendRow(QStringLiteral("样品"), [](Query& q) { q.fieldByName(QStringLiteral("整数")).setAsInteger(4); });
        // Counted inside the transaction, so the row not yet committed must be visible: 1, 2 and 3
        // over the three rounds. The count after the commit must agree.
        EXPECT_EQ(count(4), round + 1);
        transaction.commit();
        EXPECT_EQ(count(4), round + 1);
    }
    EXPECT_EQ(&db->prepared(sql), first);

    db->close();
    EXPECT_THROW(db->prepared(sql), DbError);
    db->open();
    // The same SQL works again after the reconnect, and the value 5 that follows shows that each
    // run binds its own parameter instead of keeping the last one.
    EXPECT_EQ(count(4), 3);
    EXPECT_EQ(count(5), 0);
}

TEST_P(QueryTest, MovedGuardRollsBackOnceWhenItsLastHolderIsDestroyed)
{
    {
        // Empty at first, so that it can take over a guard created in the inner block and outlive
        // it.
        std::optional<TransactionGuard> outer;
        {
            TransactionGuard guard(*db);
            appendRow(QStringLiteral("样品"), [](Query& q) { q.fieldByName(QStringLiteral("整数")).setAsInteger(1); });
            outer.emplace(std::move(guard));
        }
        // The guard moved from was destroyed: the transaction is still open.
        EXPECT_TRUE(db->inTransaction());
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 样品")), QStringLiteral("1"));
    }
    // Leaving the block destroyed `outer` without a commit, and that ended the transaction and
    // removed the row.
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 样品")), QStringLiteral("0"));

    // A moved guard commits for both; neither rolls back afterwards.
    {
        TransactionGuard guard(*db);
        appendRow(QStringLiteral("样品"), [](Query& q) { q.fieldByName(QStringLiteral("整数")).setAsInteger(2); });
        // Locals are destroyed in reverse order, so `moved` goes first and the emptied `guard`
        // after it. The count of 1 below shows that neither undid the commit.
        TransactionGuard moved(std::move(guard));
        moved.commit();
    }
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM 样品")), QStringLiteral("1"));
    EXPECT_THROW(db->commitTrans(), DbError);
    EXPECT_THROW(db->rollbackTrans(), DbError);
    db->beginTrans();
    // Transactions do not nest. The refused second begin leaves the first one open, so the
    // rollback that follows has something to end and does not throw.
    EXPECT_THROW(db->beginTrans(), DbError);
    db->rollbackTrans();
}

// The backend's name becomes the suffix of each test name in place of an index, so the names must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, QueryTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(backendName(info.param)); });

} // namespace
