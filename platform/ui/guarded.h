// The edge of a form's event handlers: nothing they raise reaches the event loop.
#pragma once

#include "platform/db/dberror.h"
#include "platform/sys/messages.h"

#include <QString>

#include <exception>

namespace corvane {

// Runs a handler body; a database error or anything else it raises is shown as a message and
// goes no further.
template <typename F>
void guarded(F&& body)
{
    try {
        body();
    } catch (const DbError& e) {
        showMessage(e.message());
    } catch (const std::exception& e) {
        showMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        showMessage(QStringLiteral("操作失败：发生未知错误"));
    }
}

} // namespace corvane
