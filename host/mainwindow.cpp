// The host's main window.
#include "host/mainwindow.h"

#include "host/hostconnections.h"
#include "host/logindialog.h"
#include "host/modalwatcher.h"
#include "host/pluginhost.h"

#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "platform/sys/messages.h"
#include "platform/sys/settings.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>

namespace corvane {
namespace {

QTableWidget* makeTable(const QStringList& captions, QWidget* parent)
{
    auto* table = new QTableWidget(0, static_cast<int>(captions.size()), parent);
    table->setHorizontalHeaderLabels(captions);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Fills `table` with the rows of `sql`, one column per caption, by column order.
void fillTable(QTableWidget* table, Connection& connection, const QString& sql)
{
    Query q(&connection);
    q.setSql(sql);
    q.open();
    table->setRowCount(0);
    const QStringList fields = q.fieldNames();
    for (; !q.eof(); q.next()) {
        const int row = table->rowCount();
        table->insertRow(row);
        for (int c = 0; c < fields.size() && c < table->columnCount(); ++c) {
            const Field field = q.fieldByName(fields.at(c));
            const QString value = field.value().typeId() == QMetaType::Double
                                      ? QString::number(field.asFloat(), 'g', 10)
                                      : field.asString();
            table->setItem(row, c, new QTableWidgetItem(value));
        }
    }
    table->resizeColumnsToContents();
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
    stock_ = makeTable({QStringLiteral("仓库"), QStringLiteral("商品名称"), QStringLiteral("规格"),
                        QStringLiteral("批号"), QStringLiteral("尺码"), QStringLiteral("颜色"),
                        QStringLiteral("生产日期"), QStringLiteral("有效日期"),
                        QStringLiteral("单位"), QStringLiteral("库存数量")},
                       tabs);
    log_ = makeTable({QStringLiteral("时间"), QStringLiteral("操作类型"), QStringLiteral("源仓库"),
                      QStringLiteral("目标仓库"), QStringLiteral("商品名称"),
                      QStringLiteral("批号"), QStringLiteral("单位"), QStringLiteral("原数量"),
                      QStringLiteral("调整量"), QStringLiteral("操作员")},
                     tabs);
    tabs->addTab(stock_, QStringLiteral("库存一览"));
    tabs->addTab(log_, QStringLiteral("调整记录"));
    setCentralWidget(tabs);

    userLabel_ = new QLabel(this);
    statusBar()->addPermanentWidget(userLabel_);
    statusBar()->addWidget(new QLabel(QStringLiteral("数据目录：") + hostDirectory(), this));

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
    try {
        fillTable(stock_, connections_.inventory,
                  QStringLiteral("SELECT 仓库, 名称, 规格, 批号, 尺码, 颜色, 生产日期, 有效日期, "
                                 "单位, 库存数量 FROM 商品库 "
                                 "ORDER BY (仓库 <> '主仓库'), 仓库, 名称, 批号, ID"));
        fillTable(log_, connections_.inventory,
                  QStringLiteral("SELECT 时间, 操作类型, 源仓库, 目标仓库, 名称, 批号, 单位, "
                                 "原数量, 调整量, 操作员 FROM 商品调整记录 ORDER BY ID DESC"));
    } catch (const DbError& e) {
        statusBar()->showMessage(e.message());
    }
}

bool MainWindow::runFunction(const HostFunction& function)
{
    if (watcher_)
        watcher_->start();
    QString error;
    const bool ok = plugin_.call(function, this, connections_, user_, &error);
    if (watcher_)
        watcher_->stop();
    reportEvent(ok ? QStringLiteral("function-closed") : QStringLiteral("function-failed"),
                function.caption);
    if (!ok)
        showMessage(error, QStringLiteral("操作失败"));
    refresh();
    return ok;
}

void MainWindow::switchUser()
{
    LoginDialog dialog(users_, this);
    dialog.selectUser(user_.name);
    if (dialog.exec() != QDialog::Accepted)
        return;
    user_ = dialog.user();
    showUser();
}

} // namespace corvane
