// The progress window of long report work.
#include "platform/report/progresswindow.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace corvane {

// Turns the progress calls of report work into a modal dialog that opens only for long work. The
// first long report creates it, later ones move its bar, and the result tells the work whether to
// go on.
ProgressWindow::ProgressWindow(const QString& title, const QString& label, int longFrom, QWidget* owner)
    : title_(title), label_(label), longFrom_(longFrom), owner_(owner)
{
}

ProgressWindow::~ProgressWindow()
{
    // The owner may have deleted its child dialog already; the QPointer is then null and the
    // delete does nothing.
    delete dialog_.data();
}

ReportProgress ProgressWindow::progress()
{
    return [this](int done, int total) { return report(done, total); };
}

bool ProgressWindow::report(int done, int total)
{
    if (!dialog_) {
        // With a limit of 12, a job of 12 steps never opens the window and one of 13 does.
        if (total <= longFrom_)
            return true;
        dialog_ = new QProgressDialog(label_, QStringLiteral("取消"), 0, total, owner_.data());
        dialog_->setObjectName(QStringLiteral("ReportProgress"));
        dialog_->setWindowTitle(title_);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->show();
    }
    dialog_->setMaximum(total);
    dialog_->setValue(done);
    // The work keeps the GUI thread busy, so a click on the cancel button is handled only here,
    // before it is asked about.
    QCoreApplication::processEvents();
    return !dialog_->wasCanceled();
}

} // namespace corvane
