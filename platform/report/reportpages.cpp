// Filling a template with its data, laying it out in pages, painting and printing the pages.
#include "platform/report/reportpages.h"

#include "platform/db/valuetext.h"
#include "platform/report/reporterror.h"
#include "platform/text/numbers.h"
#include "platform/ui/fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QDate>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextDocument>

#include <functional>

namespace corvane {
namespace {

constexpr double kPixelsPerMillimetre = 96.0 / 25.4;
// A padded table never grows past this many blank rows, whatever the page holds.
constexpr int kMostBlankRows = 256;

// Every document is laid out for this device, 96 dots per inch, whatever screen there is; painting
// then scales to the printer, the PDF or the zoom of the view.
QPaintDevice* layoutDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}

QString escaped(const QString& value)
{
    QString html = value.toHtmlEscaped();
    html.replace(QLatin1String("\r\n"), QLatin1String("<br/>"));
    html.replace(u'\n', QLatin1String("<br/>"));
    return html;
}

using Kind = TemplatePiece::Kind;

void walk(const QList<TemplatePiece>& pieces, const std::function<void(const TemplatePiece&)>& visit)
{
    for (const TemplatePiece& p : pieces) {
        visit(p);
        walk(p.children, visit);
    }
}

bool hasRepeat(const QList<TemplatePiece>& pieces)
{
    for (const TemplatePiece& p : pieces)
        if (p.kind == Kind::Repeat)
            return true;
    return false;
}

} // namespace

ReportPages::ReportPages(const ReportTemplate& report, const ReportData& data)
    : page_(report.page), template_(report), data_(data)
{
    // Every dataset and field the template names must exist, whether or not there are rows.
    for (const auto* part : {&template_.header, &template_.body, &template_.footer})
        walk(*part, [this](const TemplatePiece& p) {
            if (p.kind != Kind::Repeat && p.kind != Kind::Field && p.kind != Kind::Sum &&
                p.kind != Kind::First && p.kind != Kind::Count)
                return;
            const ReportDataSet* rows = data_.dataSet(p.dataset);
            if (!rows)
                throw ReportError(QStringLiteral("数据集 %1 没有登记").arg(p.dataset), p.line);
            if ((p.kind == Kind::Field || p.kind == Kind::Sum || p.kind == Kind::First) &&
                rows->fieldIndex(p.text) < 0)
                throw ReportError(QStringLiteral("数据集 %1 没有字段 %2").arg(p.dataset, p.text), p.line);
        });

    pageSize_ = page_.sizeMillimetres() * kPixelsPerMillimetre;
    const QMarginsF& m = page_.margins;
    contentSize_ = QSizeF(pageSize_.width() - (m.left() + m.right()) * kPixelsPerMillimetre,
                          pageSize_.height() - (m.top() + m.bottom()) * kPixelsPerMillimetre);
    if (contentSize_.width() < 20 * kPixelsPerMillimetre ||
        contentSize_.height() < 20 * kPixelsPerMillimetre)
        throw ReportError(QStringLiteral("页边距太大，纸上留下的打印区域不足 20 毫米"), 1);

    // Page numbers of four digits stand in for the real ones while the edges are measured.
    if (!template_.header.isEmpty())
        headerHeight_ = document(partHtml(template_.header, 9999, 9999, 0), false)->size().height();
    if (!template_.footer.isEmpty())
        footerHeight_ = document(partHtml(template_.footer, 9999, 9999, 0), false)->size().height();
    bodyHeight_ = contentSize_.height() - headerHeight_ - footerHeight_;
    if (bodyHeight_ < 10 * kPixelsPerMillimetre)
        throw ReportError(QStringLiteral("页眉和页脚太高，页上放不下正文"), 1);

    body_ = document(partHtml(template_.body, 0, 0, 0), true);
    pageCount_ = body_->pageCount();

    if (data_.addSpace && hasRepeat(template_.body)) {
        // The most blank rows that still end on the page where the table ends.
        auto fits = [this](int rows) {
            return document(partHtml(template_.body, 0, 0, rows), true)->pageCount() == pageCount_;
        };
        int good = 0;
        int bad = 1;
        while (bad <= kMostBlankRows && fits(bad)) {
            good = bad;
            bad *= 2;
        }
        if (bad > kMostBlankRows) {
            bad = kMostBlankRows + 1;
            if (fits(kMostBlankRows))
                good = kMostBlankRows;
        }
        while (bad - good > 1) {
            const int middle = (good + bad) / 2;
            (fits(middle) ? good : bad) = middle;
        }
        paddedRows_ = good;
        if (good > 0)
            body_ = document(partHtml(template_.body, 0, 0, good), true);
    }
}

ReportPages::~ReportPages() = default;

QString ReportPages::partHtml(const QList<TemplatePiece>& pieces, int page, int pages,
                              int padRows) const
{
    QString out;
    bool padded = false;
    std::function<void(const QList<TemplatePiece>&, const ReportDataSet*, int)> put =
        [&](const QList<TemplatePiece>& list, const ReportDataSet* rows, int row) {
            for (const TemplatePiece& p : list) {
                switch (p.kind) {
                case Kind::Text:
                    out += p.text;
                    break;
                case Kind::Variable:
                    out += escaped(data_.variable(p.text));
                    break;
                case Kind::Field:
                    if (row >= 0)
                        out += escaped(rows->rows.at(row).value(rows->fieldIndex(p.text)));
                    break;
                case Kind::Row:
                    if (row >= 0)
                        out += QString::number(row + 1);
                    break;
                case Kind::Sum: {
                    const ReportDataSet* set = data_.dataSet(p.dataset);
                    const int column = set->fieldIndex(p.text);
                    double sum = 0;
                    for (const QStringList& r : set->rows)
                        sum += readNumber(r.value(column));
                    out += QString::number(sum, 'g', 15);
                    break;
                }
                case Kind::First: {
                    const ReportDataSet* set = data_.dataSet(p.dataset);
                    if (!set->rows.isEmpty())
                        out += escaped(set->rows.first().value(set->fieldIndex(p.text)));
                    break;
                }
                case Kind::Count:
                    out += QString::number(data_.dataSet(p.dataset)->rows.size());
                    break;
                case Kind::Page:
                    out += QString::number(page);
                    break;
                case Kind::Pages:
                    out += QString::number(pages);
                    break;
                case Kind::Date:
                    out += QDate::currentDate().toString(kShortDateFormat);
                    break;
                case Kind::Repeat: {
                    const ReportDataSet* set = data_.dataSet(p.dataset);
                    for (int r = 0; r < set->rows.size(); ++r) {
                        out += p.text;
                        put(p.children, set, r);
                    }
                    if (!padded)
                        for (int blank = 0; blank < padRows; ++blank) {
                            out += p.text;
                            put(p.children, set, -1);
                        }
                    padded = true;
                    break;
                }
                }
            }
        };
    put(pieces, nullptr, -1);
    return out;
}

std::unique_ptr<QTextDocument> ReportPages::document(const QString& html, bool paged) const
{
    auto doc = std::make_unique<QTextDocument>();
    doc->documentLayout()->setPaintDevice(layoutDevice());
    doc->setUseDesignMetrics(true);
    doc->setDocumentMargin(0);
    QFont font = chineseFont(page_.fontFamily, 14);
    font.setPointSizeF(page_.fontSize);
    doc->setDefaultFont(font);
    doc->setHtml(html);
    doc->setTextWidth(contentSize_.width());
    if (paged)
        doc->setPageSize(QSizeF(contentSize_.width(), bodyHeight_));
    return doc;
}

std::unique_ptr<QTextDocument> ReportPages::edgeDocument(const QList<TemplatePiece>& pieces,
                                                         int index) const
{
    return document(partHtml(pieces, index + 1, pageCount_, 0), false);
}

void ReportPages::replaceBody(std::unique_ptr<QTextDocument> body)
{
    body_ = std::move(body);
    body_->documentLayout()->setPaintDevice(layoutDevice());
    body_->setUseDesignMetrics(true);
    body_->setDocumentMargin(0);
    body_->setTextWidth(contentSize_.width());
    body_->setPageSize(QSizeF(contentSize_.width(), bodyHeight_));
    pageCount_ = body_->pageCount();
    headers_.clear();
    footers_.clear();
}

void ReportPages::paintPage(QPainter& painter, int index) const
{
    if (index < 0 || index >= pageCount_)
        return;
    if (headers_.size() != static_cast<std::size_t>(pageCount_)) {
        headers_.clear();
        footers_.clear();
        headers_.resize(static_cast<std::size_t>(pageCount_));
        footers_.resize(static_cast<std::size_t>(pageCount_));
    }
    const auto slot = static_cast<std::size_t>(index);

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    auto draw = [&](QTextDocument& doc, const QPointF& at, const QRectF& view) {
        painter.save();
        painter.translate(at - view.topLeft());
        painter.setClipRect(view, Qt::IntersectClip);
        context.clip = view;
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
    };

    painter.save();
    painter.translate(page_.margins.left() * kPixelsPerMillimetre,
                      page_.margins.top() * kPixelsPerMillimetre);
    const double width = contentSize_.width();
    if (!template_.header.isEmpty()) {
        if (!headers_[slot])
            headers_[slot] = edgeDocument(template_.header, index);
        draw(*headers_[slot], QPointF(0, 0), QRectF(0, 0, width, headerHeight_));
    }
    draw(*body_, QPointF(0, headerHeight_), QRectF(0, index * bodyHeight_, width, bodyHeight_));
    if (!template_.footer.isEmpty()) {
        if (!footers_[slot])
            footers_[slot] = edgeDocument(template_.footer, index);
        draw(*footers_[slot], QPointF(0, contentSize_.height() - footerHeight_),
             QRectF(0, 0, width, footerHeight_));
    }
    painter.restore();
}

void ReportPages::print(QPagedPaintDevice& device, int first, int last) const
{
    if (last < 0 || last >= pageCount_)
        last = pageCount_ - 1;
    first = qBound(0, first, last);
    QList<int> pages;
    for (int index = first; index <= last; ++index)
        pages.append(index);
    print(device, pages);
}

void ReportPages::print(QPagedPaintDevice& device, const QList<int>& pages) const
{
    QList<int> printed;
    for (int index : pages)
        if (index >= 0 && index < pageCount_)
            printed.append(index);
    if (printed.isEmpty())
        throw ReportError(QStringLiteral("没有要打印的页"));
    // Margins are the template's, drawn by the pages themselves: the paper is used whole.
    if (auto* printer = dynamic_cast<QPrinter*>(&device))
        printer->setFullPage(true);
    QPageLayout layout(page_.size, page_.orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    device.setPageLayout(layout);

    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError(QStringLiteral("无法开始打印：打印机或输出文件不可用"));
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const double scaleX = device.logicalDpiX() / 96.0;
    const double scaleY = device.logicalDpiY() / 96.0;
    bool firstPage = true;
    for (int index : printed) {
        if (!firstPage)
            device.newPage();
        firstPage = false;
        painter.save();
        painter.scale(scaleX, scaleY);
        paintPage(painter, index);
        painter.restore();
    }
    if (!painter.end())
        throw ReportError(QStringLiteral("打印没有完成：打印机或输出文件出错"));
}

void ReportPages::writePdf(const QString& fileName, const QString& title) const
{
    QPdfWriter writer(fileName);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("corvane"));
    writer.setResolution(600);
    try {
        print(writer);
    } catch (const ReportError&) {
        throw ReportError(QStringLiteral("无法写入文件“%1”").arg(fileName));
    }
}

QString ReportPages::bodyText() const
{
    return body_->toPlainText();
}

QString ReportPages::headerText(int index) const
{
    return template_.header.isEmpty() ? QString() : edgeDocument(template_.header, index)->toPlainText();
}

QString ReportPages::footerText(int index) const
{
    return template_.footer.isEmpty() ? QString() : edgeDocument(template_.footer, index)->toPlainText();
}

} // namespace corvane
