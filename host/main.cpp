// corvane-host: a shop's host program that logs an operator in and calls libcorvane.so.
#include "host/demoseed.h"
#include "host/demoservers.h"
#include "host/hostconnections.h"
#include "host/hostusers.h"
#include "host/logindialog.h"
#include "host/mainwindow.h"
#include "host/modalwatcher.h"
#include "host/pluginhost.h"

#include "platform/db/dberror.h"
#include "platform/sys/messages.h"
#include "platform/sys/settings.h"
#include "platform/ui/guiapplication.h"
#include "platform/ui/messageboxservice.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cstdio>

namespace {

using namespace corvane;

void printError(const QString& text)
{
    std::fputs((QStringLiteral("corvane-host: ") + text + u'\n').toUtf8().constData(), stderr);
}

// Shows a failure before the main window exists, and returns the exit code. A scripted run
// has its box reported and closed like any other modal window.
int fail(const QString& text, ModalWatcher* scripted, int code = 1)
{
    printError(text);
    if (scripted)
        scripted->start();
    showMessage(text, QStringLiteral("操作失败"));
    if (scripted)
        scripted->stop();
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-host"));
    const auto qtTexts = installQtChineseTexts(); // 确定 and 取消 on Qt's boxes and dialogs
    useChineseLocale();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("corvane 演示主机：操作员登录后调用 libcorvane.so 的仓库调拨与跨数据库商品调拨。\n"
                       "数据目录为程序所在目录，环境变量 CORVANE_HOST_DIR 可另行指定；"
                       "首次启动时在其中建立演示数据。"));
    parser.addHelpOption();
    const QCommandLineOption userOption(QStringLiteral("user"),
                                        QStringLiteral("以此操作员登录，不显示登录窗口。"),
                                        QStringLiteral("NAME"));
    const QCommandLineOption openOption(
        QStringLiteral("open"), QStringLiteral("启动后打开此功能：仓库调拨 或 跨数据库商品调拨。"),
        QStringLiteral("FUNCTION"));
    const QCommandLineOption quitOption(QStringLiteral("quit-after-close"),
                                        QStringLiteral("--open 的功能窗口关闭后退出。"));
    const QCommandLineOption closeOption(
        QStringLiteral("close-modal"),
        QStringLiteral("功能运行时，每个模态窗口一出现就在标准输出报告并关闭它（脚本与测试用）。"));
    const QCommandLineOption seedOption(QStringLiteral("seed-only"),
                                        QStringLiteral("只建立缺少的演示数据，然后退出。"));
    const QCommandLineOption shotOption(QStringLiteral("screenshot"),
                                        QStringLiteral("把窗口存为 PNG 图片：与 --open 同用时为功能的窗口，否则为主窗口（存后退出）。"),
                                        QStringLiteral("FILE"));
    const QCommandLineOption serversOption(
        QStringLiteral("demo-servers"),
        QStringLiteral("启动演示账套的数据库服务器与 VPN 会合服务器，主机退出时停止它们。"));
    const QCommandLineOption connectOption(
        QStringLiteral("connect-account-sets"),
        QStringLiteral("跨数据库商品调拨打开后，连接前两个账套并报告其仓库（脚本与测试用）。"));
    parser.addOptions({userOption, openOption, quitOption, closeOption, seedOption, shotOption,
                       serversOption, connectOption});
    parser.process(app);

    MessageBoxService boxes;
    setMessageService(&boxes);
    ModalWatcher failureWatcher(true);
    ModalWatcher* const scripted = parser.isSet(closeOption) ? &failureWatcher : nullptr;

    const QString dir = hostDirectory();
    try {
        for (const QString& file : seedDemoHostFolder(dir))
            reportEvent(QStringLiteral("seeded"), dir + file);
    } catch (const DbError& e) {
        return fail(QStringLiteral("无法建立演示数据：") + e.message(), scripted);
    }
    if (parser.isSet(seedOption))
        return 0;

    DemoServers servers(dir);
    if (parser.isSet(serversOption)) {
        QString error;
        if (!servers.start(&error))
            return fail(QStringLiteral("无法启动演示账套服务器：") + error, scripted);
        for (const DemoServers::Running& r : servers.running())
            reportEvent(QStringLiteral("demo-server"),
                        r.name + u'\t' + r.address + u'\t' + QString::number(r.pid));
    }

    const HostFunction* startFunction = nullptr;
    if (parser.isSet(openOption)) {
        startFunction = findHostFunction(parser.value(openOption));
        if (!startFunction)
            return fail(QStringLiteral("没有这个功能：") + parser.value(openOption), scripted, 2);
    }

    HostConnections connections;
    QList<HostUser> users;
    try {
        connections.open(dir);
        users = loadUsers(connections.settings);
    } catch (const DbError& e) {
        return fail(QStringLiteral("无法打开数据库：") + e.message(), scripted);
    }
    if (users.isEmpty())
        return fail(QStringLiteral("没有操作员"), scripted);

    HostUser user;
    if (parser.isSet(userOption)) {
        const QString name = parser.value(userOption);
        const auto it = std::find_if(users.cbegin(), users.cend(),
                                     [&name](const HostUser& u) { return u.name == name; });
        if (it == users.cend())
            return fail(QStringLiteral("没有这个操作员：") + name, scripted, 2);
        user = *it;
    } else {
        LoginDialog login(users);
        if (scripted)
            scripted->start();
        const int answer = login.exec();
        if (scripted)
            scripted->stop();
        if (answer != QDialog::Accepted)
            return 0;
        user = login.user();
    }
    reportEvent(QStringLiteral("logged-in"), user.name);

    PluginHost plugin;
    MainWindow window(connections, plugin, users, user);
    ModalWatcher watcher(parser.isSet(closeOption));
    if (startFunction && parser.isSet(shotOption))
        watcher.setScreenshot(parser.value(shotOption));
    if (startFunction && parser.isSet(connectOption))
        watcher.setScript(connectAccountSets);
    if (parser.isSet(closeOption) || (startFunction && parser.isSet(shotOption)) ||
        (startFunction && parser.isSet(connectOption)))
        window.setModalWatcher(&watcher);
    window.show();

    if (parser.isSet(shotOption) && !startFunction) {
        const QString file = parser.value(shotOption);
        QTimer::singleShot(0, &window, [&window, file] {
            QCoreApplication::exit(window.grab().save(file, "PNG") ? 0 : 1);
        });
    } else if (startFunction) {
        const bool quit = parser.isSet(quitOption);
        QTimer::singleShot(0, &window, [&window, startFunction, quit] {
            const bool ok = window.runFunction(*startFunction);
            if (quit)
                QCoreApplication::exit(ok ? 0 : 1);
        });
    }
    const int code = QApplication::exec();
    setMessageService(nullptr);
    return code;
}
