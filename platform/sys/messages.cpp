// The message service and its file log for scripted runs.
#include "platform/sys/messages.h"

#include "platform/sys/log.h"

#include <QFile>
#include <QStringList>

namespace corvane {
namespace {

MessageService* g_service = nullptr;

// A run of 80 of the widest Latin letters, which no word wrap breaks, still fits a box on an
// 800-pixel screen; lines wrap at blanks and between Chinese characters, so a line may be longer
// and is cut only where it would fill the box.
constexpr qsizetype kMaxRunLength = 80;
constexpr qsizetype kRunHead = 56;
constexpr qsizetype kRunTail = 23;
constexpr qsizetype kMaxLineLength = 200;
constexpr qsizetype kLineHead = 140;
constexpr qsizetype kLineTail = 59;
constexpr qsizetype kMaxLines = 10;
constexpr qsizetype kHeadLines = 6;
constexpr qsizetype kTailLines = 3;
const QString kEllipsis = QStringLiteral("…");

// A cut between the two halves of a surrogate pair moves so that the pair stays whole.
qsizetype headEnd(QStringView text, qsizetype n)
{
    return text.at(n - 1).isHighSurrogate() ? n - 1 : n;
}
qsizetype tailStart(QStringView text, qsizetype n)
{
    const qsizetype start = text.size() - n;
    return text.at(start).isLowSurrogate() ? start + 1 : start;
}

QString cutMiddle(QStringView text, qsizetype max, qsizetype head, qsizetype tail)
{
    if (text.size() <= max)
        return text.toString();
    return text.left(headEnd(text, head)) + kEllipsis + text.mid(tailStart(text, tail));
}

// Where a box may wrap a line: at a blank, and before and after a Chinese character (anything
// from the CJK radicals on, full-width forms and the halves of surrogate pairs included).
bool wraps(QChar c)
{
    return c.isSpace() || c.unicode() >= 0x2E80;
}

QString readableLine(const QString& line)
{
    if (line.size() <= kMaxRunLength)
        return line;
    // Runs that cannot wrap are cut first, then a line still too long for the box.
    QString kept;
    qsizetype run = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && !wraps(line.at(i)))
            continue;
        kept += cutMiddle(QStringView(line).mid(run, i - run), kMaxRunLength, kRunHead, kRunTail);
        if (i < line.size())
            kept += line.at(i);
        run = i + 1;
    }
    return cutMiddle(kept, kMaxLineLength, kLineHead, kLineTail);
}

} // namespace

QString readableMessage(const QString& text)
{
    // Fast path: nothing to cut.
    if (text.size() <= kMaxRunLength && text.count(u'\n') < kMaxLines)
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
        file.write(oneLine(title + u'\t' + text).toUtf8() + '\n');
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

namespace {
thread_local KeptMessages* t_kept = nullptr;
} // namespace

KeptMessages::Keeping::Keeping(KeptMessages& messages) : outer_(t_kept)
{
    t_kept = &messages;
}

KeptMessages::Keeping::~Keeping()
{
    t_kept = outer_;
}

void KeptMessages::showKept()
{
    const auto kept = std::exchange(kept_, {});
    for (const auto& [text, title] : kept)
        showMessage(text, title);
}

void showMessage(const QString& rawText, const QString& title)
{
    if (t_kept) {
        t_kept->kept_.append({rawText, title});
        return;
    }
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
