// The message service and its file log for scripted runs.
#include "platform/sys/messages.h"

#include "platform/sys/log.h"

#include <QFile>
#include <QStringList>

namespace corvane {
namespace {

MessageService* g_service = nullptr;

// A line of 80 of the widest Latin letters, which no word wrap breaks, still fits a box on an
// 800-pixel screen.
constexpr qsizetype kMaxLineLength = 80;
constexpr qsizetype kLineHead = 56;
constexpr qsizetype kLineTail = 23;
constexpr qsizetype kMaxLines = 10;
constexpr qsizetype kHeadLines = 6;
constexpr qsizetype kTailLines = 3;
const QString kEllipsis = QStringLiteral("…");

// A cut between the two halves of a surrogate pair moves so that the pair stays whole.
qsizetype headEnd(const QString& line, qsizetype n)
{
    return line.at(n - 1).isHighSurrogate() ? n - 1 : n;
}
qsizetype tailStart(const QString& line, qsizetype n)
{
    const qsizetype start = line.size() - n;
    return line.at(start).isLowSurrogate() ? start + 1 : start;
}

QString readableLine(const QString& line)
{
    if (line.size() <= kMaxLineLength)
        return line;
    return line.left(headEnd(line, kLineHead)) + kEllipsis + line.mid(tailStart(line, kLineTail));
}

} // namespace

QString readableMessage(const QString& text)
{
    // Fast path: nothing to cut.
    if (text.size() <= kMaxLineLength && text.count(u'\n') < kMaxLines)
        return text;
    QStringList lines = text.split(u'\n');
    if (lines.size() > kMaxLines)
        lines = lines.mid(0, kHeadLines) + QStringList{kEllipsis} + lines.mid(lines.size() - kTailLines);
    for (QString& line : lines) {
        // A CR LF pair splits before its LF: the CR stays with its line.
        const bool cr = line.endsWith(u'\r');
        if (cr)
            line.chop(1);
        line = readableLine(line);
        if (cr)
            line += u'\r';
    }
    return lines.join(u'\n');
}

namespace {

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

void showMessage(const QString& rawText, const QString& title)
{
    const QString text = readableMessage(rawText);
    logShown(text, title);
    if (!logged(text, title) && g_service)
        g_service->show(text, title);
}

bool askMessage(const QString& rawText, const QString& title)
{
    const QString text = readableMessage(rawText);
    logShown(text, title);
    if (logged(text, title) || !g_service)
        return true;
    return g_service->ask(text, title);
}

} // namespace corvane
