// Widening the first worksheet of a workbook in the converter's XML form. The text is the
// converter's own, so it is scanned for the few elements that change rather than parsed whole:
// a start tag ends at the first '>' outside a quoted attribute value, and an element's text
// runs up to the next '<'.
#include "platform/sheet/widesheet.h"

#include <QByteArrayView>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <vector>

namespace corvane {
namespace {

// Wider than any text a cell of the sheet shows (a spreadsheet column holds at most 255
// characters).
constexpr QByteArrayView kWideColumns = "<gnm:Cols DefaultSizePts=\"2000\"/>";
constexpr QByteArrayView kEmptyA1 = "<gnm:Cell Row=\"0\" Col=\"0\" ValueType=\"60\"></gnm:Cell>";
// The converter's value type of a number.
constexpr QByteArrayView kFloatType = "40";

struct Edit {
    qsizetype from;
    qsizetype to;
    QByteArray text;
};

// The start of the first tag `name` in [from, to), or -1.
qsizetype findTag(const QByteArray& xml, QByteArrayView name, qsizetype from, qsizetype to)
{
    const QByteArray open = '<' + name.toByteArray();
    for (qsizetype at = xml.indexOf(open, from); at >= 0 && at < to; at = xml.indexOf(open, at + 1)) {
        const qsizetype next = at + open.size();
        if (next < xml.size() && QByteArrayView(" \t\r\n/>").contains(xml[next]))
            return at;
    }
    return -1;
}

// Just past the '>' of the tag that starts at `at`, or -1.
qsizetype tagEnd(const QByteArray& xml, qsizetype at)
{
    char quote = 0;
    for (qsizetype i = at; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return -1;
}

bool selfClosing(const QByteArray& xml, qsizetype end)
{
    return end >= 2 && xml[end - 2] == '/';
}

// The value of attribute `name` in a start tag.
QByteArrayView attribute(QByteArrayView tag, QByteArrayView name)
{
    const QByteArray key = ' ' + name.toByteArray() + "=\"";
    const qsizetype at = tag.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype from = at + key.size();
    const qsizetype to = tag.indexOf('"', from);
    return to < 0 ? QByteArrayView() : tag.sliced(from, to - from);
}

QString decodedText(QByteArrayView text)
{
    QString out = QString::fromUtf8(text);
    if (!out.contains(u'&'))
        return out;
    QString decoded;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const qsizetype end = out[i] == u'&' ? out.indexOf(u';', i) : -1;
        if (end < 0) {
            decoded.append(out[i]);
            continue;
        }
        const QStringView entity = QStringView(out).sliced(i + 1, end - i - 1);
        if (entity == u"amp")
            decoded.append(u'&');
        else if (entity == u"lt")
            decoded.append(u'<');
        else if (entity == u"gt")
            decoded.append(u'>');
        else if (entity == u"quot")
            decoded.append(u'"');
        else if (entity == u"apos")
            decoded.append(u'\'');
        else if (entity.startsWith(u'#')) {
            bool ok = false;
            const uint code = entity.startsWith(u"#x") ? entity.sliced(2).toUInt(&ok, 16)
                                                        : entity.sliced(1).toUInt(&ok, 10);
            if (ok) {
                const char32_t c = code;
                decoded.append(QString::fromUcs4(&c, 1));
            }
        }
        i = end;
    }
    return decoded;
}

// The number at 15 significant digits, or nullopt when it is already no longer than that or is
// not a plain number.
std::optional<QByteArray> roundedNumber(QByteArrayView text)
{
    int digits = 0;
    bool leading = true;
    for (char c : text) {
        if (c == 'e' || c == 'E')
            break;
        if (c >= '1' && c <= '9')
            leading = false;
        if (c >= '0' && c <= '9' && !leading)
            ++digits;
    }
    if (digits <= 15)
        return std::nullopt;
    const QByteArray number = text.toByteArray();
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double value = strtod_l(number.constData(), &end, cLocale);
    if (end != number.constData() + number.size() || !std::isfinite(value))
        return std::nullopt;
    return QByteArray::number(value, 'g', 15);
}

} // namespace

std::optional<WideSheet> widenFirstSheet(const QByteArray& xml)
{
    const qsizetype sheet = findTag(xml, "gnm:Sheet", 0, xml.size());
    if (sheet < 0)
        return std::nullopt;
    const qsizetype sheetEnd = xml.indexOf("</gnm:Sheet>", sheet);
    if (sheetEnd < 0)
        return std::nullopt;

    WideSheet result;
    std::vector<Edit> edits;
    if (const qsizetype name = findTag(xml, "gnm:Name", sheet, sheetEnd); name >= 0) {
        const qsizetype from = tagEnd(xml, name);
        const qsizetype to = from < 0 ? -1 : xml.indexOf('<', from);
        if (to >= 0)
            result.sheetName = decodedText(QByteArrayView(xml).sliced(from, to - from));
    }

    const qsizetype cells = findTag(xml, "gnm:Cells", sheet, sheetEnd);
    const qsizetype cols = findTag(xml, "gnm:Cols", sheet, sheetEnd);
    if (cols >= 0) {
        constexpr QByteArrayView closeTag = "</gnm:Cols>";
        const qsizetype end = tagEnd(xml, cols);
        if (end < 0)
            return std::nullopt;
        qsizetype to = end;
        if (!selfClosing(xml, end)) {
            const qsizetype close = xml.indexOf(closeTag, end);
            if (close < 0)
                return std::nullopt;
            to = close + closeTag.size();
        }
        edits.push_back({cols, to, kWideColumns.toByteArray()});
    } else if (cells >= 0) {
        // Column widths come before the cells; a sheet without any gets them here.
        edits.push_back({cells, cells, kWideColumns.toByteArray()});
    }

    const qsizetype cellsContent = cells < 0 ? -1 : tagEnd(xml, cells);
    if (cellsContent > 0 && !selfClosing(xml, cellsContent)) {
        const qsizetype cellsEnd = xml.indexOf("</gnm:Cells>", cellsContent);
        bool first = true;
        for (qsizetype cell = findTag(xml, "gnm:Cell", cellsContent, cellsEnd); cell >= 0;) {
            const qsizetype end = tagEnd(xml, cell);
            if (end < 0)
                return std::nullopt;
            const QByteArrayView tag = QByteArrayView(xml).sliced(cell, end - cell);
            if (first) {
                first = false;
                result.empty = false;
                if (attribute(tag, "Row") != "0" || attribute(tag, "Col") != "0")
                    edits.push_back({cellsContent, cellsContent, kEmptyA1.toByteArray()});
            }
            qsizetype next = end;
            if (!selfClosing(xml, end)) {
                next = xml.indexOf('<', end);
                if (next < 0)
                    return std::nullopt;
                if (attribute(tag, "ValueType") == kFloatType) {
                    if (auto rounded = roundedNumber(QByteArrayView(xml).sliced(end, next - end)))
                        edits.push_back({end, next, std::move(*rounded)});
                }
            }
            cell = findTag(xml, "gnm:Cell", next, cellsEnd);
        }
    }

    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from < b.from; });
    QByteArray out;
    out.reserve(xml.size() + 128);
    qsizetype at = 0;
    for (const Edit& edit : edits) {
        out.append(QByteArrayView(xml).sliced(at, edit.from - at));
        out.append(edit.text);
        at = edit.to;
    }
    out.append(QByteArrayView(xml).sliced(at));
    result.xml = std::move(out);
    return result;
}

} // namespace corvane
