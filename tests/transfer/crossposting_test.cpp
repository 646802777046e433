// 确认调拨 of the account-set bar on two account-set servers: what each database holds
// afterwards, failures on either side, errors raised on the way, and a destination whose commit
// fails for real after the source's has been made.
#include "data/crossposting.h"
#include "data/transfersheet.h"
#include "platform/sys/log.h"
#include "platform/text/countedtext.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testsupport.h"
#include "tests/support/form/crossform.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const MessageRecorder::Message kDone{QStringLiteral("系统提示"),
                                     QStringLiteral("  库存调拨成功!") + QString(14, u' ')};
const MessageRecorder::Message kFailed{QString(), QStringLiteral("  更新库存失败!") + QString(14, u' ')};

const QString kStock = QStringLiteral(
    "SELECT 名称, 仓库, 单位, 比率, 库存数量, 批号, 生产日期, 有效日期 FROM 商品库 ORDER BY ID");
// A select of a table in its own row order (by ID where it has one).
struct OrderedSelect {
    const char* columns;
    const char* table;
};
const OrderedSelect kLog{"操作类型, 源仓库, 目标仓库, 名称, 批号, 单位, 操作员, 原数量, 调整量, 生产日期, 有效日期",
                         "商品调整记录"};
const OrderedSelect kGoods{"编码, 名称, 单位, 类别, 采购价", "商品基本信息"};
const OrderedSelect kUnits{"商品名称, 单位名称, 比率", "商品单位"};

QList<QStringList> ordered(Connection& db, const OrderedSelect& select)
{
    const QString table = QString::fromUtf8(select.table);
    return rows(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                        .arg(QString::fromUtf8(select.columns), table, db.rowOrder(table)));
}

QStringList row(std::initializer_list<const char*> cells)
{
    QStringList out;
    for (const char* c : cells)
        out.append(QString::fromUtf8(c));
    return out;
}

// 总店: 可乐 100 瓶 and 纯牛奶 40 盒 (batch N1; 1 箱 = 4 盒) and 矿泉水 30 瓶 (dated) in 总店仓库,
// 可乐 50 瓶 in 总店门市. 分店 knows 可乐 (its own goods row) with 5 瓶 in 分店仓库, and neither
// 纯牛奶 nor 矿泉水. Both account sets are connected, 总店仓库 -> 分店仓库 chosen.
class CrossPosting : public ::testing::WithParamInterface<Schema>, public CrossForm {
protected:
    explicit CrossPosting(int preparedTransactions = 20) : CrossForm(preparedTransactions, GetParam()) {}
    void SetUp() override
    {
        CrossForm::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* w : {"总店仓库", "总店门市"})
            registerWarehouse(source(), QString::fromUtf8(w));
        for (const char* w : {"分店仓库", "分店新库"})
            registerWarehouse(destination(), QString::fromUtf8(w));
        exec(source(), QStringLiteral(
            "INSERT INTO 商品基本信息 (编码, 名称, 单位, 类别, 采购价) VALUES ('6901', '可乐', '瓶', 5, 2), "
            "('6903', '纯牛奶', '盒', 7, 2.5), ('6906', '矿泉水', '瓶', 1, NULL)"));
        exec(source(), QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES "
                                      "('纯牛奶', '箱', 0.25), ('纯牛奶', '提', 0.5)"));
        exec(source(), QStringLiteral(
            "INSERT INTO 商品库 (名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量, 生产日期, 有效日期) VALUES "
            "('可乐', '总店仓库', '', '', '', '', '瓶', 1, 100, NULL, NULL), "
            "('纯牛奶', '总店仓库', '', 'N1', '', '', '盒', 1, 40, NULL, NULL), "
            "('矿泉水', '总店仓库', '', '', '', '', '瓶', 1, 30, '2026-01-05', '2027-01-05'), "
            "('可乐', '总店门市', '', '', '', '', '瓶', 1, 50, NULL, NULL)"));
        exec(destination(), QStringLiteral(
            "INSERT INTO 商品基本信息 (编码, 名称, 单位, 类别, 采购价) VALUES ('D-6901', '可乐', '瓶', 1, 9)"));
        exec(destination(), QStringLiteral(
            "INSERT INTO 商品库 (名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量) VALUES "
            "('可乐', '分店仓库', '', '', '', '', '瓶', 1, 5)"));
        open();
        connect();
        if (HasFatalFailure())
            return;
        choose(QStringLiteral("总店仓库"), QStringLiteral("分店仓库"));
    }

    void choose(const QString& sourceWarehouse, const QString& destinationWarehouse)
    {
        form().ComboBox5->setCurrentIndex(form().ComboBox5->findText(sourceWarehouse));
        form().ComboBox6->setCurrentIndex(form().ComboBox6->findText(destinationWarehouse));
        ASSERT_EQ(form().ComboBox5->currentText(), sourceWarehouse);
        ASSERT_EQ(form().ComboBox6->currentText(), destinationWarehouse);
    }
    void appendCola(const char* quantity)
    {
        append({QStringLiteral("可乐"), QStringLiteral("100"), QString::fromUtf8(quantity), QStringLiteral("瓶")});
    }
    void appendMilk(const char* quantity)
    {
        append({QStringLiteral("纯牛奶"), QStringLiteral("40"), QString::fromUtf8(quantity), QStringLiteral("箱"),
                QStringLiteral("N1")});
    }
    void appendWater(const char* quantity)
    {
        append({QStringLiteral("矿泉水"), QStringLiteral("30"), QString::fromUtf8(quantity), QStringLiteral("瓶"),
                QString(), QStringLiteral("2026-01-05"), QStringLiteral("2027-01-05")});
    }
    int lineCount() { return t.sheet().rowCount() - 2; }
    void post() { t.clickButton(form().Button8); }

    // Stock of each goods summed over both account sets.
    QHash<QString, double> stockOverBoth()
    {
        QHash<QString, double> sums;
        for (Connection* db : {&source(), &destination()})
            for (const QStringList& r : rows(*db, QStringLiteral("SELECT 名称, 库存数量 FROM 商品库")))
                sums[r.at(0)] += r.at(1).toDouble();
        return sums;
    }
    bool inTransaction() { return form().ADO_OUT.inTransaction() || form().ADO_IN.inTransaction(); }
    // Checks, as the failure message is shown, that both transactions are already over.
    void expectRolledBackBeforeTheFailureMessage()
    {
        recorder().onShow = [this](const MessageRecorder::Message& m) {
            if (m == kFailed) {
                EXPECT_FALSE(inTransaction());
            }
        };
    }
};

TEST_P(CrossPosting, EveryLineLeavesTheSourceAndArrivesAtTheDestination)
{
    appendCola("10");
    appendMilk("2");  // 2 箱, a secondary unit: 8 盒
    appendWater("3"); // dated
    post();

    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{kDone});
    EXPECT_EQ(lineCount(), 0);
    EXPECT_FALSE(inTransaction());

    EXPECT_EQ(rows(source(), kStock),
              (QList<QStringList>{row({"可乐", "总店仓库", "瓶", "1", "90", "", "", ""}),
                                  row({"纯牛奶", "总店仓库", "盒", "1", "32", "N1", "", ""}),
                                  row({"矿泉水", "总店仓库", "瓶", "1", "27", "", "2026-01-05", "2027-01-05"}),
                                  row({"可乐", "总店门市", "瓶", "1", "50", "", "", ""})}));
    // Goods the destination lacked arrive first, so its stock rows are booked in their base units.
    EXPECT_EQ(rows(destination(), kStock),
              (QList<QStringList>{row({"可乐", "分店仓库", "瓶", "1", "15", "", "", ""}),
                                  row({"纯牛奶", "分店仓库", "盒", "1", "8", "N1", "", ""}),
                                  row({"矿泉水", "分店仓库", "瓶", "0", "3", "", "2026-01-05", "2027-01-05"})}));
    EXPECT_EQ(ordered(destination(), kGoods),
              (QList<QStringList>{row({"D-6901", "可乐", "瓶", "1", "9"}), row({"6903", "纯牛奶", "盒", "2", "2.5"}),
                                  row({"6906", "矿泉水", "瓶", "2", "0"})}));
    EXPECT_EQ(ordered(destination(), kUnits),
              (QList<QStringList>{row({"纯牛奶", "箱", "0.25"}), row({"纯牛奶", "提", "0.5"})}));

    // One log row per line in each database, the other side named "account set|warehouse".
    EXPECT_EQ(ordered(source(), kLog),
              (QList<QStringList>{
                  row({"物品库存调拨", "总店仓库", "分店|分店仓库", "可乐", "", "瓶", "张三", "100", "10", "", ""}),
                  row({"物品库存调拨", "总店仓库", "分店|分店仓库", "纯牛奶", "N1", "箱", "张三", "40", "2", "", ""}),
                  row({"物品库存调拨", "总店仓库", "分店|分店仓库", "矿泉水", "", "瓶", "张三", "30", "3",
                       "2026-01-05", "2027-01-05"})}));
    EXPECT_EQ(ordered(destination(), kLog),
              (QList<QStringList>{
                  row({"物品库存调拨", "总店|总店仓库", "分店仓库", "可乐", "", "瓶", "张三", "100", "10", "", ""}),
                  row({"物品库存调拨", "总店|总店仓库", "分店仓库", "纯牛奶", "N1", "箱", "张三", "40", "2", "", ""}),
                  row({"物品库存调拨", "总店|总店仓库", "分店仓库", "矿泉水", "", "瓶", "张三", "30", "3",
                       "2026-01-05", "2027-01-05"})}));
}

TEST_P(CrossPosting, ASheetOfOnlyItsBlankRowCommitsNothing)
{
    post();
    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{kDone});
    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(scalar(source(), QStringLiteral("SELECT count(*) FROM 商品调整记录")), QStringLiteral("0"));
    EXPECT_EQ(scalar(destination(), QStringLiteral("SELECT count(*) FROM 商品调整记录")), QStringLiteral("0"));
    EXPECT_EQ(ordered(destination(), kGoods).size(), 1);
}

// A line that moves nothing still brings its goods to the destination.
TEST_P(CrossPosting, LinesWithoutAPositiveQuantityAreReplicatedNotMoved)
{
    const auto sourceStock = rows(source(), kStock);
    const auto destinationStock = rows(destination(), kStock);
    appendMilk("0");
    appendWater("瓶");
    appendCola("-4");
    appendWater("");
    post();

    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{kDone});
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(rows(source(), kStock), sourceStock);
    EXPECT_EQ(rows(destination(), kStock), destinationStock);
    EXPECT_EQ(scalar(source(), QStringLiteral("SELECT count(*) FROM 商品调整记录")), QStringLiteral("0"));
    EXPECT_EQ(scalar(destination(), QStringLiteral("SELECT count(*) FROM 商品调整记录")), QStringLiteral("0"));
    EXPECT_EQ(ordered(destination(), kGoods).size(), 3);
    EXPECT_EQ(ordered(destination(), kUnits).size(), 2);
}

TEST_P(CrossPosting, WarehousesAreTheBoxesAtTheMomentOfPosting)
{
    appendCola("10");
    choose(QStringLiteral("总店门市"), QStringLiteral("分店新库"));
    post();

    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{kDone});
    EXPECT_EQ(scalar(source(), QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE 仓库 = '总店门市'")),
              QStringLiteral("40"));
    EXPECT_EQ(scalar(source(), QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE 仓库 = '总店仓库' AND 名称 = '可乐'")),
              QStringLiteral("100"));
    EXPECT_EQ(rows(destination(), QStringLiteral("SELECT 仓库, 库存数量 FROM 商品库 ORDER BY ID")),
              (QList<QStringList>{row({"分店仓库", "5"}), row({"分店新库", "10"})}));
    EXPECT_EQ(rows(source(), QStringLiteral("SELECT 源仓库, 目标仓库 FROM 商品调整记录")),
              QList<QStringList>{row({"总店门市", "分店|分店新库"})});
    EXPECT_EQ(rows(destination(), QStringLiteral("SELECT 源仓库, 目标仓库 FROM 商品调整记录")),
              QList<QStringList>{row({"总店|总店门市", "分店新库"})});
}

// The destination's move of the second line fails after the source's succeeded: both sides are
// rolled back, the goods master copied for the first line included, before the failure message.
TEST_P(CrossPosting, AFailingMoveAtTheDestinationRollsBackBothSides)
{
    exec(destination(), QStringLiteral(
        "INSERT INTO 商品基本信息 (编码, 名称, 单位) VALUES ('D-6903', '纯牛奶', '盒')"));
    exec(destination(), QStringLiteral("INSERT INTO 商品单位 (商品名称, 单位名称, 比率) VALUES ('纯牛奶', '箱', 0)"));
    const auto sourceStock = rows(source(), kStock);
    const auto destinationStock = rows(destination(), kStock);
    const auto destinationGoods = ordered(destination(), kGoods);
    appendWater("3");
    appendMilk("2");
    appendCola("1");
    expectRolledBackBeforeTheFailureMessage();
    post();

    ASSERT_EQ(recorder().messages.size(), 2) << recorder().texts().join(u'\n').toStdString();
    EXPECT_EQ(recorder().messages[0].title, QStringLiteral("系统提示"));
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("比率为 0")))
        << recorder().messages[0].text.toStdString();
    EXPECT_EQ(recorder().messages[1], kFailed);
    EXPECT_EQ(lineCount(), 3);
    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(rows(source(), kStock), sourceStock);
    EXPECT_EQ(rows(destination(), kStock), destinationStock);
    EXPECT_EQ(ordered(destination(), kGoods), destinationGoods);
    EXPECT_EQ(scalar(source(), QStringLiteral("SELECT count(*) FROM 商品调整记录")), QStringLiteral("0"));
    EXPECT_EQ(scalar(destination(), QStringLiteral("SELECT count(*) FROM 商品调整记录")), QStringLiteral("0"));
}

// Errors raised rather than reported end as failed postings: shown, both rolled back, then the
// failure message; nothing stays begun.
TEST_P(CrossPosting, ARaisedErrorEndsAsAFailedPosting)
{
    // The destination's goods master lacks a column the copy writes.
    exec(destination(), QStringLiteral("ALTER TABLE 商品基本信息 DROP COLUMN 简码"));
    const auto sourceStock = rows(source(), kStock);
    appendCola("10");
    appendWater("3");
    expectRolledBackBeforeTheFailureMessage();
    post();
    EXPECT_EQ(recorder().messages,
              (QList<MessageRecorder::Message>{{QStringLiteral("系统提示"), QStringLiteral("找不到字段“简码”")},
                                               kFailed}));
    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(rows(source(), kStock), sourceStock);
    EXPECT_EQ(lineCount(), 2);
}

TEST_P(CrossPosting, AConnectionNeverOpenedEndsAsAFailedPosting)
{
    // A fresh form: nothing connected, then only the source.
    for (bool sourceConnected : {false, true}) {
        SCOPED_TRACE(sourceConnected);
        open();
        if (sourceConnected)
            t.clickButton(form().Button4);
        recorder().clear();
        expectRolledBackBeforeTheFailureMessage();
        post();
        EXPECT_EQ(recorder().messages,
                  (QList<MessageRecorder::Message>{
                      {QStringLiteral("系统提示"), QStringLiteral("数据库连接没有打开")}, kFailed}));
        EXPECT_FALSE(inTransaction());
    }
}

TEST_P(CrossPosting, AClickWhileItsMessageIsOpenDoesNotPostAgain)
{
    appendCola("10");
    recorder().onShow = [this](const MessageRecorder::Message& m) {
        if (m == kDone)
            form().Button8->click();
    };
    post();
    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{kDone});
    EXPECT_EQ(scalar(source(), QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE 名称 = '可乐' AND 仓库 = '总店仓库'")),
              QStringLiteral("90"));
    EXPECT_EQ(scalar(destination(), QStringLiteral("SELECT count(*) FROM 商品调整记录")), QStringLiteral("1"));
}

TEST_P(CrossPosting, ANumberBeyondSinglePrecisionRefusesThePosting)
{
    const auto sourceStock = rows(source(), kStock);
    appendCola("10");
    appendWater("1e39");
    post();
    ASSERT_EQ(recorder().messages.size(), 2) << recorder().texts().join(u'\n').toStdString();
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("1e39")));
    EXPECT_EQ(recorder().messages[1], kFailed);
    EXPECT_EQ(rows(source(), kStock), sourceStock);
    EXPECT_EQ(ordered(destination(), kGoods).size(), 1);
    EXPECT_EQ(lineCount(), 2);
}

std::string schemaParamName(const ::testing::TestParamInfo<Schema>& info)
{
    return schemaName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Schemas, CrossPosting, ::testing::Values(Schema::Project, Schema::Strict),
                         schemaParamName);

// The destination refuses at its commit (a deferred check). On servers without prepared
// transactions the source has committed first: its part is undone, so the stock of every goods
// over both account sets is what it was. With two-phase commit the destination refuses at its
// PREPARE, before anything has committed.
class CommitRefused : public CrossPosting {
protected:
    explicit CommitRefused(int preparedTransactions) : CrossPosting(preparedTransactions) {}
    void SetUp() override
    {
        CrossPosting::SetUp();
        if (HasFatalFailure())
            return;
        exec(destination(), QStringLiteral(
            "CREATE FUNCTION 拒绝提交() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "RAISE EXCEPTION '调入账套拒绝提交'; END $$"));
        exec(destination(), QStringLiteral(
            "CREATE CONSTRAINT TRIGGER 提交时拒绝 AFTER INSERT ON 商品调整记录 DEFERRABLE INITIALLY "
            "DEFERRED FOR EACH ROW EXECUTE FUNCTION 拒绝提交()"));
    }
    // Posts 可乐 10 and 矿泉水 3, which the destination refuses: its error is shown, then the
    // failure, and the sheet keeps its lines.
    void postRefusedSheet()
    {
        appendCola("10");
        appendWater("3");
        expectRolledBackBeforeTheFailureMessage();
        post();
        ASSERT_EQ(recorder().messages.size(), 2) << recorder().texts().join(u'\n').toStdString();
        EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("调入账套拒绝提交")))
            << recorder().messages[0].text.toStdString();
        EXPECT_EQ(recorder().messages[1], kFailed);
        EXPECT_EQ(lineCount(), 2);
    }
    QStringList journal()
    {
        return QDir(t.folder().filePath(QStringLiteral("跨数据库调拨恢复")))
            .entryList({QStringLiteral("*.json")}, QDir::Files);
    }
};

class CrossCommitFailure : public CommitRefused {
protected:
    CrossCommitFailure() : CommitRefused(0) {}
};

class CrossPrepareFailure : public CommitRefused {
protected:
    CrossPrepareFailure() : CommitRefused(20) {}
};

TEST_P(CrossPrepareFailure, NeitherSideCommits)
{
    const auto before = stockOverBoth();
    const auto destinationGoods = ordered(destination(), kGoods);
    postRefusedSheet();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(stockOverBoth(), before);
    EXPECT_EQ(ordered(destination(), kGoods), destinationGoods);
    EXPECT_EQ(scalar(source(), QStringLiteral("SELECT count(*) FROM 商品调整记录")), QStringLiteral("0"));
    EXPECT_EQ(scalar(source(), QStringLiteral("SELECT count(*) FROM pg_prepared_xacts")), QStringLiteral("0"));
    EXPECT_EQ(scalar(destination(), QStringLiteral("SELECT count(*) FROM pg_prepared_xacts")), QStringLiteral("0"));
    EXPECT_TRUE(journal().isEmpty());
}

TEST_P(CrossCommitFailure, TheSourcesPartIsUndone)
{
    const auto before = stockOverBoth();
    const auto destinationStock = rows(destination(), kStock);
    const auto destinationGoods = ordered(destination(), kGoods);
    postRefusedSheet();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(inTransaction());

    EXPECT_EQ(stockOverBoth(), before);
    EXPECT_EQ(rows(destination(), kStock), destinationStock);
    EXPECT_EQ(ordered(destination(), kGoods), destinationGoods);
    EXPECT_EQ(scalar(destination(), QStringLiteral("SELECT count(*) FROM 商品调整记录")), QStringLiteral("0"));
    // The source's log keeps the posting, answered row for row.
    EXPECT_EQ(ordered(source(), OrderedSelect{"名称, 源仓库, 目标仓库, 原数量, 调整量", "商品调整记录"}),
              (QList<QStringList>{row({"可乐", "总店仓库", "分店|分店仓库", "100", "10"}),
                                  row({"矿泉水", "总店仓库", "分店|分店仓库", "30", "3"}),
                                  row({"可乐", "总店仓库", "分店|分店仓库", "90", "-10"}),
                                  row({"矿泉水", "总店仓库", "分店|分店仓库", "27", "-3"})}));
    EXPECT_TRUE(journal().isEmpty());

    // Once the destination takes it, the same sheet posts.
    exec(destination(), QStringLiteral("DROP TRIGGER 提交时拒绝 ON 商品调整记录"));
    recorder().clear();
    post();
    EXPECT_EQ(recorder().messages, QList<MessageRecorder::Message>{kDone});
    EXPECT_EQ(stockOverBoth(), before);
    EXPECT_EQ(scalar(destination(), QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE 名称 = '可乐'")),
              QStringLiteral("15"));
}

// The undo cannot run either (the source now refuses any stock going up): the lines taken out of
// the source are named to the user and stay in the journal, and the next start of the function
// puts them back, once.
TEST_P(CrossCommitFailure, LinesLeftUnbookedGoBackAtTheNextStart)
{
    const auto before = stockOverBoth();
    exec(source(), QStringLiteral(
        "CREATE FUNCTION 拒绝入库() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "RAISE EXCEPTION '调出账套拒绝入库'; END $$"));
    exec(source(), QStringLiteral(
        "CREATE TRIGGER 入库时拒绝 BEFORE UPDATE ON 商品库 FOR EACH ROW WHEN (NEW.库存数量 > OLD.库存数量) "
        "EXECUTE FUNCTION 拒绝入库()"));
    appendCola("10");
    appendMilk("0");
    appendWater("3");
    expectRolledBackBeforeTheFailureMessage();
    post();

    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(lineCount(), 3);
    EXPECT_EQ(scalar(source(), QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE 名称 = '可乐' AND 仓库 = '总店仓库'")),
              QStringLiteral("90"));
    EXPECT_EQ(scalar(destination(), QStringLiteral("SELECT 库存数量 FROM 商品库 WHERE 名称 = '可乐'")),
              QStringLiteral("5"));
    ASSERT_EQ(journal().size(), 1);

    ASSERT_GE(recorder().messages.size(), 3) << recorder().texts().join(u'\n').toStdString();
    EXPECT_EQ(recorder().messages.last(), kFailed);
    const QString told = recorder().messages[recorder().messages.size() - 2].text;
    EXPECT_TRUE(told.contains(QStringLiteral("第1行 可乐 10 瓶"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("第3行 矿泉水（生产日期：2026-01-05，有效日期：2027-01-05） 3 瓶")));
    EXPECT_FALSE(told.contains(QStringLiteral("纯牛奶"))); // it moved nothing

    // Still refused: the entry stays, and says so.
    recorder().clear();
    EXPECT_EQ(SettleCrossPostings(), 1);
    EXPECT_EQ(journal().size(), 1);
    ASSERT_FALSE(recorder().messages.isEmpty());
    EXPECT_TRUE(recorder().messages.last().text.contains(QStringLiteral("暂时无法核对")))
        << recorder().texts().join(u'\n').toStdString();

    exec(source(), QStringLiteral("DROP TRIGGER 入库时拒绝 ON 商品库"));
    recorder().clear();
    EXPECT_EQ(SettleCrossPostings(), 0);
    ASSERT_EQ(recorder().messages.size(), 1) << recorder().texts().join(u'\n').toStdString();
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("调出账套扣减的库存已退回")));
    EXPECT_TRUE(journal().isEmpty());
    EXPECT_EQ(stockOverBoth(), before);
    recorder().clear();
    EXPECT_EQ(SettleCrossPostings(), 0);
    EXPECT_TRUE(recorder().messages.isEmpty()); // settled once
    EXPECT_EQ(stockOverBoth(), before);
}

// Each posting is one line of the log: both account sets, the transfer's warehouses (not the
// lines'), the lines that move stock, the outcome.
TEST_P(CrossPosting, EachPostingIsOneLogLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.log"));
    installLog(path);
    const ScopedEnv refusal("CORVANE_ALLOWNEGATIVESTOCK", "0"); // the second posting is refused
    appendCola("10");
    appendMilk("0");
    post();
    appendCola("1000"); // more than 总店仓库 holds
    post();
    removeLog();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList postings =
        QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral(" corvane.posting "));
    ASSERT_EQ(postings.size(), 2);
    const QString common = QStringLiteral(" corvane.posting 跨数据库商品调拨 operator=") +
                           logValue(textToQString(callContext().CurrentUser.UserName)) +
                           QStringLiteral(" from=总店 to=分店 warehouses=总店仓库>分店仓库 lines=1 outcome=");
    EXPECT_TRUE(postings[0].contains(QStringLiteral("INFO") + common + QStringLiteral("posted ms=")))
        << postings[0].toStdString();
    EXPECT_TRUE(postings[1].contains(QStringLiteral("WARNING") + common + QStringLiteral("failed ms=")))
        << postings[1].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Schemas, CrossPrepareFailure, ::testing::Values(Schema::Project, Schema::Strict),
                         schemaParamName);
INSTANTIATE_TEST_SUITE_P(Schemas, CrossCommitFailure, ::testing::Values(Schema::Project, Schema::Strict),
                         schemaParamName);

} // namespace
