// TForm_cktb: goods selection through the goods picker plug-in (选择商品).
#include "transfer/cktb.h"

#include "data/transfersheet.h"
#include "data/idlist.h"
#include "data/queryrunner.h"
#include "data/sibling.h"
#include "data/callcontext.h"
#include "platform/text/numbers.h"

#include <QStringList>

namespace corvane {

// Goods picked in the plug-in come back as a list of stock row IDs, which are read again from 商品库
// and appended to the sheet one line per row. This handler moves goods within the host connection,
// so two equal warehouse names are refused before the picker opens.
void TForm_cktb::Button1Click()
{
    if (!warehousesChosen(false))
        return;
    const QString source = ComboBox1->currentText();
    const QString destination = ComboBox2->currentText();
    if (source == destination) {
        showMessage(QStringLiteral("请选择调拨仓库，调出仓库不能与调入仓库同名！"));
        return;
    }

    pickStockRows(*callContext().HostConnection, source, destination, StockShown::Formatted);
}

// Button6Click shares this routine, passing the source account set's connection. The picker and
// the query below must use the same connection, because an ID identifies a row only within its own
// database.
void TForm_cktb::pickStockRows(Connection& connection, const QString& source,
                               const QString& destination, StockShown stock)
{
    const CallContext& context = callContext();
    const QString result = CallSibling(
        QStringLiteral("Mordake.dll"), QStringLiteral("show_DLL_From"), &libraryAppObject(),
        &libraryScreenObject(), &connection, context.SettingsConnection, context.PrintConnection,
        reinterpret_cast<intptr_t>(static_cast<QWidget*>(this)), source);
    if (result.isEmpty())
        return;
    const std::optional<QList<qint64>> ids = ParseIdList(result);
    // An empty list would leave "IN ()", which is not valid SQL.
    if (!ids || ids->isEmpty())
        return;

    // The IDs reach the statement only as the whole numbers read above.
    QStringList idTexts;
    for (qint64 id : *ids)
        idTexts.append(QString::number(id));
    // IDs 12 and 7 give "IN (12,7)". Lines follow 名称, not the order of picking, and a repeated ID
    // still yields one row.
    Query query(&connection);
    RunQuery(query, QStringLiteral("SELECT * FROM 商品库 WHERE ID IN (") + idTexts.join(u',') +
                        QStringLiteral(") ORDER BY 名称"));
    for (; !query.eof(); query.next()) {
        auto text = [&](const char* column) {
            return query.fieldByName(QString::fromUtf8(column)).asString();
        };
        // Formatted turns a stock of 12.5 into "12.50", while Stored keeps the field's own text.
        // The quantity starts blank because the picker's result carries only IDs.
        appendSheetLine({
            {caption::kGoodsName, text("名称")},
            {caption::kSpecification, text("规格")},
            {caption::kBatch, text("批号")},
            {caption::kSize, text("尺码")},
            {caption::kColour, text("颜色")},
            {caption::kProductionDate, text("生产日期")},
            {caption::kExpiryDate, text("有效日期")},
            {caption::kCurrentStock,
             stock == StockShown::Formatted
                 ? formatFixed(query.fieldByName(QStringLiteral("库存数量")).asFloat(), 2)
                 : text("库存数量")},
            {caption::kUnit, text("单位")},
            {caption::kSourceWarehouse, source},
            {caption::kDestinationWarehouse, destination},
            {caption::kQuantity, QString()},
        });
    }
}

} // namespace corvane
