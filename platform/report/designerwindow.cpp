// The template designer: source editor with line numbers, live preview, save and save as.
#include "platform/report/designerwindow.h"

#include "platform/report/pageview.h"
#include "platform/report/reporterror.h"
#include "platform/report/reportpages.h"
#include "platform/report/reporttemplate.h"
#include "platform/report/templatefile.h"
#include "platform/sys/messages.h"
#include "platform/ui/fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {
namespace {

// A plain text editor with the line numbers in a margin, so a fault's line is found at a glance.
class SourceEditor : public QPlainTextEdit {
public:
    explicit SourceEditor(QWidget* parent) : QPlainTextEdit(parent), numbers_(new Numbers(this))
    {
        // The margin grows with the number of digits, so it is measured again when lines are added
        // or removed.
        connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateMargin(); });
        connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
            // A nonzero dy means the text was scrolled, so the numbers are moved by the same
            // distance; otherwise just the strip beside the changed text is repainted.
            if (dy)
                numbers_->scroll(0, dy);
            else
                numbers_->update(0, rect.y(), numbers_->width(), rect.height());
        });
        updateMargin();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        const QRect r = contentsRect();
        numbers_->setGeometry(r.left(), r.top(), marginWidth(), r.height());
    }

private:
    // The margin widget leaves its painting to the editor, because the block geometry it needs is
    // protected in QPlainTextEdit.
    class Numbers : public QWidget {
    public:
        explicit Numbers(SourceEditor* editor) : QWidget(editor), editor_(editor) {}

    protected:
        void paintEvent(QPaintEvent* event) override { editor_->paintNumbers(event->rect()); }

    private:
        SourceEditor* editor_;
    };

    // Width in pixels for the largest line number. 1234 lines count as four digits; fewer than
    // 1000 lines get room for three, so the text does not shift while a short template grows. The
    // 12 extra pixels are padding, 6 of them to the right of the number.
    int marginWidth() const
    {
        int digits = 1;
        for (int n = qMax(1, blockCount()); n >= 10; n /= 10)
            ++digits;
        return 12 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * qMax(3, digits);
    }

    void updateMargin() { setViewportMargins(marginWidth(), 0, 0, 0); }

    // Runs inside the margin's paint event, since the painter draws on numbers_ and not on the
    // editor. It walks down from the first visible block and stops below the area to repaint.
    void paintNumbers(const QRect& rect)
    {
        QPainter p(numbers_);
        p.fillRect(rect, QColor(0xf0, 0xf0, 0xf0));
        p.setPen(QColor(0x90, 0x90, 0x90));
        QTextBlock block = firstVisibleBlock();
        // The content offset turns the block's position in the document into one in the viewport,
        // so the number stays level with its line while scrolling.
        int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
        while (block.isValid() && top <= rect.bottom()) {
            const int height = qRound(blockBoundingRect(block).height());
            if (block.isVisible() && top + height >= rect.top())
                p.drawText(0, top, numbers_->width() - 6, fontMetrics().height(), Qt::AlignRight,
                           QString::number(block.blockNumber() + 1));
            // Hidden or untouched blocks are not drawn, but the walk still passes over them and
            // adds their height.
            block = block.next();
            top += height;
        }
    }

    Numbers* numbers_;
};

} // namespace

// Builds the window, then shows the first preview directly. The source is loaded before the
// signals are connected, so loading neither starts the refresh timer nor marks the template as
// changed.
DesignerWindow::DesignerWindow(const QString& fileName, const QString& source, SampleData sample,
                               QWidget* parent)
    : QDialog(parent), fileName_(fileName), sample_(std::move(sample))
{
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setFont(chineseFont(QStringLiteral("宋体"), 13));

    editor = new SourceEditor(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(14);
    editor->setFont(mono);
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Measured with the editor's font, so it must follow setFont. A tab is as wide as two spaces.
    editor->setTabStopDistance(editor->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2);
    editor->setPlainText(source);
    editor->document()->setModified(false);

    view = new PageView(this);
    view->setZoom(0.6);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(editor);
    splitter->addWidget(view);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    status = new QLabel(this);
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveAsButton = new QPushButton(QStringLiteral("另存为..."), this);
    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(saveAsButton, &QPushButton::clicked, this, [this] { saveAsWithDialog(); });
    connect(closeButton, &QPushButton::clicked, this, &DesignerWindow::reject);
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, this, [this] { save(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status, 1);
    buttons->addWidget(saveButton);
    buttons->addWidget(saveAsButton);
    buttons->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // Each change of the text restarts the timer, so the template is parsed once typing has paused
    // for 300 ms and not at each key.
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(300);
    connect(refresh_, &QTimer::timeout, this, &DesignerWindow::refreshPreview);
    connect(editor, &QPlainTextEdit::textChanged, refresh_, qOverload<>(&QTimer::start));
    connect(editor->document(), &QTextDocument::modificationChanged, this, [this] { updateTitle(); });

    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1280, 800);
    resize(qMin(1280, screen.width() * 9 / 10), qMin(860, screen.height() * 9 / 10));
    splitter->setSizes({width() / 2, width() / 2});
    updateTitle();
    refreshPreview();
}

// The pages are a member and go before the base class deletes the child widgets, so the view must
// let go of them first.
DesignerWindow::~DesignerWindow()
{
    view->setPages(nullptr);
}

QString DesignerWindow::source() const
{
    return editor->toPlainText();
}

// Replaces the whole text as an unsaved change. setPlainText clears the modified flag, so it is
// set again afterwards. The preview is refreshed at once, without waiting for the timer.
void DesignerWindow::setSource(const QString& source)
{
    editor->setPlainText(source);
    editor->document()->setModified(true);
    refreshPreview();
}

bool DesignerWindow::isModified() const
{
    return editor->document()->isModified();
}

// Parses the source and lays it out with sample data. On a ReportError the last good pages stay in
// view and the message takes the place of the status text; on success the new pages replace them.
void DesignerWindow::refreshPreview()
{
    // A refresh still pending from typing would repeat this work.
    refresh_->stop();
    errorText_.clear();
    errorLine_ = 0;
    std::unique_ptr<ReportPages> pages;
    try {
        const ReportTemplate parsed = ReportTemplate::parse(source());
        // Sample data is made for the parsed template; without a sample function the layout gets
        // empty data. An error thrown by either step is handled like a parsing error.
        pages = std::make_unique<ReportPages>(parsed, sample_ ? sample_(parsed) : ReportData());
    } catch (const ReportError& e) {
        errorText_ = e.text();
        errorLine_ = e.line();
    }
    if (pages) {
        const int page = view->page();
        // The view is detached before the assignment below destroys the pages it points to. The
        // page number is read first and set again afterwards, so the reader keeps their place
        // while editing.
        view->setPages(nullptr);
        pages_ = std::move(pages);
        view->setPages(pages_.get());
        view->setPage(page);
        status->setStyleSheet(QStringLiteral("color: #2e7d32;"));
        status->setText(QStringLiteral("模板正确。右侧为示例数据的预览，共 %1 页。").arg(pages_->pageCount()));
    } else {
        status->setStyleSheet(QStringLiteral("color: #c62828; font-weight: bold;"));
        status->setText(errorText_);
    }
    markErrorLine();
}

void DesignerWindow::markErrorLine()
{
    QList<QTextEdit::ExtraSelection> marks;
    if (errorLine_ > 0) {
        QTextEdit::ExtraSelection mark;
        mark.format.setBackground(QColor(0xff, 0xd6, 0xd6));
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        mark.cursor = QTextCursor(editor->document()->findBlockByNumber(errorLine_ - 1));
        marks.append(mark);
    }
    editor->setExtraSelections(marks);
}

// A file name with nothing before its last dot, such as folder/.ext, stands for a template not yet
// named: it carries the folder and the extension for the first save. save() makes the same test.
void DesignerWindow::updateTitle()
{
    const QString name = QFileInfo(fileName_).fileName();
    setWindowTitle(QStringLiteral("模板设计 - ") +
                   (QFileInfo(fileName_).completeBaseName().isEmpty() ? QStringLiteral("新模板") : name) +
                   (isModified() ? QStringLiteral(" *") : QString()));
}

// Writes the source as UTF-8 and shows a message on failure. The limit is compared with bytes, not
// characters: a common Chinese character takes three. The modified flag and the file name are left
// to the callers, which change them after success.
bool DesignerWindow::write(const QString& path)
{
    const QByteArray bytes = source().toUtf8();
    // A file past the limit could not be opened again, not even here to mend it.
    if (bytes.size() > kTemplateSizeLimit) {
        showMessage(QStringLiteral("模板有 %1，超过了模板的上限 %2，没有保存")
                        .arg(templateSizeText(bytes.size()), templateSizeText(kTemplateSizeLimit)));
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves the existing template as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        showMessage(QStringLiteral("无法保存模板文件“%1”：%2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// Returns true once the text is on disk. A template without a name is sent to the save-as dialog,
// so false can also mean that the user cancelled there.
bool DesignerWindow::save()
{
    if (QFileInfo(fileName_).completeBaseName().isEmpty())
        return saveAsWithDialog();
    if (!write(fileName_))
        return false;
    editor->document()->setModified(false);
    return true;
}

// Saves under a new name in the current folder with the current extension, then goes on editing
// that file. It replaces an existing file without asking; the question belongs to
// saveAsWithDialog().
bool DesignerWindow::saveAs(const QString& name)
{
    QString base = name.trimmed();
    const QFileInfo current(fileName_);
    const QString extension = current.suffix().isEmpty() ? QString() : QLatin1Char('.') + current.suffix();
    // An extension the user typed is removed before it is added below, so both "a" and "a.ext"
    // give a.ext.
    if (!extension.isEmpty() && base.endsWith(extension, Qt::CaseInsensitive))
        base.chop(extension.size());
    // Separators are refused because the name has to stay within the current folder.
    if (base.isEmpty() || base.startsWith(u'.') || base.contains(u'/') || base.contains(u'\\') ||
        base.contains(QChar()) || base == QLatin1String("..")) {
        showMessage(QStringLiteral("模板名称“%1”不能用：名称不能为空，不能以“.”开头，也不能含有“/”或“\\”。").arg(name));
        return false;
    }
    const QString path = QDir(current.path()).filePath(base + extension);
    if (!QDir().mkpath(current.path()) || !write(path))
        return false;
    fileName_ = path;
    editor->document()->setModified(false);
    // Needed here because the modified flag may have been clear already, in which case no signal
    // updates the title for the new name.
    updateTitle();
    return true;
}

bool DesignerWindow::saveAsWithDialog()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("另存为"),
                                               QStringLiteral("新模板的名称（存在同一文件夹中）："),
                                               QLineEdit::Normal,
                                               QFileInfo(fileName_).completeBaseName(), &ok);
    if (!ok)
        return false;
    const QFileInfo current(fileName_);
    // The name is trimmed and stripped just as in saveAs(), so that the file tested for existence
    // is the one that would be written.
    QString base = name.trimmed();
    const QString extension = current.suffix().isEmpty() ? QString() : QLatin1Char('.') + current.suffix();
    if (!extension.isEmpty() && base.endsWith(extension, Qt::CaseInsensitive))
        base.chop(extension.size());
    const QString path = QDir(current.path()).filePath(base + extension);
    // No question is asked for the template's own file. An empty name passes through, and saveAs()
    // refuses it with its message.
    if (!base.isEmpty() && path != fileName_ && QFileInfo::exists(path) &&
        QMessageBox::question(this, QStringLiteral("另存为"),
                              QStringLiteral("模板“%1”已经存在，要替换它吗？").arg(base)) != QMessageBox::Yes)
        return false;
    return saveAs(name);
}

// The close button, Escape and the window's own close button all arrive here. The window stays
// open on Cancel, and also when Save was chosen but failed or was cancelled in the dialog, so the
// changes are not lost; Discard closes without writing.
void DesignerWindow::reject()
{
    if (isModified()) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("模板设计"), QStringLiteral("模板已经修改，要保存吗？"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !save()))
            return;
    }
    QDialog::reject();
}

} // namespace corvane
