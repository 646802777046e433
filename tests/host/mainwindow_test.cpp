// The host's main window in process: its stock and log lists over the demo folder.
#include "host/demoseed.h"
#include "host/hostconnections.h"
#include "host/hostusers.h"
#include "host/mainwindow.h"
#include "host/pluginhost.h"

#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Builds the host's main window in process over a freshly seeded demo folder and reads its two
// lists through their item models. Seeding comes first, then a test may change the inventory file,
// and open() builds the window last, so the lists show what the file holds by then. The window is
// declared after the folder, connections and plug-in host, so it is destroyed before them.
class MainWindowTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a half-seeded
    // folder.
    void SetUp() override { ASSERT_EQ(seedDemoHostFolder(folder.path()).size(), 10); }

    // The order matters: the users are read through the settings connection that
    // connections.open() has just set up, and the first of them becomes the operator. first()
    // needs a non-empty list. The returned reference ends with the fixture or with a second call,
    // which replaces the window.
    MainWindow& open()
    {
        connections.open(folder.path());
        const QList<HostUser> users = loadUsers(connections.settings);
        window = std::make_unique<MainWindow>(connections, plugin, users, users.first());
        window->show();
        return *window;
    }
    QTableView* list(const char* name) { return window->findChild<QTableView*>(QString::fromUtf8(name)); }
    static QStringList row(const QAbstractItemModel* model, int r)
    {
        QStringList texts;
        for (int c = 0; c < model->columnCount(); ++c)
            texts.append(model->index(r, c).data().toString());
        return texts;
    }

    TempHostFolder folder;
    HostConnections connections;
    PluginHost plugin;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, StockListLoadsRowsAsTheyAreScrolledTo)
{
    {
        Connection db;
        db.setConnectionString(jetConnectionString(folder.filePath(kInventoryFile)));
        db.open();
        // The recursion starts at 1 and stops once i reaches 100000, so exactly 100000 rows are
        // added, from 散货1 with batch S1 upwards. That is far above the 1000 rows the window may
        // load at first.
        exec(db, QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO 商品库 (商品ID, 名称, 仓库, 规格, 批号, 单位, 比率, 库存数量) "
            "SELECT 1, '散货' || i, '四号仓', '', 'S' || i, '件', 1, i FROM n"));
    }
    open();
    QTableView* stock = list("stockList");
    ASSERT_TRUE(stock);
    QAbstractItemModel* model = stock->model();
    const int first = model->rowCount();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 1000) << "rows loaded before any scrolling";
    EXPECT_TRUE(model->canFetchMore({}));
    // 主仓库 first, then the warehouses by name.
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("主仓库"));

    // Scrolling to the end of what is loaded loads more, in the same order.
    stock->verticalScrollBar()->setValue(stock->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_GT(model->rowCount(), first);
    EXPECT_LT(model->rowCount(), 100000);

    // A refresh (after every function) starts again from the first rows.
    window->refresh();
    // The model pointer was taken before the refresh, so this also needs refresh() to reload the
    // same model and not put a new one in its place.
    EXPECT_EQ(model->rowCount(), first);
}

TEST_F(MainWindowTest, ListsShowEveryRowOnceWithItsValues)
{
    open();
    QAbstractItemModel* stock = list("stockList")->model();
    // Without this loop rowCount() would count only the rows loaded so far.
    while (stock->canFetchMore({}))
        stock->fetchMore({});
    ASSERT_EQ(stock->rowCount(), 28); // the demo's stock rows
    EXPECT_EQ(stock->columnCount(), 10);
    EXPECT_EQ(stock->headerData(9, Qt::Horizontal).toString(), QStringLiteral("库存数量"));
    // Each warehouse is noted where it first appears, so first() checks the sort order and size()
    // the number of warehouses.
    QStringList warehouses;
    for (int r = 0; r < stock->rowCount(); ++r)
        if (!warehouses.contains(stock->index(r, 0).data().toString()))
            warehouses.append(stock->index(r, 0).data().toString());
    EXPECT_EQ(warehouses.first(), QStringLiteral("主仓库"));
    EXPECT_EQ(warehouses.size(), 4);
    // 可乐 330ml of 主仓库: dates as the short date, the quantity as a number.
    int cola = -1;
    // Only the first match is kept; with 主仓库 sorted to the top, that is its own 可乐 row even if
    // another warehouse stocks it too.
    for (int r = 0; r < stock->rowCount(); ++r)
        if (stock->index(r, 1).data().toString() == QStringLiteral("可乐") && cola < 0)
            cola = r;
    ASSERT_GE(cola, 0);
    EXPECT_EQ(row(stock, cola),
              (QStringList{QStringLiteral("主仓库"), QStringLiteral("可乐"), QStringLiteral("330ml"),
                           QStringLiteral("20261010"), QString(), QString(), QStringLiteral("2026-10-10"),
                           QStringLiteral("2027-10-10"), QStringLiteral("罐"), QStringLiteral("288")}));

    QAbstractItemModel* log = list("adjustmentLog")->model();
    EXPECT_EQ(log->rowCount(), 0);
    EXPECT_FALSE(log->canFetchMore({}));
}

} // namespace
