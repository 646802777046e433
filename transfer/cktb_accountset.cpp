// TForm_cktb: the account-set bar. Each connect button reads its account set's section of the
// registry anew, connects directly or through the VPN window, and lists the warehouses.
#include "transfer/cktb.h"

#include "data/accountset.h"
#include "data/callcontext.h"
#include "data/queryrunner.h"
#include "data/schema.h"
#include "data/texthelpers.h"
#include "platform/sys/inifile.h"
#include "platform/sys/settings.h"
#include "vpn/F_VPN.h"

#include <QScopeGuard>

#include <memory>

namespace corvane {

// The controls and the warehouse query of one side of the bar.
struct TForm_cktb::AccountSetSide {
    QComboBox* accountSets;
    QComboBox* warehouses;
    QPushButton* button;
    Connection* connection;
    QString warehouseQuery;
    QString warehouseColumn;
};

namespace {

constexpr int kDefaultPort = 7788;

// The registry the entry opened; its file is read again at every press, so a change made while
// the form is open counts.
QString registryPath()
{
    const IniFile* opened = callContext().AccountSetIni;
    return opened ? opened->fileName() : hostDirectory() + schema::kRegistryFile;
}

} // namespace

void TForm_cktb::setUpAccountSetBar()
{
    connectGuarded(Button4, &QPushButton::clicked, this, &TForm_cktb::Button4Click);
    connectGuarded(Button5, &QPushButton::clicked, this, &TForm_cktb::Button5Click);
    // Only a pick by the user is a choice; the entry's filling of the lists is not.
    connectGuarded(ComboBox3, &QComboBox::activated, this, &TForm_cktb::ComboBox3Select);
    connectGuarded(ComboBox4, &QComboBox::activated, this, &TForm_cktb::ComboBox4Select);
}

void TForm_cktb::Button4Click()
{
    connectAccountSet({ComboBox3, ComboBox5, Button4, &ADO_OUT,
                       QStringLiteral("SELECT DISTINCT 仓库 FROM 商品库"), QStringLiteral("仓库")});
}

void TForm_cktb::Button5Click()
{
    connectAccountSet({ComboBox4, ComboBox6, Button5, &ADO_IN,
                       QStringLiteral("SELECT 名称 FROM 常用对象 where (对象类型='仓库')"),
                       QStringLiteral("名称")});
}

void TForm_cktb::ComboBox3Select()
{
    ComboBox5->clear();
}

void TForm_cktb::ComboBox4Select()
{
    ComboBox6->clear();
}

void TForm_cktb::connectAccountSet(const AccountSetSide& side)
{
    const QString accountSet = side.accountSets->currentText();
    if (accountSet.isEmpty())
        return;
    side.button->setEnabled(false);
    const auto enableAgain = qScopeGuard([&side] { side.button->setEnabled(true); });
    side.warehouses->clear();
    bool connected = false;

    const IniFile registry(registryPath());
    // A registry that grew past what the reader takes is said so, not read as empty.
    if (!registry.errorString().isEmpty()) {
        showMessage(registry.errorString(), QStringLiteral("操作失败"));
        return;
    }
    const QString address = registry.readString(accountSet, QStringLiteral("地址"),
                                                QStringLiteral("127.0.0.1"));
    const QString port = registry.readString(accountSet, QStringLiteral("端口"),
                                             QString::number(kDefaultPort));
    const int vpn = WholeNumberOr(registry.readString(accountSet, QStringLiteral("VPN"),
                                                      QStringLiteral("0")),
                                  0);
    const QString id = ValueOfKey(Unscramble(address, QString()), QStringLiteral("ID"));

    if (!id.isEmpty() && vpn != 0) {
        side.connection->close();
        auto window = std::make_unique<TForm_vpn>(this);
        window->TargetConnection = side.connection;
        window->ClientKey = settingValue(setting::ClientKey);
        window->StoredAddress = address;
        window->Label2->setText(address);
        window->LanPort = WholeNumberOr(port, kDefaultPort);
        window->ResultPort = window->LanPort;
        window->exec();
        // On success the window has opened the connection at the address and port that worked.
        connected = window->CheckBox1->isChecked();
    } else {
        try {
            side.connection->close();
            side.connection->setConnectionString(AccountSetConnectionString(address, port));
            side.connection->open();
            connected = true;
        } catch (const DbError&) {
            showMessage(QStringLiteral("连接失败，请检查连接地址是否可用！"), QStringLiteral("连接失败"));
        }
    }

    if (connected) {
        Query query(side.connection);
        RunQuery(query, side.warehouseQuery);
        for (; !query.eof(); query.next())
            side.warehouses->addItem(query.fieldByName(side.warehouseColumn).asString());
        if (side.warehouses->count() > 0)
            side.warehouses->setCurrentIndex(0);
    }
}

} // namespace corvane
