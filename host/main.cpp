// corvane-host: a shop's host program that logs an operator in and calls libcorvane.so.
#include "host/demoseed.h"
#include "host/demoservers.h"
#include "host/hostconnections.h"
#include "host/hostusers.h"
#include "host/installedlayout.h"
#include "host/logindialog.h"
#include "host/mainwindow.h"
#include "host/modalwatcher.h"
#include "host/pluginhost.h"

#include "platform/db/dberror.h"
#include "platform/sys/log.h"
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

// Takes the host from its command line to a running main window: it settles the data folder, seeds
// it, starts the demo servers if asked, opens the databases, finds the operator and enters the
// event loop. Each stage depends on those before it, and a failed one leaves main through fail().
// Options can replace the login, open a function at once or attach a ModalWatcher, so that a
// script can drive the program. Exit code 2 marks an unusable option value, 1 a failure at run
// time.
void printError(const QString& text)
{
    std::fputs((QStringLiteral("corvane-host: ") + text + u'\n').toUtf8().constData(), stderr);
}

// Shows a failure before the main window exists, and returns the exit code. A scripted run
// has its box reported and closed like any other modal window.
int fail(const QString& text, ModalWatcher* scripted, int code = 1)
{
    // The text goes to stderr first, so it is out before the box waits. The watcher has to be
    // running before the box opens, as nothing after showMessage() runs until it returns.
    printError(text);
    if (scripted)
        scripted->start();
    showMessage(text, QStringLiteral("操作失败"));
    if (scripted)
        scripted->stop();
    return code;
}

// The host's options; help texts are Chinese.
struct HostOptions {
    QCommandLineOption user{QStringLiteral("user"), QStringLiteral("以此操作员登录，不显示登录窗口。"),
                            QStringLiteral("NAME")};
    QCommandLineOption open{QStringLiteral("open"),
                            QStringLiteral("启动后打开此功能：仓库调拨 或 跨数据库商品调拨。"),
                            QStringLiteral("FUNCTION")};
    QCommandLineOption quit{QStringLiteral("quit-after-close"),
                            QStringLiteral("--open 的功能窗口关闭后退出。")};
    QCommandLineOption closeModal{
        QStringLiteral("close-modal"),
        QStringLiteral("功能运行时，每个模态窗口一出现就在标准输出报告并关闭它（脚本与测试用）。")};
    QCommandLineOption seed{QStringLiteral("seed-only"),
                            QStringLiteral("只建立缺少的演示数据，然后退出。")};
    QCommandLineOption screenshot{
        QStringLiteral("screenshot"),
        QStringLiteral("把窗口存为 PNG 图片：与 --open 同用时为功能的窗口，否则为主窗口（存后退出）。"),
        QStringLiteral("FILE")};
    QCommandLineOption servers{
        QStringLiteral("demo-servers"),
        QStringLiteral("启动演示账套的数据库服务器与 VPN 会合服务器，主机退出时停止它们。")};
    QCommandLineOption connect{
        QStringLiteral("connect-account-sets"),
        QStringLiteral("跨数据库商品调拨打开后，连接前两个账套并报告其仓库（脚本与测试用）。")};

    QCommandLineOption post{
        QStringLiteral("post-line"),
        QStringLiteral("仓库调拨打开后，从调出仓库向调入仓库以条码快速录入加入条码的一行，并确认调拨"
                       "（FROM:TO:CODE，脚本与测试用）。"),
        QStringLiteral("FROM:TO:CODE")};

    // The member options are initialised before this body runs, so they can be registered here.
    // Later the same objects serve as keys for isSet() and value(), which is why each parser gets
    // a HostOptions of its own.
    explicit HostOptions(QCommandLineParser& parser)
    {
        parser.setApplicationDescription(QStringLiteral(
            "corvane 主机：操作员登录后调用 libcorvane.so 的仓库调拨与跨数据库商品调拨。\n"
            "数据目录：在构建目录中为程序所在目录，安装后为 ~/.local/share/corvane/；"
            "环境变量 CORVANE_HOST_DIR 可另行指定。首次启动时在其中建立演示数据；"
            "日志为其中的 corvane.log。"));
        parser.addHelpOption();
        parser.addOptions({user, open, quit, closeModal, seed, screenshot, servers, connect, post});
    }
};

} // namespace

int main(int argc, char* argv[])
{
    {
        // Help and bad options are answered before the GUI starts, so they need no display.
        QStringList arguments;
        // No application object exists yet to supply the arguments, so they are decoded from argv
        // in the local encoding.
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        QCommandLineParser parser;
        const HostOptions options(parser);
        // parse() only reports a problem, while process() prints and exits. A good command line
        // therefore passes through here without output and is parsed again once the QApplication
        // exists.
        if (!parser.parse(arguments) || parser.isSet(QStringLiteral("help")) ||
            parser.isSet(QStringLiteral("help-all"))) {
            // A QCoreApplication needs no display. process() ends the program for the same
            // conditions tested above, so this object does not meet the QApplication created
            // later.
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("corvane-host"));
            const auto helpTexts = installQtChineseTexts();
            QCommandLineParser answering;
            const HostOptions same(answering);
            answering.process(app); // prints help or the error, and exits
        }
    }
    // An installed host keeps its data in the user's data folder; the library it loads sees
    // the same folder.
    chooseHostFolder();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-host"));
    const auto qtTexts = installQtChineseTexts(); // 确定 and 取消 on Qt's boxes and dialogs
    useChineseLocale();

    QCommandLineParser parser;
    const HostOptions options(parser);
    parser.process(app);

    MessageBoxService boxes;
    setMessageService(&boxes);
    ModalWatcher failureWatcher(true);
    // Null in an interactive run, which leaves failure boxes and the login dialog to the user.
    ModalWatcher* const scripted = parser.isSet(options.closeModal) ? &failureWatcher : nullptr;

    const QString dir = hostDirectory();
    ensureHostLog();
    try {
        for (const QString& file : seedDemoHostFolder(dir))
            reportEvent(QStringLiteral("seeded"), dir + file);
    } catch (const DbError& e) {
        return fail(QStringLiteral("无法建立演示数据：") + e.message(), scripted);
    }
    if (parser.isSet(options.seed))
        return 0;

    // Declared outside the condition so that started servers stay up until main returns, not just
    // to the end of the if block.
    DemoServers servers(dir);
    if (parser.isSet(options.servers)) {
        QString error;
        if (!servers.start(&error))
            return fail(QStringLiteral("无法启动演示账套服务器：") + error, scripted);
        for (const DemoServers::Running& r : servers.running())
            reportEvent(QStringLiteral("demo-server"),
                        r.name + u'\t' + r.address + u'\t' + QString::number(r.pid));
    }

    // The function name is checked before the databases open and the operator logs in, so a
    // mistyped --open ends early with code 2.
    const HostFunction* startFunction = nullptr;
    if (parser.isSet(options.open)) {
        startFunction = findHostFunction(parser.value(options.open));
        if (!startFunction)
            return fail(QStringLiteral("没有这个功能：") + parser.value(options.open), scripted, 2);
    }

    // The window keeps references to connections and plugin. Declaring both before it means they
    // are destroyed after it.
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
    if (parser.isSet(options.user)) {
        const QString name = parser.value(options.user);
        const auto it = std::find_if(users.cbegin(), users.cend(),
                                     [&name](const HostUser& u) { return u.name == name; });
        if (it == users.cend())
            return fail(QStringLiteral("没有这个操作员：") + name, scripted, 2);
        user = *it;
    } else {
        // With --close-modal the login dialog is itself rejected by the watcher, so the run ends
        // below with code 0; a script gets past this point by giving --user.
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
    // Separate from failureWatcher because it may be attached only for a screenshot or a script,
    // and then it must leave windows open unless --close-modal is given.
    ModalWatcher watcher(parser.isSet(options.closeModal));
    if (startFunction && parser.isSet(options.screenshot))
        watcher.setScreenshot(parser.value(options.screenshot));
    if (startFunction && parser.isSet(options.connect))
        watcher.setScript(connectAccountSets);
    if (startFunction && parser.isSet(options.post)) {
        const QStringList parts = parser.value(options.post).split(u':');
        // "A:B:123" gives three parts. A code that itself contains a colon gives four and is
        // refused, while an empty part still counts and passes.
        if (parts.size() != 3)
            return fail(QStringLiteral("--post-line 的格式为 FROM:TO:CODE"), scripted, 2);
        watcher.setScript(postOneLine(parts.at(0), parts.at(1), parts.at(2)));
    }
    // Without one of these options the window keeps its null watcher, and function calls run
    // unobserved.
    if (parser.isSet(options.closeModal) || (startFunction && parser.isSet(options.screenshot)) ||
        (startFunction && (parser.isSet(options.connect) || parser.isSet(options.post))))
        window.setModalWatcher(&watcher);
    window.show();

    if (parser.isSet(options.screenshot) && !startFunction) {
        const QString file = parser.value(options.screenshot);
        // Queued so that it runs inside exec(); an exit() called before the loop starts would have
        // no effect. The same holds for the timer below.
        QTimer::singleShot(0, &window, [&window, file] {
            QCoreApplication::exit(window.grab().save(file, "PNG") ? 0 : 1);
        });
    } else if (startFunction) {
        const bool quit = parser.isSet(options.quit);
        // runFunction() returns only when the function's window has closed, so the exit code can
        // report whether the call was made. quit is copied because its block ends before the timer
        // fires.
        QTimer::singleShot(0, &window, [&window, startFunction, quit] {
            const bool ok = window.runFunction(*startFunction);
            if (quit)
                QCoreApplication::exit(ok ? 0 : 1);
        });
    }
    const int code = QApplication::exec();
    // The service is a local of main, so the global pointer to it is cleared before it is
    // destroyed.
    setMessageService(nullptr);
    return code;
}
