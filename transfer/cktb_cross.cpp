// TForm_cktb: the account-set bar's 选择商品 and 确认调拨, goods from the source account set's
// stock and the sheet posted across the two account sets.
#include "transfer/cktb.h"

#include "data/callcontext.h"
#include "data/crossposting.h"
#include "data/idlist.h"
#include "data/queryrunner.h"
#include "data/sibling.h"
#include "data/transfersheet.h"
#include "transfer/reentryguard.h"

#include "include/corvane/countedtext.h"

#include <QStringList>

namespace corvane {
namespace {

const QString kPostingDone = QStringLiteral("  库存调拨成功!") + QString(14, u' ');
const QString kPostingFailed = QStringLiteral("  更新库存失败!") + QString(14, u' ');

} // namespace

void TForm_cktb::setUpCrossBar()
{
    connect(Button6, &QPushButton::clicked, this, [this] { guarded([&] { Button6Click(); }); });
    connect(Button8, &QPushButton::clicked, this, [this] { guarded([&] { Button8Click(); }); });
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

    const CallContext& context = callContext();
    const QString result = CallSibling(
        QStringLiteral("Mordake.dll"), QStringLiteral("show_DLL_From"), &libraryAppObject(),
        &libraryScreenObject(), &ADO_OUT, context.SettingsConnection, context.PrintConnection,
        reinterpret_cast<intptr_t>(static_cast<QWidget*>(this)), source);
    if (result.isEmpty())
        return;
    const std::optional<QList<qint64>> ids = ParseIdList(result);
    if (!ids || ids->isEmpty())
        return;

    // The IDs reach the statement only as the whole numbers read above.
    QStringList idTexts;
    for (qint64 id : *ids)
        idTexts.append(QString::number(id));
    Query query(&ADO_OUT);
    RunQuery(query, QStringLiteral("SELECT * FROM 商品库 WHERE ID IN (") + idTexts.join(u',') +
                        QStringLiteral(") ORDER BY 名称"));
    for (; !query.eof(); query.next()) {
        auto text = [&](const char* column) {
            return query.fieldByName(QString::fromUtf8(column)).asString();
        };
        appendSheetLine({
            {caption::kGoodsName, text("名称")},
            {caption::kSpecification, text("规格")},
            {caption::kBatch, text("批号")},
            {caption::kSize, text("尺码")},
            {caption::kColour, text("颜色")},
            {caption::kProductionDate, text("生产日期")},
            {caption::kExpiryDate, text("有效日期")},
            {caption::kCurrentStock, text("库存数量")}, // the stored value, unformatted
            {caption::kUnit, text("单位")},
            {caption::kSourceWarehouse, source},
            {caption::kDestinationWarehouse, destination},
            {caption::kQuantity, QString()},
        });
    }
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
    if (!PostAcrossAccountSets(&ADO_OUT, &ADO_IN, transfer, lines)) {
        showMessage(kPostingFailed, QString());
        return;
    }
    showMessage(kPostingDone, kDefaultTitle);
    emptySheet();
}

} // namespace corvane
