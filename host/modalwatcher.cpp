// The modal window watcher of scripted runs.
#include "host/modalwatcher.h"

#include <QApplication>
#include <QDialog>
#include <QPixmap>

#include <cstdio>

namespace corvane {

void reportEvent(const QString& event, const QString& detail)
{
    const QByteArray line = (event + u'\t' + detail + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

ModalWatcher::ModalWatcher(bool closeEach, QObject* parent)
    : QObject(parent), closeEach_(closeEach)
{
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, &ModalWatcher::poll);
}

void ModalWatcher::start()
{
    seen_ = nullptr;
    first_ = true;
    timer_.start();
}

void ModalWatcher::stop()
{
    timer_.stop();
}

void ModalWatcher::poll()
{
    QWidget* window = QApplication::activeModalWidget();
    if (!window || window == seen_ || !window->isVisible())
        return;
    seen_ = window;
    reportEvent(QStringLiteral("modal-opened"),
                window->windowTitle() + u'\t' + window->objectName());
    if (first_ && !screenshot_.isEmpty() && !window->grab().save(screenshot_, "PNG"))
        reportEvent(QStringLiteral("screenshot-failed"), screenshot_);
    first_ = false;
    if (!closeEach_)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

} // namespace corvane
