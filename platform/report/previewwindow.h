// The modal preview window of a rendered report: page through, zoom, print, export, edit.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QStackedWidget;
class QTextEdit;
class QToolBar;

namespace corvane {

class PageView;
class ReportPages;

struct PreviewOptions {
    QString title;             // the job's and the PDF's document name
    bool exportPdf = true;     // offer 导出PDF
    bool editContent = false;  // offer 修改内容: the rendered text is edited in place
    // When set, 修改模板 runs it (the designer on the template) and shows the pages it returns
    // (rendered again from the saved template), or keeps the pages on nullptr.
    std::function<std::unique_ptr<ReportPages>()> editTemplate;
};

// GUI thread only. Failures of printing or exporting are shown through the message service.
class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(std::unique_ptr<ReportPages> pages, PreviewOptions options,
                  QWidget* parent = nullptr);
    ~PreviewWindow() override;

    const ReportPages& pages() const { return *pages_; }
    int currentPage() const;
    void showPage(int index);
    // "适合页宽", "整页" or a percentage.
    void setZoomText(const QString& text);

    // Asks for a printer (and pages and copies) and prints there.
    void printWithDialog();
    // Asks for a file name and writes the PDF there.
    void exportWithDialog();
    // Writes every page to a PDF file, many pages under a progress window; true when it is
    // written. 取消 there leaves no file (and an earlier one of that name as it was).
    bool exportPdf(const QString& fileName);
    // Switches between the pages and the editor of the rendered text; leaving the editor
    // paginates the edited text again.
    void setContentEditing(bool on);
    bool contentEditing() const;
    QTextEdit* contentEditor() const { return editor_; }
    void editTemplate();

    QToolBar* toolBar;
    QAction* printAction;
    QAction* exportAction;
    QAction* firstAction;
    QAction* previousAction;
    QAction* nextAction;
    QAction* lastAction;
    QAction* editContentAction = nullptr;
    QAction* editTemplateAction = nullptr;
    QAction* closeAction;
    QComboBox* zoomBox;
    QLabel* pageLabel;
    PageView* view;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setPages(std::unique_ptr<ReportPages> pages);
    void applyZoom();
    void updateState();

    std::unique_ptr<ReportPages> pages_;
    PreviewOptions options_;
    QStackedWidget* stack_;
    QTextEdit* editor_;
    bool shown_ = false;
};

} // namespace corvane
