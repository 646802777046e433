// A rendered report: the template filled with its data and laid out into pages.
#pragma once

#include "platform/report/reportdata.h"
#include "platform/report/reporttemplate.h"

#include <QHash>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QTextDocument;

namespace corvane {

// Told how far long work has come (`done` of `total` steps: detail records laid out, pages
// printed); answering false stops the work, which then throws ReportCancelled.
using ReportProgress = std::function<bool(int done, int total)>;

// Lays the body out with QTextDocument in pages of the template's size, between the header and
// footer drawn on every page. Geometry is in pixels of 96 per inch; painting scales to the
// device. Building throws ReportError (with its template line) for a dataset that is not
// registered, a field its dataset lacks, or a header and footer that leave no room for the
// body. GUI thread only.
//
// The body is laid out a page at a time along the records of its first detail row, so the work
// grows with the records: each run of pages is a document of its own holding the records that
// fit there, the detail table opened again (with its <thead>, which shows as the table's head)
// on every page after the first. What stands before the first detail row opens the first page,
// what follows it (totals, signatures, other detail rows) closes the last. A body whose detail
// table cannot be told apart is laid out as one document.
class ReportPages {
public:
    // `progress` hears of the records laid out; false from it throws ReportCancelled.
    ReportPages(const ReportTemplate& report, const ReportData& data, const ReportProgress& progress = {});
    ~ReportPages();
    ReportPages(const ReportPages&) = delete;
    ReportPages& operator=(const ReportPages&) = delete;

    int pageCount() const { return static_cast<int>(pages_.size()); }
    QSizeF pageSize() const { return pageSize_; }
    const PageSetup& page() const { return page_; }

    // Paints page `index` (from 0) with the painter's origin at the paper's top left corner and
    // one unit per 1/96 inch.
    void paintPage(QPainter& painter, int index) const;

    // Prints pages first to last (from 0; -1: the last page) on a printer or a PDF writer, the
    // paper set to the template's page. Throws ReportError when the device cannot be painted on;
    // `progress` hears of the pages printed, and false from it aborts a printer's job and throws
    // ReportCancelled.
    void print(QPagedPaintDevice& device, int first = 0, int last = -1, const ReportProgress& progress = {}) const;
    // Prints the listed pages (from 0, in the list's order; those outside the report are left out).
    void print(QPagedPaintDevice& device, const QList<int>& pages, const ReportProgress& progress = {}) const;
    // Writes every page to a PDF file, which appears only once it is whole: a failure or a
    // cancel leaves no file, and an earlier file of that name as it was. Throws ReportError when
    // the file cannot be written, ReportCancelled when `progress` said stop.
    void writePdf(const QString& fileName, const QString& title = QString(),
                  const ReportProgress& progress = {}) const;

    // The whole body as one document, unpaged, for editing the rendered text in place; and its
    // replacement by the edited copy, which is paginated as one document.
    std::unique_ptr<QTextDocument> bodyDocument() const;
    void replaceBody(std::unique_ptr<QTextDocument> body);

    // Plain texts, for the tests and the PDF's search: the body run after run (a continued
    // table's head once more on each page it continues on), and a page's header or footer.
    QString bodyText() const;
    // The width the body takes on its widest page (more than the page's room when something
    // does not fit).
    double bodyWidth() const;
    QString headerText(int index) const;
    QString footerText(int index) const;
    // The number of blank rows the padding added.
    int paddedRows() const { return paddedRows_; }

private:
    struct PageAt {
        int run;  // index into runs_
        int page; // page of that run, from 0
    };

    QString html(const QList<TemplatePiece>& pieces, qsizetype from, qsizetype to, int page, int pages) const;
    QString rowHtml(const TemplatePiece& repeat, const ReportDataSet* rows, int row) const;
    QString sum(const TemplatePiece& piece) const;
    std::unique_ptr<QTextDocument> document(const QString& html, bool paged) const;
    std::unique_ptr<QTextDocument> edgeDocument(const QList<TemplatePiece>& pieces, int index) const;
    void layOut(const ReportProgress& progress);
    void pad();
    void addRun(std::unique_ptr<QTextDocument> run, int pages);

    PageSetup page_;
    ReportTemplate template_;
    ReportData data_;
    QSizeF pageSize_;
    QSizeF contentSize_;
    double headerHeight_ = 0;
    double footerHeight_ = 0;
    double bodyHeight_ = 0;
    int paddedRows_ = 0;

    // The body's HTML: before the first detail row, each of its records, a blank row, after it.
    QString leadHtml_;
    QStringList rowsHtml_;
    QString blankRowHtml_;
    QString tailHtml_;
    bool hasRepeat_ = false;
    // The detail table's opening tag and head, which open it again on a later page, and how deep
    // it stands among tables on the first page (0: in no table).
    QString continuedHtml_;
    int tableDepth_ = 0;
    qsizetype lastRunFirstRow_ = 0; // the first record of the last run
    bool edited_ = false;           // the body is the edited copy of replaceBody()

    // The body's runs of pages. A run before the last may go on past its pages with records
    // that start the next run; shown_ gives, for each of those runs, the records it shows
    // (first, count).
    std::vector<std::unique_ptr<QTextDocument>> runs_;
    std::vector<std::pair<int, int>> shown_;
    std::vector<PageAt> pages_;
    mutable QHash<QString, QString> sums_;
    mutable std::vector<std::unique_ptr<QTextDocument>> headers_;
    mutable std::vector<std::unique_ptr<QTextDocument>> footers_;
};

} // namespace corvane
