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

} // namespace
