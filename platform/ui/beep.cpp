// The system bell.
#include "platform/ui/beep.h"

#include <QApplication>

namespace corvane {
namespace {

// The slot that beep() reads and setBeepHandler() fills; as a function-local static it is built on
// first use, initially empty.
std::function<void()>& handler()
{
    static std::function<void()> installed;
    return installed;
}

} // namespace

void beep()
{
    if (handler())
        handler()();
    else
        QApplication::beep();
}

void setBeepHandler(std::function<void()> replacement)
{
    handler() = std::move(replacement);
}

} // namespace corvane
