// Reading the converter's XML workbook: any bytes are planned or refused without harm, and a plan
// stays inside the sheet it describes.
#include "platform/sheet/widesheet.h"
#include "tests/fuzz/fuzzinput.h"

#include <QBuffer>

// Feeds the raw bytes to planFirstSheet under small fixed bounds and stops there when no SheetPlan
// comes back. Otherwise it checks that the plan's counts fit the bounds and that its known and
// rendered cells lie inside those counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    QByteArray input = fuzz::bytes(data, size).toByteArray();
    QBuffer xml(&input);
    xml.open(QIODevice::ReadOnly);
    const SheetBounds bounds{.rows = 1000, .columns = 64, .cellText = 200};
    const auto planned = planFirstSheet(xml, bounds);
    const auto* plan = std::get_if<SheetPlan>(&planned);
    if (!plan)
        return 0;
    const QString text = QString::fromUtf8(input);
    FUZZ_CHECK(plan->rowCount >= 0 && plan->rowCount <= bounds.rows, text);
    FUZZ_CHECK(plan->columnCount >= 0 && plan->columnCount <= bounds.columns, text);
    // Rows and columns count from 1, so a plan with a rowCount of 0 can hold no cell at all.
    auto inside = [&](const CellAt& at) {
        return at.row >= 1 && at.row <= plan->rowCount && at.column >= 1 && at.column <= plan->columnCount;
    };
    for (const auto& [at, cell] : plan->known)
        FUZZ_CHECK(inside(at) && cell.size() <= bounds.cellText, text);
    for (const SheetPlan::Rendered& r : plan->rendered) {
        FUZZ_CHECK(!r.cells.isEmpty(), text);
        for (const CellAt& at : r.cells)
            FUZZ_CHECK(inside(at), text);
    }
    // Cells left to render need a source: the whole sheet, or XML in renderXml.
    FUZZ_CHECK(plan->rendered.isEmpty() || plan->wholeSheet || !plan->renderXml.isEmpty(), text);
    return 0;
}
