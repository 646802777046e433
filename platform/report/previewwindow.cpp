// The preview window: a tool bar over the page view, or over the editor of the rendered text.
#include "platform/report/previewwindow.h"

#include "platform/report/pageview.h"
#include "platform/report/progresswindow.h"
#include "platform/report/reporterror.h"
#include "platform/report/reportpages.h"
#include "platform/sys/messages.h"
#include "platform/ui/filedialogs.h"
#include "platform/ui/fonts.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace corvane {
namespace {

// Runs the preview dialog of a rendered report. It owns the pages and lends them to the view as a
// plain pointer, so the view has to let go of them before they are replaced or destroyed. Tool bar
// actions page, zoom, print and export, and updateState() then enables what the current page and
// mode allow. The stacked widget's current widget is the mode: while the editor shows, those
// actions are off, and leaving it puts the edited text back into the pages. Printing and PDF
// export run under a progress window and report their errors in a message.
const QString kFitWidth = QStringLiteral("适合页宽");
// These two texts are entries of the zoom box and also what applyZoom() and resizeEvent() compare
// its current text with.
const QString kFitPage = QStringLiteral("整页");

} // namespace

PreviewWindow::PreviewWindow(std::unique_ptr<ReportPages> pages, PreviewOptions options,
                             QWidget* parent)
    : QDialog(parent), options_(std::move(options))
{
    setWindowTitle(options_.title.isEmpty() ? QStringLiteral("打印预览")
                                            : QStringLiteral("打印预览 - ") + options_.title);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setFont(chineseFont(QStringLiteral("宋体"), 13));

    toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    printAction = toolBar->addAction(QStringLiteral("打印..."), this, &PreviewWindow::printWithDialog);
    printAction->setShortcut(QKeySequence::Print);
    exportAction = toolBar->addAction(QStringLiteral("导出PDF..."), this, &PreviewWindow::exportWithDialog);
    exportAction->setVisible(options_.exportPdf);
    toolBar->addSeparator();
    firstAction = toolBar->addAction(QStringLiteral("首页"), this, [this] { showPage(0); });
    firstAction->setShortcut(Qt::CTRL | Qt::Key_Home);
    previousAction = toolBar->addAction(QStringLiteral("上一页"), this, [this] { showPage(currentPage() - 1); });
    previousAction->setShortcut(Qt::Key_PageUp);
    pageLabel = new QLabel(this);
    pageLabel->setMinimumWidth(110);
    pageLabel->setAlignment(Qt::AlignCenter);
    toolBar->addWidget(pageLabel);
    nextAction = toolBar->addAction(QStringLiteral("下一页"), this, [this] { showPage(currentPage() + 1); });
    nextAction->setShortcut(Qt::Key_PageDown);
    lastAction = toolBar->addAction(QStringLiteral("末页"), this, [this] { showPage(pages_->pageCount() - 1); });
    lastAction->setShortcut(Qt::CTRL | Qt::Key_End);
    toolBar->addSeparator();
    toolBar->addWidget(new QLabel(QStringLiteral(" 缩放 "), this));
    zoomBox = new QComboBox(this);
    zoomBox->addItems({kFitWidth, kFitPage, QStringLiteral("50%"), QStringLiteral("75%"),
                       QStringLiteral("100%"), QStringLiteral("125%"), QStringLiteral("150%"),
                       QStringLiteral("200%")});
    zoomBox->setCurrentText(kFitWidth);
    // Connected only after the box is filled and set, because applyZoom() uses the view, which is
    // created further down.
    connect(zoomBox, &QComboBox::currentTextChanged, this, [this] { applyZoom(); });
    toolBar->addWidget(zoomBox);
    if (options_.editContent || options_.editTemplate)
        toolBar->addSeparator();
    if (options_.editContent) {
        editContentAction = toolBar->addAction(QStringLiteral("修改内容"));
        editContentAction->setCheckable(true);
        connect(editContentAction, &QAction::toggled, this, &PreviewWindow::setContentEditing);
    }
    if (options_.editTemplate)
        editTemplateAction = toolBar->addAction(QStringLiteral("修改模板..."), this, &PreviewWindow::editTemplate);
    toolBar->addSeparator();
    closeAction = toolBar->addAction(QStringLiteral("关闭"), this, &QDialog::accept);

    view = new PageView(this);
    editor_ = new QTextEdit(this);
    editor_->setLineWrapMode(QTextEdit::FixedPixelWidth);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(view);
    stack_->addWidget(editor_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(stack_, 1);

    connect(view, &PageView::pageChanged, this, [this] { updateState(); });
    // Must follow the creation of the view, the stack, the zoom box and the actions: setPages()
    // calls applyZoom() and updateState(), which use them.
    setPages(std::move(pages));

    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1280, 800);
    // Takes at most nine tenths of the screen: 1280 x 800 gives 1100 x 720, the width held by its
    // own limit and the height by the screen.
    resize(qMin(1100, screen.width() * 9 / 10), qMin(860, screen.height() * 9 / 10));
}

PreviewWindow::~PreviewWindow()
{
    // The view is a child widget and outlives the member pages_, since the QWidget base deletes
    // children after the members are gone. Without this it would hold a dangling pointer
    // meanwhile.
    view->setPages(nullptr);
}

void PreviewWindow::setPages(std::unique_ptr<ReportPages> pages)
{
    // The assignment below destroys the old pages, so the view drops them first. That also resets
    // its page to 0, and the new pages open at the first one.
    view->setPages(nullptr);
    pages_ = std::move(pages);
    view->setPages(pages_.get());
    applyZoom();
    // Needed because PageView::setPages() emits no pageChanged; the label and buttons would still
    // describe the old pages.
    updateState();
}

int PreviewWindow::currentPage() const
{
    return view->page();
}

void PreviewWindow::showPage(int index)
{
    view->setPage(index);
    updateState();
}

void PreviewWindow::setZoomText(const QString& text)
{
    zoomBox->setCurrentText(text);
    // Choosing the entry already selected emits no signal, so the zoom is applied here as well.
    // The box is not editable: a text missing from its list leaves the selection as it was.
    applyZoom();
}

// Turns the text of the zoom box into a zoom for the view: "125%" becomes 1.25. The fitted zooms
// depend on the viewport's size, so this has to run again when that changes.
void PreviewWindow::applyZoom()
{
    const QString text = zoomBox->currentText();
    if (text == kFitWidth)
        view->setZoom(qMin(2.0, view->fitWidthZoom()));
    else if (text == kFitPage)
        view->setZoom(view->fitPageZoom());
    else {
        QString percent = text;
        percent.remove(u'%');
        bool ok = false;
        const double value = percent.toDouble(&ok);
        if (ok && value > 0)
            view->setZoom(value / 100.0);
    }
}

void PreviewWindow::updateState()
{
    const int pages = pages_->pageCount();
    const int page = currentPage();
    // Page indexes start at 0 and the label at 1: index 4 of five pages reads 5 / 5, and since 4 <
    // 4 is false, the next and last buttons go off.
    pageLabel->setText(QStringLiteral("第 %1 页 / 共 %2 页").arg(page + 1).arg(pages));
    const bool paging = !contentEditing();
    firstAction->setEnabled(paging && page > 0);
    previousAction->setEnabled(paging && page > 0);
    nextAction->setEnabled(paging && page < pages - 1);
    lastAction->setEnabled(paging && page < pages - 1);
    zoomBox->setEnabled(paging);
    printAction->setEnabled(paging);
    exportAction->setEnabled(paging);
    if (editTemplateAction)
        editTemplateAction->setEnabled(paging);
}

void PreviewWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The fit worked out in the constructor used a viewport that was not laid out yet, so it is
    // repeated once at the first show.
    if (!shown_) {
        shown_ = true;
        applyZoom();
    }
}

void PreviewWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A percentage does not depend on the window's size and is left alone.
    if (zoomBox->currentText() == kFitWidth || zoomBox->currentText() == kFitPage)
        applyZoom();
}

void PreviewWindow::printWithDialog()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(options_.title);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("打印"));
    dialog.setMinMax(1, pages_->pageCount());
    dialog.setFromTo(1, pages_->pageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // This pair stands for the whole report: ReportPages::print() takes a negative last index as
    // the last page.
    int first = 0;
    int last = -1;
    if (printer.printRange() == QPrinter::PageRange) {
        // The dialog counts pages from 1, print() from 0: pages 2 to 4 become 1 to 3.
        first = printer.fromPage() - 1;
        last = printer.toPage() - 1;
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        first = last = currentPage();
    }
    try {
        // Declared inside the try block so that the progress window is gone before a handler below
        // opens its message.
        ProgressWindow progress(QStringLiteral("打印"), QStringLiteral("正在打印…"), kLongPrintPages, this);
        pages_->print(printer, first, last, progress.progress());
    } catch (const ReportCancelled&) {
        // The job was aborted.
    } catch (const ReportError& e) {
        showMessage(e.text());
    }
}

void PreviewWindow::exportWithDialog()
{
    const QString name = (options_.title.isEmpty() ? QStringLiteral("报表") : options_.title) +
                         QStringLiteral(".pdf");
    QString file = chooseSaveFile(this, QStringLiteral("导出PDF"), name,
                                  QStringLiteral("PDF 文件 (*.pdf)"));
    if (file.isEmpty())
        return;
    // The check ignores case: "a.PDF" stays as it is, while "a" becomes "a.pdf".
    if (!file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        file += QStringLiteral(".pdf");
    if (exportPdf(file))
        showMessage(QStringLiteral("PDF 文件已保存到：") + QDir::toNativeSeparators(file));
}

// Returns false both for a cancelled export and for a failed one; only the failure shows a
// message, so callers need not add their own.
bool PreviewWindow::exportPdf(const QString& fileName)
{
    try {
        ProgressWindow progress(QStringLiteral("导出PDF"), QStringLiteral("正在导出PDF…"), kLongPrintPages, this);
        pages_->writePdf(fileName, options_.title, progress.progress());
        return true;
    } catch (const ReportCancelled&) {
        return false; // no file was written
    } catch (const ReportError& e) {
        showMessage(e.text());
        return false;
    }
}

bool PreviewWindow::contentEditing() const
{
    return stack_->currentWidget() == editor_;
}

void PreviewWindow::setContentEditing(bool on)
{
    // Besides honouring the option, this makes a repeated request harmless: switching on twice
    // would replace the text being edited with a fresh copy.
    if (!options_.editContent || on == contentEditing())
        return;
    if (on) {
        QTextDocument* copy = pages_->bodyDocument().release();
        // QTextEdit::setDocument() takes no ownership, so the released copy gets the editor as its
        // parent, which deletes it.
        copy->setParent(editor_);
        copy->setDocumentMargin(16);
        editor_->setDocument(copy);
        // Wraps lines at the width of the page's text area, so they break about where they do on
        // paper. Margins of 12.7 mm on both sides take 96 pixels off; the 32 makes up for the
        // document margin of 16 on either side.
        editor_->setLineWrapColumnOrWidth(qRound(pages_->pageSize().width() -
                                                 (pages_->page().margins.left() +
                                                  pages_->page().margins.right()) * 96.0 / 25.4) + 32);
        stack_->setCurrentWidget(editor_);
        editor_->setFocus();
    } else {
        // replaceBody() takes ownership and changes the document's margin and page size, so it
        // gets a clone and the editor keeps its own.
        std::unique_ptr<QTextDocument> edited(editor_->document()->clone());
        pages_->replaceBody(std::move(edited));
        // The edited text may fill fewer pages than before; setting the pages again brings the
        // view's index back into range and repaints.
        view->setPages(pages_.get());
        stack_->setCurrentWidget(view);
    }
    if (editContentAction) {
        // A direct call has not touched the action yet. Its signals are blocked so that checking
        // it does not call this method again through toggled.
        const QSignalBlocker block(editContentAction);
        editContentAction->setChecked(on);
        editContentAction->setText(on ? QStringLiteral("完成修改") : QStringLiteral("修改内容"));
    }
    updateState();
}

void PreviewWindow::editTemplate()
{
    if (!options_.editTemplate)
        return;
    // Fresh pages come from the saved template, so edits made to the previous text are not carried
    // over.
    if (auto fresh = options_.editTemplate())
        setPages(std::move(fresh));
}

} // namespace corvane
