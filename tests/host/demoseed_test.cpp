// The demo host folder: what the seed writes and what the library's lists make of it.
#include "host/demoseed.h"
#include "host/hostconnections.h"
#include "host/hostusers.h"

#include "data/rights.h"
#include "data/texthelpers.h"
#include "platform/db/query.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/testuser.h"
#include "platform/sys/inifile.h"
#include "platform/report/reportpages.h"
#include "platform/report/reporttemplate.h"
#include "platform/report/templatefile.h"

#include <QTextDocument>

#include <QFile>
#include <QSet>
#include <QSettings>

#include <cmath>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Seeds a temporary host folder with seedDemoHostFolder and reads the result back through the
// database connections, the ini readers and the template parser. The fixture seeds first and opens
// the connections afterwards; its tests query those connections or read the files in the folder.
// The shipped-template test seeds a folder of its own, builds report rows in memory and lays the
// templates out with them. The Ean13 cases work on plain strings and need no folder.
QSet<QString> column(Connection& connection, const QString& sql)
{
    // A set drops order and repeats, so callers compare which names occur, not how often or in
    // what sequence.
    QSet<QString> values;
    for (const QStringList& row : rows(connection, sql))
        values.insert(row.value(0));
    return values;
}

// A fresh folder and fresh connections for each test, so a test may delete or overwrite seeded
// files without disturbing the next.
class DemoSeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The seed returns the names of what it wrote, ten for a new folder. On another count the
        // assertion leaves SetUp before the connections open, and GoogleTest skips the test body.
        ASSERT_EQ(seedDemoHostFolder(folder.path()).size(), 10);
        connections.open(folder.path());
    }
    // Declared before the connections and therefore destroyed after them.
    TempHostFolder folder;
    HostConnections connections;
};

TEST_F(DemoSeedTest, WarehouseListsDifferAsTheTransferFormShowsThem)
{
    // The source list is every warehouse with stock rows, the destination list every
    // registered one: 临时仓库 is only a source, 三号门店 only a destination.
    const auto source = column(connections.inventory, QStringLiteral("SELECT DISTINCT 仓库 FROM 商品库"));
    const auto destination = column(connections.inventory,
                                    QStringLiteral("SELECT 名称 FROM 常用对象 where (对象类型='仓库')"));
    // The three warehouses both lists share; each expected set below adds the one name that is its
    // own. Set equality fails on a missing name as well as on an extra one.
    const QSet<QString> shops = {QStringLiteral("主仓库"), QStringLiteral("一号门店"),
                                 QStringLiteral("二号门店")};
    EXPECT_EQ(source, shops + QSet<QString>{QStringLiteral("临时仓库")});
    EXPECT_EQ(destination, shops + QSet<QString>{QStringLiteral("三号门店")});
}

// Most rules here are queries that count the rows breaking them and expect 0. In the first, the
// LEFT JOIN keeps stock rows without a goods master row; their g columns are NULL, and since <>
// against NULL is not true, the IS NULL term is what counts them. In the variant key check, GROUP
// BY puts NULLs in one group, so two undated rows alike in all else count as a repeat.
TEST_F(DemoSeedTest, StockRowsMatchTheGoodsMaster)
{
    Connection& db = connections.inventory;
    // Every stock row names a goods of the master and is counted in its base unit.
    EXPECT_EQ(scalar(db, QStringLiteral(
                             "SELECT count(*) FROM 商品库 s LEFT JOIN 商品基本信息 g ON g.名称 = s.名称 "
                             "WHERE g.名称 IS NULL OR g.单位 <> s.单位 OR g.规格 <> s.规格")),
              QStringLiteral("0"));
    // One goods master row per name, codes unique and valid EAN-13.
    const QList<QStringList> goods = rows(db, QStringLiteral("SELECT 名称, 编码, 简码 FROM 商品基本信息"));
    // Stops here on a short list, since the loop below would pass without checking anything if
    // there were no rows.
    ASSERT_GE(goods.size(), 10);
    // Repeats collapse in a set, so a set as large as the row list proves that the column has no
    // duplicates.
    QSet<QString> names, codes;
    for (const QStringList& g : goods) {
        names.insert(g.at(0));
        codes.insert(g.at(1));
        EXPECT_EQ(g.at(1).size(), 13);
        // Recomputes the check digit from the first 12 digits; the result must be the whole stored
        // code.
        EXPECT_EQ(ean13(g.at(1).left(12)), g.at(1));
        EXPECT_FALSE(g.at(2).isEmpty()) << g.at(0).toStdString();
    }
    EXPECT_EQ(names.size(), goods.size());
    EXPECT_EQ(codes.size(), goods.size());
    // Rows without dates and with dates both occur; so do the old row with 比率 0, a sold-out
    // row, and variants differing only in size and colour.
    EXPECT_NE(scalar(db, QStringLiteral("SELECT count(*) FROM 商品库 WHERE 生产日期 IS NULL")), QStringLiteral("0"));
    // Goods with a production date but no expiry date, a separate case from the undated rows
    // above.
    EXPECT_NE(scalar(db, QStringLiteral("SELECT count(*) FROM 商品库 WHERE 生产日期 IS NOT NULL AND 有效日期 IS NULL")), QStringLiteral("0"));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM 商品库 WHERE 比率 = 0")), QStringLiteral("1"));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM 商品库 WHERE 库存数量 = 0")), QStringLiteral("1"));
    // Joins size and colour into one text per row, so the count is of combinations: at least three
    // for this goods.
    EXPECT_GE(scalar(db, QStringLiteral("SELECT count(DISTINCT 尺码 || 颜色) FROM 商品库 WHERE 名称 = '纯棉T恤'")).toInt(), 3);
    // Dates are stored in the short date format.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM 商品库 WHERE 生产日期 IS NOT NULL "
                                        "AND 生产日期 NOT GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]'")),
              QStringLiteral("0"));
    // The variant key is unique, as the stock mover keeps it.
    EXPECT_EQ(scalar(db, QStringLiteral(
                             "SELECT count(*) FROM (SELECT 1 FROM 商品库 GROUP BY 名称, 仓库, 批号, 规格, 尺码, "
                             "颜色, 单位, 生产日期, 有效日期 HAVING count(*) > 1)")),
              QStringLiteral("0"));
    // The system settings table has rows for the query runner's probe to carry.
    EXPECT_NE(scalar(db, QStringLiteral("SELECT count(*) FROM 系统设置")), QStringLiteral("0"));
}

TEST_F(DemoSeedTest, SecondaryUnitsConvertToWholeBaseUnits)
{
    // A quantity in the unit divided by 比率 gives base units: 1 箱 of 纯牛奶 is 12 盒.
    const struct {
        const char16_t* goods;
        const char16_t* unit;
        // Base units in one of this unit, the inverse of the stored 比率.
        int perUnit;
    } cases[] = {{u"纯牛奶", u"箱", 12}, {u"矿泉水", u"箱", 24}, {u"红烧牛肉面", u"箱", 20},
                 {u"抽纸", u"提", 10}};
    for (const auto& c : cases) {
        Query q(&connections.inventory);
        // The parameters fill the question marks in order: goods first, then unit.
        q.setSql(QStringLiteral("SELECT 比率 FROM 商品单位 WHERE 商品名称 = ? AND 单位名称 = ?"));
        q.setParameters({QString::fromUtf16(c.goods), QString::fromUtf16(c.unit)});
        q.open();
        // At the end right after opening means that the pair has no row; the assertion stops
        // before the field is read.
        ASSERT_FALSE(q.eof()) << QString::fromUtf16(c.goods).toStdString();
        // The stored factor is a fraction with no exact binary form, so its inverse is rounded
        // before comparing: 1 箱 of 纯牛奶 is stored as about 0.0833, whose inverse is close to 12 and
        // rounds to 12.
        const float factor = 1.0f / static_cast<float>(q.fieldByName(QStringLiteral("比率")).asFloat());
        EXPECT_EQ(std::lround(factor), c.perUnit) << QString::fromUtf16(c.goods).toStdString();
    }
    // No unit row repeats the base unit of its goods.
    EXPECT_EQ(scalar(connections.inventory,
                     QStringLiteral("SELECT count(*) FROM 商品单位 u JOIN 商品基本信息 g ON g.名称 = u.商品名称 "
                                    "WHERE g.单位 = u.单位名称")),
              QStringLiteral("0"));
}

// Loads the operators from the settings database and asks HasRight about 仓库调拨 for each named one,
// with the name and rights text as loaded. 收银员 is the refused case, which shows that the right is
// not simply given to everyone.
TEST_F(DemoSeedTest, OperatorsHoldTheRightsTheirNotesSay)
{
    const QList<HostUser> users = loadUsers(connections.settings);
    ASSERT_EQ(users.size(), demoUsers().size());
    const struct {
        const char16_t* name;
        // The answer HasRight must give for 仓库调拨.
        bool granted;
    } cases[] = {{u"系统管理员", true}, {u"仓管员", true}, {u"店长", true}, {u"收银员", false}};
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        // Looked up by name, so the order of the cases need not follow the order of the users.
        const auto it = std::find_if(users.cbegin(), users.cend(),
                                     [&](const HostUser& u) { return u.name == name; });
        // Must hold before the iterator is dereferenced below.
        ASSERT_NE(it, users.cend()) << name.toStdString();
        TestUser user(it->name, it->rights);
        EXPECT_EQ(HasRight(*user.info(), QStringLiteral("仓库调拨")), c.granted) << name.toStdString();
    }
    // The administrator comes first in the list and has an empty rights text, yet the loop above
    // expects the right to be granted.
    EXPECT_EQ(users.first().name, QStringLiteral("系统管理员"));
    EXPECT_TRUE(users.first().rights.isEmpty()); // granted by name alone
}

TEST_F(DemoSeedTest, SettingsRegistryAndIniAreReadable)
{
    EXPECT_EQ(scalar(connections.settings, QStringLiteral("SELECT 别名 FROM 别名 WHERE 字段 = '调拨数量'")),
              QStringLiteral("数量"));
    EXPECT_EQ(scalar(connections.print, QStringLiteral("SELECT count(*) FROM 临时数据表")), QStringLiteral("0"));

    // The registry works in two levels: section 账套 maps numbers to account set names, and each
    // name is in turn the section that holds that set's connection values.
    const IniFile registry(folder.filePath(kRegistryFileName));
    const QStringList keys = registry.sectionKeys(QStringLiteral("账套"));
    // The reads below depend on exactly these two entries, so a different list ends the test.
    ASSERT_EQ(keys, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // 总店账套 is reached directly; 分店账套 through the VPN, its 地址 the scrambled ID that
    // corvane-rendezvous answers for with the other server's address and the demo's client key.
    const QString head = registry.readString(QStringLiteral("账套"), QStringLiteral("1"), {});
    const QString branch = registry.readString(QStringLiteral("账套"), QStringLiteral("2"), {});
    EXPECT_EQ(head, QStringLiteral("总店账套"));
    EXPECT_EQ(branch, QStringLiteral("分店账套"));
    EXPECT_EQ(registry.readString(head, QStringLiteral("地址"), {}), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(registry.readString(head, QStringLiteral("VPN"), {}), QStringLiteral("0"));
    EXPECT_EQ(registry.readString(branch, QStringLiteral("VPN"), {}), QStringLiteral("1"));
    EXPECT_EQ(registry.readString(branch, QStringLiteral("端口"), {}), QStringLiteral("7788"));
    // Unscramble turns the stored hexadecimal into plain text, and ValueOfKey takes what lies
    // between "ID=" and the next CR LF. Without that CR LF the ID would read as empty.
    const QString id =
        ValueOfKey(Unscramble(registry.readString(branch, QStringLiteral("地址"), {}), QString()),
                   QStringLiteral("ID"));
    EXPECT_EQ(id, QStringLiteral("FD0002"));

    const QSettings ini(folder.filePath(kSettingsIniFile), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("AccountSetServer")).toString(), QStringLiteral("postgresql"));
    const IniFile rendezvous(folder.filePath(QStringLiteral("rendezvous.ini")));
    // The ID is the section name in rendezvous.ini, which ties the registry entry to the address
    // the server hands out.
    EXPECT_EQ(rendezvous.readString(id, QStringLiteral("nip"), {}), QStringLiteral("127.0.0.3"));
    // Compares the two files with each other instead of with a literal: the client key may change,
    // but both places must change together.
    EXPECT_EQ(rendezvous.readString(id, QStringLiteral("key"), {}),
              ini.value(QStringLiteral("ClientKey")).toString());
}

// Keeps one altered file, deletes two others and plants a leftover partial file, then seeds again.
// The returned list must name just the two deleted files, and a third seed must find nothing to
// do.
TEST_F(DemoSeedTest, SeedsOnlyWhatIsMissing)
{
    // Closed before its file is removed; a connection left open could go on reading the deleted
    // database.
    connections.inventory.close();
    // Differs from the seeded setting, postgresql, so a seed that rewrote the file would show up
    // in the byte comparison below.
    const QByteArray ini = "AccountSetServer=sqlserver\n";
    folder.writeFile(kSettingsIniFile, ini);
    ASSERT_TRUE(QFile::remove(folder.filePath(kRegistryFileName)));
    ASSERT_TRUE(QFile::remove(folder.filePath(kInventoryFile)));
    // A seed that was cut short leaves only its partial file, which the next seed replaces.
    folder.writeFile(kInventoryFile + QStringLiteral(".partial"), "not a database");

    // The order counts too: the inventory database comes before the registry.
    EXPECT_EQ(seedDemoHostFolder(folder.path()), (QStringList{kInventoryFile, kRegistryFileName}));
    QFile file(folder.filePath(kSettingsIniFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), ini);
    EXPECT_FALSE(QFile::exists(folder.filePath(kInventoryFile + QStringLiteral(".partial"))));
    EXPECT_TRUE(seedDemoHostFolder(folder.path()).isEmpty());

    // Opens the newly written file; a count of stock rows shows that it is a filled database and
    // not the planted bytes.
    connections.inventory.open();
    EXPECT_NE(scalar(connections.inventory, QStringLiteral("SELECT count(*) FROM 商品库")), QStringLiteral("0"));
}

TEST(Ean13, AppendsTheCheckDigit)
{
    // Weights 1 and 3 alternate from the left: 20 from the odd places plus 3 × 23 from the even
    // ones is 89, and 1 brings it to 90.
    EXPECT_EQ(ean13(QStringLiteral("400638133393")), QStringLiteral("4006381333931"));
    EXPECT_EQ(ean13(QStringLiteral("690123456789")), QStringLiteral("6901234567892"));
    // A sum that is already a multiple of ten gives the digit 0, not 10.
    EXPECT_EQ(ean13(QStringLiteral("000000000000")), QStringLiteral("0000000000000"));
}

} // namespace

namespace {

// Rows shaped as the slip's dataset d1 and the print-setup window's frDBDataSet1 give them.
ReportData shippedTemplateData(int lines)
{
    ReportData data;
    ReportDataSet slip;
    // Values are matched to fields by position, so each row appended below must list its 15 values
    // in this order.
    slip.fields = QStringList{QStringLiteral("表类"), QStringLiteral("单号"), QStringLiteral("序号"),
                              QStringLiteral("名称"), QStringLiteral("规格"), QStringLiteral("批号"),
                              QStringLiteral("生产日期"), QStringLiteral("有效日期"), QStringLiteral("尺码"),
                              QStringLiteral("颜色"), QStringLiteral("数量"), QStringLiteral("单位"),
                              QStringLiteral("原价"), QStringLiteral("仓库"), QStringLiteral("库存")};
    ReportDataSet setup;
    // The same goods in a different field order, with 12 values to a row; a change to one list
    // needs the same change in its rows.
    setup.fields = QStringList{QStringLiteral("名称"), QStringLiteral("规格"), QStringLiteral("尺码"),
                               QStringLiteral("颜色"), QStringLiteral("批号"), QStringLiteral("生产日期"),
                               QStringLiteral("有效日期"), QStringLiteral("调出仓库"), QStringLiteral("调入仓库"),
                               QStringLiteral("当前库存"), QStringLiteral("单位"), QStringLiteral("调拨数量")};
    // Rows differ only in the slip's 序号, which starts at 1. With lines at 0 both data sets keep
    // their fields but have no rows.
    for (int n = 1; n <= lines; ++n) {
        const QString number = QString::number(n);
        slip.rows.append({QStringLiteral("调拨单"), QStringLiteral("20260105140907"), number,
                          QStringLiteral("红烧牛肉面（经典装）"), QStringLiteral("105g×5"), QStringLiteral("20261018"),
                          QStringLiteral("2026-10-18"), QStringLiteral("2027-04-16"), QStringLiteral("XL"),
                          QStringLiteral("黑色"), QStringLiteral("120.5"), QStringLiteral("袋"),
                          QStringLiteral("200"), QStringLiteral("一号门店"), QStringLiteral("200")});
        setup.rows.append({QStringLiteral("红烧牛肉面（经典装）"), QStringLiteral("105g×5"), QStringLiteral("XL"),
                           QStringLiteral("黑色"), QStringLiteral("20261018"), QStringLiteral("2026-10-18"),
                           QStringLiteral("2027-04-16"), QStringLiteral("主仓库"), QStringLiteral("一号门店"),
                           QStringLiteral("200"), QStringLiteral("袋"), QStringLiteral("120.5")});
    }
    data.setDataSet(QStringLiteral("d1"), slip);
    data.setDataSet(QStringLiteral("frDBDataSet1"), setup);
    // The two warehouses agree with 调出仓库 and 调入仓库 in the setup rows.
    data.setVariable(QStringLiteral("调出仓库"), QStringLiteral("主仓库"));
    data.setVariable(QStringLiteral("调入仓库"), QStringLiteral("一号门店"));
    data.setVariable(QStringLiteral("制单人"), QStringLiteral("仓管员"));
    return data;
}

// Lays out each shipped template with no lines, a few and many, checking paper size, width, page
// count and total against the same generated data.
TEST(DemoSeed, ShippedTemplatesFitTheirPaperWithLongLines)
{
    TempHostFolder folder;
    seedDemoHostFolder(folder.path());
    struct Case {
        QString file;
        QSizeF paper; // millimetres
    } cases[] = {
        {QStringLiteral("print/商品调拨单.prt"), {210, 297}},
        {QStringLiteral("打印模板/仓库调拨单/A4标准.frf"), {210, 297}},
        {QStringLiteral("打印模板/仓库调拨单/连续纸241.frf"), {241, 140}},
    };
    for (const Case& c : cases) {
        // Adds the template's path to the message of any check that fails in this round.
        SCOPED_TRACE(c.file.toStdString());
        const ReportTemplate report = ReportTemplate::parse(readTemplateFile(folder.filePath(c.file)));
        EXPECT_NEAR(report.page.sizeMillimetres().width(), c.paper.width(), 0.5);
        EXPECT_NEAR(report.page.sizeMillimetres().height(), c.paper.height(), 0.5);
        // An empty slip, one whose total is easy to verify, and one too long for a single page.
        for (int lines : {0, 3, 40}) {
            ReportData data = shippedTemplateData(lines);
            // Set for the empty slip alone.
            data.addSpace = lines == 0;
            const ReportPages pages(report, data);
            // Nothing runs past the right margin.
            const QMarginsF& m = report.page.margins;
            // Converts the width between the margins from millimetres to pixels at 96 to the inch:
            // with margins of 10 mm on A4, 190 × 96 / 25.4 is about 718.
            const double room = (c.paper.width() - m.left() - m.right()) * 96 / 25.4;
            // One pixel of slack allows for rounding in the layout.
            EXPECT_LE(pages.bodyWidth(), room + 1);
            if (lines == 40) {
                EXPECT_GE(pages.pageCount(), 2);
            }
            // Three rows of 120.5 make 361.5, a number that is nowhere in the data, so the
            // template must have added it up.
            if (lines == 3) {
                EXPECT_TRUE(pages.bodyText().contains(QStringLiteral("361.5"))); // the total
            }
        }
    }
}

} // namespace
