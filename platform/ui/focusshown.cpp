// Drawing the focus of a window's controls however the focus came.
#include "platform/ui/focusshown.h"

#include <QApplication>
#include <QWidget>

namespace corvane {

void showFocusAlways(QWidget* window)
{
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    // Qt clears the mark again when a window is shown or clicked: set it at each focus change.
    QObject::connect(qApp, &QApplication::focusChanged, window, [window](QWidget*, QWidget* now) {
        if (!now || now->window() != window || window->testAttribute(Qt::WA_KeyboardFocusChange))
            return;
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        now->update();
    });
}

} // namespace corvane
