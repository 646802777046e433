// TForm_cktb: posting the sheet in the host database (确认调拨).
#include "transfer/cktb.h"

#include "data/transfersheet.h"
#include "data/schema.h"
#include "data/stock.h"
#include "data/callcontext.h"

#include "include/corvane/countedtext.h"

#include <optional>

namespace corvane {
namespace {

const QString kPostingDone = QStringLiteral("  库存调拨成功!") + QString(14, u' ');
const QString kPostingFailed = QStringLiteral("  更新库存失败!") + QString(14, u' ');

} // namespace

void TForm_cktb::Button2Click()
{
    // A quantity still in the editor is committed and checked before anything is read.
    commitQuantityEditor();
    if (postSheet(callContext().HostConnection))
        emptySheet();
}

// All lines in one transaction on the host connection: every line is posted, or after the first
// failure none is. A failure that is raised rather than reported (the transaction cannot begin,
// the commit fails) is shown and ends the posting the same way.
bool TForm_cktb::postSheet(Connection* host)
{
    std::optional<TransactionGuard> transaction;
    bool success = false;
    try {
        if (!host)
            throw DbError(QStringLiteral("数据库连接没有打开"));
        transaction.emplace(*host);
        success = postLines(*host);
        if (success)
            transaction->commit();
    } catch (const DbError& e) {
        showMessage(e.message());
        success = false;
    } catch (const std::exception& e) {
        showMessage(QString::fromUtf8(e.what()));
        success = false;
    }
    if (!success) {
        // Shown while the transaction still holds the posting's locks; the rollback follows
        // once the message is closed.
        showMessage(kPostingFailed, QString());
        transaction.reset();
        return false;
    }
    showMessage(kPostingDone, kDefaultTitle);
    return true;
}

// Each line with a positive quantity: out of its source, into its destination, one log row. The
// blank entry row is read too; its quantity is never positive. Stops at the first routine that
// reports failure (it has shown the error itself).
bool TForm_cktb::postLines(Connection& host)
{
    const StringGrid& sheet = *EduStringGrid1;
    const QString operatorName = textToQString(callContext().CurrentUser.UserName);
    const int rows = sheet.rowCount();
    for (int row = 1; row < rows; ++row) {
        const TShanPin_info line = readLine(sheet, row);
        if (!(line.Quantity > 0))
            continue;
        const bool posted =
            MoveStock(host, 0, line.SourceWarehouse, line.GoodsName, line.Batch,
                      line.ProductionDate, line.ExpiryDate, line.Specification, line.Size,
                      line.Colour, line.Unit, line.OutgoingChange) &&
            MoveStock(host, 0, line.DestinationWarehouse, line.GoodsName, line.Batch,
                      line.ProductionDate, line.ExpiryDate, line.Specification, line.Size,
                      line.Colour, line.Unit, line.Quantity) &&
            LogAdjustment(host, operatorName, schema::kTransferOperation, line.SourceWarehouse,
                          line.DestinationWarehouse, line.GoodsName, line.Batch,
                          line.ProductionDate, line.ExpiryDate, line.Specification, line.Size,
                          line.Colour, line.Unit, line.CurrentStock, line.Quantity);
        if (!posted)
            return false;
    }
    return true;
}

} // namespace corvane
