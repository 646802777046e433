// Connection strings: keys missing, repeated and unknown; values that need quoting; errors that
// quote nothing of the text.
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(ConnectionString, KeysAreFoundWithoutRegardToCaseAndTheFirstOfARepeatedKeyHolds)
{
    // The blanks around " Provider " and " SQLOLEDB " must be dropped, since the lookup below
    // expects the bare name and value.
    const ConnectionString keys = ConnectionString::parse(QStringLiteral(
        " Provider = SQLOLEDB ;;Data Source=127.0.0.1,5432; password=first;PASSWORD=second;"
        "Persist Security Info=True;Colour=blue"));
    EXPECT_EQ(keys.value(QStringLiteral("provider")), QStringLiteral("SQLOLEDB"));
    EXPECT_EQ(keys.value(QStringLiteral("DATA SOURCE")), QStringLiteral("127.0.0.1,5432"));
    EXPECT_EQ(keys.value(QStringLiteral("Password")), QStringLiteral("first"));
    // Keys nobody reads are kept and do no harm; a missing key reads as the empty text.
    EXPECT_EQ(keys.value(QStringLiteral("colour")), QStringLiteral("blue"));
    // A null QString compares equal to an empty one, so value() alone can't tell a missing key
    // from one set to nothing; contains() can.
    EXPECT_FALSE(keys.contains(QStringLiteral("Initial Catalog")));
    EXPECT_EQ(keys.value(QStringLiteral("Initial Catalog")), QString());
    // Provider, Data Source, password, Persist Security Info and Colour make five; the empty piece
    // in ";;" and the repeated PASSWORD add no pair.
    EXPECT_EQ(keys.pairs().size(), 5);
    // Only the password that holds is listed; the dropped "second" is not.
    EXPECT_EQ(keys.secrets(), QStringList{QStringLiteral("first")});
    // Blank pieces are skipped, not refused for lacking a '='.
    EXPECT_TRUE(ConnectionString::parse(QStringLiteral(" ; ;")).pairs().isEmpty());
}

TEST(ConnectionString, ValuesWithSeparatorsQuotesAndBracesSurviveBuildingAndReading)
{
    const QString values[] = {
        QStringLiteral("qmzhwp"),    QStringLiteral("a;b"),     QStringLiteral("k=v"),
        QStringLiteral("say \"hi\""), QStringLiteral("it's"),   QStringLiteral("{x}"),
        QStringLiteral(" padded "),  QStringLiteral("\"lead"),  QStringLiteral("'"),
        QStringLiteral(";Password=evil"), QString(),             QStringLiteral("仓库;调拨")};
    for (const QString& value : values) {
        ConnectionString keys;
        keys.set(QStringLiteral("Provider"), kJetProvider);
        // The value under test sits between two plain keys, so one that ends too early or too late
        // also upsets Data Source or the pair count.
        keys.set(QStringLiteral("Jet OLEDB:Database Password"), value);
        keys.set(QStringLiteral("Data Source"), QStringLiteral("/tmp/a.sdb"));
        const ConnectionString read = ConnectionString::parse(keys.toString());
        EXPECT_EQ(read.value(QStringLiteral("Jet OLEDB:Database Password")), value) << keys.toString().toStdString();
        EXPECT_EQ(read.value(QStringLiteral("Data Source")), QStringLiteral("/tmp/a.sdb"));
        // Written without quotes, ";Password=evil" would come back as a fourth pair.
        EXPECT_EQ(read.pairs().size(), 3);
    }
    // Plain values are written as they stand, so built-in strings keep their form.
    EXPECT_EQ(ConnectionString::quoted(QStringLiteral("qmzhwp")), QStringLiteral("qmzhwp"));
    EXPECT_EQ(ConnectionString::quoted(QStringLiteral("/home/店/ledvane.sdb")), QStringLiteral("/home/店/ledvane.sdb"));
    // A quote inside a quoted value is doubled: a"b; becomes "a""b;".
    EXPECT_EQ(ConnectionString::quoted(QStringLiteral("a\"b;")), QStringLiteral("\"a\"\"b;\""));
}

// Pieces are counted from 1, so in the first case Provider is 1, Password=ab is 2 and the tail
// p4ss is 3, the one without a '='.
TEST(ConnectionString, MalformedTextFailsNamingThePieceAndNeverItsText)
{
    // Each holds the secret text "p4ss" where a password would be.
    const std::pair<const char*, const char*> cases[] = {
        {"Provider=SQLOLEDB;Password=ab;p4ss", "第 3 项缺少“=”"},  // a ';' in an unquoted password
        {"Provider=SQLOLEDB;=p4ss", "第 2 项缺少名称"},
        {"Password=\"p4ss", "第 1 项的值缺少结束引号"},
        {"Password=\"p4\" ss;x=1", "第 1 项的值在结束引号后还有文字"},
        {"p4ss", "第 1 项缺少“=”"},
    };
    for (const auto& [text, expected] : cases) {
        try {
            ConnectionString::parse(QString::fromUtf8(text));
            ADD_FAILURE() << "parsed: " << text;
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(expected))) << e.what();
            // The halves are looked for separately because the fourth case splits them around a
            // closing quote. "ss" also occurs in "Password", so a message that quoted that key
            // name would fail here too; the piece's number has to identify it.
            EXPECT_FALSE(e.message().contains(QLatin1String("p4"))) << e.what();
            EXPECT_FALSE(e.message().contains(QLatin1String("ss"))) << e.what();
        }
    }
}

} // namespace
