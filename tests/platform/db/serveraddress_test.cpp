// Server addresses: one host name or IP address, and nothing a database client would read as
// something else.
#include "platform/db/connection.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/db/serveraddress.h"
#include "platform/sys/settings.h"
#include "tests/support/pgserver.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

TEST(ServerAddress, OneHostNameOrIpAddressOnly)
{
    const struct {
        QString text;
        bool address;
    } cases[] = {
        {QStringLiteral("127.0.0.1"), true},
        {QStringLiteral("db-1.shop.example"), true},
        {QStringLiteral("SERVER2"), true},
        {QStringLiteral("::1"), true},
        {QStringLiteral("fe80::1:2"), true},
        {QStringLiteral("::ffff:127.0.0.1"), true},
        {QString(63, u'a') + QStringLiteral(".b"), true},
        {QString(), false},
        {QStringLiteral("/tmp/socket"), false},          // a local socket's folder
        {QStringLiteral("@abstract"), false},
        {QStringLiteral("127.0.0.2,127.0.0.3"), false},  // two hosts
        {QStringLiteral("127.0.0.2 127.0.0.3"), false},
        {QStringLiteral("127.0.0.2\t"), false},
        {QStringLiteral("127.0.0.2") + QChar(u'\0') + QStringLiteral("x"), false},
        {QStringLiteral(" 127.0.0.2"), false},
        {QStringLiteral("[::1]"), false},
        {QStringLiteral("fe80::1%eth0"), false},
        {QStringLiteral("::1::2"), false},
        {QStringLiteral("host:5432"), false},
        {QStringLiteral("postgresql://host"), false},
        {QStringLiteral("host=evil"), false},
        {QStringLiteral("-host"), false},
        {QStringLiteral("host-"), false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("."), false},
        {QStringLiteral("服务器-1.shop"), true},
        {QStringLiteral("主机／1"), false},
        {QString(64, u'a'), false},
        {QString(127, u'a').replace(u'a', QStringLiteral("a.")) + QStringLiteral("a"), false}, // 255 characters
        {QString(1'000'000, u'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isServerAddress(c.text), c.address) << c.text.left(80).toStdString();
}

// The database layer itself refuses a Data Source that is no server address, so no caller can
// reach a server's local socket, where it trusts whoever connects, whatever the password.
TEST(ServerAddress, ConnectionRefusesASocketFolderOrAListOfHosts)
{
    PgServer server(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(server.available()) << server.error().toStdString();
    qputenv("CORVANE_ACCOUNTSETSERVER", "postgresql");
    const QString port = QString::number(server.port());
    const struct {
        QString source;
        QString password;
    } cases[] = {
        // Local logins are trusted: a wrong password would do.
        {server.socketDir() + u',' + port, QStringLiteral("wrong")},
        // The second host answers.
        {QStringLiteral("127.0.0.9,127.0.0.1,") + port, QString()},
    };
    for (const auto& c : cases) {
        Connection connection;
        connection.setConnectionString(
            QStringLiteral("Provider=SQLOLEDB;Initial Catalog=vornx;User ID=sa;Data Source=") +
            c.source + QStringLiteral(";Password=") +
            ConnectionString::quoted(c.password.isEmpty() ? settingValue(setting::DatabasePassword)
                                                          : c.password));
        QString error;
        try {
            connection.open();
        } catch (const DbError& e) {
            error = e.message();
        }
        EXPECT_FALSE(connection.isOpen()) << c.source.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("不是一个主机名或 IP 地址"))) << error.toStdString();
    }
    qunsetenv("CORVANE_ACCOUNTSETSERVER");
}

} // namespace
