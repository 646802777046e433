// The account-set bar of the cross-database form: connecting directly to two account sets on
// PostgreSQL servers at 127.0.0.2 and 127.0.0.3, the warehouse lists, and every way a direct
// connection fails.
#include "tests/support/form/formfixture.h"

#include "data/callcontext.h"
#include "data/texthelpers.h"
#include "platform/sys/inifile.h"
#include "tests/support/accountsets.h"
#include "tests/support/testsupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kFailed = QStringLiteral("连接失败，请检查连接地址是否可用！");
const QString kFailedTitle = QStringLiteral("连接失败");

// Two account sets: 总店 on 127.0.0.2 (stock in 总店仓库 and 总店门市, 常用对象 总店仓库 and 空仓库)
// and 分店 on 127.0.0.3 (stock in 分店仓库 and the unregistered 临时库, 常用对象 分店仓库 and 分店新库).
class AccountSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(t.ready());
        seedAccountSet(source, {QStringLiteral("总店仓库"), QStringLiteral("总店门市"),
                                QStringLiteral("总店仓库")},
                       {QStringLiteral("总店仓库"), QStringLiteral("空仓库")});
        seedAccountSet(destination, {QStringLiteral("分店仓库"), QStringLiteral("临时库")},
                       {QStringLiteral("分店仓库"), QStringLiteral("分店新库")});
    }
    void TearDown() override { callContext().AccountSetIni = nullptr; }

    QString sourcePort() const { return QString::number(source.port()); }
    QString destinationPort() const { return QString::number(destination.port()); }

    TForm_cktb& open(const QString& registryText) { return t.openCrossDatabase(registryText); }

    QString twoAccountSets() const
    {
        return QStringLiteral("[账套]\n1=总店\n2=分店\n") +
               registrySection(QStringLiteral("总店"), source.host(), sourcePort()) +
               registrySection(QStringLiteral("分店"), destination.host(), destinationPort());
    }

    // Picks entry `index` of an account-set box as the user does.
    static void choose(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // The servers outlive the form's connections to them.
    PgServer source{QStringLiteral("127.0.0.2")};
    PgServer destination{QStringLiteral("127.0.0.3")};
    TransferForm t;
};

TEST_F(AccountSetTest, ConnectsBothSidesAndListsTheirWarehouses)
{
    TForm_cktb& form = open(twoAccountSets());

    t.clickButton(form.Button4);
    EXPECT_TRUE(form.ADO_OUT.isOpen());
    EXPECT_TRUE(form.Button4->isEnabled());
    // Warehouses with stock rows, each once; an unstocked registered one is not offered.
    EXPECT_EQ(sorted(boxItems(form.ComboBox5)),
              (QStringList{QStringLiteral("总店仓库"), QStringLiteral("总店门市")}));
    EXPECT_EQ(form.ComboBox5->currentIndex(), 0);

    // The destination box starts with no choice: its button does nothing until one is picked.
    t.clickButton(form.Button5);
    EXPECT_FALSE(form.ADO_IN.isOpen());
    EXPECT_EQ(form.ComboBox6->count(), 0);

    choose(form.ComboBox4, 1);
    t.clickButton(form.Button5);
    EXPECT_TRUE(form.ADO_IN.isOpen());
    // Warehouses of 常用对象, stocked or not; a stock row alone does not make one.
    EXPECT_EQ(boxItems(form.ComboBox6),
              (QStringList{QStringLiteral("分店仓库"), QStringLiteral("分店新库")}));
    EXPECT_EQ(form.ComboBox6->currentText(), QStringLiteral("分店仓库"));
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
}

TEST_F(AccountSetTest, ChoosingAnotherAccountSetEmptiesOnlyTheWarehouseBox)
{
    TForm_cktb& form = open(twoAccountSets());
    t.clickButton(form.Button4);
    ASSERT_EQ(form.ComboBox5->count(), 2);

    choose(form.ComboBox3, 1);
    EXPECT_EQ(form.ComboBox5->count(), 0);
    EXPECT_EQ(form.ComboBox5->currentText(), QString());
    // The connection stays with the account set it was opened for until the button is pressed.
    EXPECT_TRUE(form.ADO_OUT.isOpen());
    EXPECT_TRUE(form.ADO_OUT.connectionString().contains(
        QStringLiteral("Data Source=127.0.0.2,") + sourcePort()));

    t.clickButton(form.Button4);
    EXPECT_TRUE(form.ADO_OUT.connectionString().contains(
        QStringLiteral("Data Source=127.0.0.3,") + destinationPort()));
    EXPECT_EQ(sorted(boxItems(form.ComboBox5)),
              (QStringList{QStringLiteral("临时库"), QStringLiteral("分店仓库")}));
}

TEST_F(AccountSetTest, RegistryIsReadAgainAtEveryPress)
{
    TForm_cktb& form = open(QStringLiteral("[账套]\n1=总店\n") +
                            registrySection(QStringLiteral("总店"), source.host(),
                                            QString::number(source.port() + 1)));
    t.clickButton(form.Button4);
    EXPECT_FALSE(form.ADO_OUT.isOpen());
    EXPECT_EQ(recorder().messages,
              (QList<MessageRecorder::Message>{{kFailedTitle, kFailed}}));

    writeRegistry(t.folder(), twoAccountSets());
    t.clickButton(form.Button4);
    EXPECT_TRUE(form.ADO_OUT.isOpen());
    EXPECT_EQ(form.ComboBox5->count(), 2);
}

TEST_F(AccountSetTest, RegistryBeyondTheReadersLimitAtAPressIsSaidSo)
{
    TForm_cktb& form = open(twoAccountSets());
    QFile file(t.folder().filePath(QStringLiteral("ledvane.dll")));
    ASSERT_TRUE(file.resize(IniFile::kMaxFileSize + 1));
    t.clickButton(form.Button4);
    EXPECT_FALSE(form.ADO_OUT.isOpen());
    EXPECT_TRUE(form.Button4->isEnabled());
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_EQ(recorder().messages[0].title, QStringLiteral("操作失败"));
    EXPECT_TRUE(recorder().messages[0].text.contains(file.fileName()));
}

// Each case is the section of account set 1 (总店); %S and %P stand for the source server's
// address and port.
struct DirectCase {
    const char* name;
    const char16_t* section; // empty: no section at all
    bool connects;
    const char16_t* dataSource; // the Data Source tried; empty: none was set
};

void PrintTo(const DirectCase& c, std::ostream* os)
{
    *os << c.name;
}

class DirectPathTest : public AccountSetTest, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(DirectPathTest, ConnectsOrFailsWithTheMessage)
{
    const DirectCase c = GetParam();
    const QString id = Scramble(QStringLiteral("ID=FD0001\r\n"), QString());
    auto fill = [&](QString text) {
        return text.replace(QStringLiteral("%S"), source.host())
            .replace(QStringLiteral("%P"), sourcePort())
            .replace(QStringLiteral("%ID"), id)
            .replace(QStringLiteral("%K"), source.socketDir());
    };
    const QString section = fill(QString::fromUtf16(c.section));
    TForm_cktb& form = open(QStringLiteral("[账套]\n1=总店\n") +
                            (section.isEmpty() ? QString() : QStringLiteral("[总店]\n") + section));

    t.clickButton(form.Button4);
    EXPECT_EQ(form.ADO_OUT.isOpen(), c.connects);
    EXPECT_TRUE(form.Button4->isEnabled());
    // The direct path never opens the VPN window.
    EXPECT_EQ(form.findChild<QDialog*>(), nullptr);
    if (c.connects) {
        EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
        EXPECT_EQ(form.ComboBox5->count(), 2);
    } else {
        EXPECT_EQ(recorder().messages,
                  (QList<MessageRecorder::Message>{{kFailedTitle, kFailed}}));
        EXPECT_EQ(form.ComboBox5->count(), 0);
    }
    const QString dataSource = fill(QString::fromUtf16(c.dataSource));
    if (!dataSource.isEmpty()) {
        EXPECT_TRUE(form.ADO_OUT.connectionString().endsWith(QStringLiteral("Data Source=") + dataSource))
            << form.ADO_OUT.connectionString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Registry, DirectPathTest,
    ::testing::Values(
        DirectCase{"Direct", u"地址=%S\n端口=%P\n", true, u"%S,%P"},
        DirectCase{"MissingSectionIsLocalDefaultPort", u"", false, u"127.0.0.1,7788"},
        DirectCase{"VpnWithoutIdIsDirect", u"地址=%S\n端口=%P\nVPN=1\n", true, u"%S,%P"},
        DirectCase{"IdWithoutVpnIsDirect", u"地址=%ID\n端口=%P\n", false, u"%ID,%P"},
        DirectCase{"IdWithVpnZeroIsDirect", u"地址=%ID\n端口=%P\nVPN=0\n", false, u"%ID,%P"},
        DirectCase{"VpnNotANumberIsZero", u"地址=%ID\n端口=%P\nVPN=yes\n", false, u"%ID,%P"},
        DirectCase{"WrongAddress", u"地址=127.0.0.9\n端口=%P\n", false, u"127.0.0.9,%P"},
        DirectCase{"PortNotANumber", u"地址=%S\n端口=%Px\n", false, u""},
        DirectCase{"PortOutOfRange", u"地址=%S\n端口=65536\n", false, u""},
        // Text that would add keys of its own to the connection string: refused, even where
        // the keys it adds would still reach the server.
        DirectCase{"AddressAddsKeys", u"地址=%S,%P;Application Name=x\n端口=%P\n", false, u""},
        DirectCase{"PortAddsKeys", u"地址=%S\n端口=%P;Application Name=x\n", false, u""},
        // One server over the network only: not the server's local socket, where it trusts
        // whoever connects, nor a list whose second host answers.
        DirectCase{"AddressIsTheSocketFolder", u"地址=%K\n端口=%P\n", false, u""},
        DirectCase{"AddressListsTwoHosts", u"地址=127.0.0.9,%S\n端口=%P\n", false, u""}),
    [](const ::testing::TestParamInfo<DirectCase>& info) { return std::string(info.param.name); });

TEST_F(AccountSetTest, WrongPasswordAndStoppedServerFailWithTheMessage)
{
    TForm_cktb& form = open(twoAccountSets());
    qputenv("CORVANE_DATABASEPASSWORD", "not-the-password");
    t.clickButton(form.Button4);
    qunsetenv("CORVANE_DATABASEPASSWORD");
    EXPECT_FALSE(form.ADO_OUT.isOpen());
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{{kFailedTitle, kFailed}}));

    // A server that was there and is down now.
    recorder().clear();
    auto stopped = std::make_unique<PgServer>(QStringLiteral("127.0.0.4"));
    ASSERT_TRUE(stopped->available()) << stopped->error().toStdString();
    const QString port = QString::number(stopped->port());
    stopped.reset();
    writeRegistry(t.folder(), QStringLiteral("[账套]\n1=总店\n") +
                                  registrySection(QStringLiteral("总店"),
                                                  QStringLiteral("127.0.0.4"), port));
    t.clickButton(form.Button4);
    EXPECT_FALSE(form.ADO_OUT.isOpen());
    EXPECT_EQ(recorder().messages, (QList<MessageRecorder::Message>{{kFailedTitle, kFailed}}));
    EXPECT_EQ(form.ComboBox5->count(), 0);
}

} // namespace
