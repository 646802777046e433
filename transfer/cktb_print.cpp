// TForm_cktb: printing the sheet as a transfer slip, its template design, and the hidden route
// of 打印调拨单 through the print-setup window.
#include "transfer/cktb.h"

#include "data/callcontext.h"
#include "data/gridroutines.h"
#include "data/queryrunner.h"
#include "data/transfersheet.h"
#include "platform/db/transactionguard.h"
#include "platform/sys/settings.h"
#include "platform/text/countedtext.h"
#include "platform/text/numbers.h"
#include "printsetup/F_printer.h"

#include <QCursor>
#include <QMenu>

#include <array>
#include <memory>
#include <optional>

namespace corvane {
namespace {

const QString kSlipKind = QStringLiteral("调拨单");
const QString kSlipTemplate = QStringLiteral("print/商品调拨单.prt");
const QString kSetupReport = QStringLiteral("仓库调拨单");

QString slipTemplateFile()
{
    return hostDirectory() + kSlipTemplate;
}

// A sheet number held in single precision and written back in the general form with up to 15
// significant digits: 3 stays 3, 1.1 becomes 1.10000002384186, text that is no number gives 0.
QString singleText(const QString& cell)
{
    const float value = toSingle(readNumber(cell)).value_or(0.0f);
    return QString::number(static_cast<double>(value), 'g', 15);
}

} // namespace

QString TForm_cktb::SlipNumber(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyyMMddhhssmm"));
}

void TForm_cktb::setUpPrinting()
{
    ReportRunTime1.EnableEdit = true;
    ReportRunTime1.EditEpt = true;
    ReportRunTime1.AddSpace = false;
    connectGuarded(Button9, &QPushButton::clicked, this, &TForm_cktb::Button9Click);
    connectGuarded(PopupMenu2Preview, &QAction::triggered, this, &TForm_cktb::PopupMenu2PreviewClick);
    connectGuarded(PopupMenu2Design, &QAction::triggered, this, &TForm_cktb::PopupMenu2DesignClick);
    connectGuarded(PopupMenu1PrintSlip, &QAction::triggered, this, &TForm_cktb::PopupMenu1PrintSlipClick);
}

void TForm_cktb::Button9Click()
{
    PopupMenu2->popup(QCursor::pos() + QPoint(-30, 12));
}

void TForm_cktb::PopupMenu2PreviewClick()
{
    Query query(callContext().PrintConnection);
    // However the preview ends, the runtime keeps no reference to the query freed here.
    struct Unregister {
        TReportRunTime& runtime;
        ~Unregister() { runtime.SetDataSet(QStringLiteral("d1"), nullptr); }
    } unregister{ReportRunTime1};

    const QString number = SlipNumber(SlipClock());
    // The rows of every earlier slip go, whatever their number.
    RunQuery(query, QStringLiteral("Delete * FROM 临时数据表 where(表类='调拨单')"));
    query.setAppendOnly(true);
    RunQuery(query, QStringLiteral("SELECT * FROM 临时数据表 where(表类='调拨单') order by 序号"));
    query.setAppendOnly(false);

    const StringGrid& sheet = *EduStringGrid1;
    // Columns of the slip row, in the order they are set, and the sheet column of each.
    const std::array<std::pair<QString, const QString*>, 11> columns{{
        {QStringLiteral("名称"), &caption::kGoodsName},
        {QStringLiteral("规格"), &caption::kSpecification},
        {QStringLiteral("批号"), &caption::kBatch},
        {QStringLiteral("生产日期"), &caption::kProductionDate},
        {QStringLiteral("有效日期"), &caption::kExpiryDate},
        {QStringLiteral("尺码"), &caption::kSize},
        {QStringLiteral("颜色"), &caption::kColour},
        {QStringLiteral("数量"), &caption::kQuantity},
        {QStringLiteral("单位"), &caption::kUnit},
        {QStringLiteral("原价"), &caption::kCurrentStock},
        {QStringLiteral("仓库"), &caption::kDestinationWarehouse},
    }};
    // The slip's rows go in one transaction: a file database then syncs its disk once for the
    // slip, not once for each of its lines. A row that fails takes the slip's rows with it.
    std::optional<TransactionGuard> slipRows;
    if (callContext().PrintConnection)
        slipRows.emplace(*callContext().PrintConnection);
    int counter = 0;
    for (int row = 1; row < sheet.rowCount(); ++row) {
        if (GetCellByCaption(caption::kGoodsName, row, sheet).isEmpty())
            continue;
        ++counter;
        query.append();
        query.fieldByName(QStringLiteral("表类")).setAsString(kSlipKind);
        query.fieldByName(QStringLiteral("单号")).setAsString(number);
        query.fieldByName(QStringLiteral("序号")).setAsInteger(counter);
        for (const auto& [column, sheetCaption] : columns)
            query.fieldByName(column).setAsString(GetCellByCaption(*sheetCaption, row, sheet));
        query.post();
        query.updateBatch();
    }
    if (slipRows)
        slipRows->commit();

    // The slip number travels as a value, never as part of the statement.
    RunQuery(query,
             QStringLiteral("SELECT *,原价 as 库存 FROM 临时数据表 where(表类='调拨单')and (单号=?)  order by 序号"),
             {number});
    ReportRunTime1.SetDataSet(QStringLiteral("d1"), &query);
    ReportRunTime1.AddSpace = query.eof();
    ReportRunTime1.setReportFile(slipTemplateFile());
    ReportRunTime1.SetVarValue(QStringLiteral("调出仓库"), ComboBox1->currentText());
    ReportRunTime1.SetVarValue(QStringLiteral("调入仓库"), ComboBox2->currentText());
    ReportRunTime1.SetVarValue(QStringLiteral("制单人"), textToQString(callContext().CurrentUser.UserName));
    ReportRunTime1.Preview(true);
}

void TForm_cktb::PopupMenu2DesignClick()
{
    ReportRunTime1.setReportFile(slipTemplateFile());
    ReportRunTime1.Design();
}

void TForm_cktb::PopupMenu1PrintSlipClick()
{
    auto form = std::make_unique<TForm_printer>(this);
    Form_printer = form.get();
    form->ReportName = kSetupReport;
    Query& data = form->DB1;
    // The report name travels as a value, never as part of the statement.
    RunQuery(data, QStringLiteral("Delete * FROM 数据表 where DB_name=?"), {form->ReportName});
    RunQuery(data, QStringLiteral("SELECT * FROM 数据表 where DB_name=?"), {form->ReportName});

    const StringGrid& sheet = *EduStringGrid1;
    // One transaction for the rows, as for the slip's.
    std::optional<TransactionGuard> reportRows;
    if (form->ADOConnection1.isOpen())
        reportRows.emplace(form->ADOConnection1);
    for (int row = 1; row < sheet.rowCount(); ++row) {
        auto cell = [&](const QString& caption) { return GetCellByCaption(caption, row, sheet); };
        const std::array<QString, 12> t{
            cell(caption::kGoodsName),     cell(caption::kSpecification),
            cell(caption::kSize),          cell(caption::kColour),
            cell(caption::kBatch),         cell(caption::kProductionDate),
            cell(caption::kExpiryDate),    cell(caption::kSourceWarehouse),
            cell(caption::kDestinationWarehouse), singleText(cell(caption::kCurrentStock)),
            cell(caption::kUnit),          singleText(cell(caption::kQuantity)),
        };
        if (t[0].isEmpty())
            continue;
        data.append();
        data.fieldByName(QStringLiteral("DB_name")).setAsString(form->ReportName);
        for (std::size_t i = 0; i < t.size(); ++i)
            data.fieldByName(QStringLiteral("t%1").arg(i + 1)).setAsString(t[i]);
        data.post();
        data.updateBatch();
    }
    if (reportRows)
        reportRows->commit();

    RunQuery(data,
             QStringLiteral("SELECT t1 as 名称,t2 as 规格,t3 as 尺码,t4 as 颜色,t5 as 批号,t6 as 生产日期,"
                            "t7 as 有效日期,t8 as 调出仓库,t9 as 调入仓库,t10 as 当前库存,t11 as 单位,"
                            "t12 as 调拨数量 FROM 数据表 where DB_name=?"),
             {form->ReportName});
    form->ShowModal();
}

} // namespace corvane
