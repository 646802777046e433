// The progress window of long report work: laying a report out, printing it, writing its PDF.
#pragma once

#include "platform/report/reportpages.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QProgressDialog;

namespace corvane {

// Work of more steps than these counts as long (about half a second here or more): detail
// records laid out, and pages printed or written.
inline constexpr int kLongLayoutRecords = 600;
inline constexpr int kLongPrintPages = 12;

// A modal window over `owner` with a bar and a 取消 button (object name "ReportProgress"), fed
// through progress(). It opens on the first report of work longer than `longFrom` steps, so short
// work never flashes it; while it is open each report lets the window take the user's clicks, and
// once 取消 is pressed the reports answer false. It closes when this object goes. GUI thread only.
class ProgressWindow {
public:
    ProgressWindow(const QString& title, const QString& label, int longFrom, QWidget* owner);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // The callback for the work; it refers to this window.
    ReportProgress progress();

private:
    bool report(int done, int total);

    QString title_;
    QString label_;
    int longFrom_;
    QPointer<QWidget> owner_;
    QPointer<QProgressDialog> dialog_; // a child of the owner, made when the work proves long
};

} // namespace corvane
