// The host's main window.
#include "host/mainwindow.h"

#include "host/hostconnections.h"
#include "host/lazytablemodel.h"
#include "host/logindialog.h"
#include "host/modalwatcher.h"
#include "host/pluginhost.h"

#include "platform/db/dberror.h"
#include "platform/sys/messages.h"
#include "platform/sys/settings.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>

namespace corvane {
namespace {

// Builds the shop's main window around two lazily read lists, stock and adjustment log, and a menu
// and toolbar generated from the table of host functions. Starting a function goes through
// runFunction(), which hands the connections and the current operator to the plug-in, blocks until
// the call returns and then reloads both lists. The operator lives in user_: switchUser() replaces
// it, and the next call picks it up. Database errors while reading the lists end up in the status
// bar.
QTableView* makeList(LazyTableModel* model, const QString& name, QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->setVisible(false);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

} // namespace

MainWindow::MainWindow(HostConnections& connections, PluginHost& plugin, QList<HostUser> users,
                       HostUser user, QWidget* parent)
    : QMainWindow(parent), connections_(connections), plugin_(plugin), users_(std::move(users)),
      user_(std::move(user))
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(960, 600);

    QMenu* business = menuBar()->addMenu(QStringLiteral("库存管理(&K)"));
    QToolBar* tools = addToolBar(QStringLiteral("常用功能"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const HostFunction& function : hostFunctions()) {
        QAction* action = business->addAction(function.caption);
        tools->addAction(action);
        // The slot keeps the entry's address, not a copy, so the list returned by hostFunctions()
        // has to outlive this window.
        const HostFunction* f = &function;
        connect(action, &QAction::triggered, this, [this, f] { runFunction(*f); });
    }
    business->addSeparator();
    business->addAction(QStringLiteral("刷新(&R)"), QKeySequence::Refresh, this,
                        &MainWindow::refresh);

    QMenu* system = menuBar()->addMenu(QStringLiteral("系统(&S)"));
    system->addAction(QStringLiteral("切换操作员(&U)..."), this, &MainWindow::switchUser);
    system->addSeparator();
    system->addAction(QStringLiteral("退出(&X)"), QKeySequence::Quit, this, &QWidget::close);

    auto* tabs = new QTabWidget(this);
    // Columns and captions are matched by position, so a change to one list needs the same change
    // in the other; 名称, for instance, is shown as 商品名称. In the order clause the comparison is
    // false for 主仓库 and true for other warehouses, and false sorts first, which puts the main
    // warehouse on top.
    stock_ = new LazyTableModel(
        connections_.inventory, QStringLiteral("商品库"),
        {QStringLiteral("仓库"), QStringLiteral("名称"), QStringLiteral("规格"), QStringLiteral("批号"),
         QStringLiteral("尺码"), QStringLiteral("颜色"), QStringLiteral("生产日期"),
         QStringLiteral("有效日期"), QStringLiteral("单位"), QStringLiteral("库存数量")},
        {QStringLiteral("仓库"), QStringLiteral("商品名称"), QStringLiteral("规格"),
         QStringLiteral("批号"), QStringLiteral("尺码"), QStringLiteral("颜色"),
         QStringLiteral("生产日期"), QStringLiteral("有效日期"), QStringLiteral("单位"),
         QStringLiteral("库存数量")},
        QStringLiteral("(仓库 <> '主仓库'), 仓库, 名称, 批号, ID"), this);
    // Descending ID puts the entries with the highest IDs first and is already a total order.
    log_ = new LazyTableModel(
        connections_.inventory, QStringLiteral("商品调整记录"),
        {QStringLiteral("时间"), QStringLiteral("操作类型"), QStringLiteral("源仓库"),
         QStringLiteral("目标仓库"), QStringLiteral("名称"), QStringLiteral("批号"),
         QStringLiteral("单位"), QStringLiteral("原数量"), QStringLiteral("调整量"),
         QStringLiteral("操作员")},
        {QStringLiteral("时间"), QStringLiteral("操作类型"), QStringLiteral("源仓库"),
         QStringLiteral("目标仓库"), QStringLiteral("商品名称"), QStringLiteral("批号"),
         QStringLiteral("单位"), QStringLiteral("原数量"), QStringLiteral("调整量"),
         QStringLiteral("操作员")},
        QStringLiteral("ID DESC"), this);
    stockList_ = makeList(stock_, QStringLiteral("stockList"), tabs);
    logList_ = makeList(log_, QStringLiteral("adjustmentLog"), tabs);
    // Later batches are read when the view scrolls, where no caller could catch an exception, so
    // their errors arrive by signal. Errors of reload() are thrown and caught in refresh().
    for (LazyTableModel* model : {stock_, log_})
        connect(model, &LazyTableModel::fetchFailed, this,
                [this](const QString& error) { statusBar()->showMessage(error); });
    tabs->addTab(stockList_, QStringLiteral("库存一览"));
    tabs->addTab(logList_, QStringLiteral("调整记录"));
    setCentralWidget(tabs);

    userLabel_ = new QLabel(this);
    statusBar()->addPermanentWidget(userLabel_);
    statusBar()->addWidget(new QLabel(QStringLiteral("数据目录：") + hostDirectory(), this));

    // Both calls use widgets created above, the label and the two lists, so they have to stay at
    // the end of the constructor.
    showUser();
    refresh();
}

void MainWindow::showUser()
{
    setWindowTitle(QStringLiteral("corvane 演示主机 - ") + user_.name);
    userLabel_->setText(QStringLiteral("操作员：") + user_.name);
}

void MainWindow::refresh()
{
    // One try covers both lists: if the stock fails to load, the log is not reloaded and keeps the
    // rows it had.
    try {
        for (LazyTableModel* model : {stock_, log_})
            model->reload();
    } catch (const DbError& e) {
        statusBar()->showMessage(e.message());
    }
    // Sized to the rows read so far, which are what the list shows first.
    for (QTableView* list : {stockList_, logList_})
        list->resizeColumnsToContents();
}

bool MainWindow::runFunction(const HostFunction& function)
{
    // Has to start before the call, which blocks while the function's windows are open. Starting
    // also resets the watcher's numbering, so each call counts its windows from one.
    if (watcher_)
        watcher_->start();
    QString error;
    const bool ok = plugin_.call(function, this, connections_, user_, &error);
    reportEvent(ok ? QStringLiteral("function-closed") : QStringLiteral("function-failed"),
                function.caption);
    // The failure's box is a modal window of the call too.
    if (!ok)
        showMessage(error, QStringLiteral("操作失败"));
    if (watcher_)
        watcher_->stop();
    // Runs after a failed call too, so the lists show whatever state the database is in now.
    refresh();
    return ok;
}

void MainWindow::switchUser()
{
    LoginDialog dialog(users_, this);
    // Preselects the current operator, so accepting at once changes nothing.
    dialog.selectUser(user_.name);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The lists do not depend on the operator, so only the title and label need updating.
    user_ = dialog.user();
    showUser();
}

} // namespace corvane
