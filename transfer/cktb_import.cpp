// TForm_cktb: 数据导入, transfer lines read from the first worksheet of a workbook.
#include "transfer/cktb.h"

#include "data/callcontext.h"
#include "data/gridroutines.h"
#include "data/queryrunner.h"
#include "data/texthelpers.h"
#include "data/transfersheet.h"
#include "platform/sheet/workbookreader.h"
#include "platform/text/numbers.h"
#include "platform/ui/filedialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHash>
#include <QProgressDialog>
#include <QScopeGuard>

#include <array>
#include <iterator>
#include <memory>
#include <vector>

namespace corvane {
namespace {

// Workbooks with more data rows than this show their progress and can be stopped.
constexpr int kProgressRows = 300;
// Rows between two steps of the progress window.
constexpr int kProgressStep = 100;
// A read that takes longer than this shows the progress window while the converter runs.
constexpr qint64 kProgressAfterMs = 500;

// The headings the import reads. 商品名 and 名称 are the same heading.
enum Heading { GoodsName, Quantity, Unit, Specification, Batch, Colour, Size, ProductionDate, ExpiryDate, HeadingCount };

// The cells of an imported line, in the order they are set.
const QString kLineCaptions[] = {caption::kGoodsName,      caption::kSpecification,  caption::kBatch,
                                 caption::kSize,           caption::kColour,         caption::kProductionDate,
                                 caption::kExpiryDate,     caption::kCurrentStock,   caption::kUnit,
                                 caption::kSourceWarehouse, caption::kDestinationWarehouse, caption::kQuantity};

int headingOf(const QString& text)
{
    static const QHash<QString, int> headings{
        {QStringLiteral("商品名"), GoodsName},  {QStringLiteral("名称"), GoodsName},
        {QStringLiteral("数量"), Quantity},      {QStringLiteral("单位"), Unit},
        {QStringLiteral("规格"), Specification}, {QStringLiteral("批号"), Batch},
        {QStringLiteral("颜色"), Colour},        {QStringLiteral("尺码"), Size},
        {QStringLiteral("生产日期"), ProductionDate}, {QStringLiteral("有效日期"), ExpiryDate},
    };
    return headings.value(text, -1);
}

// Blanks and control characters go from both ends of a goods name.
QString trimmedName(const QString& text)
{
    auto blank = [](QChar c) {
        return c.unicode() <= u' ' || c.isSpace() || c.category() == QChar::Other_Control;
    };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

// The goods stock total of each goods name, looked up once per name on one statement of the
// host connection; the server is probed at the first lookup only. After a failed lookup (the
// runner has reported it) no other is tried: every further name gets "0" as the failed one did.
class StockTotals {
public:
    explicit StockTotals(Connection* host) : query_(host) {}
    QString of(const QString& name)
    {
        if (const auto known = totals_.constFind(name); known != totals_.cend())
            return *known;
        QString total = QStringLiteral("0");
        if (!failed_ && query_.connection()) {
            // The sum is null, and the total empty, when no stock row carries the name.
            const QString sql = QStringLiteral("SELECT SUM(库存数量*比率) AS 库存 FROM 商品库 "
                                               "WHERE (名称=?) AND (比率<>0) AND (库存数量<>0)");
            const bool opened = probed_ ? RunQueryUnprobed(query_, sql, {name})
                                        : RunQuery(query_, sql, {name});
            probed_ = true;
            if (opened &&
                !query_.eof())
                total = query_.fieldByName(QStringLiteral("库存")).asString();
            else
                failed_ = true;
        }
        totals_.insert(name, total);
        return total;
    }

private:
    Query query_;
    QHash<QString, QString> totals_;
    bool failed_ = false;
    bool probed_ = false;
};

QString chooseWorkbook(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("打开"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Excel文件 (*.xls *.xlsx *.ods)"));
    prepareFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

void TForm_cktb::PopupMenu1ImportClick()
{
    // A quantity still open in the editor belongs to the line it was typed on, not to the line
    // the import is about to write there.
    commitQuantityEditor();
    const QString fileName = chooseWorkbook(this);
    if (!fileName.isEmpty())
        importWorkbook(fileName);
}

void TForm_cktb::importWorkbook(const QString& fileName)
{
    QProgressDialog progress(QStringLiteral("正在读取工作簿…"), QStringLiteral("取消"), 0, 0, this);
    progress.setObjectName(QStringLiteral("ImportProgress"));
    progress.setWindowTitle(QStringLiteral("数据导入"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.reset();
    progress.hide();
    auto pump = [&progress] {
        QApplication::processEvents();
        return !progress.wasCanceled();
    };

    QElapsedTimer clock;
    clock.start();
    std::optional<Worksheet> sheet;
    try {
        sheet = readFirstWorksheet(fileName, {.timeLimitMs = SheetReadOptions{}.timeLimitMs,
                                              .keepWaiting = [&] {
                                                  if (clock.elapsed() >= kProgressAfterMs && progress.isHidden())
                                                      progress.show();
                                                  return progress.isHidden() || pump();
                                              }});
    } catch (const SheetError& e) {
        progress.hide();
        showMessage(e.message());
        return;
    }
    int counter = 0;
    auto cancelled = [&] {
        progress.hide();
        showMessage(QStringLiteral("已取消导入，共导入 ") + QString::number(counter) +
                        QStringLiteral("条数据!"),
                    QStringLiteral("操作完毕"));
    };
    if (!sheet)
        return cancelled();

    // Row 1 holds the headings; the right-most column carrying a heading supplies its value.
    int columns[HeadingCount];
    std::fill(std::begin(columns), std::end(columns), 0);
    for (int c = 1; c <= sheet->columnCount(); ++c) {
        const int heading = headingOf(sheet->text(1, c));
        if (heading >= 0)
            columns[heading] = c;
    }

    const int rows = sheet->rowCount();
    if (rows - 1 > kProgressRows) {
        progress.setLabelText(QStringLiteral("正在导入…"));
        progress.setRange(0, rows - 1);
        progress.setValue(0);
        progress.show();
    }
    const QString source = ComboBox1->currentText();
    const QString destination = ComboBox2->currentText();
    // The lines go in at the end, or when the import is cancelled, the sheet grown once for them
    // all (a sheet that grows at every step is laid out anew at each pass of the event loop);
    // each line's cells are set in their order, each in its column found once. Like any appended
    // line, a line gets its row number as 序号 and the blank entry row stays after the last.
    StringGrid& grid = *EduStringGrid1;
    constexpr size_t kCells = std::size(kLineCaptions);
    int lineColumns[kCells];
    for (size_t i = 0; i < kCells; ++i)
        lineColumns[i] = FindColumnByCaption(kLineCaptions[i], grid);
    std::vector<std::array<QString, kCells>> pending;
    auto appendPending = [&] {
        int row = grid.rowCount() - 1;
        grid.setRowCount(grid.rowCount() + static_cast<int>(pending.size()));
        for (const auto& values : pending) {
            bool set = false;
            for (size_t i = 0; i < kCells; ++i) {
                if (lineColumns[i] < 0)
                    continue;
                grid.setCell(lineColumns[i], row, values[i]);
                set = true;
            }
            if (set)
                grid.setCell(0, row, QString::number(row));
            ++row;
        }
        pending.clear();
    };
    StockTotals totals(callContext().HostConnection);
    // The sheet is drawn once the lines are in, not at every step of the progress window.
    EduStringGrid1->setUpdatesEnabled(false);
    const auto redraw = qScopeGuard([this] { EduStringGrid1->setUpdatesEnabled(true); });
    for (int r = 2; r <= rows; ++r) {
        if (!progress.isHidden() && (r - 2) % kProgressStep == 0) {
            progress.setValue(r - 2);
            if (!pump()) {
                appendPending();
                return cancelled();
            }
        }
        auto value = [&](Heading heading) {
            return columns[heading] > 0 ? sheet->text(r, columns[heading]) : QString();
        };
        const QString name = trimmedName(value(GoodsName));
        QString quantity = ReplaceAll(value(Quantity), QStringLiteral(","), QString());
        QString unit = value(Unit);
        if (unit.isEmpty())
            unit = QStringLiteral("件");
        const QString productionDate = ReplaceAll(value(ProductionDate), QStringLiteral("."), QStringLiteral("-"));
        const QString expiryDate = ReplaceAll(value(ExpiryDate), QStringLiteral("."), QStringLiteral("-"));

        // The quantity is held in single precision: one that is no number, or none a single
        // can hold, counts as 0.
        const std::optional<double> number = parseNumber(quantity);
        const std::optional<float> single = number ? toSingle(*number) : std::nullopt;
        if (!single || !(*single > 0) || name.isEmpty())
            continue;
        ++counter;
        const QString stock = totals.of(name);
        quantity = TrimZeros(quantity);
        pending.push_back({name, value(Specification), value(Batch), value(Size), value(Colour), productionDate,
                           expiryDate, stock, unit, source, destination, quantity});
    }
    appendPending();
    progress.hide();
    showMessage(QStringLiteral("共导入 ") + QString::number(counter) + QStringLiteral("条数据!"),
                QStringLiteral("操作完毕"));
}

} // namespace corvane
