// The modal window watcher of scripted runs.
#include "host/modalwatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <cstdio>

namespace corvane {

// Lets a script follow and drive a run: a timer looks for the active modal window, reports each
// new one on stdout and, depending on the settings, saves its picture and closes it. start()
// begins a run and stop() ends it. If a script function is set, the first window of the run is
// handed to it instead, and is saved and finished only when the script returns.
// connectAccountSets() and postOneLine() supply such scripts, which work the window through its
// child widgets' object names.
void reportEvent(const QString& event, const QString& detail)
{
    const QByteArray line = (event + u'\t' + detail + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Output to a pipe is buffered, so without the flush a reader would not learn of a window
    // while it is still open.
    std::fflush(stdout);
}

ModalWatcher::ModalWatcher(bool closeEach, QObject* parent)
    : QObject(parent), closeEach_(closeEach)
{
    // Modal windows run their own event loops, and these deliver timer events too, so polling goes
    // on while the caller is blocked.
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, &ModalWatcher::poll);
}

void ModalWatcher::start()
{
    // Resetting the count makes the next window number 1 again, the one that receives the script.
    seen_.clear();
    count_ = 0;
    functionShot_ = false;
    timer_.start();
}

void ModalWatcher::stop()
{
    timer_.stop();
}

void ModalWatcher::save(QWidget* window, int number)
{
    if (screenshot_.isEmpty())
        return;
    // The function's window takes the plain name even when a message box came before it (the
    // warehouse function's no-printer message does); every other window is numbered.
    if (!functionShot_ && !qobject_cast<QMessageBox*>(window)) {
        functionShot_ = true;
        number = 1;
    } else if (number == 1) {
        number = 2;
    }
    write(window, number);
}

void ModalWatcher::write(QWidget* window, int number)
{
    QString path = screenshot_;
    if (number > 1) {
        // With shot.png, number 3 gives shot-3.png; a name without a suffix, shot, gives shot-3.
        const QFileInfo info(screenshot_);
        const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
        path = screenshot_.left(screenshot_.size() - suffix.size()) + u'-' +
               QString::number(number) + suffix;
    }
    if (!window->grab().save(path, "PNG"))
        reportEvent(QStringLiteral("screenshot-failed"), path);
}

void ModalWatcher::finish(QWidget* window)
{
    // While the script runs, only message boxes close: its other windows end by themselves.
    if (!closeEach_ || (scripting_ && !qobject_cast<QMessageBox*>(window)))
        return;
    // reject() ends a dialog's exec() with Rejected, so the waiting caller takes its cancel path.
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

void ModalWatcher::poll()
{
    // Only the topmost modal window is returned. One that is not visible yet is skipped without
    // being marked as seen, so a later tick can still pick it up.
    QWidget* window = QApplication::activeModalWidget();
    if (!window || seen_.contains(window) || !window->isVisible())
        return;
    seen_.append(window);
    reportEvent(QStringLiteral("modal-opened"),
                window->windowTitle() + u'\t' + window->objectName());
    const int number = ++count_;
    if (number == 1 && script_) {
        // The script presses buttons whose windows run event loops of their own: it runs from
        // the event loop, not inside this poll.
        // The function's window keeps the plain name: the windows its script opens (the VPN
        // window of an account set behind the VPN) are numbered.
        functionShot_ = !screenshot_.isEmpty();
        // The window may be deleted before the timer fires or while the script runs. The guarded
        // pointer turns null then, hence the test on both sides of the script.
        QPointer<QWidget> first = window;
        QTimer::singleShot(0, this, [this, first] {
            if (!first)
                return;
            // poll() keeps firing in the event loops the script's clicks open, and this flag tells
            // finish() to close nothing but message boxes meanwhile.
            scripting_ = true;
            script_(first);
            scripting_ = false;
            if (first) {
                // The picture is taken after the script, so it shows the window with the script's
                // results.
                if (!screenshot_.isEmpty())
                    write(first, 1);
                finish(first);
            }
        });
        return;
    }
    // Saving comes first, because finish() may close the window.
    save(window, number);
    finish(window);
}

void connectAccountSets(QWidget* window)
{
    struct Side {
        const char* label;
        const char* sets;
        const char* button;
        const char* warehouses;
        int index;
    };
    const Side sides[] = {{"调出", "ComboBox3", "Button4", "ComboBox5", 0},
                          {"存入", "ComboBox4", "Button5", "ComboBox6", 1}};
    for (const Side& side : sides) {
        auto* sets = window->findChild<QComboBox*>(QLatin1String(side.sets));
        auto* button = window->findChild<QPushButton*>(QLatin1String(side.button));
        auto* warehouses = window->findChild<QComboBox*>(QLatin1String(side.warehouses));
        if (!sets || !button || !warehouses || !window->isVisible()) {
            reportEvent(QStringLiteral("account-set"), QStringLiteral("no account-set bar"));
            return;
        }
        // With a single account set, index 1 becomes min(1, 0) = 0, so both sides use the same
        // set. An empty box gives -1 and its selection is left alone.
        const int index = std::min(side.index, sets->count() - 1);
        if (index >= 0 && sets->currentIndex() != index) {
            sets->setCurrentIndex(index);
            // setCurrentIndex() does not emit activated, which Qt keeps for choices made by the
            // user, so it is emitted by hand for slots that listen to it.
            Q_EMIT sets->activated(index);
        }
        // click() returns after the directly connected slots have run, including any window they
        // open, so the warehouses are read after the attempt to connect.
        button->click();
        QStringList names;
        for (int i = 0; i < warehouses->count(); ++i)
            names.append(warehouses->itemText(i));
        reportEvent(QStringLiteral("account-set"),
                    QString::fromUtf8(side.label) + u'\t' + sets->currentText() + u'\t' +
                        names.join(u','));
    }
}

std::function<void(QWidget*)> postOneLine(const QString& from, const QString& to, const QString& code)
{
    // The strings are captured by value because the script runs later, when the caller's originals
    // may be gone.
    return [from, to, code](QWidget* window) {
        auto* source = window->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        auto* destination = window->findChild<QComboBox*>(QStringLiteral("ComboBox2"));
        auto* quick = window->findChild<QCheckBox*>(QStringLiteral("CheckBox1"));
        auto* bar = window->findChild<QLineEdit*>(QStringLiteral("Edit3"));
        auto* post = window->findChild<QPushButton*>(QStringLiteral("Button2"));
        if (!source || !destination || !quick || !bar || !post || !window->isVisible()) {
            reportEvent(QStringLiteral("posting"), QStringLiteral("no warehouse bar"));
            return;
        }
        // An unknown warehouse ends the script before the code is typed or the button pressed.
        // activated is emitted by hand here for the same reason as in connectAccountSets().
        for (auto [box, name] : {std::pair{source, from}, std::pair{destination, to}}) {
            const int index = box->findText(name);
            if (index < 0) {
                reportEvent(QStringLiteral("posting"), QStringLiteral("no warehouse ") + name);
                return;
            }
            box->setCurrentIndex(index);
            Q_EMIT box->activated(index);
        }
        quick->setChecked(true);
        // Focus goes to the input line before the keys, as it would for someone about to scan.
        bar->setFocus();
        // The code arrives as a scanner types it: one key after the other, then Enter.
        for (const QChar c : code) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(bar, &press);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &enter);
        post->click();
        // Reported as soon as click() returns, whatever the window made of the line.
        reportEvent(QStringLiteral("posting"), from + u'\t' + to + u'\t' + code);
    };
}

} // namespace corvane
