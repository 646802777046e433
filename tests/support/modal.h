// Acting on a modal window from inside the call that runs it.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace corvane::test {

// Once a modal window of type W is the active modal widget (within 30 s), runs `act` on it and
// then, unless `act` closed it, closes it with done(Accepted). `*seen` tells whether it came.
// The watch belongs to the application, so one whose window never came ends with it.
template <typename W>
void whenModalOpen(std::function<void(W&)> act, bool* seen = nullptr)
{
    auto* watch = new QTimer(QApplication::instance());
    watch->setInterval(10);
    const QDeadlineTimer deadline(30000);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, act = std::move(act), seen, deadline] {
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!window) {
            if (deadline.hasExpired())
                watch->deleteLater();
            return;
        }
        watch->stop();
        watch->deleteLater();
        if (seen)
            *seen = true;
        act(*window);
        if (window->isVisible())
            window->done(QDialog::Accepted);
    });
    watch->start();
}

} // namespace corvane::test
