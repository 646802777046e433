// The host folder's log: one line per message of the corvane categories, rotated by size, other
// categories left to the handler before it, and no password, key or connection string in it.
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/sys/log.h"
#include "platform/sys/messages.h"

#include "tests/support/hostfolder.h"
#include "tests/support/scopedenv.h"

#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Installs the log on a file in a temporary folder, sends messages through Qt's logging macros or
// showMessage, then reads the file back as lines and compares. The message handler is state of the
// whole process, so each test installs the log itself and the fixture takes it out again. An
// unopenable file reads as no lines, and a last line without its line end fails the running test.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n')) << path.toStdString();
    return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
}

// Global because a Qt message handler is a plain function pointer and can capture nothing; the
// test that uses it clears it first.
QStringList g_passedOn;
void recordPassedOn(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_passedOn.append(message);
}

class LogTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, and before folder_ is destroyed, so the log is gone before
    // its folder. The null handler puts Qt's default back, which also drops recordPassedOn.
    void TearDown() override
    {
        removeLog();
        qInstallMessageHandler(nullptr);
    }
    TempHostFolder folder_;
};

TEST_F(LogTest, RotatesBySizeKeepingTheNewestLinesWhole)
{
    const QString path = folder_.filePath(QStringLiteral("corvane.log"));
    installLog(path, 400, 2);
    // A line takes at least 60 bytes in UTF-8, so forty need 2400 or more while three files of 400
    // hold 1200: the oldest lines must be dropped. Two-digit numbers let left(2) below read them.
    for (int i = 0; i < 40; ++i)
        qCInfo(lcPosting).noquote() << QStringLiteral("仓库调拨 line=%1 第二行\n在此").arg(i, 2, 10, QLatin1Char('0'));

    const QStringList newest = fileLines(path);
    ASSERT_FALSE(newest.isEmpty());
    EXPECT_TRUE(newest.last().endsWith(QStringLiteral("INFO corvane.posting 仓库调拨 line=39 第二行\\n在此")))
        << newest.last().toStdString();
    for (const QString& name : QStringList{path, path + QStringLiteral(".1"), path + QStringLiteral(".2")}) {
        // QFile gives size 0 for a missing file, so this check alone would pass without one; the
        // next proves that the file exists.
        EXPECT_LE(QFile(name).size(), 400) << name.toStdString();
        EXPECT_FALSE(fileLines(name).isEmpty()) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".3")));
    // The kept files follow on from each other: .1 ends where the current file begins.
    const QString lastOfOlder = fileLines(path + QStringLiteral(".1")).last();
    // "… line=36 第二行…" gives "36 第二行…" after the split and 36 after left(2); the current file must
    // then begin with 37.
    const int before = lastOfOlder.section(QStringLiteral("line="), 1).left(2).toInt();
    EXPECT_EQ(newest.first().section(QStringLiteral("line="), 1).left(2).toInt(), before + 1);
}

TEST_F(LogTest, OtherCategoriesGoOnToTheHandlerInstalledBefore)
{
    g_passedOn.clear();
    // Must come before installLog, which passes foreign messages to the handler it finds in place.
    qInstallMessageHandler(recordPassedOn);
    const QString path = folder_.filePath(QStringLiteral("corvane.log"));
    installLog(path);
    qWarning("not ours");
    qCWarning(lcConnection) << "ours";
    EXPECT_EQ(g_passedOn, QStringList{QStringLiteral("not ours")});
    EXPECT_EQ(fileLines(path).size(), 1);
    removeLog();
    // With the log removed, even a corvane category reaches the earlier handler: its count rises
    // to 2 and the file keeps its one line.
    qCWarning(lcConnection) << "after";
    EXPECT_EQ(g_passedOn.size(), 2);
    EXPECT_EQ(fileLines(path).size(), 1);
}

// The secrets are set as a shop sets them; a failed connection and shown messages that quote
// them reach the log, the secrets do not.
TEST_F(LogTest, HoldsNoPasswordKeyOrConnectionString)
{
    // The semicolon and the quote force quoting in the connection string below, where the quote is
    // doubled.
    const ScopedEnv password("CORVANE_DATABASEPASSWORD", "Pw;Secret\"4711");
    const ScopedEnv clientKey("CORVANE_CLIENTKEY", "98765432101");
    const ScopedEnv scrambler("CORVANE_SCRAMBLERKEY", "QwErTy0123456789ZxCvBnMaSd");
    const ScopedEnv server("CORVANE_ACCOUNTSETSERVER", "postgresql");
    const QString path = folder_.filePath(QStringLiteral("corvane.log"));
    installLog(path);

    // Listening makes the system pick a free port; closing it leaves a port where a connection is
    // refused at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString port = QString::number(closed.serverPort());
    closed.close();
    const QString connectionString =
        QStringLiteral("Provider=SQLOLEDB;Persist Security Info=True;User ID=sa;Password=\"Pw;Secret\"\"4711\";"
                       "Initial Catalog=vornx;Data Source=127.0.0.1,") + port;
    Connection db;
    db.setConnectionString(connectionString);
    EXPECT_THROW(db.open(), DbError);
    showMessage(QStringLiteral("连接失败：") + connectionString, QStringLiteral("连接失败"));
    // The key's value is set in the environment above, but "other" is not, so it can only be
    // recognised by the PWD= before it.
    showMessage(QStringLiteral("key=98765432101 PWD=other;"));

    const QString log = fileLines(path).join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("corvane.connection open failed provider=SQLOLEDB source=127.0.0.1,") + port))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Connection refused"))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("corvane.message")), 2) << log.toStdString();
    // Pieces of the password are searched too, since text cut at the semicolon or holding the
    // doubled quote would not match the whole.
    for (const QString& secret :
         QStringList{QStringLiteral("Pw;Secret"), QStringLiteral("Secret\"4711"), QStringLiteral("4711"), QStringLiteral("98765432101"),
          QStringLiteral("QwErTy0123456789ZxCvBnMaSd"), QStringLiteral("other"), connectionString})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << '\n' << log.toStdString();
}

} // namespace
