// Reading the converter's CSV text: any bytes are read or refused without harm, and what is read
// comes back cell for cell when it is written out again with every field quoted.
#include "platform/sheet/worksheet.h"
#include "tests/fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QByteArray input = fuzz::bytes(data, size).toByteArray();
    const std::optional<Worksheet> sheet = parseWorksheetCsv(input);
    if (!sheet)
        return 0;
    const QString text = QString::fromUtf8(input);
    FUZZ_CHECK(sheet->columnCount() >= 0 && sheet->rowCount() >= 0, text);
    FUZZ_CHECK(sheet->text(0, 1).isEmpty() && sheet->text(1, sheet->columnCount() + 1).isEmpty(), text);

    QByteArray written;
    for (int row = 1; row <= sheet->rowCount(); ++row) {
        for (int column = 1; column <= sheet->columnCount(); ++column) {
            if (column > 1)
                written += ',';
            written += '"' + sheet->text(row, column).toUtf8().replace('"', "\"\"") + '"';
        }
        written += '\n';
    }
    const std::optional<Worksheet> again = parseWorksheetCsv(written);
    FUZZ_CHECK(again.has_value(), text);
    FUZZ_CHECK(again->rowCount() == sheet->rowCount(), text);
    for (int row = 1; row <= sheet->rowCount(); ++row)
        for (int column = 1; column <= sheet->columnCount(); ++column)
            FUZZ_CHECK(again->text(row, column) == sheet->text(row, column), text, sheet->text(row, column),
                       again->text(row, column));
    return 0;
}
