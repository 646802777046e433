// The goods picker plug-in's one entry.
#include "picker/goodspicker.h"

#include "platform/sys/appobject.h"
#include "platform/text/gbk.h"
#include "platform/ui/guiapplication.h"

#include "include/corvane/contract.h"
#include "platform/text/countedtext.h"

using namespace corvane;

namespace {

// The answer handed back at ResultText, GBK and NUL-terminated. It is the picker's own: it stays
// valid until the next call, and goes when the library is unloaded.
QByteArray g_answer;

} // namespace

// Shows the picker for the warehouse named by ScopeText on HostConnection, modal to the window
// RestoreHandle (else the application object's window). On confirmation with at least one row
// chosen, points ResultText at "id,id," in the picker's own storage, which the caller copies and
// never releases; otherwise leaves it as it was. Relies on its parameters only; the other ones
// are not read. Nothing escapes as an exception.
CORVANE_EXPORT int32_t show_DLL_From(AppObject* AppObject, ScreenObject* /*ScreenObject*/,
                                     Connection* HostConnection,
                                     Connection* /*SettingsConnection*/,
                                     Connection* /*PrintConnection*/, CountedText /*ExtraText*/,
                                     CountedText ScopeText, intptr_t RestoreHandle,
                                     TUserInfo* /*UserInfo*/, double /*HostNow*/,
                                     CountedText* ResultText)
{
    try {
        ScopedGuiApplication gui("Mordake");
        intptr_t owner = RestoreHandle ? RestoreHandle : (AppObject ? AppObject->handle() : 0);
        auto* parent = reinterpret_cast<QWidget*>(owner);
        GoodsPicker picker(HostConnection, textToQString(ScopeText), parent);
        picker.setWindowModality(Qt::ApplicationModal);
        if (picker.exec() != QDialog::Accepted)
            return 0;
        const QString text = picker.resultText();
        if (!text.isEmpty() && ResultText) {
            g_answer = toGbk(text);
            *ResultText = g_answer.data();
        }
    } catch (...) {
    }
    return 0;
}
