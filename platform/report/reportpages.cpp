// Filling a template with its data, laying it out page by page, painting and printing the pages.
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
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

constexpr double kPixelsPerMillimetre = 96.0 / 25.4;
// A padded table never grows past this many blank rows, whatever the page holds.
constexpr int kMostBlankRows = 256;
// Records tried for the first page, before it is known how many a page holds.
constexpr int kFirstGuess = 64;
// A value's run of characters without a break opportunity longer than this is given one after
// every character. The line breaker then breaks it where the line is full, as it does such a
// run anyway when the run is wider than its cell, at a cost that grows with the text; left
// alone, it looks for the end of the run on every line, and a 50,000-letter goods name costs
// the square of that.
constexpr qsizetype kLongestUnbrokenRun = 64;
constexpr QChar kZeroWidthSpace(0x200B);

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

QString breakable(const QString& value)
{
    if (value.size() <= kLongestUnbrokenRun)
        return value;
    QString out;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, value);
    qsizetype from = 0;
    for (qsizetype to = lines.toNextBoundary(); to > from; from = to, to = lines.toNextBoundary()) {
        const QStringView run = QStringView(value).mid(from, to - from);
        if (run.size() <= kLongestUnbrokenRun) {
            out += run;
            continue;
        }
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run.data(), run.size());
        qsizetype at = 0;
        for (qsizetype next = graphemes.toNextBoundary(); next > 0 && next < run.size();
             at = next, next = graphemes.toNextBoundary()) {
            out += run.mid(at, next - at);
            out += kZeroWidthSpace;
        }
        out += run.mid(at);
    }
    out += QStringView(value).mid(from);
    return out;
}

QString escaped(const QString& value)
{
    QString html = breakable(value).toHtmlEscaped();
    html.replace(QLatin1String("\r\n"), QLatin1String("<br/>"));
    html.replace(u'\n', QLatin1String("<br/>"));
    return html;
}

using Kind = TemplatePiece::Kind;

// The innermost <table> still open at the end of `html`: its opening tag followed by its head
// (<thead> ... </thead>) when it has one there, and how many tables stand open.
struct OpenTable {
    QString reopen;
    int depth = 0;
};

OpenTable openTableAtEnd(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)table\\b[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
    std::vector<std::pair<qsizetype, qsizetype>> open; // where each open table's tag starts and ends
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedLength(1) == 0)
            open.emplace_back(m.capturedStart(), m.capturedEnd());
        else if (!open.empty())
            open.pop_back();
    }
    if (open.empty())
        return {};
    const auto [start, end] = open.back();
    OpenTable table{html.mid(start, end - start), static_cast<int>(open.size())};
    static const QRegularExpression head(QStringLiteral("<thead\\b[^>]*>.*?</thead\\s*>"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    const auto h = head.match(html, end);
    // A head inside a table nested in this one is that table's.
    if (h.hasMatch() && html.mid(end, h.capturedStart() - end).indexOf(QLatin1String("<table"), 0, Qt::CaseInsensitive) < 0)
        table.reopen += h.captured(0);
    return table;
}

// The table at `depth` among the tables that hold the block (1: a table of the root frame).
QTextTable* tableAtDepth(const QTextBlock& block, int depth)
{
    std::vector<QTextTable*> tables; // innermost first
    for (QTextFrame* frame = QTextCursor(block).currentFrame(); frame; frame = frame->parentFrame())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables.push_back(table);
    return static_cast<int>(tables.size()) < depth ? nullptr : tables[tables.size() - static_cast<std::size_t>(depth)];
}

// Where the records of a run's document stand: the last `count` rows of the detail table at
// `depth`, the table ending the document.
struct RecordRows {
    QTextTable* table = nullptr;
    int onPages = 0; // the records that end on the run's pages, the first always among them
    int pages = 0;   // the run's pages: up to the one where the last of those records ends
};

RecordRows recordRows(QTextDocument& doc, int depth, int count, double pageHeight)
{
    RecordRows found;
    for (QTextBlock block = doc.lastBlock(); block.isValid() && !found.table; block = block.previous())
        found.table = tableAtDepth(block, depth);
    QTextTable* table = found.table;
    if (!table || table->rows() < count)
        return {};
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    auto pageOf = [pageHeight](double y) { return static_cast<int>(std::floor(y / pageHeight)); };
    // The page where a row begins: where its first cell of its own begins (a row's cells begin
    // together), and the page where it ends: where the last of its cells ends.
    auto topPage = [&](int row) {
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            if (cell.isValid() && cell.row() == row)
                return pageOf(layout->blockBoundingRect(cell.firstCursorPosition().block()).top() + 0.5);
        }
        return 0;
    };
    auto bottomPage = [&](int row) {
        double bottom = 0;
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            if (cell.isValid() && cell.row() == row && cell.column() == column)
                bottom = qMax(bottom, layout->blockBoundingRect(cell.lastCursorPosition().block()).bottom());
        }
        return pageOf(bottom - 0.5);
    };
    const int first = table->rows() - count;
    int last = bottomPage(first);
    int fit = 1;
    // A record taller than a page begins where there is room and runs on over pages: it goes with
    // the pages it begins on, so that none of it shows twice. A row begins where the one before
    // it ends or later, so only the row before one that begins past the run's pages is measured
    // to its end.
    while (fit < count) {
        if (topPage(first + fit) <= last) {
            ++fit;
            continue;
        }
        const int before = bottomPage(first + fit - 1);
        if (before <= last)
            break;
        last = before;
    }
    last = qMax(last, bottomPage(first + fit - 1));
    found.onPages = fit;
    found.pages = last + 1;
    return found;
}

QString joined(const QStringList& list, qsizetype from, qsizetype count)
{
    QString out;
    for (qsizetype i = from; i < from + count; ++i)
        out += list.at(i);
    return out;
}

} // namespace

ReportPages::ReportPages(const ReportTemplate& report, const ReportData& data, const ReportProgress& progress)
    : page_(report.page), template_(report), data_(data)
{
    // Every dataset and field the template names must exist, whether or not there are rows.
    for (const ReportTemplate::NameUse& use : template_.uses()) {
        const ReportDataSet* rows = data_.dataSet(use.dataset);
        if (!rows)
            throw ReportError(QStringLiteral("数据集 %1 没有登记").arg(use.dataset), use.line);
        if (!use.field.isEmpty() && rows->fieldIndex(use.field) < 0)
            throw ReportError(QStringLiteral("数据集 %1 没有字段 %2").arg(use.dataset, use.field), use.line);
    }

    pageSize_ = page_.sizeMillimetres() * kPixelsPerMillimetre;
    const QMarginsF& m = page_.margins;
    contentSize_ = QSizeF(pageSize_.width() - (m.left() + m.right()) * kPixelsPerMillimetre,
                          pageSize_.height() - (m.top() + m.bottom()) * kPixelsPerMillimetre);
    if (contentSize_.width() < 20 * kPixelsPerMillimetre ||
        contentSize_.height() < 20 * kPixelsPerMillimetre)
        throw ReportError(QStringLiteral("页边距太大，纸上留下的打印区域不足 20 毫米"), 1);

    // Page numbers of four digits stand in for the real ones while the edges are measured.
    const QList<TemplatePiece>& header = template_.header;
    const QList<TemplatePiece>& footer = template_.footer;
    if (!header.isEmpty())
        headerHeight_ = document(html(header, 0, header.size(), 9999, 9999), false)->size().height();
    if (!footer.isEmpty())
        footerHeight_ = document(html(footer, 0, footer.size(), 9999, 9999), false)->size().height();
    bodyHeight_ = contentSize_.height() - headerHeight_ - footerHeight_;
    if (bodyHeight_ < 10 * kPixelsPerMillimetre)
        throw ReportError(QStringLiteral("页眉和页脚太高，页上放不下正文"), 1);

    const QList<TemplatePiece>& body = template_.body;
    qsizetype repeat = 0;
    while (repeat < body.size() && body.at(repeat).kind != Kind::Repeat)
        ++repeat;
    hasRepeat_ = repeat < body.size();
    leadHtml_ = html(body, 0, repeat, 0, 0);
    if (hasRepeat_) {
        const TemplatePiece& row = body.at(repeat);
        const ReportDataSet* records = data_.dataSet(row.dataset);
        rowsHtml_.reserve(records->rows.size());
        for (int record = 0; record < records->rows.size(); ++record)
            rowsHtml_.append(rowHtml(row, records, record));
        blankRowHtml_ = rowHtml(row, records, -1);
        tailHtml_ = html(body, repeat + 1, body.size(), 0, 0);
        const OpenTable table = openTableAtEnd(leadHtml_);
        continuedHtml_ = table.reopen;
        tableDepth_ = table.depth;
    }
    layOut(progress);
    if (data_.addSpace && hasRepeat_)
        pad();
}

ReportPages::~ReportPages() = default;

QString ReportPages::sum(const TemplatePiece& piece) const
{
    const QString key = piece.dataset.toLower() + u'\n' + piece.text.toLower();
    const auto known = sums_.constFind(key);
    if (known != sums_.cend())
        return *known;
    const ReportDataSet* set = data_.dataSet(piece.dataset);
    const int column = set->fieldIndex(piece.text);
    double total = 0;
    for (const QStringList& r : set->rows)
        total += readNumber(r.value(column));
    return *sums_.insert(key, QString::number(total, 'g', 15));
}

QString ReportPages::html(const QList<TemplatePiece>& pieces, qsizetype from, qsizetype to, int page,
                          int pages) const
{
    QString out;
    for (qsizetype i = from; i < to; ++i) {
        const TemplatePiece& p = pieces.at(i);
        switch (p.kind) {
        case Kind::Text:
            out += p.text;
            break;
        case Kind::Variable:
            out += escaped(data_.variable(p.text));
            break;
        case Kind::Field:
        case Kind::Row:
            break; // only in a detail row, where rowHtml() fills them
        case Kind::Sum:
            out += sum(p);
            break;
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
            for (int r = 0; r < set->rows.size(); ++r)
                out += rowHtml(p, set, r);
            break;
        }
        }
    }
    return out;
}

// One detail row for record `row` of `rows`, or a blank one for -1: no field, no number.
QString ReportPages::rowHtml(const TemplatePiece& repeat, const ReportDataSet* rows, int row) const
{
    QString out = repeat.text;
    const QList<TemplatePiece>& pieces = repeat.children;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const TemplatePiece& p = pieces.at(i);
        if (p.kind == Kind::Field) {
            if (row >= 0)
                out += escaped(rows->rows.at(row).value(rows->fieldIndex(p.text)));
        } else if (p.kind == Kind::Row) {
            if (row >= 0)
                out += QString::number(row + 1);
        } else {
            out += html(pieces, i, i + 1, 0, 0);
        }
    }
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
    // Width and pages first: the text is then laid out once, as it goes in.
    doc->setTextWidth(contentSize_.width());
    if (paged)
        doc->setPageSize(QSizeF(contentSize_.width(), bodyHeight_));
    doc->setHtml(html);
    return doc;
}

void ReportPages::addRun(std::unique_ptr<QTextDocument> run, int pages)
{
    const int index = static_cast<int>(runs_.size());
    runs_.push_back(std::move(run));
    for (int page = 0; page < pages; ++page)
        pages_.push_back({index, page});
}

void ReportPages::layOut(const ReportProgress& progress)
{
    const int total = static_cast<int>(rowsHtml_.size());
    auto report = [&](int done) {
        if (progress && !progress(done, total))
            throw ReportCancelled();
    };
    report(0);
    int first = 0; // the first record of the run being laid out
    int guess = kFirstGuess;
    for (;;) {
        const QString& lead = first == 0 ? leadHtml_ : continuedHtml_;
        const int depth = first == 0 ? tableDepth_ : 1;
        const int left = total - first;
        // The last run: the records left and what follows them, over as many pages as it takes.
        auto lastRun = [&] {
            auto run = document(lead + joined(rowsHtml_, first, left) + tailHtml_, true);
            const int pages = run->pageCount();
            lastRunFirstRow_ = first;
            addRun(std::move(run), pages);
        };
        if (left == 0 || depth == 0)
            return lastRun();
        const int count = qMin(guess, left);
        auto run = document(lead + joined(rowsHtml_, first, count) + QStringLiteral("</table>"), true);
        const RecordRows rows = recordRows(*run, depth, count, bodyHeight_);
        if (!rows.table)
            return lastRun(); // a detail table Qt did not build as one: the rest as one document
        if (rows.onPages == count) {
            if (count == left)
                return lastRun();
            guess = qMin(left, guess * 2);
            continue;
        }
        // The records that went on to the next page start the next run. They stay at the end of
        // this run's document, past its pages, where nothing paints them: taking them out would
        // lay the table out once more.
        shown_.push_back({first, rows.onPages});
        addRun(std::move(run), rows.pages);
        first += rows.onPages;
        guess = rows.onPages + rows.onPages / 8 + 2;
        report(first);
    }
}

void ReportPages::pad()
{
    // The blank rows follow the records of the last run, before what follows them, and as many
    // go there as still end on its last page.
    const QString lead = (lastRunFirstRow_ == 0 ? leadHtml_ : continuedHtml_) +
                         joined(rowsHtml_, lastRunFirstRow_, rowsHtml_.size() - lastRunFirstRow_);
    const int pages = runs_.back()->pageCount();
    auto runWith = [&](int blanks) { return document(lead + blankRowHtml_.repeated(blanks) + tailHtml_, true); };
    auto fits = [&](int blanks) { return runWith(blanks)->pageCount() == pages; };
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
        runs_.back() = runWith(good);
}

std::unique_ptr<QTextDocument> ReportPages::edgeDocument(const QList<TemplatePiece>& pieces,
                                                         int index) const
{
    return document(html(pieces, 0, pieces.size(), index + 1, pageCount()), false);
}

std::unique_ptr<QTextDocument> ReportPages::bodyDocument() const
{
    if (edited_)
        return std::unique_ptr<QTextDocument>(runs_.front()->clone());
    const QString whole = leadHtml_ + joined(rowsHtml_, 0, rowsHtml_.size()) +
                          blankRowHtml_.repeated(paddedRows_) + tailHtml_;
    return std::unique_ptr<QTextDocument>(document(whole, false)->clone());
}

void ReportPages::replaceBody(std::unique_ptr<QTextDocument> body)
{
    body->documentLayout()->setPaintDevice(layoutDevice());
    body->setUseDesignMetrics(true);
    body->setDocumentMargin(0);
    body->setTextWidth(contentSize_.width());
    body->setPageSize(QSizeF(contentSize_.width(), bodyHeight_));
    runs_.clear();
    pages_.clear();
    shown_.clear();
    const int pages = body->pageCount();
    addRun(std::move(body), pages);
    edited_ = true;
    headers_.clear();
    footers_.clear();
}

void ReportPages::paintPage(QPainter& painter, int index) const
{
    if (index < 0 || index >= pageCount())
        return;
    if (headers_.size() != pages_.size()) {
        headers_.clear();
        footers_.clear();
        headers_.resize(pages_.size());
        footers_.resize(pages_.size());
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
    const PageAt at = pages_[slot];
    draw(*runs_[static_cast<std::size_t>(at.run)], QPointF(0, headerHeight_),
         QRectF(0, at.page * bodyHeight_, width, bodyHeight_));
    if (!template_.footer.isEmpty()) {
        if (!footers_[slot])
            footers_[slot] = edgeDocument(template_.footer, index);
        draw(*footers_[slot], QPointF(0, contentSize_.height() - footerHeight_),
             QRectF(0, 0, width, footerHeight_));
    }
    painter.restore();
}

void ReportPages::print(QPagedPaintDevice& device, int first, int last, const ReportProgress& progress) const
{
    if (last < 0 || last >= pageCount())
        last = pageCount() - 1;
    first = qBound(0, first, last);
    QList<int> pages;
    for (int index = first; index <= last; ++index)
        pages.append(index);
    print(device, pages, progress);
}

void ReportPages::print(QPagedPaintDevice& device, const QList<int>& pages, const ReportProgress& progress) const
{
    QList<int> printed;
    for (int index : pages)
        if (index >= 0 && index < pageCount())
            printed.append(index);
    if (printed.isEmpty())
        throw ReportError(QStringLiteral("没有要打印的页"));
    // Margins are the template's, drawn by the pages themselves: the paper is used whole.
    auto* printer = dynamic_cast<QPrinter*>(&device);
    if (printer)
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
    const int total = static_cast<int>(printed.size());
    for (int done = 0; done < total; ++done) {
        if (progress && !progress(done, total)) {
            if (printer)
                printer->abort();
            painter.end();
            throw ReportCancelled();
        }
        if (done > 0)
            device.newPage();
        painter.save();
        painter.scale(scaleX, scaleY);
        paintPage(painter, printed.at(done));
        painter.restore();
    }
    if (!painter.end())
        throw ReportError(QStringLiteral("打印没有完成：打印机或输出文件出错"));
}

void ReportPages::writePdf(const QString& fileName, const QString& title, const ReportProgress& progress) const
{
    // The pages go to a file beside the one named, which takes its name only once it is whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("无法写入文件“%1”：%2").arg(fileName, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("corvane"));
        writer.setResolution(600);
        try {
            print(writer, 0, -1, progress);
        } catch (const ReportError&) {
            file.cancelWriting();
            throw ReportError(QStringLiteral("无法写入文件“%1”").arg(fileName));
        } catch (const ReportCancelled&) {
            file.cancelWriting();
            throw;
        }
    }
    if (!file.commit())
        throw ReportError(QStringLiteral("无法写入文件“%1”：%2").arg(fileName, file.errorString()));
}

QString ReportPages::bodyText() const
{
    QStringList texts;
    for (std::size_t run = 0; run < runs_.size(); ++run) {
        if (run < shown_.size()) {
            // A run before the last, without the records past its pages.
            const auto [first, count] = shown_[run];
            const QString& lead = first == 0 ? leadHtml_ : continuedHtml_;
            texts.append(document(lead + joined(rowsHtml_, first, count), false)->toPlainText());
        } else {
            texts.append(runs_[run]->toPlainText());
        }
    }
    return texts.join(u'\n');
}

double ReportPages::bodyWidth() const
{
    double width = 0;
    for (const auto& run : runs_)
        width = qMax(width, run->size().width());
    return width;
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
