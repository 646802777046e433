// Reports each modal window that opens during a plug-in call, and closes it on request.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace corvane {

// While started, polls QApplication::activeModalWidget() on the GUI thread. For each modal
// window that appears it writes "modal-opened<TAB>title<TAB>objectName" to stdout; when
// `closeEach` is set it then rejects the window (a QDialog) or closes it. For scripted runs and
// tests, which must see the library's window really open and then end the call.
class ModalWatcher : public QObject {
    Q_OBJECT
public:
    explicit ModalWatcher(bool closeEach, QObject* parent = nullptr);
    // Saves the first modal window of each call as a PNG image to `path` before closing it, and
    // each later one to `path` with -2, -3, ... before its extension.
    void setScreenshot(const QString& path) { screenshot_ = path; }
    // Runs `script` on the first modal window of each call once it shows; the screenshot and the
    // closing wait until it has returned. Modal windows that the script opens are reported and
    // saved, but left to close themselves.
    void setScript(std::function<void(QWidget*)> script) { script_ = std::move(script); }
    void start();
    void stop();

private Q_SLOTS:
    void poll();

private:
    void save(QWidget* window, int number);
    // Saves the window's screenshot under the plain name (1) or numbered.
    void write(QWidget* window, int number);
    void finish(QWidget* window);

    bool closeEach_;
    QString screenshot_;
    std::function<void(QWidget*)> script_;
    bool scripting_ = false;
    int count_ = 0;
    bool functionShot_ = false; // the plain name is the function's window's
    QTimer timer_;
    QList<QPointer<QWidget>> seen_;
};

// Writes one line to stdout at once: "event<TAB>detail".
void reportEvent(const QString& event, const QString& detail);

// On the cross-database window: picks the first account set as the source and the second as
// the destination, presses both 连接 buttons, and writes for each side the warehouses its box
// then lists: "account-set<TAB>调出|存入<TAB>name<TAB>warehouse,warehouse,..." (none: not
// connected).
void connectAccountSets(QWidget* window);

// On the warehouse window: chooses `from` and `to` as 调出仓库 and 调入仓库, ticks 条码快速录入,
// types `code` into the barcode bar with Enter (a line of quantity 1) and presses 确认调拨; then
// writes "posting<TAB>from<TAB>to<TAB>code". The outcome is the message the posting shows.
std::function<void(QWidget*)> postOneLine(const QString& from, const QString& to, const QString& code);

} // namespace corvane
