// Reading the first worksheet of the converter's XML workbook, and writing what the converter is
// to render of it.
#include "platform/sheet/widesheet.h"

#include "platform/text/numbers.h"

#include <QBuffer>
#include <QHash>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {
namespace {

// Splits the first worksheet's cells into texts that can be taken straight from the XML and those
// the converter must still format. planFirstSheet makes one forward pass that fills a FirstSheet,
// then picks a route. Without expressions or conditional styles, planDistinct puts plain cells in
// plan.known and packs the other distinct values into a small workbook, noting which cells share
// each result. Otherwise the device is rewound and widenedWorkbook copies the whole workbook, so
// the input must be seekable. Positions count from 0 in here and from 1 in the plan.
const QString kGnm = QStringLiteral("http://www.gnumeric.org/v10.dtd");
// Wider than any text a cell shows: General then shows a number in full, as after fitting the
// column widths (a narrow column shows 1200 as "1E+03").
const QString kWideColumns = QStringLiteral("2000");
// The converter's value types; an expression has none.
constexpr int kNoType = -1;
constexpr int kEmptyType = 10;
constexpr int kNumberType = 40;
constexpr int kTextType = 60;
// Columns of the rendered sheet: every sheet the converter makes has at least these.
constexpr int kRenderColumns = 256;

struct Cell {
    int row;    // from 0, as the XML counts
    int column; // from 0
    int valueType;
    QString valueFormat;
    QString text;
};

// All four bounds are inclusive and count from 0; style is an index into FirstSheet::styles.
struct Region {
    int startRow, endRow, startColumn, endColumn;
    int style;
};

// The attributes are written back as they were read; format is the one value among them that
// decides whether a cell needs rendering.
struct Style {
    QXmlStreamAttributes attributes;
    QString format;
};

// What one pass over the sheet collects. Empty cells are left out, and lastRow and lastColumn stay
// -1 without a cell, which makes both counts of the plan 0.
struct FirstSheet {
    QXmlStreamAttributes calculation;
    QXmlStreamAttributes sheet;
    QString name;
    std::vector<Cell> cells;
    std::vector<Region> regions;
    std::vector<Style> styles;
    bool formulas = false;   // a cell holds an expression
    bool conditions = false; // a style changes with a condition
    bool hideZero = false;
    int lastRow = -1;
    int lastColumn = -1;
};

// No format counts as General, so a cell outside every style region is treated like one under the
// default.
bool isGeneral(const QString& format)
{
    return format.isEmpty() || format.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0;
}

// A missing attribute and one that is no integer both give the fallback; a caller that must tell
// them from a real 0 passes a negative one.
int intAttribute(const QXmlStreamAttributes& attributes, QLatin1StringView name, int fallback = 0)
{
    bool ok = false;
    const int value = attributes.value(name).toInt(&ok);
    return ok ? value : fallback;
}

// Reads the styles of the first sheet: each region with the attributes of its style.
void readStyles(QXmlStreamReader& in, FirstSheet& sheet)
{
    QHash<QString, int> known; // the attributes as one text -> style index
    while (in.readNextStartElement()) {
        if (in.name() != u"StyleRegion") {
            in.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes bounds = in.attributes();
        Region region{intAttribute(bounds, QLatin1StringView("startRow")),
                      intAttribute(bounds, QLatin1StringView("endRow")),
                      intAttribute(bounds, QLatin1StringView("startCol")),
                      intAttribute(bounds, QLatin1StringView("endCol")), -1};
        while (in.readNextStartElement()) {
            if (in.name() != u"Style") {
                in.skipCurrentElement();
                continue;
            }
            Style style{in.attributes(), in.attributes().value(QLatin1StringView("Format")).toString()};
            // Child elements are consumed without being kept. A Condition among them only raises
            // the flag that sends the sheet down the whole-workbook route.
            while (in.readNextStartElement()) {
                if (in.name() == u"Condition")
                    sheet.conditions = true;
                in.skipCurrentElement();
            }
            // Regions with the same attributes in the same order share one style index, so their
            // equal values are rendered once. The separator cannot occur in XML 1.0 text, which
            // keeps one pair from running into the next.
            QString key;
            for (const QXmlStreamAttribute& a : style.attributes)
                key += a.qualifiedName() + u'=' + a.value() + u'\x1f';
            auto found = known.constFind(key);
            if (found == known.cend()) {
                found = known.insert(key, static_cast<int>(sheet.styles.size()));
                sheet.styles.push_back(std::move(style));
            }
            region.style = *found;
        }
        // A region without a Style element is dropped, and its cells end up with style -1.
        if (region.style >= 0)
            sheet.regions.push_back(region);
    }
}

// Stops at the first refusal in document order. A parse error between two cells merely ends the
// loop here and is reported by readFirstSheet.
std::optional<SheetPlanError> readCells(QXmlStreamReader& in, FirstSheet& sheet, const SheetBounds& bounds)
{
    while (in.readNextStartElement()) {
        if (in.name() != u"Cell") {
            in.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes a = in.attributes();
        // A missing Row or Col becomes -1 and is refused below; a fallback of 0 would silently
        // move the cell to the first row or column.
        Cell cell{intAttribute(a, QLatin1StringView("Row"), -1), intAttribute(a, QLatin1StringView("Col"), -1),
                  intAttribute(a, QLatin1StringView("ValueType"), kNoType),
                  a.value(QLatin1StringView("ValueFormat")).toString(), {}};
        // An expression cell carries no value type (a shared one only its ExprID).
        if (cell.valueType == kNoType)
            sheet.formulas = true;
        cell.text = in.readElementText(QXmlStreamReader::SkipChildElements);
        if (in.hasError())
            return SheetPlanError{SheetPlanError::Malformed};
        if (cell.row < 0 || cell.column < 0)
            return SheetPlanError{SheetPlanError::Malformed};
        // The length counts UTF-16 units, so a character outside the basic plane counts as two.
        // Empty-type cells are tested too, as they are skipped only afterwards.
        if (cell.text.size() > bounds.cellText)
            return SheetPlanError{SheetPlanError::TextTooLong, static_cast<int>(cell.text.size())};
        // Skipped before the bounds and the used range are looked at: an empty cell at row 70,000
        // neither refuses the sheet nor enlarges it.
        if (cell.valueType == kEmptyType)
            continue;
        // Past the bounds the sheet is refused here, before anything of it is exported.
        if (cell.row >= bounds.rows)
            return SheetPlanError{SheetPlanError::TooManyRows, cell.row + 1};
        // With a bound of 256, index 255 passes and index 256 is refused as column 257.
        if (cell.column >= bounds.columns)
            return SheetPlanError{SheetPlanError::TooManyColumns, cell.column + 1};
        sheet.lastRow = std::max(sheet.lastRow, cell.row);
        sheet.lastColumn = std::max(sheet.lastColumn, cell.column);
        sheet.cells.push_back(std::move(cell));
    }
    return std::nullopt;
}

// Takes the children in whatever order they come: styles are matched to cells only after the pass,
// in stylesOfCells.
std::optional<SheetPlanError> readSheet(QXmlStreamReader& in, FirstSheet& sheet, const SheetBounds& bounds)
{
    sheet.sheet = in.attributes();
    sheet.hideZero = sheet.sheet.value(QLatin1StringView("HideZero")) == u"1";
    while (in.readNextStartElement()) {
        if (in.name() == u"Name") {
            sheet.name = in.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (in.name() == u"Styles") {
            readStyles(in, sheet);
        } else if (in.name() == u"Cells") {
            if (auto error = readCells(in, sheet, bounds))
                return error;
        } else {
            in.skipCurrentElement();
        }
    }
    return std::nullopt;
}

// Stops after the first Sheet element, so damage further on goes unnoticed here, and a Calculation
// element counts only when it comes before Sheets.
std::variant<FirstSheet, SheetPlanError> readFirstSheet(QIODevice& xml, const SheetBounds& bounds)
{
    QXmlStreamReader in(&xml);
    FirstSheet sheet;
    bool found = false;
    if (in.readNextStartElement() && in.name() == u"Workbook") {
        while (!found && in.readNextStartElement()) {
            if (in.name() == u"Calculation") {
                sheet.calculation = in.attributes();
                in.skipCurrentElement();
            } else if (in.name() == u"Sheets") {
                if (in.readNextStartElement() && in.name() == u"Sheet") {
                    if (auto error = readSheet(in, sheet, bounds))
                        return *error;
                    found = true;
                }
            } else {
                in.skipCurrentElement();
            }
        }
    }
    // A parse error ends the reading loops as if their element had closed. It is tested before
    // found, since broken XML would otherwise pass for a workbook without a sheet.
    if (in.hasError())
        return SheetPlanError{SheetPlanError::Malformed};
    if (!found)
        return SheetPlanError{SheetPlanError::NoSheet};
    return sheet;
}

// The style index of each cell (-1: none, the default General), found by sweeping the rows.
std::vector<int> stylesOfCells(const FirstSheet& sheet, const std::vector<int>& order)
{
    std::vector<int> styleOf(sheet.cells.size(), -1);
    std::vector<const Region*> byStart;
    for (const Region& r : sheet.regions)
        byStart.push_back(&r);
    // Sorted by start row, each region enters active at most once, so the sweep never goes back
    // over the list.
    std::sort(byStart.begin(), byStart.end(), [](auto a, auto b) { return a->startRow < b->startRow; });
    std::vector<const Region*> active; // regions over the current row, by start column
    size_t next = 0;
    int row = -1;
    for (int index : order) {
        const Cell& cell = sheet.cells[index];
        // The active regions change only with the row, so order must have its rows ascending. A
        // jump from row 3 to row 10 drops regions that end before 10 and passes over those lying
        // wholly between.
        if (cell.row != row) {
            row = cell.row;
            std::erase_if(active, [row](const Region* r) { return r->endRow < row; });
            while (next < byStart.size() && byStart[next]->startRow <= row) {
                if (byStart[next]->endRow >= row)
                    active.push_back(byStart[next]);
                ++next;
            }
            std::sort(active.begin(), active.end(),
                      [](auto a, auto b) { return a->startColumn < b->startColumn; });
        }
        // Finds the first region starting right of the cell, so the one before it is the last that
        // starts at or left of it. With starts 0 and 5, column 7 gets the region at 5, provided
        // that one reaches column 7. Only this candidate is tried, so the lookup relies on regions
        // not overlapping.
        auto at = std::upper_bound(active.begin(), active.end(), cell.column,
                                   [](int column, const Region* r) { return column < r->startColumn; });
        if (at != active.begin() && (*(at - 1))->endColumn >= cell.column)
            styleOf[index] = (*(at - 1))->style;
    }
    return styleOf;
}

// General shows a number that needs no exponent at 15 significant digits with its digits as they
// are; nullopt for the others, which the converter renders.
std::optional<QString> plainGeneral(const QString& text)
{
    const std::optional<double> value = parseNumber(roundedNumber(text));
    if (!value)
        return std::nullopt;
    const double magnitude = std::fabs(*value);
    // 0.0001 and 999999999999999 pass, while 0.00005 and 1e15 go to the converter. Zero is
    // exempted because it would fail the lower limit.
    if (*value != 0 && (magnitude < 1e-4 || magnitude >= 1e15))
        return std::nullopt;
    // 'g' at 15 digits uses no exponent in this range; -0 shows as 0.
    return *value == 0 ? QStringLiteral("0") : QString::number(*value, 'g', 15);
}

// Row and column are the place in the rendered sheet, not the cell's own. The text is passed
// separately because a number may have been rounded since it was read.
void writeCell(QXmlStreamWriter& out, int row, int column, const Cell& cell, const QString& text)
{
    out.writeStartElement(kGnm, QStringLiteral("Cell"));
    out.writeAttribute(QStringLiteral("Row"), QString::number(row));
    out.writeAttribute(QStringLiteral("Col"), QString::number(column));
    out.writeAttribute(QStringLiteral("ValueType"), QString::number(cell.valueType));
    if (!cell.valueFormat.isEmpty())
        out.writeAttribute(QStringLiteral("ValueFormat"), cell.valueFormat);
    out.writeCharacters(text);
    out.writeEndElement();
}

// The workbook of one sheet that holds each distinct value and style once, style by style, row
// by row from A1.
void planDistinct(const FirstSheet& sheet, SheetPlan& plan)
{
    // Indices are sorted instead of the cells, so styleOf and Distinct::cell keep naming fixed
    // places in sheet.cells. stylesOfCells depends on this row order.
    std::vector<int> order(sheet.cells.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Cell& x = sheet.cells[a];
        const Cell& y = sheet.cells[b];
        return x.row != y.row ? x.row < y.row : x.column < y.column;
    });
    const std::vector<int> styleOf = stylesOfCells(sheet, order);

    // One value to render under one style; cells lists, from 1, every place that receives the
    // resulting text.
    struct Distinct {
        int cell;  // the first cell that shows it
        int style;
        QString text;
        QList<CellAt> cells;
    };
    std::vector<Distinct> distinct;
    QHash<QString, int> index;
    for (int i : order) {
        const Cell& cell = sheet.cells[i];
        const CellAt at{cell.row + 1, cell.column + 1};
        const int style = styleOf[i];
        const QString format = style >= 0 ? sheet.styles[style].format : QString();
        // A cell with a format of its own goes to the converter whatever its style says. The
        // others may end here with a text that needs no rendering.
        if (cell.valueFormat.isEmpty()) {
            if (cell.valueType == kTextType && (isGeneral(format) || format == u"@")) {
                plan.known.append({at, cell.text});
                continue;
            }
            // HideZero sends all numbers to the converter, not just zeros, so the plain form is
            // never used where a zero may be hidden.
            if (cell.valueType == kNumberType && isGeneral(format) && !sheet.hideZero) {
                if (std::optional<QString> text = plainGeneral(cell.text)) {
                    plan.known.append({at, *text});
                    continue;
                }
            }
        }
        // Rounding comes before the key is built, so 1.2 and 1.1999999999999999556 become one
        // entry.
        const QString text = cell.valueType == kNumberType ? roundedNumber(cell.text) : cell.text;
        // The value type is part of the key, so the text 12 and the number 12 stay separate
        // entries even under one style.
        const QString key = QString::number(style) + u'\x1f' + QString::number(cell.valueType) + u'\x1f' +
                            cell.valueFormat + u'\x1f' + text;
        auto found = index.constFind(key);
        if (found == index.cend()) {
            found = index.insert(key, static_cast<int>(distinct.size()));
            distinct.push_back({i, style, text, {}});
        }
        distinct[*found].cells.append(at);
    }
    // Every cell is already known. renderXml stays empty, which tells the reader to skip the
    // export.
    if (distinct.empty())
        return;

    // Each style's values fill rows of their own, so that one region gives them their style.
    std::stable_sort(distinct.begin(), distinct.end(), [](const Distinct& a, const Distinct& b) { return a.style < b.style; });
    // The rows of the rendered sheet that belong to one style, both ends inclusive and counted
    // from 0.
    struct Group {
        int style, firstRow, lastRow;
    };
    std::vector<Group> groups;
    int row = 0;
    int column = 0;
    // Fills the grid left to right. If one style has 300 values, they take row 0 and 44 columns of
    // row 1, and the next style starts at row 2, column 0.
    for (Distinct& d : distinct) {
        if (groups.empty() || groups.back().style != d.style) {
            if (column > 0)
                ++row;
            // A full row leaves column at 256. Resetting it here keeps the wrap below from moving
            // down a second time.
            column = 0;
            groups.push_back({d.style, row, row});
        }
        if (column == kRenderColumns) {
            ++row;
            column = 0;
        }
        groups.back().lastRow = row;
        // This empties d.cells; the writing loop further down uses only d.cell and d.text.
        plan.rendered.append({CellAt{row + 1, column + 1}, std::move(d.cells)});
        ++column;
    }

    QBuffer buffer(&plan.renderXml);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter out(&buffer);
    out.writeStartDocument();
    // Declared ahead of the root, so the declaration lands on Workbook and its prefix serves the
    // whole document.
    out.writeNamespace(kGnm, QStringLiteral("gnm"));
    out.writeStartElement(kGnm, QStringLiteral("Workbook"));
    if (!sheet.calculation.isEmpty()) {
        out.writeEmptyElement(kGnm, QStringLiteral("Calculation"));
        out.writeAttributes(sheet.calculation);
    }
    out.writeStartElement(kGnm, QStringLiteral("SheetNameIndex"));
    out.writeStartElement(kGnm, QStringLiteral("SheetName"));
    // The largest sheet, whatever the workbook's: it always holds the rendered rows.
    out.writeAttribute(kGnm, QStringLiteral("Cols"), QStringLiteral("16384"));
    out.writeAttribute(kGnm, QStringLiteral("Rows"), QStringLiteral("1048576"));
    out.writeCharacters(sheet.name);
    out.writeEndElement();
    out.writeEndElement();
    out.writeStartElement(kGnm, QStringLiteral("Sheets"));
    out.writeStartElement(kGnm, QStringLiteral("Sheet"));
    // The sheet's own settings, HideZero among them, are carried over so that they apply to the
    // rendered values as well.
    out.writeAttributes(sheet.sheet);
    out.writeTextElement(kGnm, QStringLiteral("Name"), sheet.name);
    out.writeStartElement(kGnm, QStringLiteral("Styles"));
    for (const Group& g : groups) {
        // Style -1 gets no region, which leaves its cells under the default format.
        if (g.style < 0)
            continue;
        out.writeStartElement(kGnm, QStringLiteral("StyleRegion"));
        out.writeAttribute(QStringLiteral("startCol"), QStringLiteral("0"));
        out.writeAttribute(QStringLiteral("startRow"), QString::number(g.firstRow));
        out.writeAttribute(QStringLiteral("endCol"), QString::number(kRenderColumns - 1));
        out.writeAttribute(QStringLiteral("endRow"), QString::number(g.lastRow));
        out.writeEmptyElement(kGnm, QStringLiteral("Style"));
        out.writeAttributes(sheet.styles[g.style].attributes);
        out.writeEndElement();
    }
    out.writeEndElement();
    out.writeEmptyElement(kGnm, QStringLiteral("Cols"));
    out.writeAttribute(QStringLiteral("DefaultSizePts"), kWideColumns);
    out.writeStartElement(kGnm, QStringLiteral("Cells"));
    // rendered[i] was made from distinct[i], so neither list may be reordered or filtered between
    // the two loops. Positions go back from 1-based to 0-based here.
    for (qsizetype i = 0; i < plan.rendered.size(); ++i) {
        const Distinct& d = distinct[i];
        writeCell(out, plan.rendered[i].at.row - 1, plan.rendered[i].at.column - 1, sheet.cells[d.cell], d.text);
    }
    // Also closes the elements still open: Cells, Sheet, Sheets and Workbook.
    out.writeEndDocument();
}

// The whole workbook as it is, but for the first sheet: wide columns, numbers at 15 digits, and
// cell A1 present (empty when the sheet had none), so that its CSV starts at A1 and not at its
// first used cell. Names are copied as they are written, prefixes and namespace declarations
// with them.
QByteArray widenedWorkbook(QIODevice& xml, bool hasA1)
{
    // The first pass has already moved the device forward. An empty result, here or at the end, is
    // what the caller reports as Malformed.
    if (!xml.seek(0))
        return {};
    QByteArray widened;
    QBuffer buffer(&widened);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamReader in(&xml);
    // Qualified names then come through verbatim, and namespace declarations arrive as ordinary
    // attributes that are copied like the rest.
    in.setNamespaceProcessing(false);
    QXmlStreamWriter out(&buffer);
    // Without a colon indexOf gives -1 and the whole name is returned; gnm:Cell gives Cell. The
    // view belongs to the reader, so it must not be used after the next token is read.
    auto localName = [&in] {
        const QStringView name = in.qualifiedName();
        return name.sliced(name.indexOf(u':') + 1);
    };
    // For elements added to the copy; their fixed prefix has to be one that the copied root
    // declares.
    auto startElement = [&out](const QString& name) { out.writeStartElement(QStringLiteral("gnm:") + name); };
    int sheets = 0;
    int depth = 0;      // of the current element
    int sheetDepth = 0; // of the first sheet's element while inside it
    bool columnsWritten = false;
    auto writeColumns = [&] {
        out.writeEmptyElement(QStringLiteral("gnm:Cols"));
        out.writeAttribute(QStringLiteral("DefaultSizePts"), kWideColumns);
        columnsWritten = true;
    };
    while (!in.atEnd()) {
        switch (in.readNext()) {
        case QXmlStreamReader::StartDocument:
            out.writeStartDocument();
            break;
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringView name = localName();
            const bool inSheet = sheetDepth > 0;
            // The counter rises with each Sheet element, so only the first sets sheetDepth.
            // inSheet was taken before this and is still false for the Sheet element itself.
            if (name == u"Sheet" && ++sheets == 1) {
                sheetDepth = depth;
            } else if (inSheet && depth == sheetDepth + 1 && name == u"Cols") {
                writeColumns();
                // This also consumes the end tag, so the EndElement case never sees it and depth
                // is taken back here. The break then keeps the old column widths out of the copy.
                in.skipCurrentElement();
                --depth;
                break;
            } else if (inSheet && depth == sheetDepth + 1 && name == u"Cells" && !columnsWritten) {
                // A sheet that reaches its Cells without a Cols element gets one here, ahead of
                // the cells.
                writeColumns();
            }
            out.writeStartElement(in.qualifiedName().toString());
            out.writeAttributes(in.attributes());
            // The Cells start tag has just been written, so the added cell becomes its first
            // child, before the copied ones.
            if (inSheet && depth == sheetDepth + 1 && name == u"Cells" && !hasA1) {
                startElement(QStringLiteral("Cell"));
                out.writeAttribute(QStringLiteral("Row"), QStringLiteral("0"));
                out.writeAttribute(QStringLiteral("Col"), QStringLiteral("0"));
                out.writeAttribute(QStringLiteral("ValueType"), QString::number(kTextType));
                out.writeCharacters(QString());
                out.writeEndElement();
            } else if (inSheet && depth == sheetDepth + 2 && name == u"Cell" &&
                       intAttribute(in.attributes(), QLatin1StringView("ValueType"), kNoType) == kNumberType) {
                // readElementText runs past the cell's end tag, so the end is written and depth
                // lowered right here. Leaving out either step would shift the nesting of all that
                // follows.
                out.writeCharacters(roundedNumber(in.readElementText(QXmlStreamReader::SkipChildElements)));
                out.writeEndElement();
                --depth;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // Compared before depth is lowered, while it still belongs to the closing element. A
            // sheetDepth of 0 matches nothing, because depth is at least 1 here.
            if (depth == sheetDepth)
                sheetDepth = 0;
            --depth;
            out.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (in.isCDATA())
                out.writeCDATA(in.text().toString());
            else
                out.writeCharacters(in.text().toString());
            break;
        case QXmlStreamReader::EndDocument:
            out.writeEndDocument();
            break;
        // Other tokens are copied unchanged. A parse error also arrives here, ends the loop, and
        // has the partial copy thrown away below.
        default:
            out.writeCurrentToken(in);
            break;
        }
    }
    // Unlike the first pass, this one reads every sheet, so damage in a later one fails the plan
    // as well.
    return in.hasError() ? QByteArray() : widened;
}

} // namespace

QString roundedNumber(const QString& text)
{
    // Counts significant digits: zeros before the first nonzero digit are left out, trailing zeros
    // count and the exponent does not. 0.00120 and 1.50e10 both have three.
    int digits = 0;
    bool leading = true;
    for (QChar c : text) {
        if (c == u'e' || c == u'E')
            break;
        if (c >= u'1' && c <= u'9')
            leading = false;
        if (c >= u'0' && c <= u'9' && !leading)
            ++digits;
    }
    // Short numbers keep their spelling, so 1.50 is not turned into 1.5.
    if (digits <= 15)
        return text;
    const std::optional<double> value = parseNumber(text);
    // Text with spaces around it is returned untouched even when it would parse.
    if (!value || text.trimmed() != text)
        return text;
    // Values of 1e15 and more come out with an exponent: 1234567890123456789 gives
    // 1.23456789012346e+18.
    return QString::number(*value, 'g', 15);
}

std::variant<SheetPlan, SheetPlanError> planFirstSheet(QIODevice& xml, const SheetBounds& bounds)
{
    std::variant<FirstSheet, SheetPlanError> read = readFirstSheet(xml, bounds);
    if (auto* error = std::get_if<SheetPlanError>(&read))
        return *error;
    const FirstSheet& sheet = std::get<FirstSheet>(read);
    SheetPlan plan;
    plan.sheetName = sheet.name;
    plan.rowCount = sheet.lastRow + 1;
    plan.columnCount = sheet.lastColumn + 1;
    if (sheet.cells.empty())
        return plan;
    // A single expression or condition rules out packing, which moves cells to new places and
    // leaves out others they may refer to. known then stays empty, and even plain cells take their
    // text from the CSV.
    if (sheet.formulas || sheet.conditions) {
        // Empty-type cells were dropped on reading, so an A1 of that type counts as absent.
        const bool hasA1 = std::any_of(sheet.cells.begin(), sheet.cells.end(),
                                       [](const Cell& c) { return c.row == 0 && c.column == 0; });
        plan.wholeSheet = true;
        plan.renderXml = widenedWorkbook(xml, hasA1);
        if (plan.renderXml.isEmpty())
            return SheetPlanError{SheetPlanError::Malformed};
        return plan;
    }
    planDistinct(sheet, plan);
    return plan;
}

} // namespace corvane
