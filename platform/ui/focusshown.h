// Drawing the focus of a window's controls however the focus came.
#pragma once

class QWidget;

namespace corvane {

// Qt's styles draw the focus of buttons, boxes and check boxes only after the keyboard moved
// it; a focus sent by a click or by code (as after a message) would not show. From now on, for
// as long as `window` lives, every focus its controls take is drawn. GUI thread.
void showFocusAlways(QWidget* window);

} // namespace corvane
