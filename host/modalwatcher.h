// Reports each modal window that opens during a plug-in call, and closes it on request.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace corvane {

// While started, polls QApplication::activeModalWidget() on the GUI thread. For each modal
// window that appears it writes "modal-opened<TAB>title<TAB>objectName" to stdout; when
// `closeEach` is set it then rejects the window (a QDialog) or closes it. For scripted runs and
// tests, which must see the library's window really open and then end the call.
class ModalWatcher : public QObject {
    Q_OBJECT
public:
    explicit ModalWatcher(bool closeEach, QObject* parent = nullptr);
    // Saves the first modal window of each call as a PNG image to `path` before closing it.
    void setScreenshot(const QString& path) { screenshot_ = path; }
    void start();
    void stop();

private Q_SLOTS:
    void poll();

private:
    bool closeEach_;
    QString screenshot_;
    bool first_ = true;
    QTimer timer_;
    QPointer<QWidget> seen_;
};

// Writes one line to stdout at once: "event<TAB>detail".
void reportEvent(const QString& event, const QString& detail);

} // namespace corvane
