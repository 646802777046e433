// The system bell.
#pragma once

#include <functional>

namespace corvane {

// Sounds the bell (QApplication::beep), or calls the handler a test installed. GUI thread only.
void beep();
// Replaces the bell (tests); an empty function restores QApplication::beep.
void setBeepHandler(std::function<void()> handler);

} // namespace corvane
