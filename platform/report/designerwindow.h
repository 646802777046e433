// The modal template designer: the template's source beside a live preview with sample data.
#pragma once

#include "platform/report/reportdata.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace corvane {

class PageView;
class ReportPages;
class ReportTemplate;

// Edits the template file `fileName` (which need not exist yet). The preview is rendered again
// a moment after each change, with the data `sample` makes for the parsed template; a template
// fault is shown with its line, which is marked in the source. 保存 writes the file, 另存为
// writes a new file of the same folder and extension and goes on editing that one. Closing with
// unsaved changes asks whether to save them. GUI thread only.
class DesignerWindow : public QDialog {
    Q_OBJECT
public:
    using SampleData = std::function<ReportData(const ReportTemplate&)>;
    DesignerWindow(const QString& fileName, const QString& source, SampleData sample,
                   QWidget* parent = nullptr);
    ~DesignerWindow() override;

    QString fileName() const { return fileName_; }
    QString source() const;
    void setSource(const QString& source);
    bool isModified() const;

    // Writes the source to the file; false (and a message) when it cannot. A file without a
    // name asks for one as 另存为 does.
    bool save();
    // Writes the source to `name` + the extension in the file's folder and edits that file from
    // then on; false (and a message) for a bad name or a write that fails.
    bool saveAs(const QString& name);
    bool saveAsWithDialog();

    // Renders the preview now (it is otherwise rendered shortly after each change).
    void refreshPreview();
    // The fault the preview shows, "" when the template is sound.
    QString errorText() const { return errorText_; }
    int errorLine() const { return errorLine_; }
    const ReportPages* previewPages() const { return pages_.get(); }

    QPlainTextEdit* editor;
    PageView* view;
    QLabel* status;
    QPushButton* saveButton;
    QPushButton* saveAsButton;
    QPushButton* closeButton;

protected:
    void reject() override;

private:
    bool write(const QString& path);
    void updateTitle();
    void markErrorLine();

    QString fileName_;
    SampleData sample_;
    std::unique_ptr<ReportPages> pages_;
    QTimer* refresh_;
    QString errorText_;
    int errorLine_ = 0;
};

} // namespace corvane
