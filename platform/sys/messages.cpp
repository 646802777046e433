// The message service and its file log for scripted runs.
#include "platform/sys/messages.h"

#include "platform/sys/log.h"

#include <QFile>

namespace corvane {
namespace {

MessageService* g_service = nullptr;

// Appends the message to the file CORVANE_MESSAGE_LOG names; false when no file is named.
bool logged(const QString& text, const QString& title)
{
    const QString log = qEnvironmentVariable("CORVANE_MESSAGE_LOG");
    if (log.isEmpty())
        return false;
    QFile file(log);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QString line = title + u'\t' + text;
        line.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
        line.replace(u'\n', QStringLiteral("\\n"));
        line.replace(u'\r', QStringLiteral("\\n"));
        file.write(line.toUtf8() + '\n');
    }
    return true;
}

// Every message shown, also those a script confirms through CORVANE_MESSAGE_LOG, goes to the
// host folder's log.
void logShown(const QString& text, const QString& title)
{
    qCInfo(lcMessage).noquote() << QStringLiteral("title=") + logValue(title) + QStringLiteral(" text=") +
                                       logValue(text);
}

} // namespace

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
    logShown(text, title);
    if (!logged(text, title) && g_service)
        g_service->show(text, title);
}

bool askMessage(const QString& text, const QString& title)
{
    logShown(text, title);
    if (logged(text, title) || !g_service)
        return true;
    return g_service->ask(text, title);
}

} // namespace corvane
