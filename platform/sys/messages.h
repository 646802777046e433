// The message service: every message the system shows to the user passes through here.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvane {

inline const QString kDefaultTitle = QStringLiteral("系统提示");

// Shows one modal message with the information icon and an OK button, and returns when it is
// closed. Called on the GUI thread.
class MessageService {
public:
    virtual ~MessageService() = default;
    virtual void show(const QString& text, const QString& title) = 0;
};

// Installs the service that shows messages (the plug-in installs message boxes, tests a
// recorder); nullptr drops messages. Returns the previous one. Not owned.
MessageService* setMessageService(MessageService* service);
MessageService* messageService();

// Shows a message through the installed service. With CORVANE_MESSAGE_LOG=<file> set, it appends
// one UTF-8 line "title<TAB>text" (line breaks written as \n) to that file and returns at once,
// as if OK were pressed.
void showMessage(const QString& text, const QString& title = kDefaultTitle);

// Records messages instead of showing them; optionally runs a callback for each (a test that
// must act while a message is "open", such as checking that a transaction is still held).
class MessageRecorder : public MessageService {
public:
    struct Message {
        QString title;
        QString text;
        bool operator==(const Message&) const = default;
    };
    void show(const QString& text, const QString& title) override;
    QList<Message> messages;
    std::function<void(const Message&)> onShow;
    void clear() { messages.clear(); }
    QStringList texts() const;
};

} // namespace corvane
