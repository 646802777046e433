// The template parser: page setup, header and footer, detail rows and placeholders.
#include "platform/report/reporttemplate.h"

#include "platform/report/reporterror.h"
#include "platform/report/templatefile.h"
#include "platform/text/numbers.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

using Kind = TemplatePiece::Kind;

// The region being parsed, handed down through pieces() to placeholder(): detail rows are accepted
// only in Body, {{#page}} and {{#pages}} only outside it.
enum class Part { Header, Body, Footer };

// Turns one source into pieces by recursive descent. Each offset is absolute in the whole source,
// also inside sections and rows, so lineAt() gives the right line at any depth.
class Parser {
public:
    // Keeps a reference, so the source must outlive the parser. The newline offsets are collected
    // in ascending order, which the binary search in lineAt() relies on.
    explicit Parser(const QString& source) : s_(source)
    {
        for (qsizetype at = s_.indexOf(u'\n'); at >= 0; at = s_.indexOf(u'\n', at + 1))
            newlines_.push_back(at);
    }

    ReportTemplate run()
    {
        ReportTemplate result;
        qsizetype begin = 0;
        qsizetype end = s_.size();

        // Only white space may stand before the element. Without a match the whole source is the
        // body and the page setup keeps its defaults.
        static const QRegularExpression reportOpen(
            QStringLiteral("^\\s*<report\\b([^>]*)>"), QRegularExpression::CaseInsensitiveOption);
        const auto open = reportOpen.match(s_);
        if (open.hasMatch()) {
            // Faults in the attributes are reported on the line where the attribute text begins,
            // even when the tag runs over several lines.
            const int line = lineAt(open.capturedStart(1));
            result.page = pageSetup(open.captured(1), line);
            static const QRegularExpression reportClose(
                QStringLiteral("</report\\s*>"), QRegularExpression::CaseInsensitiveOption);
            const auto close = reportClose.match(s_, open.capturedEnd());
            if (!close.hasMatch())
                throw ReportError(QStringLiteral("<report> 没有结束标记 </report>"), line);
            // From here on only the inside of the element is parsed; text after the closing tag is
            // dropped.
            begin = open.capturedEnd();
            end = close.capturedStart();
        }

        // The header and footer are cut out of the body; what lies around them is the body.
        QList<std::pair<qsizetype, qsizetype>> bodyRanges{{begin, end}};
        // Each call splits the body range that holds its section. With a body of 0 to 100, a
        // header at 10 to 30 leaves 0-10 and 30-100; a footer at 80 to 100 then leaves 0-10, 30-80
        // and the empty 100-100, which yields no pieces.
        result.header = section(QStringLiteral("page-header"), Part::Header, begin, end, bodyRanges);
        result.footer = section(QStringLiteral("page-footer"), Part::Footer, begin, end, bodyRanges);
        // Each range is parsed by itself, so a placeholder or detail row that opens before a
        // cut-out section and closes after it is reported as unclosed.
        for (const auto& [from, to] : bodyRanges)
            result.body += pieces(from, to, Part::Body, QString());
        return result;
    }

private:
    int lineAt(qsizetype offset) const
    {
        return 1 + static_cast<int>(std::lower_bound(newlines_.begin(), newlines_.end(), offset) -
                                    newlines_.begin());
    }

    // The first detail row opening at or after `pos`. The last search is reused while its answer
    // still holds, so a template is scanned for rows once, not once per placeholder.
    const QRegularExpressionMatch& nextRepeatRow(qsizetype pos)
    {
        // The dataset name is group 1 and must be in double quotes; a row that writes it otherwise
        // is not recognised and stays plain text.
        static const QRegularExpression repeatRow(
            QStringLiteral("<tr\\b[^>]*?\\bdata-repeat\\s*=\\s*\"([^\"]*)\"[^>]*>"),
            QRegularExpression::CaseInsensitiveOption);
        // The old answer holds when its search began at or before `pos` and it either found
        // nothing or found a row not yet passed. A search from 0 that found a row at 50 serves
        // position 20, but 60 needs a new one, and so does a step back to an earlier range.
        if (rowSearchedFrom_ < 0 || rowSearchedFrom_ > pos ||
            (row_.hasMatch() && row_.capturedStart() < pos)) {
            // The search runs to the end of the source, not of the current range, so the caller
            // must check where the match lies.
            row_ = repeatRow.match(s_, pos);
            rowSearchedFrom_ = pos;
        }
        return row_;
    }

    // Reads the attributes one by one and blanks each in a copy; what remains in the copy is a
    // syntax error. For page="A4" margins=12 the unquoted margins=12 remains and is reported. An
    // attribute given twice takes its last value.
    PageSetup pageSetup(const QString& attributes, int line)
    {
        PageSetup page;
        static const QRegularExpression attribute(
            QStringLiteral("([A-Za-z][\\w-]*)\\s*=\\s*\"([^\"]*)\""));
        QString rest = attributes;
        for (auto it = attribute.globalMatch(attributes); it.hasNext();) {
            const auto m = it.next();
            // Blanks of equal length keep the leftovers apart for the message. The iterator runs
            // over `attributes`, so changing the copy does not disturb it.
            rest.replace(m.captured(0), QString(m.captured(0).size(), u' '));
            const QString name = m.captured(1).toLower();
            const QString value = m.captured(2).trimmed();
            if (name == QLatin1String("page"))
                page.size = pageSize(value, line);
            else if (name == QLatin1String("orientation"))
                page.orientation = orientation(value, line);
            else if (name == QLatin1String("margins"))
                page.margins = margins(value, line);
            else if (name == QLatin1String("font"))
                page.fontFamily = value;
            else if (name == QLatin1String("font-size")) {
                // Text that is no number and a size out of range give the same error; 4 and 72
                // themselves are accepted.
                const auto size = parseNumber(value);
                if (!size || *size < 4 || *size > 72)
                    throw ReportError(QStringLiteral("字号 \"%1\" 无效（应为 4 到 72 磅）").arg(value), line);
                page.fontSize = *size;
            } else
                throw ReportError(QStringLiteral("<report> 没有属性 %1").arg(m.captured(1)), line);
        }
        if (!rest.trimmed().isEmpty())
            throw ReportError(QStringLiteral("<report> 的属性写法有误：%1").arg(rest.simplified()), line);
        return page;
    }

    static QPageSize pageSize(const QString& value, int line)
    {
        const QString v = value.toLower();
        if (v == QLatin1String("a3"))
            return QPageSize(QPageSize::A3);
        if (v == QLatin1String("a4"))
            return QPageSize(QPageSize::A4);
        if (v == QLatin1String("a5"))
            return QPageSize(QPageSize::A5);
        if (v == QLatin1String("b5"))
            return QPageSize(QPageSize::B5);
        if (v == QLatin1String("letter"))
            return QPageSize(QPageSize::Letter);
        // Matched against the lower-cased value, so "241X140MM" works too. The pattern admits
        // digit strings with several dots, hence the check of both parsed numbers below.
        static const QRegularExpression custom(
            QStringLiteral("^\\s*([0-9.]+)\\s*[x×*]\\s*([0-9.]+)\\s*(mm)?\\s*$"));
        const auto m = custom.match(v);
        if (m.hasMatch()) {
            const auto w = parseNumber(m.captured(1));
            const auto h = parseNumber(m.captured(2));
            // Both sides must lie within 20 to 2000 mm, limits included; otherwise control falls
            // to the error below. ExactMatch keeps Qt from replacing a size that is merely close
            // to a standard sheet with that sheet.
            if (w && h && *w >= 20 && *h >= 20 && *w <= 2000 && *h <= 2000)
                return QPageSize(QSizeF(*w, *h), QPageSize::Millimeter, value,
                                 QPageSize::ExactMatch);
        }
        throw ReportError(
            QStringLiteral("纸张 \"%1\" 无效（可用 A3、A4、A5、B5、Letter 或 宽x高 毫米，如 241x140）")
                .arg(value),
            line);
    }

    static QPageLayout::Orientation orientation(const QString& value, int line)
    {
        if (value.compare(QLatin1String("portrait"), Qt::CaseInsensitive) == 0 ||
            value == QLatin1String("纵向"))
            return QPageLayout::Portrait;
        if (value.compare(QLatin1String("landscape"), Qt::CaseInsensitive) == 0 ||
            value == QLatin1String("横向"))
            return QPageLayout::Landscape;
        throw ReportError(QStringLiteral("方向 \"%1\" 无效（应为 portrait 或 landscape）").arg(value), line);
    }

    static QMarginsF margins(const QString& value, int line)
    {
        QList<double> numbers;
        bool valid = true;
        // Blanks and commas both separate, in any number, and each number may carry its own "mm":
        // "12mm, 15" gives 12 and 15.
        for (const QString& part : value.split(QRegularExpression(QStringLiteral("[\\s,]+")),
                                               Qt::SkipEmptyParts)) {
            QString n = part;
            if (n.endsWith(QLatin1String("mm"), Qt::CaseInsensitive))
                n.chop(2);
            const auto v = parseNumber(n);
            // Once one part fails, `valid` stays false and no more numbers are collected, so the
            // count below cannot make a faulty list pass.
            valid = valid && v && *v >= 0 && *v <= 200;
            if (valid)
                numbers.append(*v);
        }
        if (!valid || !(numbers.size() == 1 || numbers.size() == 2 || numbers.size() == 4))
            throw ReportError(
                QStringLiteral("页边距 \"%1\" 无效（一个、两个或四个毫米数：上 右 下 左）").arg(value), line);
        // QMarginsF takes left, top, right, bottom, while the template lists top first, so the
        // numbers are reordered in the cases below.
        if (numbers.size() == 1)
            return QMarginsF(numbers[0], numbers[0], numbers[0], numbers[0]);
        // "12 15" means 12 above and below, 15 left and right.
        if (numbers.size() == 2)
            return QMarginsF(numbers[1], numbers[0], numbers[1], numbers[0]);
        // "12 15 10 20" becomes left 20, top 12, right 15, bottom 10.
        return QMarginsF(numbers[3], numbers[0], numbers[1], numbers[2]);
    }

    // Cuts <tag> ... </tag> out of [begin, end) and out of the body's ranges; its pieces.
    QList<TemplatePiece> section(const QString& tag, Part part, qsizetype begin, qsizetype end,
                                 QList<std::pair<qsizetype, qsizetype>>& bodyRanges)
    {
        // Built anew for each tag, so not static. The opening tag takes no attributes; one that
        // has them is not recognised and its text stays in the body.
        const QRegularExpression open(QStringLiteral("<%1\\s*>").arg(tag),
                                      QRegularExpression::CaseInsensitiveOption);
        const QRegularExpression close(QStringLiteral("</%1\\s*>").arg(tag),
                                       QRegularExpression::CaseInsensitiveOption);
        const auto o = open.match(s_, begin);
        // A match at or beyond `end` lies outside the report and counts as none; the section is
        // then empty and the body ranges stay as they were.
        if (!o.hasMatch() || o.capturedStart() >= end)
            return {};
        const int line = lineAt(o.capturedStart());
        const auto c = close.match(s_, o.capturedEnd());
        if (!c.hasMatch() || c.capturedEnd() > end)
            throw ReportError(QStringLiteral("<%1> 没有结束标记 </%1>").arg(tag), line);
        // A second section of the same name is refused, since only the first is cut out and the
        // other would be left in the body.
        const auto again = open.match(s_, c.capturedEnd());
        if (again.hasMatch() && again.capturedStart() < end)
            throw ReportError(QStringLiteral("<%1> 只能有一个").arg(tag), lineAt(again.capturedStart()));

        QList<std::pair<qsizetype, qsizetype>> ranges;
        for (const auto& [from, to] : bodyRanges) {
            // Only the range that encloses the whole section is split; the others are carried over
            // in order, so the body keeps its source order.
            if (o.capturedStart() >= from && c.capturedEnd() <= to) {
                ranges.append({from, o.capturedStart()});
                ranges.append({c.capturedEnd(), to});
            } else {
                ranges.append({from, to});
            }
        }
        bodyRanges = ranges;
        // The empty `repeat` makes placeholder() refuse fields of a current record here; sums,
        // counts and first values remain usable.
        return pieces(o.capturedEnd(), c.capturedStart(), part, QString());
    }

    // Splits [begin, end) at whichever comes first, a "{{" or a detail row, and moves `pos` past
    // it until the range is used up. `repeat` is the dataset of the enclosing row, empty outside
    // one; a row's content is parsed by a recursive call.
    QList<TemplatePiece> pieces(qsizetype begin, qsizetype end, Part part, const QString& repeat)
    {
        QList<TemplatePiece> out;
        qsizetype pos = begin;
        // Appends the pending text from `pos` up to `to`, or nothing when that is empty. It does
        // not move `pos`; each branch does so itself.
        auto text = [&](qsizetype to) {
            if (to > pos)
                out.append({Kind::Text, s_.mid(pos, to - pos), {}, lineAt(pos), {}});
        };
        while (pos < end) {
            const qsizetype brace = s_.indexOf(QLatin1String("{{"), pos);
            // Copied, because the recursive call for a row's content may overwrite the cached
            // match.
            const QRegularExpressionMatch row = nextRepeatRow(pos);
            const qsizetype rowAt = row.hasMatch() ? row.capturedStart() : -1;
            // A "{{" inside a row's opening tag comes after the row's start, so the row wins and
            // the tag is kept whole, its braces unparsed.
            const bool braceFirst = brace >= 0 && brace < end && (rowAt < 0 || brace < rowAt);
            const bool rowFirst = !braceFirst && rowAt >= 0 && rowAt < end;
            if (braceFirst) {
                text(brace);
                const qsizetype close = s_.indexOf(QLatin1String("}}"), brace + 2);
                // A placeholder stands on one line: a "}}" further on closes some other one.
                const QStringView inner = close < 0 ? QStringView() : QStringView(s_).mid(brace + 2, close - brace - 2);
                // A second "{{" before the "}}" means the first was never closed: "{{a {{b}}" is
                // reported at the first pair of braces.
                if (close < 0 || close + 2 > end || inner.contains(u'\n') || inner.contains(QLatin1String("{{")))
                    throw ReportError(QStringLiteral("\"{{\" 没有配对的 \"}}\""), lineAt(brace));
                out.append(placeholder(s_.mid(brace + 2, close - brace - 2), lineAt(brace), part, repeat));
                pos = close + 2;
            } else if (rowFirst) {
                const int line = lineAt(rowAt);
                if (!repeat.isEmpty())
                    throw ReportError(QStringLiteral("明细行里不能再有明细行"), line);
                if (part != Part::Body)
                    throw ReportError(QStringLiteral("页眉和页脚里不能有明细行"), line);
                const QString dataset = row.captured(1).trimmed();
                if (dataset.isEmpty())
                    throw ReportError(QStringLiteral("明细行没有指定数据集（data-repeat=\"数据集名\"）"), line);
                text(rowAt);
                const qsizetype contentBegin = row.capturedEnd();
                // Looks for the end only within this range, so a row cannot borrow a closing tag
                // from beyond it.
                const auto [closeBegin, closeEnd] = matchingRowEnd(contentBegin, end);
                if (closeBegin < 0)
                    throw ReportError(QStringLiteral("明细行 <tr data-repeat=\"%1\"> 没有结束标记 </tr>").arg(dataset), line);
                TemplatePiece piece{Kind::Repeat, row.captured(0), dataset, line, {}};
                piece.children = pieces(contentBegin, closeBegin, part, dataset);
                // The closing tag goes in as the last child, after the parsed content, so that the
                // opening tag in `text` and the children together make up the complete row.
                piece.children.append({Kind::Text, s_.mid(closeBegin, closeEnd - closeBegin), {}, lineAt(closeBegin), {}});
                out.append(piece);
                // Resuming after the closing tag keeps the row's content from being parsed a
                // second time at this level.
                pos = closeEnd;
            } else {
                text(end);
                pos = end;
            }
        }
        return out;
    }

    // The </tr> that closes the row whose content starts at `from`, counting nested rows.
    std::pair<qsizetype, qsizetype> matchingRowEnd(qsizetype from, qsizetype end) const
    {
        // Group 1 is "/" for a closing tag. The word boundary keeps longer names such as <track>
        // out of the count.
        static const QRegularExpression tag(QStringLiteral("<(/?)tr\\b[^>]*>"),
                                            QRegularExpression::CaseInsensitiveOption);
        // Starts at 1 for the row already open. A nested table's <tr> and </tr> take it to 2 and
        // back to 1, and the next </tr> brings it to 0.
        int depth = 1;
        for (auto it = tag.globalMatch(s_, from); it.hasNext();) {
            const auto m = it.next();
            if (m.capturedStart() >= end)
                break;
            depth += m.captured(1).isEmpty() ? 1 : -1;
            if (depth == 0)
                return {m.capturedStart(), m.capturedEnd()};
        }
        // No closing tag before `end`; the caller tests for the negative offset and reports the
        // row.
        return {-1, -1};
    }

    // Classifies one placeholder: a leading "#" is a function, a dot makes it a field, anything
    // else is a variable. Whether it may stand here is decided from `part` and `repeat`, so a
    // misplaced one fails while parsing and not when the report is rendered.
    static TemplatePiece placeholder(const QString& inner, int line, Part part, const QString& repeat)
    {
        const QString expr = inner.trimmed();
        const QString shown = QStringLiteral("{{") + inner + QStringLiteral("}}");
        if (expr.isEmpty())
            throw ReportError(QStringLiteral("空的占位符 %1").arg(shown), line);
        if (expr.startsWith(u'#')) {
            const qsizetype blank = expr.indexOf(QRegularExpression(QStringLiteral("\\s")));
            // For "#sum d1.qty" the blank is at 4, which gives the function "sum" and the argument
            // "d1.qty". A blank right after "#" gives an empty name and ends in the
            // unknown-function error.
            const QString function = (blank < 0 ? expr.mid(1) : expr.mid(1, blank - 1)).toLower();
            const QString argument = blank < 0 ? QString() : expr.mid(blank).trimmed();
            auto noArgument = [&] {
                if (!argument.isEmpty())
                    throw ReportError(QStringLiteral("%1 不带参数").arg(shown), line);
            };
            if (function == QLatin1String("page") || function == QLatin1String("pages")) {
                noArgument();
                if (part == Part::Body)
                    throw ReportError(QStringLiteral("%1 只能用在页眉或页脚中").arg(shown), line);
                return {function == QLatin1String("page") ? Kind::Page : Kind::Pages, {}, {}, line, {}};
            }
            if (function == QLatin1String("row")) {
                noArgument();
                if (repeat.isEmpty())
                    throw ReportError(QStringLiteral("%1 只能用在明细行中").arg(shown), line);
                // Carries the enclosing row's dataset, the one whose records it numbers.
                return {Kind::Row, {}, repeat, line, {}};
            }
            if (function == QLatin1String("date")) {
                noArgument();
                return {Kind::Date, {}, {}, line, {}};
            }
            if (function == QLatin1String("count")) {
                if (argument.isEmpty() || argument.contains(u'.') || argument.contains(u' '))
                    throw ReportError(QStringLiteral("%1 应写成 {{#count 数据集}}").arg(shown), line);
                return {Kind::Count, {}, argument, line, {}};
            }
            if (function == QLatin1String("sum") || function == QLatin1String("first")) {
                const qsizetype dot = argument.indexOf(u'.');
                // Both sides of the first dot must be non-empty. Later dots belong to the field:
                // "d1.a.b" is field "a.b" of d1.
                if (dot <= 0 || dot == argument.size() - 1 || argument.contains(u' '))
                    throw ReportError(QStringLiteral("%1 应写成 {{#%2 数据集.字段}}").arg(shown, function), line);
                return {function == QLatin1String("sum") ? Kind::Sum : Kind::First, argument.mid(dot + 1),
                        argument.left(dot), line, {}};
            }
            throw ReportError(QStringLiteral("未知的函数 %1（可用 #page #pages #row #sum #first #count #date）").arg(shown), line);
        }
        const qsizetype dot = expr.indexOf(u'.');
        if (dot >= 0) {
            const QString dataset = expr.left(dot).trimmed();
            const QString field = expr.mid(dot + 1).trimmed();
            if (dataset.isEmpty() || field.isEmpty())
                throw ReportError(QStringLiteral("%1 应写成 {{数据集.字段}}").arg(shown), line);
            // Outside a detail row `repeat` is empty and so never equals the dataset, which makes
            // this one test cover both a field outside any row and a field in another dataset's
            // row.
            if (repeat.compare(dataset, Qt::CaseInsensitive) != 0)
                throw ReportError(QStringLiteral("字段 %1 只能用在数据集 %2 的明细行中").arg(shown, dataset), line);
            return {Kind::Field, field, dataset, line, {}};
        }
        // Blanks inside the name are kept: "{{ ship to }}" is the variable "ship to".
        return {Kind::Variable, expr, {}, line, {}};
    }

    const QString& s_;
    std::vector<qsizetype> newlines_; // offsets of every '\n', for lineAt()
    // Result of the latest row search; when it holds no match, there is no row from
    // rowSearchedFrom_ to the end of the source.
    QRegularExpressionMatch row_;
    // Negative until the first search, which forces that search.
    qsizetype rowSearchedFrom_ = -1;
};

// The parser refuses a detail row within a detail row, so for parsed templates the recursion goes
// no deeper than a row's children.
void walkPieces(const QList<TemplatePiece>& pieces, const std::function<void(const TemplatePiece&)>& visit)
{
    for (const TemplatePiece& p : pieces) {
        visit(p);
        walkPieces(p.children, visit);
    }
}

// The index of a name in the list, compared without regard to case; -1 when it is not there.
qsizetype indexOfName(const QStringList& names, const QString& name)
{
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The first spelling stays: "D1" after "d1" adds nothing.
void addOnce(QStringList& list, const QString& name)
{
    if (indexOfName(list, name) < 0)
        list.append(name);
}

} // namespace

QSizeF PageSetup::sizeMillimetres() const
{
    const QSizeF s = size.size(QPageSize::Millimeter);
    // The sides are swapped whatever their proportions: A4 becomes 297 by 210, but a custom
    // 241x140 in landscape becomes 140 wide and 241 high.
    return orientation == QPageLayout::Landscape ? s.transposed() : s;
}

ReportTemplate ReportTemplate::parse(const QString& source)
{
    // Tested before any scanning, so an oversized source costs no parsing; a source of exactly the
    // limit is accepted.
    if (source.size() > kTemplateSizeLimit)
        throw ReportError(QStringLiteral("模板有 %1 个字符，超过了模板的上限 %2 个字符（%3）")
                              .arg(source.size())
                              .arg(kTemplateSizeLimit)
                              .arg(templateSizeText(kTemplateSizeLimit)));
    ReportTemplate report = Parser(source).run();
    // Needs the finished pieces, so it follows run(); until then the name lists and uses() are
    // empty.
    report.gatherNames();
    return report;
}

void ReportTemplate::walk(const std::function<void(const TemplatePiece&)>& visit) const
{
    // This order also fixes the order of the gathered names: those of the header come first and
    // those of the footer last, wherever the sections stand in the source.
    for (const auto* part : {&header, &body, &footer})
        walkPieces(*part, visit);
}

void ReportTemplate::gatherNames()
{
    walk([this](const TemplatePiece& p) {
        // Must come before the return below, since a variable has no dataset.
        if (p.kind == Kind::Variable)
            addOnce(variables_, p.text);
        if (p.dataset.isEmpty())
            return;
        // One index serves both datasets_ and datasetNames_, so the two lists must grow together,
        // as they do here.
        qsizetype index = indexOfName(datasets_, p.dataset);
        if (index < 0) {
            index = datasets_.size();
            datasets_.append(p.dataset);
            datasetNames_.append(DataSetNames{});
            uses_.append({p.dataset, QString(), p.line});
        }
        // Taken only after the append above, which could otherwise leave the reference dangling.
        DataSetNames& names = datasetNames_[index];
        // Tested here and not through addOnce(), because a new field must also be recorded in
        // uses_.
        if ((p.kind == Kind::Field || p.kind == Kind::Sum || p.kind == Kind::First) &&
            indexOfName(names.fields, p.text) < 0) {
            names.fields.append(p.text);
            uses_.append({p.dataset, p.text, p.line});
        }
        // Kept apart from the test above, so a field first shown in a row and summed later still
        // gets into the summed list.
        if (p.kind == Kind::Sum)
            addOnce(names.summed, p.text);
    });
}

QStringList ReportTemplate::fields(const QString& dataset) const
{
    const qsizetype index = indexOfName(datasets_, dataset);
    // A dataset the template does not name gives an empty list, not an error.
    return index < 0 ? QStringList() : datasetNames_.at(index).fields;
}

QStringList ReportTemplate::summedFields(const QString& dataset) const
{
    const qsizetype index = indexOfName(datasets_, dataset);
    return index < 0 ? QStringList() : datasetNames_.at(index).summed;
}

} // namespace corvane
