// TForm_cktb: the account-set bar's 选择商品 and 确认调拨, goods from the source account set's
// stock and the sheet posted across the two account sets.
#include "transfer/cktb.h"

#include "data/callcontext.h"
#include "data/crossposting.h"
#include "data/transfersheet.h"
#include "transfer/postinglog.h"
#include "transfer/postingtexts.h"
#include "transfer/reentryguard.h"

#include "platform/text/countedtext.h"

namespace corvane {

void TForm_cktb::setUpCrossBar()
{
    connectGuarded(Button6, &QPushButton::clicked, this, &TForm_cktb::Button6Click);
    connectGuarded(Button8, &QPushButton::clicked, this, &TForm_cktb::Button8Click);
}

void TForm_cktb::Button6Click()
{
    const QString source = ComboBox5->currentText();
    const QString destination = ComboBox6->currentText();
    if (source.isEmpty()) {
        showMessage(QStringLiteral("请选择要调出的仓库！") + QString(14, u' '));
        return;
    }
    if (destination.isEmpty()) {
        showMessage(QStringLiteral("请选择要调入的仓库！") + QString(12, u' '));
        return;
    }
    // Only the names count: two account sets on one server and catalog pass.
    if (ComboBox3->currentText() == ComboBox4->currentText()) {
        showMessage(QStringLiteral("请选择调拨仓库，调出仓库不能与调入仓库同数据库！"));
        return;
    }

    // The source account set's stock, its 当前库存 as stored.
    pickStockRows(ADO_OUT, source, destination, StockShown::Stored);
}

void TForm_cktb::Button8Click()
{
    // A click that reaches the button while a posting's message box is open does nothing.
    const ReentryGuard guard(postingBusy_);
    if (!guard)
        return;
    // A quantity still in the editor is committed and checked before anything is read.
    commitQuantityEditor();
    // The boxes as they stand now: choices changed after the lines were added count.
    const CrossTransfer transfer{ComboBox3->currentText(), ComboBox5->currentText(),
                                 ComboBox4->currentText(), ComboBox6->currentText(),
                                 textToQString(callContext().CurrentUser.UserName)};
    // A line whose numbers single precision cannot hold refuses the posting before anything is
    // begun.
    QString refusal;
    const QList<TShanPin_info> lines = readTransferLines(*EduStringGrid1, refusal);
    if (!refusal.isEmpty()) {
        showMessage(refusal);
        showMessage(kPostingFailed, QString());
        return;
    }
    PostingLog log(QStringLiteral("跨数据库商品调拨"), transfer.operatorName, transfer.sourceAccountSet,
                   transfer.sourceWarehouse, transfer.destinationAccountSet,
                   transfer.destinationWarehouse, lines);
    const CrossOutcome outcome = PostAcrossAccountSets(&ADO_OUT, &ADO_IN, transfer, lines);
    log.finish(outcome == CrossOutcome::Done      ? PostingLog::Posted
               : outcome == CrossOutcome::Pending ? PostingLog::Pending
                                                  : PostingLog::Failed);
    switch (outcome) {
    case CrossOutcome::Done:
        showMessage(kPostingDone, kDefaultTitle);
        emptySheet();
        return;
    case CrossOutcome::Failed:
        showMessage(kPostingFailed, QString());
        return;
    case CrossOutcome::Pending:
        // The user has been told that the outcome is settled later; the sheet stays as it is.
        return;
    }
}

} // namespace corvane
