// Keys of the drop-down boxes that take no typing: what the window handles before the box.
#pragma once

#include <QKeyEvent>

namespace corvane {

// Tab and Shift+Tab are the window's: they move the focus on before any control sees them.
inline bool isDialogKey(const QKeyEvent& key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    return key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab;
}

// F4, Alt+Down and Alt+Up open a closed box's list (and close an open one).
inline bool togglesDropDownList(const QKeyEvent& key)
{
    if (key.key() == Qt::Key_F4)
        return !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    return (key.key() == Qt::Key_Down || key.key() == Qt::Key_Up) &&
           (key.modifiers() & Qt::AltModifier);
}

// Keys that move through an open list, choose its current item (Enter) or close it (Escape):
// none of them changes the box's text before an item is chosen.
inline bool movesInOpenList(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return togglesDropDownList(key);
    }
}

} // namespace corvane
