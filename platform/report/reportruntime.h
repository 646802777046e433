// The two report runtimes the forms use, both on the one report engine: TReportRunTime (the
// transfer slip) and TfrReport (the print-setup window).
#pragma once

#include "platform/report/reportdata.h"
#include "platform/report/reportpages.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace corvane {

class Query;

// Datasets registered by name (case-insensitive) and read when a report is rendered: the rows a
// query holds then, from the first.
class RegisteredData {
public:
    void setDataSet(const QString& name, const Query* query);
    void clearDataSets() { queries_.clear(); }
    void setVariable(const QString& name, const QString& value) { variables_.setVariable(name, value); }
    // The registered queries' rows and the variables, as a report is rendered from them.
    ReportData snapshot(bool addSpace) const;

private:
    QHash<QString, std::pair<QString, const Query*>> queries_; // by lower-cased name
    ReportData variables_;
};

// The slip's runtime. Assigning the report file loads it at once; a dataset registration serves
// one preview; variables stay set until replaced. GUI thread only; windows are modal on `owner`.
class TReportRunTime {
public:
    explicit TReportRunTime(QWidget* owner = nullptr) : owner_(owner) {}

    // Loads the template file; a missing or unreadable file throws ReportError (the file error)
    // and leaves the previous template in place.
    void setReportFile(const QString& path);
    QString ReportFile() const { return fileName_; }

    void SetDataSet(const QString& name, const Query* dataset);
    void SetVarValue(const QString& name, const QString& value);

    bool AddSpace = false;  // pad the table with blank rows
    bool EnableEdit = false; // the preview may edit the rendered text
    bool EditEpt = false;    // the preview offers to edit the template

    // Renders with the registered data and shows the modal preview; returns when it is closed.
    // A template fault is shown with its line instead. A long slip is laid out under a progress
    // window whose 取消 ends the preview before it shows. The dataset registrations end here.
    void Preview(bool previewMode = true);
    // The modal designer on the report file.
    void Design();
    // The pages a preview would show; throws ReportError for a template fault, ReportCancelled
    // when `progress` says stop.
    std::unique_ptr<ReportPages> Prepare(const ReportProgress& progress = {}) const;

private:
    QPointer<QWidget> owner_;
    QString fileName_;
    QString source_;
    RegisteredData data_;
};

// The print-setup window's runtime: a template loaded from a file, one dataset, prepared pages
// printed on the system printer object's current printer. GUI thread only.
class TfrReport {
public:
    explicit TfrReport(QWidget* owner = nullptr) : owner_(owner) {}

    // The dataset the templates read (the form's link to its data query).
    void SetDataSet(const QString& name, const Query* dataset);

    // Replaces the template and remembers the file name; throws ReportError when the file
    // cannot be read (the template and file name then stay as they were).
    void LoadFromFile(const QString& path);
    QString FileName() const { return fileName_; }
    // The modal designer on the current template; it may be saved under another name, which
    // becomes the file name. A template that never loaded is designed as a new one in the
    // folder of the file that failed.
    void Design();
    // Builds the pages, long work under a progress window; a template fault is shown with its
    // line and gives false, and so does 取消 (without a message).
    bool Prepare();
    // Prints the prepared pages ("" all, or a list such as "1,3-4") on the current printer, many
    // pages under a progress window whose 取消 aborts the job. Throws ReportError when there is
    // no printer or printing fails.
    void PrintPrepared(const QString& pageList, int copies);
    // Prepares and shows the modal preview (zoom, print, close).
    void Show();
    const ReportPages* prepared() const { return prepared_.get(); }

private:
    QPointer<QWidget> owner_;
    QString fileName_;
    QString attempted_;
    QString source_;
    RegisteredData data_;
    std::unique_ptr<ReportPages> prepared_;
};

} // namespace corvane
