// TReportRunTime and TfrReport: template files, registered data, preview, designer, printing.
#include "platform/report/reportruntime.h"

#include "platform/db/query.h"
#include "platform/report/designerwindow.h"
#include "platform/report/previewwindow.h"
#include "platform/report/progresswindow.h"
#include "platform/report/reporterror.h"
#include "platform/report/systemprinter.h"
#include "platform/report/templatefile.h"
#include "platform/sys/messages.h"

#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScopeGuard>

namespace corvane {
namespace {

// "" gives every page; otherwise numbers and ranges from 1 ("1,3-4"), as page indexes from 0.
QList<int> pageIndexes(const QString& list, int pageCount)
{
    QList<int> pages;
    if (list.trimmed().isEmpty()) {
        // An empty or blank list means the whole report: with 3 pages this gives 0, 1, 2.
        for (int index = 0; index < pageCount; ++index)
            pages.append(index);
        return pages;
    }
    // The second number is optional, and blanks are allowed around either number. The anchors make
    // the whole part match, so an empty part, as in "1,", is refused like any other bad spelling.
    static const QRegularExpression item(QStringLiteral("^\\s*(\\d+)\\s*(?:-\\s*(\\d+)\\s*)?$"));
    for (const QString& part : list.split(u',')) {
        const auto m = item.match(part);
        if (!m.hasMatch())
            throw ReportError(QStringLiteral("页码范围“%1”写法有误").arg(list));
        const int from = m.captured(1).toInt();
        const int to = m.captured(2).isEmpty() ? from : m.captured(2).toInt();
        // Stopping at pageCount keeps a large upper bound from running on: "2-9" in a report of 3
        // pages gives indexes 1 and 2. A descending range such as "4-2" gives nothing. Order and
        // repeats are kept, so "3,1,3" gives 2, 0, 2.
        for (int page = from; page <= to && page <= pageCount; ++page)
            pages.append(page - 1);
    }
    return pages;
}

// The pages of `prepare`, laid out under a progress window (titled `title`, over `owner`) when
// they are many; a template fault is shown and gives nullptr, and so does 取消 (quietly).
std::unique_ptr<ReportPages> preparedWithProgress(
    const std::function<std::unique_ptr<ReportPages>(const ReportProgress&)>& prepare, const QString& title,
    QWidget* owner)
{
    try {
        // The window lives inside the try block, so it is already gone when a handler below shows
        // its message.
        ProgressWindow window(title, QStringLiteral("正在排版…"), kLongLayoutRecords, owner);
        return prepare(window.progress());
    } catch (const ReportCancelled&) {
        return nullptr;
    } catch (const ReportError& e) {
        showMessage(e.text());
        return nullptr;
    }
}

} // namespace

void RegisteredData::setDataSet(const QString& name, const Query* query)
{
    // The lower-case key makes names that differ only in case one registration, while the spelling
    // given is kept beside it for snapshot(). A null query withdraws the name. Only the pointer is
    // held, so the query must outlive every later snapshot().
    if (query)
        queries_.insert(name.toLower(), {name, query});
    else
        queries_.remove(name.toLower());
}

ReportData RegisteredData::snapshot(bool addSpace) const
{
    ReportData data = variables_;
    data.addSpace = addSpace;
    // The queries are read here and not when they are registered, so each layout takes its own
    // copy of the data.
    for (const auto& [name, query] : queries_)
        data.setDataSet(name, ReportDataSet::fromQuery(*query));
    return data;
}

void TReportRunTime::setReportFile(const QString& path)
{
    // Reading comes first: if it throws, the earlier template and its file name both stay in
    // place.
    source_ = readTemplateFile(path);
    fileName_ = path;
}

void TReportRunTime::SetDataSet(const QString& name, const Query* dataset)
{
    data_.setDataSet(name, dataset);
}

void TReportRunTime::SetVarValue(const QString& name, const QString& value)
{
    data_.setVariable(name, value);
}

std::unique_ptr<ReportPages> TReportRunTime::Prepare(const ReportProgress& progress) const
{
    // The template is parsed and the data taken afresh on each call, so a changed source_ or
    // variable shows in the next result. ReportPages has its own template and data members, so
    // these temporaries may end here.
    return std::make_unique<ReportPages>(ReportTemplate::parse(source_), data_.snapshot(AddSpace), progress);
}

void TReportRunTime::Preview(bool /*previewMode*/)
{
    // Runs on every way out, the early return and exceptions included, so data sets must be
    // registered again before the next preview. They have to last until the preview closes,
    // because editing the template lays the report out again from them.
    const auto registrationsEnd = qScopeGuard([this] { data_.clearDataSets(); });
    auto prepare = [this](const ReportProgress& progress) { return Prepare(progress); };
    std::unique_ptr<ReportPages> pages = preparedWithProgress(prepare, QStringLiteral("打印预览"), owner_.data());
    if (!pages)
        return;
    PreviewOptions options;
    options.title = QFileInfo(fileName_).completeBaseName();
    options.editContent = EnableEdit;
    // Declared before the callback, which captures it by reference, and filled once the preview
    // exists. The callback can then use the preview as owner of its windows; the reference holds
    // because exec() returns before this function does.
    QPointer<PreviewWindow> window;
    if (EditEpt)
        options.editTemplate = [this, &window, prepare]() -> std::unique_ptr<ReportPages> {
            DesignerWindow designer(
                fileName_, source_,
                [this](const ReportTemplate& t) { return sampleData(t, data_.snapshot(AddSpace)); },
                window.data());
            designer.exec();
            try {
                // Read again however the designer was left. On failure source_ is unchanged and
                // the callback gives no new pages.
                setReportFile(fileName_);
            } catch (const ReportError& e) {
                showMessage(e.text());
                return nullptr;
            }
            return preparedWithProgress(prepare, QStringLiteral("打印预览"), window.data());
        };
    PreviewWindow preview(std::move(pages), std::move(options), owner_.data());
    window = &preview;
    preview.exec();
}

void TReportRunTime::Design()
{
    DesignerWindow designer(
        fileName_, source_,
        [this](const ReportTemplate& t) { return sampleData(t, data_.snapshot(AddSpace)); },
        owner_.data());
    designer.exec();
    // The runtime goes on with the template as it was saved.
    try {
        // Without a file name there is nothing to read back, and after a failed read the template
        // in memory stays in use.
        if (!fileName_.isEmpty())
            source_ = readTemplateFile(fileName_);
    } catch (const ReportError&) {
    }
}

void TfrReport::SetDataSet(const QString& name, const Query* dataset)
{
    data_.setDataSet(name, dataset);
}

void TfrReport::LoadFromFile(const QString& path)
{
    // Noted before the read, which may throw, so Design() still has a path to open when no load
    // has succeeded.
    attempted_ = path;
    source_ = readTemplateFile(path);
    fileName_ = path;
    // Pages laid out from the former template must not be printed under the new name.
    prepared_.reset();
}

void TfrReport::Design()
{
    const QString file = fileName_.isEmpty() ? attempted_ : fileName_;
    DesignerWindow designer(
        file, source_, [this](const ReportTemplate& t) { return sampleData(t, data_.snapshot(false)); },
        owner_.data());
    designer.exec();
    // The report goes on with the template as it was last saved, under the name it was saved as.
    const QString saved = designer.fileName();
    // Nothing changes unless the designer's name leads to an existing file; source, name and
    // prepared pages are then renewed together.
    if (QFileInfo(saved).isFile()) {
        try {
            source_ = readTemplateFile(saved);
            fileName_ = saved;
            prepared_.reset();
        } catch (const ReportError&) {
        }
    }
}

bool TfrReport::Prepare()
{
    // A failure or cancel stores nullptr here, so pages from an earlier Prepare() are dropped too.
    prepared_ = preparedWithProgress(
        [this](const ReportProgress& progress) {
            return std::make_unique<ReportPages>(ReportTemplate::parse(source_), data_.snapshot(false), progress);
        },
        QStringLiteral("打印"), owner_.data());
    return prepared_ != nullptr;
}

void TfrReport::PrintPrepared(const QString& pageList, int copies)
{
    if (!prepared_)
        throw ReportError(QStringLiteral("报表还没有准备好，无法打印"));
    const QString name = systemPrinter().printerName();
    if (name.isEmpty())
        throw ReportError(QStringLiteral("打印机未找到，请确认打印机是否正确安装！"));
    QPrinter printer(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
    // Zero or negative counts print one copy.
    printer.setCopyCount(qMax(1, copies));
    printer.setDocName(QFileInfo(fileName_).completeBaseName());
    ProgressWindow window(QStringLiteral("打印"), QStringLiteral("正在打印…"), kLongPrintPages, owner_.data());
    try {
        // The list is worked out before printing starts, so a badly written one throws ReportError
        // to the caller with no page printed.
        prepared_->print(printer, pageIndexes(pageList, prepared_->pageCount()), window.progress());
    } catch (const ReportCancelled&) {
        // The job was aborted; nothing more to say.
    }
}

void TfrReport::Show()
{
    if (!Prepare())
        return;
    PreviewOptions options;
    options.title = QFileInfo(fileName_).completeBaseName();
    options.exportPdf = false;
    // The pages move into the preview and prepared_ is left null, so PrintPrepared() needs another
    // Prepare() after this.
    PreviewWindow preview(std::move(prepared_), std::move(options), owner_.data());
    preview.exec();
}

} // namespace corvane
