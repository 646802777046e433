// Message boxes of the platform: the information icon, one OK button, the title, the active
// window as owner, and Qt's own button texts in Chinese once they are installed.
#include "platform/sys/messages.h"
#include "platform/ui/guiapplication.h"
#include "platform/ui/messageboxservice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct SeenBox {
    bool shown = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QWidget* owner = nullptr;
    Qt::TextFormat format = Qt::AutoText;
    QRect frame;
};

// Shows one message through the service and reads the box while it is open.
SeenBox showThroughTheService(const QString& text, const QString& title)
{
    SeenBox seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.owner = box->parentWidget();
        seen.format = box->textFormat();
        seen.frame = box->frameGeometry();
        for (QAbstractButton* button : box->buttons())
            seen.buttons.append(button->text());
        box->buttons().first()->click();
    });
    MessageBoxService().show(text, title);
    return seen;
}

TEST(MessageBoxes, ShowTheTextWithTheInformationIconAndOneButtonOverTheActiveWindow)
{
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const SeenBox seen = showThroughTheService(QStringLiteral("  库存调拨成功!              "),
                                               QStringLiteral("系统提示"));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("系统提示"));
    EXPECT_EQ(seen.text, QStringLiteral("  库存调拨成功!              "));
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons.size(), 1);
    EXPECT_EQ(seen.owner, &window);
}

// Texts from outside (a rendezvous server's refusal, a database's error) may hold markup: it is
// shown as the characters it is made of.
TEST(MessageBoxes, ShowMarkupAsPlainText)
{
    const SeenBox seen = showThroughTheService(
        QStringLiteral("<b>停用</b> <a href=\"http://127.0.0.1/\">点此</a>"), QStringLiteral("系统提示"));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.format, Qt::PlainText);
}

// Texts from outside of any length are cut where they are long: the system's words before and
// after them stay.
TEST(ReadableMessage, CutsLongLinesAndManyLinesWithAnEllipsis)
{
    const QString name(1'000'000, u'名');
    const QString framed = QStringLiteral("商品") + name + QStringLiteral("库存不足！");
    EXPECT_EQ(readableMessage(framed),
              QStringLiteral("商品") + QString(138, u'名') + QStringLiteral("…") + QString(54, u'名') +
                  QStringLiteral("库存不足！"));
    // A run that no wrap breaks is cut on its own; the words around it stay.
    const QString code(5000, u'7');
    EXPECT_EQ(readableMessage(QStringLiteral("条码 ") + code + QStringLiteral(" 找不到")),
              QStringLiteral("条码 ") + QString(56, u'7') + QStringLiteral("…") + QString(23, u'7') +
                  QStringLiteral(" 找不到"));
    // A database's error or a path that the box can wrap is shown whole.
    const QString error = QStringLiteral(
        "ERROR:  duplicate key value violates unique constraint \"商品库_pkey\" DETAIL:  Key (\"ID\")=(5) already exists.");
    const QString path = QStringLiteral("恢复记录 /home/shop/.local/share/corvane/跨数据库调拨恢复/corvane-0b8e.json 无法读取");
    EXPECT_EQ(readableMessage(error), error);
    EXPECT_EQ(readableMessage(path), path);
    // Short texts, blanks and line breaks included, stay as they are; so does a cut text.
    for (const QString& text :
         {QStringLiteral("  更新库存失败!              "), QString(80, u'x'),
          QStringLiteral("打开数据库失败：\ndatabase is locked\r\n"), QString(),
          readableMessage(framed)})
        EXPECT_EQ(readableMessage(text), text) << text.left(40).toStdString();
    // A pair of UTF-16 halves is never cut apart.
    QString wide;
    for (int i = 0; i < 200; ++i)
        wide += QStringLiteral("𠀀");
    const QString cut = readableMessage(QStringLiteral("x") + wide);
    EXPECT_LE(cut.size(), 200);
    EXPECT_TRUE(QStringView(cut).isValidUtf16());

    QStringList many;
    for (int i = 1; i <= 5000; ++i)
        many.append(QStringLiteral("第%1行").arg(i));
    EXPECT_EQ(readableMessage(many.join(u'\n')),
              QStringLiteral("第1行\n第2行\n第3行\n第4行\n第5行\n第6行\n…\n第4998行\n第4999行\n第5000行"));
}

// A million-character goods name in a message: the box shows the cut text and fits the screen.
TEST(MessageBoxes, StayReadableWhateverTheyEmbed)
{
    const QString text = QStringLiteral("调拨取消，商品") + QString(1'000'000, u'W') +
                         QStringLiteral("当前库存不足") + QString(20000, u'\n') + QStringLiteral("末行");
    const SeenBox seen = showThroughTheService(text, QStringLiteral("系统提示"));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, readableMessage(text));
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("调拨取消，商品WWW")));
    EXPECT_TRUE(seen.text.endsWith(QStringLiteral("\n末行")));
    EXPECT_LE(seen.text.size(), 1000);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(seen.frame.width(), screen.width());
    EXPECT_LE(seen.frame.height(), screen.height());
}

// What a real X display (Xvfb) is told a box's title is: an empty title stays empty, never the
// program's name, which Qt puts in its place.
TEST(MessageBoxes, AnEmptyTitleStaysEmptyOnTheScreen)
{
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                        QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning; }, 20000));
    const QString display = u':' + QString::fromLatin1(xvfb.readLine().trimmed());
    ASSERT_NE(display, QStringLiteral(":")) << "Xvfb did not start";

    const struct {
        QString title;
        const char* shown; // the title as the window system holds it
    } cases[] = {{QString(), "\" \""}, {QStringLiteral("系统提示"), "\"系统提示\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(CORVANE_MESSAGEBOX_PROBE),
                    {QStringLiteral("  更新库存失败!              "), c.title});
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe.canReadLine() || probe.state() == QProcess::NotRunning; }, 20000))
            << probe.readAllStandardError().toStdString();
        const QString window = QString::fromLatin1(probe.readLine().trimmed());
        ASSERT_FALSE(window.isEmpty()) << probe.readAllStandardError().toStdString();

        QProcess xprop;
        xprop.setProcessEnvironment(env);
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-display"), display, QStringLiteral("-id"),
                                              window, QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME")});
        ASSERT_TRUE(xprop.waitForFinished(20000));
        const QString names = QString::fromUtf8(xprop.readAllStandardOutput());
        EXPECT_TRUE(names.contains(QStringLiteral("_NET_WM_NAME(UTF8_STRING) = ") + QString::fromUtf8(c.shown)))
            << names.toStdString();
        EXPECT_FALSE(names.contains(QLatin1String("corvane"))) << names.toStdString();
        probe.kill();
        probe.waitForFinished();
    }
    xvfb.terminate();
    xvfb.waitForFinished();
}

TEST(MessageBoxes, ButtonsReadInChineseOnceQtsChineseTextsAreInstalled)
{
    {
        const std::unique_ptr<QTranslator> texts = installQtChineseTexts();
        ASSERT_TRUE(texts) << "qtbase_zh_CN is not installed (qt6-translations-l10n)";
        EXPECT_EQ(showThroughTheService(QStringLiteral("x"), QString()).buttons,
                  QStringList{QStringLiteral("确定")});
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }
    // The texts go with the translator.
    EXPECT_EQ(showThroughTheService(QStringLiteral("x"), QString()).buttons,
              QStringList{QStringLiteral("OK")});
}

// A question: the question icon, 确定 and 取消 (the default, also Escape); true only for 确定.
TEST(MessageBoxes, AQuestionIsAnsweredWithOkOrCancel)
{
    auto answer = [](std::function<void(QMessageBox&)> act) {
        QTimer::singleShot(0, [act] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                act(*box);
        });
        return MessageBoxService().ask(QStringLiteral("调拨单还有 1 行未确认调拨，确定关闭吗？"),
                                       QStringLiteral("系统提示"));
    };
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    EXPECT_TRUE(answer([&](QMessageBox& box) {
        icon = box.icon();
        title = box.windowTitle();
        for (QAbstractButton* button : box.buttons())
            buttons.append(button->text());
        QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
    }));
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(title, QStringLiteral("系统提示"));
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    EXPECT_FALSE(answer([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }));
    EXPECT_FALSE(answer([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }));
}

} // namespace

namespace {

// Records the messages it is given, with the thread that showed each.
struct Recorder : MessageService {
    QList<std::pair<QString, bool>> shown; // text, shown on the GUI thread
    void show(const QString& text, const QString&) override
    {
        shown.append({text, QThread::currentThread() == qApp->thread()});
    }
};

} // namespace

// Work another thread does for the GUI keeps its messages; they are shown in their order on the
// GUI thread when it asks, and messages of the GUI thread meanwhile are shown at once.
TEST(KeptMessages, AreShownLaterInTheirOrderOnTheThreadThatAsks)
{
    Recorder recorder;
    MessageService* previous = setMessageService(&recorder);
    KeptMessages kept;
    std::thread worker([&] {
        const KeptMessages::Keeping keeping(kept);
        showMessage(QStringLiteral("一"));
        showMessage(QStringLiteral("二"));
    });
    worker.join();
    showMessage(QStringLiteral("GUI"));
    kept.showKept();
    kept.showKept(); // shown once
    setMessageService(previous);
    const QList<std::pair<QString, bool>> expected{
        {QStringLiteral("GUI"), true}, {QStringLiteral("一"), true}, {QStringLiteral("二"), true}};
    EXPECT_EQ(recorder.shown, expected);
}
