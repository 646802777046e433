// Message boxes with the information icon and OK.
#include "platform/ui/messageboxservice.h"

#include <QApplication>
#include <QMessageBox>

namespace corvane {

void MessageBoxService::show(const QString& text, const QString& title)
{
    // Qt hands the window system the program's name for an empty title: a blank keeps the
    // title bar as empty as the caller asked.
    QMessageBox box(QMessageBox::Information, title.isEmpty() ? QStringLiteral(" ") : title,
                    readableMessage(text), QMessageBox::Ok, QApplication::activeWindow());
    // No message is markup; texts from outside must not become it.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace corvane
