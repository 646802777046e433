// The demo account sets: the head shop's books at 127.0.0.2 and the branch's behind the VPN.
#include "host/demoaccountsets.h"

#include "platform/sys/settings.h"
#include "platform/text/gbk.h"

#include <QStringList>
#include <QVariant>

namespace corvane {
namespace {

// Holds the fixed data of two demo account sets and turns it into a settings text, a registry
// text, a rendezvous configuration and database rows. demoAccountSets() supplies names, addresses
// and VPN IDs for the two INI texts, while fillDemoAccountSet writes the rows from kData and
// kGoods. One index picks from both demoAccountSets() and kData, so their order must agree. The
// client key reaches the settings and the rendezvous text through one method and so is the same in
// both. The sets can share this port because their loopback addresses differ.
constexpr int kDemoPort = 7788;

struct Goods {
    // Equals the row's position in kGoods plus one, because rows are found as kGoods[id - 1]; new
    // goods go at the end with the next id.
    int id;
    const char16_t* name;
    const char16_t* mnemonic;
    const char16_t* type;
    const char16_t* specification;
    const char16_t* unit;
    double purchasePrice;
    double salePrice;
};

const Goods kGoods[] = {
    {1, u"纯牛奶", u"CNN", u"乳制品", u"250ml", u"盒", 2.10, 3.00},
    {2, u"矿泉水", u"KQS", u"饮料", u"550ml", u"瓶", 0.80, 1.50},
    {3, u"红烧牛肉面", u"HSNRM", u"方便食品", u"105g", u"袋", 2.30, 3.50},
    {4, u"可乐", u"KL", u"饮料", u"330ml", u"罐", 1.60, 2.50},
    {5, u"洗衣粉", u"XYF", u"日化", u"1kg", u"袋", 8.50, 12.90},
    {6, u"抽纸", u"CZ", u"日化", u"3层130抽", u"包", 2.00, 3.50},
};

// One 商品库 row. fillDemoAccountSet does not compare goodsId with the set's goods list, so the two
// must be kept in step by hand.
struct Stock {
    int goodsId;
    const char16_t* warehouse;
    const char16_t* batch;
    const char16_t* production; // empty: null
    double quantity;
};

struct AccountSetData {
    QList<int> goods;                   // ids in kGoods
    QList<const char16_t*> warehouses;  // registered in 常用对象
    QList<Stock> stock;
};

// The head shop keeps goods the branch does not list yet (洗衣粉, 抽纸); the branch has a
// registered shop without stock (分店门市).
const AccountSetData kData[] = {
    {{1, 2, 3, 5, 6},
     {u"总店仓库", u"总店门市"},
     {{1, u"总店仓库", u"20261201", u"2026-12-01", 480},
      {2, u"总店仓库", u"20260920", u"2026-09-20", 720},
      {3, u"总店仓库", u"20261018", u"2026-10-18", 300},
      {5, u"总店仓库", u"", u"", 60},
      {6, u"总店仓库", u"", u"", 200},
      {1, u"总店门市", u"20261201", u"2026-12-01", 48},
      {6, u"总店门市", u"", u"", 30}}},
    {{1, 2, 4},
     {u"分店仓库", u"分店门市"},
     {{1, u"分店仓库", u"20261105", u"2026-11-05", 60},
      {2, u"分店仓库", u"20260920", u"2026-09-20", 96},
      {4, u"分店仓库", u"20261010", u"2026-10-10", 120}}},
};

QString text(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// The registry's maintenance programs store a VPN account set's 地址 as hexadecimal pairs, each
// byte of the GBK text XORed with the scrambler key.
QString scrambled(const QString& plain)
{
    // At most 16 bytes of the key are used, and they repeat when the text is longer.
    const QByteArray key = settingValue(setting::ScramblerKey).toLatin1().left(16);
    const QByteArray bytes = toGbk(plain);
    QString out;
    // An empty key gives an empty result, and the check keeps the % below from dividing by zero.
    for (qsizetype i = 0; i < bytes.size() && !key.isEmpty(); ++i) {
        const auto v = static_cast<unsigned char>(bytes[i]) ^
                       static_cast<unsigned char>(key[i % key.size()]);
        // Two digits per byte, zero-filled: I (0x49) with a key byte D (0x44) gives 0x0D, which is
        // written as 0D and not as D.
        out += QString::number(v, 16).rightJustified(2, u'0').toUpper();
    }
    return out;
}

void insert(Connection& db, const QString& table, const QStringList& columns,
            const QVariantList& values)
{
    // The placeholders are counted from columns, so values needs as many entries in the same
    // order. Two columns give VALUES (?, ?).
    db.execute(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                   columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                   QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                   u')',
               values);
}

} // namespace

const QList<DemoAccountSet>& demoAccountSets()
{
    // Built at the first call and kept from then on, so the returned reference stays valid between
    // calls.
    static const QList<DemoAccountSet> sets = {
        {QStringLiteral("总店账套"), QStringLiteral("127.0.0.2"), kDemoPort, QString()},
        {QStringLiteral("分店账套"), QStringLiteral("127.0.0.3"), kDemoPort, QStringLiteral("FD0002")},
    };
    return sets;
}

QString demoClientKey()
{
    return QStringLiteral("13800138000");
}

QByteArray demoSettingsText()
{
    // This text is UTF-8, unlike the registry and rendezvous texts, which are converted to GBK.
    return QStringLiteral("; corvane settings of the demo host folder\n"
                          "AccountSetServer=postgresql\n"
                          "RendezvousHost=127.0.0.1\n"
                          "ClientKey=%1\n")
        .arg(demoClientKey())
        .toUtf8();
}

QByteArray demoRegistryText()
{
    // Windows INI text, as the registry is kept by the programs that maintain it.
    QString ini = QStringLiteral("[账套]\r\n");
    // The [账套] section numbers the names from 1, and each name is then the title of a section of
    // its own, so both loops must go over the same list.
    int n = 0;
    for (const DemoAccountSet& a : demoAccountSets())
        ini += QString::number(++n) + u'=' + a.name + QStringLiteral("\r\n");
    for (const DemoAccountSet& a : demoAccountSets()) {
        const bool vpn = !a.vpnId.isEmpty();
        ini += QStringLiteral("\r\n[") + a.name + QStringLiteral("]\r\n地址=") +
               (vpn ? scrambled(QStringLiteral("ID=") + a.vpnId + QStringLiteral("\r\n")) : a.address) +
               QStringLiteral("\r\n端口=") + QString::number(a.port) + QStringLiteral("\r\nVPN=") +
               (vpn ? u'1' : u'0') + QStringLiteral("\r\n");
    }
    return toGbk(ini);
}

QByteArray demoRendezvousConfig()
{
    QString ini = QStringLiteral("; corvane-rendezvous: one section per VPN ID\r\n");
    for (const DemoAccountSet& a : demoAccountSets()) {
        if (a.vpnId.isEmpty())
            continue;
        ini += u'[' + a.vpnId + QStringLiteral("]\r\nnip=") + a.address + QStringLiteral("\r\nwip=") +
               a.address + QStringLiteral("\r\nport=") + QString::number(a.port) +
               QStringLiteral("\r\nkey=") + demoClientKey() + QStringLiteral("\r\n");
    }
    return toGbk(ini);
}

void fillDemoAccountSet(Connection& db, int index)
{
    const AccountSetData& data = kData[index];
    insert(db, QStringLiteral("系统设置"), {QStringLiteral("名称"), QStringLiteral("值")},
           {QStringLiteral("公司名称"), demoAccountSets().at(index).name});
    for (const char16_t* warehouse : data.warehouses)
        insert(db, QStringLiteral("常用对象"), {QStringLiteral("名称"), QStringLiteral("对象类型")},
               {text(warehouse), QStringLiteral("仓库")});
    for (const Goods& g : kGoods) {
        if (!data.goods.contains(g.id))
            continue;
        // Nine fixed digits and the id filled to three: goods 1 gets 690123450001, used as both 编码
        // and 条形码.
        const QString code = QStringLiteral("690123450%1").arg(g.id, 3, 10, QLatin1Char('0'));
        insert(db, QStringLiteral("商品基本信息"),
               {QStringLiteral("编码"), QStringLiteral("名称"), QStringLiteral("简码"),
                QStringLiteral("类型"), QStringLiteral("规格"), QStringLiteral("单位"),
                QStringLiteral("采购价"), QStringLiteral("销售价"), QStringLiteral("状态"),
                QStringLiteral("条形码"), QStringLiteral("商品ID"), QStringLiteral("类别"),
                QStringLiteral("参与折扣"), QStringLiteral("参与积分")},
               {code, text(g.name), text(g.mnemonic), text(g.type), text(g.specification),
                text(g.unit), g.purchasePrice, g.salePrice, QStringLiteral("正常"), code, g.id, 1,
                true, true});
    }
    // A case of milk or water in either account set.
    const std::pair<int, std::pair<const char16_t*, double>> units[] = {
        {1, {u"箱", 0.0833}}, {2, {u"箱", 0.0417}}};
    // The ratio is the share of a case that one base unit makes up: 0.0833 is about 1/12. Dividing
    // a base price by it gives the case price, unrounded: milk at 2.10 comes to about 25.21.
    for (const auto& [goodsId, unit] : units) {
        if (!data.goods.contains(goodsId))
            continue;
        const Goods& g = kGoods[goodsId - 1];
        insert(db, QStringLiteral("商品单位"),
               {QStringLiteral("商品名称"), QStringLiteral("单位名称"), QStringLiteral("比率"),
                QStringLiteral("采购价"), QStringLiteral("销售价")},
               {text(g.name), text(unit.first), unit.second, g.purchasePrice / unit.second,
                g.salePrice / unit.second});
    }
    for (const Stock& s : data.stock) {
        const Goods& g = kGoods[s.goodsId - 1];
        const QString production = text(s.production);
        // Quantities are in the goods' base unit, hence the ratio 1.0 beside g.unit.
        insert(db, QStringLiteral("商品库"),
               {QStringLiteral("商品ID"), QStringLiteral("名称"), QStringLiteral("仓库"),
                QStringLiteral("规格"), QStringLiteral("批号"), QStringLiteral("尺码"),
                QStringLiteral("颜色"), QStringLiteral("生产日期"), QStringLiteral("单位"),
                QStringLiteral("比率"), QStringLiteral("库存数量")},
               {g.id, text(g.name), text(s.warehouse), text(g.specification), text(s.batch),
                QString(), QString(), production.isEmpty() ? QVariant() : QVariant(production),
                text(g.unit), 1.0, s.quantity});
    }
}

} // namespace corvane
