// The message service: every message the system shows to the user passes through here.
#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace corvane {

inline const QString kDefaultTitle = QStringLiteral("系统提示");

// Shows one modal message with the information icon and an OK button, and returns when it is
// closed. Called on the GUI thread.
class MessageService {
public:
    virtual ~MessageService() = default;
    virtual void show(const QString& text, const QString& title) = 0;
    // Asks a question with the buttons 确定 and 取消 and returns true for 确定. A service that
    // asks nothing shows the text as a message and takes it as confirmed.
    virtual bool ask(const QString& text, const QString& title)
    {
        show(text, title);
        return true;
    }
};

// Installs the service that shows messages (the plug-in installs message boxes, tests a
// recorder); nullptr drops messages. Returns the previous one. Not owned.
MessageService* setMessageService(MessageService* service);
MessageService* messageService();

// A message as a box can show it: texts from outside embedded in a message (a goods name, a
// quantity, a database's error) may be of any length. A run of more than 80 characters that a box
// cannot wrap (no blank, no Chinese character) keeps its first 56 and its last 23 with "…"
// between them; a line still longer than 200 characters keeps its first 140 and its last 59; of
// more than 10 lines the first 6 and the last 3 are kept with a line "…" between them. The
// system's words around the outside text stay. Shorter texts come back unchanged, blanks
// included; a cut text comes back unchanged.
QString readableMessage(const QString& text);

// Shows a message through the installed service, as readableMessage() has it. With
// CORVANE_MESSAGE_LOG=<file> set, it appends one UTF-8 line "title<TAB>text" (line breaks written
// as \n) to that file and returns at once, as if OK were pressed.
void showMessage(const QString& text, const QString& title = kDefaultTitle);
// Asks a question, as readableMessage() has it, through the installed service: true for 确定.
// Logged like a message, or with no service installed, it counts as confirmed at once.
bool askMessage(const QString& text, const QString& title = kDefaultTitle);

// Messages kept instead of shown: while a Keeping on it lives, the messages its thread shows are
// kept in their order; showKept() shows them (on the GUI thread) once no Keeping lives. For work
// a thread other than the GUI thread does on the GUI's behalf; questions cannot be kept.
class KeptMessages {
public:
    class Keeping {
    public:
        explicit Keeping(KeptMessages& messages);
        ~Keeping();
        Keeping(const Keeping&) = delete;
        Keeping& operator=(const Keeping&) = delete;

    private:
        KeptMessages* outer_;
    };

    void showKept();

private:
    friend void showMessage(const QString&, const QString&);
    QList<std::pair<QString, QString>> kept_; // text, title
};

} // namespace corvane
