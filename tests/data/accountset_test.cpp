// The account-set connection string and the whole numbers of the registry and replies.
#include "data/accountset.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Feeds literal text to two helpers and compares what comes back; no connection is opened. The
// connection string is first compared as a whole, which fixes the key order and the comma between
// host and port, and then parsed back to show that each value survives quoting. The remaining
// tests cover input that is turned down: one helper throws DbError, the other returns the caller's
// fallback.
TEST(AccountSetConnectionString, NamesUserCatalogAndServer)
{
    EXPECT_EQ(AccountSetConnectionString(QStringLiteral("10.8.0.6"), QStringLiteral("7788")),
              QStringLiteral("Provider=SQLOLEDB;Persist Security Info=True;User ID=sa;"
                             "Password=qmzhwp;Initial Catalog=vornx;Data Source=10.8.0.6,7788"));

    // A password that holds the separator is quoted, so it stays one value.
    qputenv("CORVANE_DATABASEPASSWORD", " a;b=\"c ");
    // The password variable is read during this call, so it has to be set before it.
    const ConnectionString keys = ConnectionString::parse(
        AccountSetConnectionString(QStringLiteral("db.shop.lan"), QStringLiteral("1433")));
    qunsetenv("CORVANE_DATABASEPASSWORD");
    EXPECT_EQ(keys.value(QStringLiteral("password")), QStringLiteral(" a;b=\"c "));
    EXPECT_EQ(keys.value(QStringLiteral("data source")), QStringLiteral("db.shop.lan,1433"));
    // Six is the key count of the plain string above; an unquoted semicolon in the password would
    // split off a seventh pair.
    EXPECT_EQ(keys.pairs().size(), 6);
}

TEST(AccountSetConnectionString, RefusesAddressesAndPortsThatCouldAddKeys)
{
    const std::pair<const char*, const char*> refused[] = {
        {"", "7788"},          {" ", "7788"},         {"a;b", "7788"},   {"a=b", "7788"},
        {"{a}", "7788"},       {"a\"", "7788"},       {"a'", "7788"},    {"a\tb", "7788"},
        {"a\x01", "7788"},     {"a\r\nb", "7788"},    {"host", ""},      {"host", "0"},
        {"host", "65536"},     {"host", "77a"},       {"host", "-1"},    {"host", "7788;x=y"},
        {"host", "99999999999"},
    };
    for (const auto& [address, port] : refused)
        EXPECT_THROW(AccountSetConnectionString(QString::fromUtf8(address), QString::fromUtf8(port)),
                     DbError)
            << address << " / " << port;
    // 65535 is the highest port accepted, next to the refused 65536. Letters outside ASCII,
    // hyphens and dots are allowed in a host.
    EXPECT_NO_THROW(AccountSetConnectionString(QStringLiteral("服务器-1.shop"), QStringLiteral("65535")));
}

TEST(WholeNumberOr, ReadsSignedDecimalsAndFallsBackOtherwise)
{
    // With -1 as the fallback, "-3" shows that negative numbers are read and not replaced.
    // 2147483647 is the largest int, and a longer number falls back instead of wrapping round.
    const std::pair<const char*, int> cases[] = {
        {"7788", 7788}, {" 12 ", 12}, {"+5", 5},     {"-3", -3},   {"0", 0},
        {"1.5", -1},    {"abc", -1},  {"", -1},      {"+", -1},    {"12a", -1},
        {"0x10", -1},   {"99999999999", -1},         {"2147483647", 2147483647},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(WholeNumberOr(QString::fromUtf8(text), -1), expected) << text;
}

} // namespace
