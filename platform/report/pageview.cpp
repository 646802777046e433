// The page view: paper with a shadow, painted from the rendered pages at the zoom.
#include "platform/report/pageview.h"

#include "platform/report/reportpages.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace corvane {
namespace {
// Shows a single page of a ReportPages as a sheet of paper inside a scroll area. The view holds
// the borrowed pages, the page index and the zoom, and the inner Paper widget reads them when it
// paints. The setters keep page and zoom within range, resize the paper when its size may change
// and ask for a repaint. The fit functions only calculate a zoom; the caller hands it to setZoom()
// and repeats that when the view is resized.
constexpr int kDesk = 16; // grey border around the paper
}

class PageView::Paper : public QWidget {
public:
    explicit Paper(PageView* view) : QWidget(view), view_(view) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ReportPages* pages = view_->pages_;
        if (!pages)
            return;
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
        const QSizeF size = pages->pageSize() * view_->zoom_;
        const QRectF paper(kDesk, kDesk, size.width(), size.height());
        p.fillRect(paper.translated(4, 4), QColor(0, 0, 0, 60));
        p.fillRect(paper, Qt::white);
        p.setPen(QColor(160, 160, 160));
        p.drawRect(paper.adjusted(-0.5, -0.5, 0.5, 0.5));
        p.translate(paper.topLeft());
        // Shifted first and scaled second, so the desk border keeps its width at any zoom and
        // paintPage() can draw in unscaled page units.
        p.scale(view_->zoom_, view_->zoom_);
        pages->paintPage(p, view_->page_);
    }

private:
    PageView* view_;
};

PageView::PageView(QWidget* parent) : QScrollArea(parent), paper_(new Paper(this))
{
    setBackgroundRole(QPalette::Dark);
    setAlignment(Qt::AlignCenter);
    setWidget(paper_);
    setWidgetResizable(false);
    QPalette desk = palette();
    desk.setColor(QPalette::Dark, QColor(0x80, 0x86, 0x8c));
    setPalette(desk);
}

void PageView::setPages(const ReportPages* pages)
{
    pages_ = pages;
    // Stays on the current page if the new pages have it, else moves to their last: index 4 with
    // three pages becomes 2. No pageChanged is emitted here, so the caller refreshes its own page
    // display.
    page_ = pages_ ? qBound(0, page_, pages_->pageCount() - 1) : 0;
    resizePaper();
    paper_->update();
}

void PageView::setPage(int index)
{
    const int last = pages_ ? pages_->pageCount() - 1 : 0;
    index = qBound(0, index, last);
    if (index == page_)
        return;
    page_ = index;
    paper_->update();
    verticalScrollBar()->setValue(0);
    Q_EMIT pageChanged(page_);
}

void PageView::setZoom(double zoom)
{
    zoom_ = qBound(0.1, zoom, 8.0);
    resizePaper();
    paper_->update();
}

double PageView::fitWidthZoom() const
{
    if (!pages_)
        return 1.0;
    // The room the vertical scroll bar leaves, whether or not it shows now.
    const int bar = verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const double room = viewport()->width() - bar - 2 * kDesk - 8;
    return qMax(0.1, room / pages_->pageSize().width());
}

double PageView::fitPageZoom() const
{
    if (!pages_)
        return 1.0;
    const double w = (viewport()->width() - 2 * kDesk - 8) / pages_->pageSize().width();
    const double h = (viewport()->height() - 2 * kDesk - 8) / pages_->pageSize().height();
    return qMax(0.1, qMin(w, h));
}

void PageView::resizePaper()
{
    const QSizeF size = pages_ ? pages_->pageSize() * zoom_ : QSizeF(0, 0);
    // The extra 4 pixels hold the shadow, which is drawn 4 to the right and below. A paper 100.2
    // wide gives 101 + 32 + 4 = 137.
    paper_->resize(qCeil(size.width()) + 2 * kDesk + 4, qCeil(size.height()) + 2 * kDesk + 4);
}

} // namespace corvane
