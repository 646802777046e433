// Acting on a modal window from inside the call that runs it.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

namespace corvane::test {

// Once a modal window of type W is the active modal widget (within 30 s), runs `act` on it and
// then, unless `act` closed it, closes it with done(Accepted). `*seen` tells whether it came.
template <typename W>
void whenModalOpen(std::function<void(W&)> act, bool* seen = nullptr)
{
    auto deadline = std::make_shared<QDeadlineTimer>(30000);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act = std::move(act), seen, deadline, poll] {
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!window) {
            if (deadline->hasExpired())
                *poll = nullptr;
            else
                QTimer::singleShot(10, *poll);
            return;
        }
        if (seen)
            *seen = true;
        act(*window);
        if (window->isVisible())
            window->done(QDialog::Accepted);
        *poll = nullptr; // ends the cycle of owners
    };
    QTimer::singleShot(0, *poll);
}

} // namespace corvane::test
