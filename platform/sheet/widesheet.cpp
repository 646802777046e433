// Widening the first worksheet of a workbook in the converter's XML form.
#include "platform/sheet/widesheet.h"

#include <QXmlStreamReader>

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
const QString kWideColumns = QStringLiteral("<gnm:Cols DefaultSizePts=\"2000\"/>");
const QString kEmptyA1 = QStringLiteral("<gnm:Cell Row=\"0\" Col=\"0\" ValueType=\"60\"></gnm:Cell>");
// The converter's value type of a number.
const QString kFloatType = QStringLiteral("40");

struct Edit {
    qsizetype from;
    qsizetype to;
    QString text;
};

// The number at 15 significant digits, or nullopt when it is already no longer than that or is
// not a plain number.
std::optional<QString> roundedNumber(QStringView text)
{
    int digits = 0;
    bool leading = true;
    for (QChar c : text) {
        if (c == u'e' || c == u'E')
            break;
        if (c.unicode() >= u'1' && c.unicode() <= u'9')
            leading = false;
        if (c.unicode() >= u'0' && c.unicode() <= u'9' && !leading)
            ++digits;
    }
    if (digits <= 15)
        return std::nullopt;
    const QByteArray latin = text.toLatin1();
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double value = strtod_l(latin.constData(), &end, cLocale);
    if (end != latin.constData() + latin.size() || !std::isfinite(value))
        return std::nullopt;
    return QString::number(value, 'g', 15);
}

} // namespace

std::optional<WideSheet> widenFirstSheet(const QString& xml)
{
    QXmlStreamReader reader(xml);
    std::vector<Edit> edits;
    WideSheet result;
    bool inSheet = false;
    int depth = 0;       // element depth inside the sheet (the sheet itself is 1)
    // Where the start tag just read begins: the reader's offset lies just past its '>' (no
    // attribute value holds a bare '<').
    auto tagStart = [&] { return xml.lastIndexOf(u'<', reader.characterOffset() - 1); };
    qsizetype cellContent = -1;
    qsizetype colsStart = -1;
    bool colsSeen = false;
    bool cellsSeen = false;
    bool firstCell = true;
    qsizetype cellsContent = -1;
    bool floatCell = false;
    bool sheetSeen = false;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            if (!inSheet) {
                if (name == u"Sheet") {
                    inSheet = true;
                    sheetSeen = true;
                    depth = 1;
                }
                continue;
            }
            ++depth;
            if (depth == 2 && name == u"Name") {
                result.sheetName = reader.readElementText();
                --depth;
            } else if (depth == 2 && name == u"Cols") {
                colsStart = tagStart();
                colsSeen = true;
            } else if (depth == 2 && name == u"Cells") {
                cellsSeen = true;
                // Column widths come before the cells; a sheet without any gets them here.
                if (!colsSeen)
                    edits.push_back({tagStart(), tagStart(), kWideColumns});
                cellsContent = reader.characterOffset();
            } else if (depth == 3 && name == u"Cell") {
                const QXmlStreamAttributes attributes = reader.attributes();
                if (firstCell) {
                    firstCell = false;
                    result.empty = false;
                    const bool isA1 = attributes.value(QLatin1String("Row")) == u"0" && attributes.value(QLatin1String("Col")) == u"0";
                    if (!isA1)
                        edits.push_back({cellsContent, cellsContent, kEmptyA1});
                }
                floatCell = attributes.value(QLatin1String("ValueType")) == kFloatType;
                cellContent = reader.characterOffset();
            }
        } else if (token == QXmlStreamReader::Characters && inSheet && depth == 3 && floatCell) {
            // A number is written without entities, so its text stands as read after the tag.
            const QStringView value = reader.text();
            if (QStringView(xml).sliced(cellContent).startsWith(value)) {
                if (const auto rounded = roundedNumber(value))
                    edits.push_back({cellContent, cellContent + value.size(), *rounded});
            }
        } else if (token == QXmlStreamReader::EndElement && inSheet) {
            const QStringView name = reader.name();
            if (depth == 2 && name == u"Cols" && colsStart >= 0) {
                edits.push_back({colsStart, reader.characterOffset(), kWideColumns});
                colsStart = -1;
            }
            if (depth == 3)
                floatCell = false;
            if (--depth == 0)
                break;
        }
    }
    if (!sheetSeen || (reader.hasError() && inSheet && depth > 0))
        return std::nullopt;
    if (!cellsSeen)
        result.empty = true;

    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from < b.from; });
    QString out;
    out.reserve(xml.size() + 64);
    qsizetype at = 0;
    for (const Edit& edit : edits) {
        out.append(QStringView(xml).sliced(at, edit.from - at));
        out.append(edit.text);
        at = edit.to;
    }
    out.append(QStringView(xml).sliced(at));
    result.xml = std::move(out);
    return result;
}

} // namespace corvane
