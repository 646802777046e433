// The application and screen objects that entries receive and hand on.
#pragma once

#include <QString>
#include <cstdint>

namespace corvane {

// A module's application object: the window handle its modal windows take as owner (the host's
// top-level QWidget* as an opaque integer, 0 for none) and a title.
class AppObject {
public:
    intptr_t handle() const { return handle_; }
    void setHandle(intptr_t handle) { handle_ = handle; }
    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }

private:
    intptr_t handle_ = 0;
    QString title_;
};

// The screen object. Entries ignore the one they receive; a module passes its own to siblings.
class ScreenObject {};

} // namespace corvane
