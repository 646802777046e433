// The demo host folder: goods, units and stock of a small grocery with two shops.
#include "host/demoseed.h"

#include "host/demoaccountsets.h"
#include "host/hostconnections.h"
#include "host/hostusers.h"
#include "dbsetup/schema/schemasql.h"

#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/text/gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <functional>

namespace corvane {
namespace {

// Creates a demo host folder of SQLite databases, text files and report templates, using the
// tables below. seedDemoHostFolder makes the folder and passes through seedDatabase, seedFile and
// seedTemplates; a file already there is left alone, and the names of new ones are returned.
// seedDatabase has the schema created, then hands an open connection to fillInventory,
// fillSettings or an empty function inside one transaction. The tables refer to goods by id or by
// name, so a change in kGoods must be carried through to kUnits and kStock.
struct Goods {
    // Equals the position in kGoods plus one, as the stock loop reads kGoods[goodsId - 1];
    // goodsCode builds the barcode from it too.
    int id;
    const char16_t* name;
    const char16_t* mnemonic;
    const char16_t* type;
    int category;
    const char16_t* specification;
    const char16_t* unit;
    double purchasePrice;
    double salePrice;
    const char16_t* maker;
    const char16_t* shelfLife; // empty: none
    const char16_t* colourGroup;
    // Comma-separated, like the colours. A value here is what makes fillInventory treat the goods
    // as apparel.
    const char16_t* sizeGroup;
};

// 商品ID, 名称, 简码, 类型, 类别, 规格, 单位, 采购价, 销售价, 生产单位, 保质期, 颜色组, 尺码组
const Goods kGoods[] = {
    {1, u"纯牛奶", u"CNN", u"乳制品", 1, u"250ml", u"盒", 2.10, 3.00, u"北山乳业有限公司", u"180天", u"", u""},
    {2, u"矿泉水", u"KQS", u"饮料", 2, u"550ml", u"瓶", 0.80, 1.50, u"青泉饮品有限公司", u"365天", u"", u""},
    {3, u"红烧牛肉面", u"HSNRM", u"方便食品", 3, u"105g", u"袋", 2.30, 3.50, u"福满食品厂", u"180天", u"", u""},
    {4, u"可乐", u"KL", u"饮料", 2, u"330ml", u"罐", 1.60, 2.50, u"青泉饮品有限公司", u"365天", u"", u""},
    {5, u"生抽酱油", u"SCJY", u"调味品", 4, u"500ml", u"瓶", 5.20, 7.90, u"海河酿造厂", u"720天", u"", u""},
    {6, u"东北大米", u"DBDM", u"粮油", 5, u"5kg", u"袋", 26.00, 35.00, u"松江粮食加工厂", u"365天", u"", u""},
    {7, u"花生油", u"HSY", u"粮油", 5, u"5L", u"桶", 68.00, 89.00, u"鲁丰油脂有限公司", u"540天", u"", u""},
    {8, u"洗衣粉", u"XYF", u"日化", 6, u"1kg", u"袋", 8.50, 12.90, u"洁美日化有限公司", u"", u"", u""},
    {9, u"抽纸", u"CZ", u"日化", 6, u"3层130抽", u"包", 2.00, 3.50, u"清风纸业有限公司", u"", u"", u""},
    {10, u"牙膏", u"YG", u"日化", 6, u"120g", u"支", 6.00, 9.90, u"洁美日化有限公司", u"1080天", u"", u""},
    {11, u"苏打饼干", u"SDBG", u"休闲食品", 7, u"400g", u"袋", 7.00, 10.80, u"福满食品厂", u"270天", u"", u""},
    {12, u"纯棉T恤", u"CMTX", u"服装", 8, u"圆领短袖", u"件", 25.00, 59.00, u"锦华服饰厂", u"", u"白色,黑色", u"M,L,XL"},
};

// The goods code of goods n: an EAN-13 of the shop's own prefix.
QString goodsCode(int id)
{
    // Goods 1 gives 690123450001 and, with its check digit, 6901234500011. The id may have at most
    // four digits, or ean13 would get more than twelve.
    return ean13(QStringLiteral("69012345%1").arg(id, 4, 10, QLatin1Char('0')));
}

// One 商品单位 row. It is tied to its goods by name, so the text must equal the name in kGoods, and
// goodsId must mean the same goods.
struct Unit {
    const char16_t* goods;
    const char16_t* unit;
    double ratio; // a quantity in this unit divided by the ratio gives base units
    double purchasePrice;
    double salePrice;
    int goodsId; // for the unit's barcode
};

// The count in each trailing comment is 1 / ratio, rounded: 1 / 0.0833 is about 12. The purchase
// price is that count times the base price (12 × 2.10 = 25.20), while the sale price lies somewhat
// below the same product (34.00 against 36.00).
const Unit kUnits[] = {
    {u"纯牛奶", u"箱", 0.0833, 25.20, 34.00, 1},     // 12 盒
    {u"矿泉水", u"箱", 0.0417, 19.20, 30.00, 2},     // 24 瓶
    {u"红烧牛肉面", u"箱", 0.05, 46.00, 65.00, 3},   // 20 袋
    {u"可乐", u"箱", 0.0417, 38.40, 55.00, 4},       // 24 罐
    {u"抽纸", u"提", 0.1, 20.00, 32.00, 9},          // 10 包
    {u"牙膏", u"盒", 0.5, 12.00, 18.80, 10},         // 2 支
};

// One 商品库 row; the same goods can have several, by warehouse, batch, size and colour. Expiry dates
// are entered by hand and not worked out from shelfLife: rice (6) has a shelf life and a
// production date but no expiry.
struct Stock {
    int goodsId;
    const char16_t* warehouse;
    const char16_t* batch;
    const char16_t* size;
    const char16_t* colour;
    const char16_t* production; // empty: null
    const char16_t* expiry;     // empty: null
    double ratio;
    double quantity;
};

// The warehouse 临时仓库 holds stock but is not registered in 常用对象; 三号门店 is registered
// and holds none. 二号门店's 牙膏 row is an old row with 比率 0, and 一号门店 has sold out of 可乐.
const Stock kStock[] = {
    {1, u"主仓库", u"20261105", u"", u"", u"2026-11-05", u"2027-05-04", 1, 240},
    {1, u"主仓库", u"20261201", u"", u"", u"2026-12-01", u"2027-05-30", 1, 360},
    {2, u"主仓库", u"20260920", u"", u"", u"2026-09-20", u"2027-09-20", 1, 480},
    {3, u"主仓库", u"20261018", u"", u"", u"2026-10-18", u"2027-04-16", 1, 200},
    {4, u"主仓库", u"20261010", u"", u"", u"2026-10-10", u"2027-10-10", 1, 288},
    {5, u"主仓库", u"20260801", u"", u"", u"2026-08-01", u"2028-07-21", 1, 60},
    {6, u"主仓库", u"20261022", u"", u"", u"2026-10-22", u"", 1, 40},
    {7, u"主仓库", u"20260915", u"", u"", u"2026-09-15", u"2028-03-08", 1, 24},
    {8, u"主仓库", u"", u"", u"", u"", u"", 1, 50},
    {9, u"主仓库", u"", u"", u"", u"", u"", 1, 120},
    {10, u"主仓库", u"20260610", u"", u"", u"2026-06-10", u"2029-05-25", 1, 80},
    {11, u"主仓库", u"20261120", u"", u"", u"2026-11-20", u"2027-08-17", 1, 36},
    {12, u"主仓库", u"", u"M", u"白色", u"", u"", 1, 15},
    {12, u"主仓库", u"", u"L", u"白色", u"", u"", 1, 20},
    {12, u"主仓库", u"", u"L", u"黑色", u"", u"", 1, 18},
    {12, u"主仓库", u"", u"XL", u"黑色", u"", u"", 1, 10},
    {1, u"一号门店", u"20261105", u"", u"", u"2026-11-05", u"2027-05-04", 1, 36},
    {2, u"一号门店", u"20260920", u"", u"", u"2026-09-20", u"2027-09-20", 1, 48},
    {3, u"一号门店", u"20261018", u"", u"", u"2026-10-18", u"2027-04-16", 1, 30},
    {4, u"一号门店", u"20261010", u"", u"", u"2026-10-10", u"2027-10-10", 1, 0},
    {9, u"一号门店", u"", u"", u"", u"", u"", 1, 25},
    {12, u"一号门店", u"", u"L", u"白色", u"", u"", 1, 4},
    {1, u"二号门店", u"20261201", u"", u"", u"2026-12-01", u"2027-05-30", 1, 24},
    {4, u"二号门店", u"20261010", u"", u"", u"2026-10-10", u"2027-10-10", 1, 48},
    {6, u"二号门店", u"20261022", u"", u"", u"2026-10-22", u"", 1, 8},
    {10, u"二号门店", u"20260610", u"", u"", u"2026-06-10", u"2029-05-25", 0, 5},
    {2, u"临时仓库", u"20260815", u"", u"", u"2026-08-15", u"2027-08-15", 1, 96},
    {8, u"临时仓库", u"", u"", u"", u"", u"", 1, 12},
};

// Two texts whose meaning comes from the column list used with each table: name and type, name and
// value, or field and alias.
struct NamedPair {
    const char16_t* first;
    const char16_t* second;
};

// 常用对象: 名称, 对象类型
const NamedPair kObjects[] = {
    {u"主仓库", u"仓库"},
    {u"一号门店", u"仓库"},
    {u"二号门店", u"仓库"},
    {u"三号门店", u"仓库"},
    {u"城东副食批发部", u"供应商"},
    {u"青泉饮品有限公司", u"供应商"},
    {u"零售散客", u"客户"},
};

// 系统设置: 名称, 值
const NamedPair kSystemSettings[] = {
    {u"公司名称", u"演示便利店"},
    {u"默认仓库", u"主仓库"},
    {u"数量小数位数", u"2"},
    {u"金额小数位数", u"2"},
    {u"启用批号管理", u"是"},
};

// 别名: 字段, 别名
const NamedPair kAliases[] = {
    {u"调拨数量", u"数量"},
    {u"当前库存", u"现有库存"},
};

QString text(const char16_t* s)
{
    return QString::fromUtf16(s);
}

QVariant dateOrNull(const char16_t* s)
{
    // Separates a missing date from an empty text: u"" becomes a null value here, while text()
    // alone would pass on an empty string.
    const QString t = text(s);
    return t.isEmpty() ? QVariant() : QVariant(t);
}

// Inserts one row; `values` in the order of `columns`.
void insertRow(Connection& connection, const QString& table, const QStringList& columns,
               const QVariantList& values)
{
    QStringList names;
    for (const QString& c : columns)
        names.append(connection.quoteName(c));
    const QString sql = QStringLiteral("INSERT INTO ") + connection.quoteName(table) +
                        QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                        QStringLiteral(") VALUES (") +
                        QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                        u')';
    QSqlQuery& q = connection.prepared(sql);
    // Bound by position: there must be as many values as columns, since the placeholders were
    // counted from columns.
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(static_cast<int>(i), connection.toDriverValue(values.at(i)));
    if (!q.exec())
        throw DbError(table + QStringLiteral(": ") + q.lastError().text());
    q.finish();
}

void fillInventory(Connection& db)
{
    for (const NamedPair& o : kSystemSettings)
        insertRow(db, QStringLiteral("系统设置"), {QStringLiteral("名称"), QStringLiteral("值")},
                  {text(o.first), text(o.second)});
    for (const NamedPair& o : kObjects)
        insertRow(db, QStringLiteral("常用对象"), {QStringLiteral("名称"), QStringLiteral("对象类型")},
                  {text(o.first), text(o.second)});

    // The values in the loop below follow this order by position, so a column added here needs its
    // value at the same place there.
    const QStringList goodsColumns = {
        QStringLiteral("编码"), QStringLiteral("名称"), QStringLiteral("简码"),
        QStringLiteral("类型"), QStringLiteral("规格"), QStringLiteral("单位"),
        QStringLiteral("采购价"), QStringLiteral("销售价"), QStringLiteral("库存上限"),
        QStringLiteral("库存下限"), QStringLiteral("生产单位"), QStringLiteral("保质期"),
        QStringLiteral("状态"), QStringLiteral("条形码"), QStringLiteral("商品ID"),
        QStringLiteral("成本"), QStringLiteral("批发价"), QStringLiteral("特价"),
        QStringLiteral("参与折扣"), QStringLiteral("参与积分"), QStringLiteral("生产日期"),
        QStringLiteral("类别"), QStringLiteral("颜色组"), QStringLiteral("尺码组"),
        QStringLiteral("批量颜色尺码"), QStringLiteral("普客售价"), QStringLiteral("会员售价"),
        QStringLiteral("启用价格策略"), QStringLiteral("普客折扣"), QStringLiteral("会员折扣")};
    for (const Goods& g : kGoods) {
        const QString code = goodsCode(g.id);
        // Of the present goods only 纯棉T恤 qualifies. It gets the stock limits 200 and 5 in place of
        // 1000 and 20, takes no part in 积分 and has 批量颜色尺码 set.
        const bool apparel = !text(g.sizeGroup).isEmpty();
        // Halfway between the two prices, rounded to two decimals: 2.10 and 3.00 give 2.55.
        const double wholesale = qRound((g.purchasePrice + (g.salePrice - g.purchasePrice) / 2) * 100) / 100.0;
        // 95% of the sale price; multiplying by 95 gives hundredths directly. 1.50 gives 142.5,
        // rounded to 143, so 1.43.
        const double member = qRound(g.salePrice * 95) / 100.0;
        // 普客售价 and 会员售价 go in as text, and QString::number writes no trailing zeros: 3.00 becomes
        // "3".
        insertRow(db, QStringLiteral("商品基本信息"), goodsColumns,
                  {code, text(g.name), text(g.mnemonic), text(g.type), text(g.specification),
                   text(g.unit), g.purchasePrice, g.salePrice, apparel ? 200.0 : 1000.0,
                   apparel ? 5.0 : 20.0, text(g.maker), text(g.shelfLife),
                   QStringLiteral("正常"), code, g.id, g.purchasePrice, wholesale, g.salePrice,
                   true, !apparel, QString(), g.category, text(g.colourGroup),
                   text(g.sizeGroup), apparel, QString::number(g.salePrice),
                   QString::number(member), false, 1.0, 0.95});
    }

    const QStringList unitColumns = {QStringLiteral("商品名称"), QStringLiteral("单位名称"),
                                     QStringLiteral("比率"),     QStringLiteral("采购价"),
                                     QStringLiteral("销售价"),   QStringLiteral("条码"),
                                     QStringLiteral("批发价"),   QStringLiteral("特价"),
                                     QStringLiteral("会员价")};
    // The barcode is a 1 in front of the goods code: 16901234500011 for a case of milk. 批发价 and
    // 会员价 are 90% and 95% of the unit's sale price, so 34.00 gives 30.60 and 32.30.
    for (const Unit& u : kUnits)
        insertRow(db, QStringLiteral("商品单位"), unitColumns,
                  {text(u.goods), text(u.unit), u.ratio, u.purchasePrice, u.salePrice,
                   QString(QLatin1Char('1') + goodsCode(u.goodsId)), qRound(u.salePrice * 90) / 100.0,
                   u.salePrice, qRound(u.salePrice * 95) / 100.0});

    const QStringList stockColumns = {
        QStringLiteral("商品ID"), QStringLiteral("名称"),     QStringLiteral("仓库"),
        QStringLiteral("规格"),   QStringLiteral("批号"),     QStringLiteral("尺码"),
        QStringLiteral("颜色"),   QStringLiteral("生产日期"), QStringLiteral("有效日期"),
        QStringLiteral("单位"),   QStringLiteral("比率"),     QStringLiteral("库存数量")};
    for (const Stock& s : kStock) {
        // Name, specification and base unit are taken from the goods row, so they cannot differ
        // between stock rows of the same goods.
        const Goods& g = kGoods[s.goodsId - 1];
        insertRow(db, QStringLiteral("商品库"), stockColumns,
                  {g.id, text(g.name), text(s.warehouse), text(g.specification), text(s.batch),
                   text(s.size), text(s.colour), dateOrNull(s.production), dateOrNull(s.expiry),
                   text(g.unit), s.ratio, s.quantity});
    }
}

void fillSettings(Connection& db)
{
    for (const NamedPair& a : kAliases)
        insertRow(db, QStringLiteral("别名"), {QStringLiteral("字段"), QStringLiteral("别名")},
                  {text(a.first), text(a.second)});
    // The user table has to exist before insertUser fills it; both steps are part of
    // seedDatabase's transaction.
    createUserTable(db);
    for (const HostUser& user : demoUsers())
        insertUser(db, user);
}

// Builds the database `name` in `dir` unless it exists: schema, then `fill` in one transaction,
// under a temporary name renamed at the end.
bool seedDatabase(const QString& dir, const QString& name,
                  const std::function<void(Connection&)>& fill)
{
    // dir and name are joined as they stand, so dir must end with a separator; seedFile and
    // seedTemplates rely on the same.
    const QString path = dir + name;
    if (QFileInfo::exists(path))
        return false;
    // A .partial file left by a run that broke off has to go first, since createSqliteDatabase
    // refuses a path that exists. The final name is given only after the commit, so an interrupted
    // run is not taken for a finished database by the check above.
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    const QString connectionString = createSqliteDatabase(partial);
    // transaction and db are local to the try block, so both are destroyed before the file is
    // deleted or renamed.
    try {
        Connection db;
        db.setConnectionString(connectionString);
        db.open();
        TransactionGuard transaction(db);
        fill(db);
        transaction.commit();
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    // QFile::rename does not overwrite: if path has appeared in the meantime it fails, and the new
    // copy is dropped.
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        throw DbError(QStringLiteral("无法创建文件: ") + path);
    }
    return true;
}

bool seedFile(const QString& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir + name;
    if (QFileInfo::exists(path))
        return false;
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed or short
    // write leaves nothing at path. The parent folder must already exist.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw DbError(QStringLiteral("无法创建文件: ") + path);
    return true;
}

// The report templates of the demo folder, as shipped in the program's resources: the transfer
// slip of 打印预览, and the print-setup window's templates of 仓库调拨单 for A4 paper and for a
// 241 mm continuous form.
struct ShippedTemplate {
    const char16_t* file;     // in the host folder
    const char16_t* resource; // in the resources
};
const ShippedTemplate kTemplates[] = {
    {u"print/商品调拨单.prt", u":/demo/templates/slip.prt"},
    {u"打印模板/仓库调拨单/A4标准.frf", u":/demo/templates/transfer-a4.frf"},
    {u"打印模板/仓库调拨单/连续纸241.frf", u":/demo/templates/transfer-241.frf"},
};

void seedTemplates(const QString& dir, const std::function<void(bool, const QString&)>& note)
{
    for (const ShippedTemplate& t : kTemplates) {
        const QString name = text(t.file);
        QFile resource(text(t.resource));
        // Opened before seedFile looks for an existing file, so a missing resource is an error
        // even when the folder already has the template.
        if (!resource.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("无法读取模板: ") + resource.fileName());
        // The names contain subfolders, which QSaveFile does not create.
        if (!QDir().mkpath(QFileInfo(dir + name).path()))
            throw DbError(QStringLiteral("无法创建目录: ") + QFileInfo(dir + name).path());
        note(seedFile(dir, name, resource.readAll()), name);
    }
}

} // namespace

QString ean13(const QString& twelveDigits)
{
    int sum = 0;
    // Digits weigh 1 and 3 in turn from the left: 690123450001 gives 12 + 3 × 19 = 69. The input
    // must be twelve decimal digits, which is not checked.
    for (qsizetype i = 0; i < twelveDigits.size(); ++i)
        sum += twelveDigits.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    // Tops the sum up to a multiple of ten: 69 gives 1. The outer % 10 is for a sum that already
    // is one: goods 8 sums to 90, and the 10 must become 0.
    return twelveDigits + QString::number((10 - sum % 10) % 10);
}

QStringList seedDemoHostFolder(const QString& dir)
{
    if (!QDir().mkpath(dir))
        throw DbError(QStringLiteral("无法创建目录: ") + dir);
    // Each file is decided by itself: a second run on a complete folder returns an empty list, and
    // a deleted file is made anew without touching the rest. When a step throws, files finished
    // before it stay, and a later run carries on from there.
    QStringList created;
    auto note = [&created](bool made, const QString& name) {
        if (made)
            created.append(name);
    };
    note(seedDatabase(dir, kInventoryFile, fillInventory), kInventoryFile);
    note(seedDatabase(dir, kSettingsDbFile, fillSettings), kSettingsDbFile);
    // The two print databases get the schema but no rows.
    note(seedDatabase(dir, kPrintDataFile, [](Connection&) {}), kPrintDataFile);
    note(seedDatabase(dir, kPrintSetupFile, [](Connection&) {}), kPrintSetupFile);
    note(seedFile(dir, kRegistryFileName, demoRegistryText()), kRegistryFileName);
    note(seedFile(dir, kRendezvousConfigFile, demoRendezvousConfig()), kRendezvousConfigFile);
    note(seedFile(dir, kSettingsIniFile,
                  demoSettingsText()),
         kSettingsIniFile);
    seedTemplates(dir, note);
    return created;
}

} // namespace corvane
