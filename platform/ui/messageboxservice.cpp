// Message boxes with the information icon and OK.
#include "platform/ui/messageboxservice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace corvane {

void MessageBoxService::show(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // No message is markup; texts from outside must not become it.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool MessageBoxService::ask(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

} // namespace corvane
