// The message service and its file log for scripted runs.
#include "platform/sys/messages.h"

#include "platform/sys/log.h"

#include <QFile>

namespace corvane {
namespace {
MessageService* g_service = nullptr;
}

MessageService* setMessageService(MessageService* service)
{
    MessageService* previous = g_service;
    g_service = service;
    return previous;
}

MessageService* messageService()
{
    return g_service;
}

void showMessage(const QString& text, const QString& title)
{
    qCInfo(lcMessage).noquote() << QStringLiteral("title=") + logValue(title) + QStringLiteral(" text=") + logValue(text);
    const QString log = qEnvironmentVariable("CORVANE_MESSAGE_LOG");
    if (!log.isEmpty()) {
        QFile file(log);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QString line = title + u'\t' + text;
            line.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
            line.replace(u'\n', QStringLiteral("\\n"));
            line.replace(u'\r', QStringLiteral("\\n"));
            file.write(line.toUtf8() + '\n');
        }
        return;
    }
    if (g_service)
        g_service->show(text, title);
}

} // namespace corvane
