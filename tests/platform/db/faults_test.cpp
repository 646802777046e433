// Faults under the database layer: files that are no databases, statements that fail and leave
// their query closed.
#include "platform/db/connection.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

QString jetString(const QString& path)
{
    ConnectionString keys;
    keys.set(QStringLiteral("Provider"), kJetProvider);
    keys.set(QStringLiteral("Data Source"), path);
    keys.set(QStringLiteral("Jet OLEDB:Database Password"), QStringLiteral("qmzhwp"));
    return keys.toString();
}

TEST(SqliteFiles, ThatAreNoDatabasesFailAtOpenWithTheDatabasesOwnText)
{
    TempHostFolder folder;
    // A real database with enough rows to span many pages, to cut short.
    folder.createDatabase(QStringLiteral("whole.sdb"));
    {
        Connection c;
        c.setConnectionString(jetString(folder.filePath(QStringLiteral("whole.sdb"))));
        c.open();
        TransactionGuard transaction(c);
        for (int i = 0; i < 300; ++i)
            c.execute(QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 规格) VALUES (?, '甲库', ?)"),
                      {QStringLiteral("商品%1").arg(i), QString(200, u'规')});
        transaction.commit();
    }
    QFile whole(folder.filePath(QStringLiteral("whole.sdb")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    ASSERT_GT(bytes.size(), 40000);
    QByteArray noise(8192, '\0');
    QRandomGenerator generator(20261222);
    for (char& b : noise)
        b = static_cast<char>(generator.bounded(256));

    const QString kNoDatabase = QStringLiteral("文件“%1”不是数据库（已损坏，或不是本系统的数据库文件）。")
                                    .arg(folder.filePath(QStringLiteral("obrin.sdb")));
    const QString kDamaged = QStringLiteral("数据库文件已损坏。");
    const struct {
        const char* name;
        QByteArray content;
        const char* text; // what the open failure says, after the layer's own words
        QString first;    // the line before them that says what happened, if any
    } cases[] = {
        {"random bytes", noise, "file is not a database", kNoDatabase},
        {"text", QByteArray("[账套]\r\n1=总店\r\n"), "file is not a database", kNoDatabase},
        {"truncated to half", bytes.left(bytes.size() / 2), "database disk image is malformed", kDamaged},
        {"truncated to its first page", bytes.left(4096), "database disk image is malformed", kDamaged},
        {"truncated inside its header", bytes.left(50), "database disk image is malformed", kDamaged},
        {"zero bytes", QByteArray(), "文件是空的", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile(QStringLiteral("obrin.sdb"), c.content);
        Connection connection;
        connection.setConnectionString(jetString(folder.filePath(QStringLiteral("obrin.sdb"))));
        try {
            connection.open();
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().startsWith(c.first.isEmpty() ? QStringLiteral("打开数据库失败：")
                                                                 : c.first + QStringLiteral("\n打开数据库失败：")))
                << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.text))) << e.what();
        }
        EXPECT_FALSE(connection.isOpen());
        // The file is left as it was found.
        QFile file(folder.filePath(QStringLiteral("obrin.sdb")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.content);
    }
}

class FailedStatementTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        db = freshDatabase(GetParam(), QStringLiteral("obrin.sdb"));
        ASSERT_TRUE(db);
    }
    TempHostFolder folder;
    std::unique_ptr<Connection> db;
};

// A failed open leaves the query closed; whatever is then asked of it names why it failed,
// instead of only saying that it is not open.
TEST_P(FailedStatementTest, AClosedQueryNamesTheCauseOfItsFailedOpen)
{
    Query q(db.get());
    q.setSql(QStringLiteral("SELECT * FROM 商品调整记录2"));
    QString cause;
    try {
        q.open();
    } catch (const DbError& e) {
        cause = e.message();
    }
    ASSERT_FALSE(cause.isEmpty());
    q.close(); // as the query runner leaves it
    EXPECT_TRUE(q.eof());
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"append", [&] { q.append(); }},
        {"edit", [&] { q.edit(); }},
        {"fieldByName", [&] { q.fieldByName(QStringLiteral("名称")); }},
    };
    for (const auto& [name, use] : uses) {
        try {
            use();
            ADD_FAILURE() << name << " did not fail";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("记录集没有打开"))) << name << ": " << e.what();
            EXPECT_TRUE(e.message().contains(cause)) << name << ": " << e.what();
        }
    }
    // A new statement forgets the old cause; one that opens has none.
    q.setSql(QStringLiteral("SELECT * FROM 常用对象"));
    try {
        q.append();
    } catch (const DbError& e) {
        EXPECT_FALSE(e.message().contains(cause)) << e.what();
    }
    q.open();
    q.append();
    q.cancel();
}

INSTANTIATE_TEST_SUITE_P(Backends, FailedStatementTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(backendName(info.param)); });

} // namespace
