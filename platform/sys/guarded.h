// The edge of event handlers and postings: nothing they raise goes further than a message.
#pragma once

#include "platform/db/dberror.h"
#include "platform/sys/messages.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace corvane {

// Runs a handler body; a database error or anything else it raises is shown as a message and
// goes no further. True when the body ran to its end.
template <typename F>
bool guarded(F&& body)
{
    try {
        body();
        return true;
    } catch (const DbError& e) {
        showMessage(e.message());
    } catch (const std::exception& e) {
        showMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        showMessage(QStringLiteral("操作失败：发生未知错误"));
    }
    return false;
}

// Calls a form's handler with the signal's arguments when it takes them, else with none.
template <typename Form, typename Handler, typename... Args>
void invokeHandler(Form* form, Handler handler, Args&&... args)
{
    if constexpr (std::is_invocable_v<Handler, Form*, Args...>)
        std::invoke(handler, form, std::forward<Args>(args)...);
    else
        std::invoke(handler, form);
}

// Connects `signal` of `sender` to the member `handler` of `form`, run through guarded(). The
// handler takes the signal's arguments, or none (a button's clicked(bool) reaches Button2Click()).
template <typename Sender, typename Signal, typename Form, typename Handler>
QMetaObject::Connection connectGuarded(Sender* sender, Signal signal, Form* form, Handler handler)
{
    return QObject::connect(sender, signal, form, [form, handler](auto&&... args) {
        guarded([&] { invokeHandler(form, handler, std::forward<decltype(args)>(args)...); });
    });
}

} // namespace corvane
