// A rendered report: the template filled with its data and laid out into pages.
#pragma once

#include "platform/report/reportdata.h"
#include "platform/report/reporttemplate.h"

#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QTextDocument;

namespace corvane {

// Lays the body out with QTextDocument in pages of the template's size, between the header and
// footer drawn on every page. Geometry is in pixels of 96 per inch; painting scales to the
// device. Building throws ReportError (with its template line) for a dataset that is not
// registered, a field its dataset lacks, or a header and footer that leave no room for the
// body. GUI thread only.
class ReportPages {
public:
    ReportPages(const ReportTemplate& report, const ReportData& data);
    ~ReportPages();
    ReportPages(const ReportPages&) = delete;
    ReportPages& operator=(const ReportPages&) = delete;

    int pageCount() const { return pageCount_; }
    QSizeF pageSize() const { return pageSize_; }
    const PageSetup& page() const { return page_; }

    // Paints page `index` (from 0) with the painter's origin at the paper's top left corner and
    // one unit per 1/96 inch.
    void paintPage(QPainter& painter, int index) const;

    // Prints pages first to last (from 0; -1: the last page) on a printer or a PDF writer, the
    // paper set to the template's page. Throws ReportError when the device cannot be painted on.
    void print(QPagedPaintDevice& device, int first = 0, int last = -1) const;
    // Prints the listed pages (from 0, in the list's order; those outside the report are left out).
    void print(QPagedPaintDevice& device, const QList<int>& pages) const;
    // Writes every page to a PDF file. Throws ReportError when the file cannot be written.
    void writePdf(const QString& fileName, const QString& title = QString()) const;

    // The laid-out body, and its replacement by an edited copy (the rendered text edited in
    // place), which is paginated again.
    const QTextDocument& body() const { return *body_; }
    void replaceBody(std::unique_ptr<QTextDocument> body);

    // Plain texts, for the tests and the PDF's search: the body, and a page's header or footer.
    QString bodyText() const;
    QString headerText(int index) const;
    QString footerText(int index) const;
    // The number of blank rows the padding added.
    int paddedRows() const { return paddedRows_; }

private:
    QString partHtml(const QList<TemplatePiece>& pieces, int page, int pages, int padRows) const;
    std::unique_ptr<QTextDocument> document(const QString& html, bool paged) const;
    std::unique_ptr<QTextDocument> edgeDocument(const QList<TemplatePiece>& pieces, int index) const;
    void paginate();

    PageSetup page_;
    ReportTemplate template_;
    ReportData data_;
    QSizeF pageSize_;
    QSizeF contentSize_;
    double headerHeight_ = 0;
    double footerHeight_ = 0;
    double bodyHeight_ = 0;
    int pageCount_ = 1;
    int paddedRows_ = 0;
    std::unique_ptr<QTextDocument> body_;
    mutable std::vector<std::unique_ptr<QTextDocument>> headers_;
    mutable std::vector<std::unique_ptr<QTextDocument>> footers_;
};

} // namespace corvane
