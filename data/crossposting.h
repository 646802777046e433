// Posting transfer lines across two account sets: out of a warehouse of the source database and
// into a warehouse of the destination database, with the goods master copied first.
#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace corvane {

class Connection;
struct TShanPin_info;

// The two sides as the account-set bar names them at the moment of posting.
struct CrossTransfer {
    QString sourceAccountSet;      // 调出 account set
    QString sourceWarehouse;
    QString destinationAccountSet; // 存入 account set
    QString destinationWarehouse;
    QString operatorName;
};

// How a posting across the two account sets ended.
enum class CrossOutcome {
    Done,    // both sides committed
    Failed,  // neither side holds the posting (both rolled back, or the source's part put back)
    Pending, // not known yet: the journal keeps the posting, and SettleCrossPostings settles it
};

// Posts `lines` (every sheet row, the blank entry row included) in one transaction on each
// connection: the goods master of every line's goods copied into the destination whatever its
// quantity; for each line with a positive quantity a move out of the source warehouse, a move
// into the destination warehouse, and one log row in each database naming the other side as
// "account set|warehouse". The lines' warehouse fields are not read: the warehouses are the
// transfer's. The two sides lock their rows in the order of their servers (address and
// catalog), whichever is the source, so opposite postings wait for each other.
//
// All or nothing across both databases. A journal entry (JournalFile) is on disk before either
// side commits. Where both servers can prepare transactions, both are prepared, then committed
// with COMMIT PREPARED (the source first); elsewhere the source commits first, then the
// destination, and a destination that does not commit has the source's part put back
// (ReverseMoves). A commit whose answer is lost is asked about on a new connection; when no
// answer can be had the user is told that the outcome will be settled, and the journal keeps it.
//
// Done, Failed (after the error has been shown, by the routine that met it or here, so that
// the caller only adds the failure message) or Pending (after the user has been told). Neither
// connection is left in a transaction.
CrossOutcome PostAcrossAccountSets(Connection* source, Connection* destination,
                                   const CrossTransfer& transfer, const QList<TShanPin_info>& lines);

// Reverses the moves of a committed posting's source side in a transaction of its own: what the
// lines took out of the source warehouse put back, and each of their log rows answered by one
// with the same goods and warehouses, the stock the sheet knew after the move as 原数量 and the
// negated quantity as 调整量 (the log keeps both, so the time the stock was out stays
// explained). `beforeCommit`, when given, runs inside the transaction just before its commit
// and may refuse it by returning false. False after the error has been shown, `reason` saying
// what it was.
bool ReverseMoves(Connection& source, const CrossTransfer& transfer, const QList<TShanPin_info>& lines,
                  QString& reason, const std::function<bool(Connection&)>& beforeCommit = {});

// Settles the journal's pending entries of the host folder against both servers of each, as
// the cross-database function does when it opens: prepared transactions committed or rolled
// back as the posting decided, a source whose destination never committed put back. Entries
// another process holds (a posting under way, another host settling) are left to it. Each
// settlement is logged and told to the user once; an entry that cannot be settled yet stays
// and is told again at the next call. The number of entries left pending.
int SettleCrossPostings();

// The steps of a posting a test can stop at (to kill the process there).
enum class CrossStep {
    JournalWritten,         // before the first PREPARE or COMMIT
    SourcePrepared,         // between the two PREPAREs
    Decided,                // both prepared, the decision to commit on disk
    CommittingSource,       // just before the source's COMMIT (PREPARED) is sent
    SourceCommitted,        // between the two commits
    CommittingDestination,  // just before the destination's COMMIT (PREPARED) is sent
};
void setCrossStepHook(std::function<void(CrossStep)> hook);

} // namespace corvane
