// The character a key event types, as the form's character-key handlers see it.
#pragma once

#include <QChar>
#include <QKeyEvent>

namespace corvane {

// Enter is CR and Backspace BS; keys that type nothing (arrows, Delete, function keys) and Tab,
// which moves the focus, give the null character.
inline QChar typedCharacter(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return u'\r';
    case Qt::Key_Backspace:
        return u'\b';
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return {};
    default:
        return key.text().isEmpty() ? QChar() : key.text().front();
    }
}

// A digit, point or minus typed in full width (as a Chinese input method types them: １２．５)
// as its ASCII character; any other character as it is.
inline QChar halfWidthNumberCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'０' && u <= u'９')
        return QChar(static_cast<char16_t>(u'0' + (u - u'０')));
    if (u == u'．')
        return u'.';
    if (u == u'－')
        return u'-';
    return c;
}

} // namespace corvane
