// Message boxes with the information icon and OK.
#include "platform/ui/messageboxservice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace corvane {
namespace {

// Qt hands the window system the program's name for an empty title: a blank keeps the title
// bar as empty as the caller asked.
QString windowTitle(const QString& title)
{
    return title.isEmpty() ? QStringLiteral(" ") : title;
}

} // namespace

void MessageBoxService::show(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::Information, windowTitle(title), readableMessage(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    // No message is markup; texts from outside must not become it.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool MessageBoxService::ask(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::Question, windowTitle(title), readableMessage(text),
                    QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

} // namespace corvane
