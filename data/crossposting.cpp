// Posting across two account sets, and what is done when the destination's commit fails after the
// source's: the source's part is undone, and when that cannot be done either, the lines taken out
// of the source are told to the user and kept in a recovery file.
#include "data/crossposting.h"

#include "data/businessclock.h"
#include "data/goodsreplication.h"
#include "data/schema.h"
#include "data/stockposting.h"
#include "data/transfersheet.h"
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/sys/log.h"
#include "platform/sys/messages.h"
#include "platform/sys/oledate.h"
#include "platform/sys/settings.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <optional>

namespace corvane {
namespace {

// How many of the lines left unbooked the message names one by one; the file holds them all.
constexpr int kLinesShown = 20;

QString joined(const QString& accountSet, const QString& warehouse)
{
    return accountSet + u'|' + warehouse;
}

bool moves(const TShanPin_info& line)
{
    return line.Quantity > 0;
}

// A quantity in the fewest digits that read back as the same single-precision number.
QString quantityText(float value)
{
    for (int digits = 6; digits < 9; ++digits) {
        const QString text = QString::number(static_cast<double>(value), 'g', digits);
        if (text.toFloat() == value)
            return text;
    }
    return QString::number(static_cast<double>(value), 'g', 9);
}

// "可乐（规格：330ml，批号：B100）": the goods and the parts of its variant that are set.
QString variantText(const TShanPin_info& line)
{
    QStringList parts;
    const std::pair<const char*, const QString*> fields[] = {
        {"规格", &line.Specification}, {"批号", &line.Batch},          {"尺码", &line.Size},
        {"颜色", &line.Colour},        {"生产日期", &line.ProductionDate}, {"有效日期", &line.ExpiryDate}};
    for (const auto& [name, value] : fields)
        if (!value->isEmpty())
            parts.append(QString::fromUtf8(name) + u'：' + *value);
    return parts.isEmpty() ? line.GoodsName
                           : line.GoodsName + u'（' + parts.join(QStringLiteral("，")) + u'）';
}

// The moves and log rows of the lines before `reach` that move stock, on each side, and for
// each move the index of its line.
struct Sides {
    Sides(Connection& source, Connection& destination) : out(source), in(destination) {}
    StockPosting out;
    StockPosting in;
    QList<int> lineOfMove;
};

void addLines(Sides& sides, const CrossTransfer& t, const QList<TShanPin_info>& lines, int reach)
{
    const QString sourceSide = joined(t.sourceAccountSet, t.sourceWarehouse);
    const QString destinationSide = joined(t.destinationAccountSet, t.destinationWarehouse);
    for (int i = 0; i < reach; ++i) {
        const TShanPin_info& line = lines.at(i);
        if (!moves(line))
            continue;
        StockMove move{t.sourceWarehouse, line.GoodsName,  line.Batch, line.ProductionDate,
                       line.ExpiryDate,   line.Specification, line.Size, line.Colour,
                       line.Unit,         line.OutgoingChange};
        sides.out.addMove(move);
        move.warehouse = t.destinationWarehouse;
        move.quantity = line.Quantity;
        sides.in.addMove(move);
        AdjustmentRow log{t.operatorName, schema::kTransferOperation, t.sourceWarehouse,
                          destinationSide, line.GoodsName, line.Batch, line.ProductionDate,
                          line.ExpiryDate, line.Specification, line.Size, line.Colour, line.Unit,
                          line.CurrentStock, line.Quantity};
        sides.out.addLogRow(log);
        log.sourceWarehouse = sourceSide;
        log.destinationWarehouse = t.destinationWarehouse;
        sides.in.addLogRow(log);
        sides.lineOfMove.append(i);
    }
}

// Of the failures each side's posting found, the one the line-by-line posting would have met
// first: a database that fails or does not answer (the source's first), then the first line
// whose move fails (out of the source before into the destination), then a shortfall.
const StockPosting::Failure* firstFailure(const Sides& sides,
                                          const std::optional<StockPosting::Failure>& out,
                                          const std::optional<StockPosting::Failure>& in)
{
    using Failure = StockPosting::Failure;
    for (const auto* f : {&out, &in})
        if (*f && (*f)->kind == Failure::Database)
            return &**f;
    const Failure* first = nullptr;
    int firstLine = 0;
    for (const auto* f : {&out, &in}) {
        if (!*f || (*f)->kind != Failure::Move)
            continue;
        const int line = sides.lineOfMove.value((*f)->move, -1);
        if (!first || line < firstLine) {
            first = &**f;
            firstLine = line;
        }
    }
    if (first)
        return first;
    for (const auto* f : {&out, &in})
        if (*f)
            return &**f;
    return nullptr;
}

// The whole sheet in a few statements per connection: the goods master of every line's goods
// copied first (a later line's copy cannot change what an earlier line's moves find), then both
// sides' moves and log rows worked out before either is written. False after the failure the
// line-by-line posting would have met first has been shown; an error raised on the way (a row
// the destination refuses, the goods master copy of a line that cannot be made) propagates.
bool postLines(Connection& source, Connection& destination, const CrossTransfer& t,
               const QList<TShanPin_info>& lines)
{
    QStringList names;
    names.reserve(lines.size());
    for (const TShanPin_info& line : lines)
        names.append(line.GoodsName);
    GoodsReplication replication(source, destination);
    replication.plan(names);
    replication.write();
    // A line whose goods cannot be copied raises there: the lines before it are still posted
    // in thought, so that a failure among them comes first.
    const int reach = replication.failedName() < 0 ? static_cast<int>(lines.size())
                                                   : replication.failedName();

    Sides sides(source, destination);
    addLines(sides, t, lines, reach);
    const bool allowNegative = negativeStockAllowed();
    std::optional<StockPosting::Failure> out = sides.out.prepare(allowNegative);
    std::optional<StockPosting::Failure> in;
    if (!out || out->kind != StockPosting::Failure::Database)
        in = sides.in.prepare(allowNegative);
    const StockPosting::Failure* failure = firstFailure(sides, out, in);
    const bool moveFailed = failure && failure->kind != StockPosting::Failure::Shortfall;
    if (!moveFailed && replication.failedName() >= 0)
        throw DbError(replication.failure());
    if (failure) {
        if (!failure->message.isEmpty())
            showMessage(failure->message, kDefaultTitle);
        return false;
    }
    sides.out.write();
    sides.in.write();
    return true;
}

// Puts back into the source warehouse what the committed posting took out of it, in a
// transaction of its own, and answers each of its log rows with a reversing one: the same
// goods and warehouses, the stock the sheet knew after the move as 原数量 and the negated
// quantity as 调整量. The log keeps both, so the short time the stock was out stays explained.
// False after the error has been shown, `reason` saying what it was.
bool undoSourcePart(Connection& source, const CrossTransfer& t, const QList<TShanPin_info>& lines,
                    QString& reason)
{
    const QString destinationSide = joined(t.destinationAccountSet, t.destinationWarehouse);
    StockPosting back(source);
    for (const TShanPin_info& line : lines) {
        if (!moves(line))
            continue;
        back.addMove({t.sourceWarehouse, line.GoodsName, line.Batch, line.ProductionDate,
                      line.ExpiryDate, line.Specification, line.Size, line.Colour, line.Unit,
                      line.Quantity});
        back.addLogRow({t.operatorName, schema::kTransferOperation, t.sourceWarehouse,
                        destinationSide, line.GoodsName, line.Batch, line.ProductionDate,
                        line.ExpiryDate, line.Specification, line.Size, line.Colour, line.Unit,
                        line.CurrentStock + line.OutgoingChange, line.OutgoingChange});
    }
    try {
        TransactionGuard undo(source);
        // Stock that comes back is never refused.
        if (const auto failure = back.prepare(true)) {
            reason = failure->message;
            if (!failure->message.isEmpty())
                showMessage(failure->message, kDefaultTitle);
            return false;
        }
        back.write();
        undo.commit();
        return true;
    } catch (const DbError& e) {
        reason = e.message();
        showMessage(e.message());
        return false;
    }
}

// A file name of its own in the host directory for this moment.
QString recoveryFilePath(const QDateTime& now)
{
    const QString stem = hostDirectory() + QStringLiteral("跨数据库调拨未完成-") +
                         now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = stem + QStringLiteral(".txt");
    for (int n = 2; QFile::exists(path); ++n)
        path = stem + QStringLiteral("-%1.txt").arg(n);
    return path;
}

// Writes the lines taken out of the source and booked nowhere, one a line with tabs between the
// fields, in UTF-8. The path written, or the empty text with `error` set.
QString writeRecoveryFile(const CrossTransfer& t, const QList<TShanPin_info>& lines,
                          const QString& commitFailure, const QString& undoFailure, QString& error)
{
    const QDateTime business = oleDateToDateTime(BusinessNow());
    QStringList text{
        QStringLiteral("跨数据库商品调拨未完成：以下商品已从调出仓库扣减库存，没有记入调入仓库，也没能退回调出仓库。"),
        QStringLiteral("时间：") + business.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
        QStringLiteral("操作员：") + t.operatorName,
        QStringLiteral("调出账套：") + t.sourceAccountSet + QStringLiteral("　调出仓库：") + t.sourceWarehouse,
        QStringLiteral("调入账套：") + t.destinationAccountSet + QStringLiteral("　调入仓库：") +
            t.destinationWarehouse,
        QStringLiteral("调入账套提交失败：") + commitFailure,
        QStringLiteral("退回调出账套失败：") + (undoFailure.isEmpty() ? QStringLiteral("见当时的提示") : undoFailure),
        QString(),
        QStringLiteral("序号\t商品名称\t规格\t批号\t尺码\t颜色\t生产日期\t有效日期\t单位\t调拨数量"),
    };
    for (int i = 0; i < lines.size(); ++i) {
        const TShanPin_info& line = lines.at(i);
        if (!moves(line))
            continue;
        text.append(QStringList{QString::number(i + 1), line.GoodsName, line.Specification,
                                line.Batch, line.Size, line.Colour, line.ProductionDate,
                                line.ExpiryDate, line.Unit, quantityText(line.Quantity)}
                        .join(u'\t'));
    }
    const QString path = recoveryFilePath(QDateTime::currentDateTime());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write((text.join(u'\n') + u'\n').toUtf8()) < 0 || !file.flush()) {
        error = file.errorString();
        return QString();
    }
    return path;
}

// Tells the user which lines left the source without being booked anywhere, and where the
// recovery file is (or that it could not be written, then naming every line here).
void reportUnbookedLines(const CrossTransfer& t, const QList<TShanPin_info>& lines,
                         const QString& commitFailure, const QString& undoFailure)
{
    QString fileError;
    const QString path = writeRecoveryFile(t, lines, commitFailure, undoFailure, fileError);
    if (path.isEmpty())
        qCCritical(lcRecovery).noquote() << QStringLiteral("recovery file not written error=") + logValue(fileError);
    else
        qCWarning(lcRecovery).noquote() << QStringLiteral("recovery file written path=") + logValue(path);
    QStringList named;
    int count = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const TShanPin_info& line = lines.at(i);
        if (!moves(line))
            continue;
        ++count;
        if (count <= kLinesShown || path.isEmpty())
            named.append(QStringLiteral("第%1行 %2 %3 %4").arg(i + 1).arg(variantText(line),
                                                             quantityText(line.Quantity), line.Unit));
    }
    if (count > named.size())
        named.append(QStringLiteral("……另有 %1 行，见恢复文件").arg(count - named.size()));
    QString text = QStringLiteral("调入账套“%1”没能记账，调出账套“%2”已扣减的库存也没能退回。\n"
                                  "以下 %3 行商品已从“%4”调出，但没有记入“%5”：\n")
                       .arg(t.destinationAccountSet, t.sourceAccountSet)
                       .arg(count)
                       .arg(joined(t.sourceAccountSet, t.sourceWarehouse),
                            joined(t.destinationAccountSet, t.destinationWarehouse)) +
                   named.join(u'\n') + u'\n';
    text += path.isEmpty()
                ? QStringLiteral("恢复文件没能写入（%1），请记下以上商品，核对两个账套的库存后补记。").arg(fileError)
                : QStringLiteral("这些商品已写入恢复文件：%1\n请按此文件核对两个账套的库存后补记。").arg(path);
    showMessage(text);
}

} // namespace

bool PostAcrossAccountSets(Connection* source, Connection* destination,
                           const CrossTransfer& transfer, const QList<TShanPin_info>& lines)
{
    std::optional<TransactionGuard> out;
    std::optional<TransactionGuard> in;
    bool sourceCommitted = false;
    QString commitFailure;
    try {
        if (!source || !destination)
            throw DbError(QStringLiteral("数据库连接没有打开"));
        out.emplace(*source);
        in.emplace(*destination);
        if (postLines(*source, *destination, transfer, lines)) {
            out->commit();
            sourceCommitted = true;
            in->commit();
            return true;
        }
    } catch (const DbError& e) {
        commitFailure = e.message();
        showMessage(e.message());
    } catch (const std::exception& e) {
        commitFailure = QString::fromUtf8(e.what());
        showMessage(commitFailure);
    } catch (...) {
        commitFailure = QStringLiteral("发生未知错误");
        showMessage(QStringLiteral("操作失败：发生未知错误"));
    }
    // The source first, then the destination; a committed side holds nothing to roll back.
    out.reset();
    in.reset();
    if (sourceCommitted) {
        QString undoFailure;
        if (!undoSourcePart(*source, transfer, lines, undoFailure))
            reportUnbookedLines(transfer, lines, commitFailure, undoFailure);
    }
    return false;
}

} // namespace corvane
