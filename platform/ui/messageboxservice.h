// The message service that shows real message boxes.
#pragma once

#include "platform/sys/messages.h"

namespace corvane {

// Shows each message in a modal QMessageBox with the information icon, an OK button only and the
// given title, owned by the active window (none when no window of the program is active). The
// text is shown as readableMessage() has it, so a box stays readable whatever it embeds. An
// empty title stays empty on the screen (the window is titled with one blank), never the
// program's name. GUI thread only.
class MessageBoxService : public MessageService {
public:
    void show(const QString& text, const QString& title) override;
    // The same box, text and title with the question icon and the buttons 确定 and 取消; 取消 is
    // the default (Enter) and the Escape key.
    bool ask(const QString& text, const QString& title) override;
};

} // namespace corvane
