// The message service of the tests: messages are recorded instead of shown.
#pragma once

#include "platform/sys/messages.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

namespace corvane::test {

// Records messages instead of showing them; optionally runs a callback for each (a test that
// must act while a message is "open", such as checking that a transaction is still held).
class MessageRecorder : public MessageService {
public:
    struct Message {
        QString title;
        QString text;
        bool operator==(const Message&) const = default;
    };
    void show(const QString& text, const QString& title) override
    {
        messages.append(Message{title, text});
        if (onShow)
            onShow(messages.last());
    }
    // A question is recorded as a message and answered with `answer`.
    bool ask(const QString& text, const QString& title) override
    {
        show(text, title);
        return answer;
    }
    void clear() { messages.clear(); }
    QStringList texts() const
    {
        QStringList list;
        for (const Message& m : messages)
            list.append(m.text);
        return list;
    }

    QList<Message> messages;
    std::function<void(const Message&)> onShow;
    bool answer = true;
};

inline void PrintTo(const MessageRecorder::Message& message, std::ostream* os)
{
    *os << '{' << message.title.toStdString() << ": " << message.text.toStdString() << '}';
}

} // namespace corvane::test
