// Connections under a second writer: SQLite transactions hold the write lock from their begin,
// and an edit that reaches no row fails.
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "tests/support/hostfolder.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// A plain second session on the file that gives up at once when the database is locked.
class ImpatientSession {
public:
    explicit ImpatientSession(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        EXPECT_TRUE(db.open());
    }
    ~ImpatientSession() { QSqlDatabase::removeDatabase(kName); }
    bool write()
    {
        QSqlQuery q(QSqlDatabase::database(kName));
        return q.exec(QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('乙库', '仓库')"));
    }

private:
    static inline const QString kName = QStringLiteral("impatient");
};

TEST(ConnectionWrites, SqliteTransactionHoldsTheWriteLockFromItsBegin)
{
    TempHostFolder folder;
    Connection c;
    c.setConnectionString(folder.createDatabase(QStringLiteral("obrin.sdb")));
    c.open();
    {
        ImpatientSession other(folder.filePath(QStringLiteral("obrin.sdb")));
        c.beginTrans();
        // Nothing written yet, and still no one else may write until the transaction ends.
        EXPECT_FALSE(other.write());
        c.commitTrans();
        EXPECT_TRUE(other.write());
    }
    EXPECT_EQ(c.execute(QStringLiteral("UPDATE 常用对象 SET 对象类型=? WHERE 名称=?"),
                        {QStringLiteral("仓库"), QStringLiteral("乙库")}),
              1);
}

TEST(ConnectionWrites, EditOfARowThatIsGoneFails)
{
    TempHostFolder folder;
    Connection c;
    c.setConnectionString(folder.createDatabase(QStringLiteral("obrin.sdb")));
    c.open();
    c.execute(QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('甲库', '仓库')"));
    Query q(&c);
    q.setSql(QStringLiteral("SELECT * FROM 常用对象"));
    q.open();
    ASSERT_FALSE(q.eof());
    c.execute(QStringLiteral("DELETE FROM 常用对象"));
    q.edit();
    q.fieldByName(QStringLiteral("名称")).setAsString(QStringLiteral("乙库"));
    EXPECT_THROW(q.post(), DbError);
}

} // namespace
