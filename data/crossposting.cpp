// Posting across two account sets, all or nothing: both sides prepared and then committed where
// the servers can prepare transactions, one after the other elsewhere, with a journal entry on
// disk before either commits; what is in doubt asked of the servers and settled, now or at the
// next start.
#include "data/crossposting.h"

#include "data/businessclock.h"
#include "data/crossjournal.h"
#include "data/goodsreplication.h"
#include "data/schema.h"
#include "data/stockposting.h"
#include "data/transfersheet.h"
#include "platform/db/connection.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/sys/guarded.h"
#include "platform/sys/messages.h"
#include "platform/sys/oledate.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <future>
#include <memory>
#include <optional>

namespace corvane {
namespace {

Q_LOGGING_CATEGORY(lcCross, "corvane.crossposting")

// How many of the lines left unbooked the message names one by one.
constexpr int kLinesShown = 20;

std::function<void(CrossStep)>& stepHook()
{
    static std::function<void(CrossStep)> hook;
    return hook;
}

void step(CrossStep s)
{
    if (stepHook())
        stepHook()(s);
}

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
    return line.GoodsName + variantDetails(line.Specification, line.Batch, line.Size, line.Colour,
                                           line.ProductionDate, line.ExpiryDate);
}

// The server and catalog of a connection, the order both postings lock their rows in.
QString lockOrderKey(const Connection& connection)
{
    const ConnectionString keys = ConnectionString::parse(connection.connectionString());
    return keys.value(QStringLiteral("Data Source")).trimmed().toLower() + u'/' +
           keys.value(QStringLiteral("Initial Catalog")).trimmed().toLower();
}

// The moves and log rows of the lines before `reach` that move stock, on each side, and for
// each move the index of its line.
struct Sides {
    Sides(Connection& source, Connection& destination, bool twoPhase)
        : out(source, twoPhase), in(destination, twoPhase)
    {
    }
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

// Runs `first` here and `second` on a thread of its own at the same time, the messages the
// second shows kept; returns once both have ended. The second's locks wait for the first's in
// `order`, where they take any; whatever the first does, the second has ended before this
// returns. The first's exception, else the second's, is rethrown.
void sideBySide(LockOrder* order, KeptMessages& secondMessages, const std::function<void()>& first,
                const std::function<void()>& second)
{
    std::future<void> other = std::async(std::launch::async, [&] {
        const KeptMessages::Keeping keeping(secondMessages);
        second();
    });
    std::exception_ptr failed;
    try {
        first();
    } catch (...) {
        failed = std::current_exception();
    }
    if (order)
        order->firstStopped();
    other.wait();
    if (failed)
        std::rethrow_exception(failed);
    other.get();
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
               const QList<TShanPin_info>& lines, bool twoPhase)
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

    Sides sides(source, destination, twoPhase);
    addLines(sides, t, lines, reach);
    const bool allowNegative = negativeStockAllowed();
    // Rows are locked server by server in one order, whichever side is the source, so that two
    // postings in opposite directions wait for each other instead of deadlocking.
    const bool sourceFirst = lockOrderKey(source) <= lockOrderKey(destination);
    StockPosting& first = sourceFirst ? sides.out : sides.in;
    StockPosting& second = sourceFirst ? sides.in : sides.out;
    std::optional<StockPosting::Failure> out;
    std::optional<StockPosting::Failure> in;
    auto& firstFailed = sourceFirst ? out : in;
    auto& secondFailed = sourceFirst ? in : out;
    // Both sides work at once, each on its connection: the second on a thread of its own, its
    // locks taken after the first's.
    LockOrder prepared;
    first.setLockOrder(&prepared, true);
    second.setLockOrder(&prepared, false);
    KeptMessages secondMessages;
    sideBySide(
        &prepared, secondMessages, [&] { firstFailed = first.prepare(allowNegative); },
        [&] { secondFailed = second.prepare(allowNegative); });
    // A first side whose database fails ends the posting before the second is asked.
    if (firstFailed && firstFailed->kind == StockPosting::Failure::Database)
        secondFailed.reset();
    else
        secondMessages.showKept();
    const StockPosting::Failure* failure = firstFailure(sides, out, in);
    const bool moveFailed = failure && failure->kind != StockPosting::Failure::Shortfall;
    if (!moveFailed && replication.failedName() >= 0)
        throw DbError(replication.failure());
    if (failure) {
        if (!failure->message.isEmpty())
            showMessage(failure->message, kDefaultTitle);
        return false;
    }
    LockOrder written;
    first.setLockOrder(&written, true);
    second.setLockOrder(&written, false);
    KeptMessages writeMessages;
    sideBySide(&written, writeMessages, [&] { first.write(); }, [&] { second.write(); });
    writeMessages.showKept();
    return true;
}

// The reversal of the source's moves of `lines` into `back`.
void addReversal(StockPosting& back, const CrossTransfer& t, const QList<TShanPin_info>& lines)
{
    const QString destinationSide = joined(t.destinationAccountSet, t.destinationWarehouse);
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
}

// ---- The journal's entries and their settlement --------------------------------------------

// How an entry was settled.
struct Resolution {
    enum Kind {
        Committed,  // both sides hold the posting
        RolledBack, // neither side ever committed it
        Undone,     // the source committed, the destination did not: the source's part is back
        Pending,    // not settled yet: `reason` says why
    };
    Kind kind = Pending;
    QString reason;
};

CrossTransfer transferOf(const JournalEntry& e)
{
    return {e.source.accountSet, e.source.warehouse, e.destination.accountSet,
            e.destination.warehouse, e.operatorName};
}

QString stateText(TransactionState state)
{
    switch (state) {
    case TransactionState::Running:
        return QStringLiteral("服务器上的事务仍未结束");
    case TransactionState::Prepared:
        return QStringLiteral("服务器上的事务仍在预提交状态");
    case TransactionState::Committed:
        return QStringLiteral("服务器上的事务已提交");
    case TransactionState::RolledBack:
        return QStringLiteral("服务器上的事务已回滚");
    case TransactionState::Unknown:
        break;
    }
    return QStringLiteral("服务器无法告知事务的结果");
}

// What ReverseMoves does just before its commit: the entry records the reversal and its
// transaction, so that a settlement can ask how it ended.
std::function<bool(Connection&)> journalReversal(JournalFile& file, JournalEntry& e, QString& error)
{
    return [&file, &e, &error](Connection& c) {
        JournalEntry next = e;
        next.phase = JournalEntry::Undoing;
        next.undoTransactionId = c.transactionId();
        if (!file.write(next, error))
            return false;
        e = next;
        return true;
    };
}

// A new session on one side of an entry, the one the state of a transaction is asked on.
class Side {
public:
    Side(QString connectionString, QString accountSet)
        : connectionString_(std::move(connectionString)), accountSet_(std::move(accountSet))
    {
    }
    Connection& operator*()
    {
        if (!connection_) {
            auto c = std::make_unique<Connection>();
            c->setConnectionString(connectionString_);
            try {
                c->open();
            } catch (const DbError& e) {
                throw DbError(QStringLiteral("账套“%1”连接不上：%2").arg(accountSet_, e.message()));
            }
            connection_ = std::move(c);
        }
        return *connection_;
    }
    Connection* operator->() { return &**this; }

private:
    QString connectionString_;
    QString accountSet_;
    std::unique_ptr<Connection> connection_;
};

// Settles an entry held in `file` by what the servers say, on new sessions of the two
// connection strings. A committed source whose destination never committed is put back, never
// completed: the user was told (or is told now) that the posting did not happen and keeps the
// sheet to post again, putting it back needs only the source's server (the destination's may
// be the one gone), and it is what the posting itself does when the destination's commit fails.
Resolution settle(JournalFile& file, const QString& sourceString, const QString& destinationString)
{
    JournalEntry e = file.entry();
    Side source(sourceString, e.source.accountSet);
    Side destination(destinationString, e.destination.accountSet);
    QString error;
    auto done = [&](Resolution::Kind kind) {
        if (!file.remove(error))
            return Resolution{Resolution::Pending, QStringLiteral("恢复记录无法删除：") + error};
        return Resolution{kind, QString()};
    };
    auto pending = [&](const QString& accountSet, TransactionState state) {
        return Resolution{Resolution::Pending,
                          QStringLiteral("账套“%1”：%2").arg(accountSet, stateText(state))};
    };
    auto undo = [&]() {
        QString reason;
        const bool undone = ReverseMoves(*source, transferOf(e), e.lines, reason, journalReversal(file, e, error));
        if (!undone)
            return Resolution{Resolution::Pending, reason.isEmpty() ? error : reason};
        return done(Resolution::Undone);
    };
    try {
        for (;;) {
            switch (e.phase) {
            case JournalEntry::Preparing:
                // Nothing was committed: whatever is prepared is rolled back.
                for (auto [side, s] : {std::pair{&source, &e.source}, std::pair{&destination, &e.destination}}) {
                    const TransactionState state = (**side).transactionState(s->transactionId, s->preparedId);
                    if (state == TransactionState::Prepared)
                        (**side).rollbackPrepared(s->preparedId);
                    else if (state == TransactionState::Running || state == TransactionState::Committed)
                        return pending(s->accountSet, state);
                }
                return done(Resolution::RolledBack);
            case JournalEntry::Committing:
                if (e.twoPhase) {
                    // Both were prepared and the posting decided to commit: what is prepared is
                    // committed.
                    for (auto [side, s] : {std::pair{&source, &e.source}, std::pair{&destination, &e.destination}}) {
                        const TransactionState state = (**side).transactionState(s->transactionId, s->preparedId);
                        if (state == TransactionState::Prepared)
                            (**side).commitPrepared(s->preparedId);
                        else if (state != TransactionState::Committed)
                            return pending(s->accountSet, state);
                    }
                    return done(Resolution::Committed);
                } else {
                    const TransactionState state = source->transactionState(e.source.transactionId, {});
                    if (state == TransactionState::Committed) {
                        e.phase = JournalEntry::SourceCommitted;
                        continue;
                    }
                    if (state != TransactionState::RolledBack)
                        return pending(e.source.accountSet, state);
                    // The destination commits only after the source has.
                    const TransactionState other = destination->transactionState(e.destination.transactionId, {});
                    if (other == TransactionState::Running || other == TransactionState::Committed)
                        return pending(e.destination.accountSet, other);
                    return done(Resolution::RolledBack);
                }
            case JournalEntry::SourceCommitted: {
                const TransactionState state = destination->transactionState(e.destination.transactionId, {});
                if (state == TransactionState::Committed)
                    return done(Resolution::Committed);
                if (state != TransactionState::RolledBack)
                    return pending(e.destination.accountSet, state);
                return undo();
            }
            case JournalEntry::Undoing: {
                const TransactionState state = source->transactionState(e.undoTransactionId, {});
                if (state == TransactionState::Committed)
                    return done(Resolution::Undone);
                if (state != TransactionState::RolledBack)
                    return pending(e.source.accountSet, state);
                return undo();
            }
            }
        }
    } catch (const DbError& failure) {
        return {Resolution::Pending, failure.message()};
    }
}

// "总店|总店仓库 → 分店|分店仓库，3 行"
QString postingText(const JournalEntry& e)
{
    return QStringLiteral("%1 → %2，%3 行")
        .arg(joined(e.source.accountSet, e.source.warehouse), joined(e.destination.accountSet, e.destination.warehouse))
        .arg(e.lines.size());
}

// The lines of an entry one a line, as many as the message names.
QString linesText(const JournalEntry& e)
{
    QStringList named;
    for (qsizetype i = 0; i < e.lines.size() && i < kLinesShown; ++i) {
        const TShanPin_info& line = e.lines.at(i);
        named.append(QStringLiteral("第%1行 %2 %3 %4").arg(e.rows.value(i)).arg(variantText(line), quantityText(line.Quantity), line.Unit));
    }
    if (e.lines.size() > named.size())
        named.append(QStringLiteral("……另有 %1 行").arg(e.lines.size() - named.size()));
    return named.join(u'\n');
}

// Tells the user that the posting's outcome is not known yet, and logs it.
void tellPending(const JournalEntry& e, const QString& reason)
{
    qCWarning(lcCross).noquote() << "posting" << e.id << "pending:" << reason;
    showMessage(QStringLiteral("调拨结果暂时无法确认：%1\n这张调拨单（%2）已记入恢复记录，下次打开跨数据库商品调拨时"
                               "将核对两个账套，自动完成或撤销。在此之前请勿重新调拨这些商品。")
                    .arg(reason, postingText(e)));
}

// Whether a server connection can take part in a two-phase commit; a server that cannot is
// named in the log once per process.
bool canPrepare(Connection& connection)
{
    if (connection.canPrepareTransactions())
        return true;
    static QSet<QString> told;
    const QString server = lockOrderKey(connection);
    if (!told.contains(server)) {
        told.insert(server);
        qCWarning(lcCross).noquote()
            << "server" << server
            << "cannot prepare transactions (on PostgreSQL: max_prepared_transactions = 0): "
               "cross-database postings on it commit one side after the other, with the recovery journal";
    }
    return false;
}

JournalSide journalSide(Connection& connection, const QString& accountSet, const QString& warehouse)
{
    return {accountSet, warehouse, withoutPassword(connection.connectionString()),
            connection.transactionId(), QString()};
}

// Tells the user which lines left the source without being booked anywhere until the source's
// part is put back at the next start, and logs it.
void tellUnbooked(const JournalEntry& e, const QString& reason)
{
    qCWarning(lcCross).noquote() << "posting" << e.id << "source's part not put back:" << reason;
    showMessage(QStringLiteral("调入账套“%1”没能记账，调出账套“%2”已扣减的库存也没能退回。\n"
                               "以下 %3 行商品已从“%4”调出，但没有记入“%5”：\n%6\n"
                               "这些商品已记入恢复记录，下次打开跨数据库商品调拨时将自动退回调出账套，请勿手工补记。")
                    .arg(e.destination.accountSet, e.source.accountSet)
                    .arg(e.lines.size())
                    .arg(joined(e.source.accountSet, e.source.warehouse),
                         joined(e.destination.accountSet, e.destination.warehouse), linesText(e)));
}

// Runs the settlement of an in-doubt posting on new sessions and turns it into the outcome.
CrossOutcome settleNow(JournalFile& file, Connection& source, Connection& destination)
{
    const Resolution r = settle(file, source.connectionString(), destination.connectionString());
    qCInfo(lcCross).noquote() << "posting" << file.entry().id << "settled:" << r.kind << r.reason;
    switch (r.kind) {
    case Resolution::Committed:
        return CrossOutcome::Done;
    case Resolution::RolledBack:
    case Resolution::Undone:
        return CrossOutcome::Failed;
    case Resolution::Pending:
        break;
    }
    tellPending(file.entry(), r.reason);
    return CrossOutcome::Pending;
}

// Rolls back a transaction whose server may be gone with it (then it has ended there anyway).
void rollBackQuietly(Connection& connection)
{
    try {
        if (connection.inTransaction())
            connection.rollbackTrans();
    } catch (const DbError& e) {
        qCWarning(lcCross).noquote() << "rollback:" << e.message();
    }
}

// Both sides posted, both transactions open: prepares both, decides, commits both.
CrossOutcome commitTwoPhase(Connection& source, Connection& destination, JournalFile& file)
{
    JournalEntry e = file.entry();
    QString error;
    try {
        source.prepareTrans(e.source.preparedId);
    } catch (const DbError& failure) {
        showMessage(failure.message());
        rollBackQuietly(destination);
        return settleNow(file, source, destination) == CrossOutcome::Pending ? CrossOutcome::Pending
                                                                               : CrossOutcome::Failed;
    }
    step(CrossStep::SourcePrepared);
    try {
        destination.prepareTrans(e.destination.preparedId);
    } catch (const DbError& failure) {
        showMessage(failure.message());
        return settleNow(file, source, destination) == CrossOutcome::Pending ? CrossOutcome::Pending
                                                                               : CrossOutcome::Failed;
    }
    e.phase = JournalEntry::Committing;
    if (!file.write(e, error)) {
        showMessage(QStringLiteral("恢复记录无法写入：") + error);
        return settleNow(file, source, destination) == CrossOutcome::Pending ? CrossOutcome::Pending
                                                                               : CrossOutcome::Failed;
    }
    step(CrossStep::Decided);
    try {
        step(CrossStep::CommittingSource);
        source.commitPrepared(e.source.preparedId);
        step(CrossStep::SourceCommitted);
        step(CrossStep::CommittingDestination);
        destination.commitPrepared(e.destination.preparedId);
    } catch (const DbError& failure) {
        qCWarning(lcCross).noquote() << "posting" << e.id << "commit:" << failure.message();
        // Decided: what is still prepared is committed on a new session, or left to the next start.
        return settleNow(file, source, destination);
    }
    if (!file.remove(error))
        qCWarning(lcCross).noquote() << "posting" << e.id << "journal not removed:" << error;
    return CrossOutcome::Done;
}

// Both sides posted, both transactions open: the source commits, then the destination.
CrossOutcome commitInOrder(Connection& source, Connection& destination, JournalFile& file,
                           const CrossTransfer& transfer, const QList<TShanPin_info>& lines)
{
    JournalEntry e = file.entry();
    QString error;
    try {
        step(CrossStep::CommittingSource);
        source.commitTrans();
    } catch (const DbError& failure) {
        showMessage(failure.message());
        rollBackQuietly(destination);
        // A server that answered has rolled the transaction back; one whose answer was lost is
        // asked.
        if (!source.isLost()) {
            file.remove(error);
            return CrossOutcome::Failed;
        }
        return settleNow(file, source, destination);
    }
    e.phase = JournalEntry::SourceCommitted;
    if (!file.write(e, error))
        qCWarning(lcCross).noquote() << "posting" << e.id << "journal not written:" << error;
    step(CrossStep::SourceCommitted);
    try {
        step(CrossStep::CommittingDestination);
        destination.commitTrans();
    } catch (const DbError& failure) {
        showMessage(failure.message());
        if (destination.isLost())
            return settleNow(file, source, destination);
        // The destination answered: it rolled back, and the source's part goes back.
        QString reason;
        const bool undone = ReverseMoves(source, transfer, lines, reason, journalReversal(file, e, error));
        if (undone)
            file.remove(error);
        else
            tellUnbooked(e, reason);
        return CrossOutcome::Failed;
    }
    if (!file.remove(error))
        qCWarning(lcCross).noquote() << "posting" << e.id << "journal not removed:" << error;
    return CrossOutcome::Done;
}

// Both sides posted, both transactions open: the journal entry, then the commits.
CrossOutcome commitBoth(Connection& source, Connection& destination, const CrossTransfer& t,
                        const QList<TShanPin_info>& lines, bool twoPhase)
{
    JournalEntry e;
    e.id = QStringLiteral("corvane-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.twoPhase = twoPhase;
    e.phase = e.twoPhase ? JournalEntry::Preparing : JournalEntry::Committing;
    e.time = oleDateToDateTime(BusinessNow()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    e.operatorName = t.operatorName;
    // Each side's transaction id, asked of both servers at once.
    KeptMessages kept;
    sideBySide(
        nullptr, kept, [&] { e.source = journalSide(source, t.sourceAccountSet, t.sourceWarehouse); },
        [&] { e.destination = journalSide(destination, t.destinationAccountSet, t.destinationWarehouse); });
    kept.showKept();
    if (e.twoPhase) {
        e.source.preparedId = e.id + QStringLiteral("-out");
        e.destination.preparedId = e.id + QStringLiteral("-in");
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (moves(lines.at(i))) {
            e.rows.append(static_cast<int>(i + 1));
            e.lines.append(lines.at(i));
        }
    }
    QString error;
    const std::unique_ptr<JournalFile> file = JournalFile::create(e, error);
    if (!file)
        throw DbError(QStringLiteral("恢复记录无法写入（%1）：%2").arg(JournalFile::folder(), error));
    step(CrossStep::JournalWritten);
    return e.twoPhase ? commitTwoPhase(source, destination, *file)
                      : commitInOrder(source, destination, *file, t, lines);
}

} // namespace

bool ReverseMoves(Connection& source, const CrossTransfer& transfer, const QList<TShanPin_info>& lines,
                  QString& reason, const std::function<bool(Connection&)>& beforeCommit)
{
    StockPosting back(source);
    addReversal(back, transfer, lines);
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
        if (beforeCommit && !beforeCommit(source)) {
            reason = QStringLiteral("恢复记录无法写入");
            return false;
        }
        undo.commit();
        return true;
    } catch (const DbError& e) {
        reason = e.message();
        showMessage(e.message());
        return false;
    }
}

CrossOutcome PostAcrossAccountSets(Connection* source, Connection* destination,
                                   const CrossTransfer& transfer, const QList<TShanPin_info>& lines)
{
    std::optional<TransactionGuard> out;
    std::optional<TransactionGuard> in;
    std::optional<CrossOutcome> outcome;
    guarded([&] {
        if (!source || !destination)
            throw DbError(QStringLiteral("数据库连接没有打开"));
        out.emplace(*source);
        in.emplace(*destination);
        const bool twoPhase = canPrepare(*source) && canPrepare(*destination);
        if (postLines(*source, *destination, transfer, lines, twoPhase))
            outcome = commitBoth(*source, *destination, transfer, lines, twoPhase);
    });
    if (outcome)
        return *outcome;
    // The source first, then the destination; a side already prepared or committed holds
    // nothing to roll back here.
    out.reset();
    in.reset();
    return CrossOutcome::Failed;
}

int SettleCrossPostings()
{
    int left = 0;
    for (const QString& path : JournalFile::pending()) {
        QString error;
        const std::unique_ptr<JournalFile> file = JournalFile::take(path, error);
        if (!file)
            continue; // held by a posting under way or another settlement, or gone
        const JournalEntry& e = file->entry();
        if (!error.isEmpty()) {
            ++left;
            qCWarning(lcCross).noquote() << "journal entry" << path << "unreadable:" << error;
            showMessage(QStringLiteral("恢复记录 %1 无法读取：%2\n请核对两个账套的库存。").arg(path, error));
            continue;
        }
        const Resolution r = settle(*file, withPassword(e.source.connection), withPassword(e.destination.connection));
        const JournalEntry& settled = file->entry();
        const QString what = QStringLiteral("上次未完成的跨数据库调拨（%1，操作员：%2，时间：%3）").arg(postingText(settled), settled.operatorName, settled.time);
        switch (r.kind) {
        case Resolution::Committed:
            qCInfo(lcCross).noquote() << "posting" << settled.id << "settled: committed on both sides";
            showMessage(what + QStringLiteral("已核对：两个账套都已记账。"));
            break;
        case Resolution::RolledBack:
            qCInfo(lcCross).noquote() << "posting" << settled.id << "settled: rolled back on both sides";
            showMessage(what + QStringLiteral("已核对：两个账套都没有记账，已撤销。"));
            break;
        case Resolution::Undone:
            qCInfo(lcCross).noquote() << "posting" << settled.id << "settled: the source's part put back";
            showMessage(what + QStringLiteral("已核对：调入账套没有记账，调出账套扣减的库存已退回。"));
            break;
        case Resolution::Pending:
            ++left;
            qCWarning(lcCross).noquote() << "posting" << settled.id << "still pending:" << r.reason;
            showMessage(what + QStringLiteral("暂时无法核对：%1\n下次打开跨数据库商品调拨时将再次核对。").arg(r.reason));
            break;
        }
    }
    return left;
}

void setCrossStepHook(std::function<void(CrossStep)> hook)
{
    stepHook() = std::move(hook);
}

} // namespace corvane
