// Message boxes of the platform: the information icon, one OK button, the title, the active
// window as owner, and Qt's own button texts in Chinese once they are installed.
#include "platform/ui/guiapplication.h"
#include "platform/ui/messageboxservice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>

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
