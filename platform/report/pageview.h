// A widget that shows one page of a rendered report as paper on a grey desk, at a zoom.
#pragma once

#include <QScrollArea>

namespace corvane {

class ReportPages;

class PageView : public QScrollArea {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);

    // Not owned; nullptr shows an empty desk.
    void setPages(const ReportPages* pages);
    const ReportPages* pages() const { return pages_; }

    int page() const { return page_; }
    void setPage(int index); // kept within the pages
    double zoom() const { return zoom_; }
    void setZoom(double zoom); // 1.0: the page at its size on a 96-dpi screen
    // The zoom at which the page's width, or the whole page, fits the view.
    double fitWidthZoom() const;
    double fitPageZoom() const;

Q_SIGNALS:
    void pageChanged(int index);

private:
    class Paper;
    void resizePaper();
    Paper* paper_;
    const ReportPages* pages_ = nullptr;
    int page_ = 0;
    double zoom_ = 1.0;
};

} // namespace corvane
