// The worksheet grid and its CSV reader over libcsv.
#include "platform/sheet/worksheet.h"

#include <csv.h>

#include <algorithm>
#include <utility>

namespace corvane {
namespace {

constexpr char16_t kMinusSign = u'\u2212';

// The converter writes negative numbers with U+2212. A text that is a number once that sign is
// read as '-' (digits with separators, a point, an exponent, a percent sign) gets '-'; any other
// text keeps the character, which may be the user's own.
QString withAsciiMinus(const QString& text)
{
    if (!text.contains(kMinusSign))
        return text;
    bool digit = false;
    for (QChar c : text) {
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            digit = true;
        else if (c != kMinusSign && c != u'.' && c != u',' && c != u'E' && c != u'+' &&
                 c != u'%' && c != u' ' && c != u'(' && c != u')')
            return text;
    }
    if (!digit)
        return text;
    QString ascii = text;
    ascii.replace(kMinusSign, u'-');
    return ascii;
}

struct CsvState {
    Worksheet sheet;
    QStringList row;
};

void onField(void* field, size_t length, void* data)
{
    auto* state = static_cast<CsvState*>(data);
    const QString text = field ? QString::fromUtf8(static_cast<const char*>(field),
                                                   static_cast<qsizetype>(length))
                               : QString();
    state->row.append(withAsciiMinus(text));
}

void onRowEnd(int, void* data)
{
    auto* state = static_cast<CsvState*>(data);
    state->sheet.appendRow(std::exchange(state->row, {}));
}

// Blanks are part of a field's text: the goods name's own trimming happens later, on its terms.
int noSpace(unsigned char)
{
    return 0;
}

} // namespace

Worksheet::Worksheet(int rows, int columns) : rows_(rows), columns_(columns) {}

QString Worksheet::text(int row, int column) const
{
    if (row < 1 || row > rowCount() || column < 1 || column > columns_)
        return {};
    const QStringList& cells = rows_.at(row - 1);
    return column <= cells.size() ? cells.at(column - 1) : QString();
}

void Worksheet::appendRow(QStringList cells)
{
    columns_ = std::max(columns_, static_cast<int>(cells.size()));
    rows_.append(std::move(cells));
}

void Worksheet::setText(int row, int column, const QString& text)
{
    if (row < 1 || row > rowCount() || column < 1 || column > columns_)
        return;
    QStringList& cells = rows_[row - 1];
    if (cells.size() < column)
        cells.resize(column);
    cells[column - 1] = text;
}

std::optional<Worksheet> parseWorksheetCsv(const QByteArray& csv)
{
    csv_parser parser;
    // Strict: a quote inside an unquoted field, or text after a closing quote, is an error. Every
    // line end is a row end, so a row of one empty cell is a row too.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
        return std::nullopt;
    csv_set_space_func(&parser, noSpace);
    CsvState state;
    const auto size = static_cast<size_t>(csv.size());
    const bool parsed = csv_parse(&parser, csv.constData(), size, onField, onRowEnd, &state) == size;
    const bool finished = parsed && csv_fini(&parser, onField, onRowEnd, &state) == 0;
    csv_free(&parser);
    if (!finished)
        return std::nullopt;
    return std::move(state.sheet);
}

} // namespace corvane
