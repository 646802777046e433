// Posting a whole sheet of stock moves and adjustment-log rows in a bounded number of statements.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace corvane {

class Connection;
struct TShanPin_info;

// Two postings on two databases working at once, each on a thread of its own, take their locks in
// the one order of the two databases: each lock of the second is taken only after the first
// holds its lock of the same phase (or has stopped), as if the first had run to its end before
// the second began. Phase 0 is prepare()'s (the goods and their stock rows), 1 is write()'s
// (the warehouses registered).
class LockOrder {
public:
    // The second posting, before its locks of `phase`.
    void waitForFirst(int phase);
    // The first posting holds its locks of `phase`.
    void firstHolds(int phase);
    // The first posting stops: nothing waits for it any more.
    void firstStopped() { firstHolds(kStopped); }

private:
    static constexpr int kStopped = 1 << 30;
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = -1;
};

// One move of stock, with the values MoveStock takes (goods ID 0): a signed quantity of one
// goods variant into (positive) or out of (negative) a warehouse. Dates in the short date form,
// empty for none; an empty warehouse is 主仓库.
struct StockMove {
    QString warehouse;
    QString goodsName;
    QString batch;
    QString productionDate;
    QString expiryDate;
    QString specification;
    QString size;
    QString colour;
    QString unit;
    float quantity = 0;
};

// One row of 商品调整记录, with the values LogAdjustment takes; 时间 is BusinessNow when the rows
// are written. Dates in the short date form, empty for none.
struct AdjustmentRow {
    QString operatorName;
    QString operationType;
    QString sourceWarehouse;
    QString destinationWarehouse;
    QString goodsName;
    QString batch;
    QString productionDate;
    QString expiryDate;
    QString specification;
    QString size;
    QString colour;
    QString unit;
    float quantityBefore = 0;
    float adjustment = 0;
};

// The moves and log rows of one posting on one connection, booked with the result that MoveStock
// for every move in order and then LogAdjustment for every log row in order (the line-by-line
// reference in data/reference/, which tests compare with) would leave, bit for
// bit: warehouses registered once, secondary units converted, the first matching stock row
// edited (比率 1) or a row appended, several moves on one row applied in their order in single
// precision, log rows stamped with the business clock. It costs a fixed number of statements and
// one more per few thousand moves, whatever the sheet holds.
//
// Everything runs in the caller's open transaction on the connection; nothing commits or rolls
// back here. prepare() reads what the moves need and locks the stock rows they touch until the
// transaction ends (the new stock of a row comes from its value at that moment); it writes only
// to this session's own scratch tables. write() then books everything. A caller posting across
// two databases prepares both sides before writing either, and tells the user of whichever
// failure the line-by-line posting would have met first. GUI thread only.
class StockPosting {
public:
    struct Failure {
        enum Kind {
            Move,      // a move fails as MoveStock would fail on it: `move` is its index
            Shortfall, // source stock rows have less than the moves take out: `move` is the
                       // first move out of the first of them; the message names them all
            Database,  // a statement failed, or the server does not answer: `move` is -1
        };
        Kind kind = Database;
        int move = -1;
        QString message; // the text to show, with the title 系统提示; empty when the query
                         // runner has already told the user that the server does not answer
    };

    // `forTwoPhaseCommit`: the transaction is to be prepared (PREPARE TRANSACTION) once
    // written, so the posting touches no temporary table on the way; slower on PostgreSQL.
    explicit StockPosting(Connection& connection, bool forTwoPhaseCommit = false);

    // Room for this many moves and log rows.
    void reserve(qsizetype moves, qsizetype logRows);
    void addMove(const StockMove& move);
    void addLogRow(const AdjustmentRow& row);
    int moveCount() const { return static_cast<int>(moves_.size()); }
    // Takes this posting's locks in `order`, as its first or its second posting.
    void setLockOrder(LockOrder* order, bool first)
    {
        lockOrder_ = order;
        firstInOrder_ = first;
    }

    // Works the posting out. The first failure in the order of the moves (the message MoveStock
    // would show for it), else, unless `allowNegativeStock`, every stock row that the moves out
    // of it would take below zero, as locked now: the message names each (in the order of its
    // first move out) with its goods variant, warehouse, stock and the sum asked; nullopt when
    // the posting can be written. One posting per connection and transaction.
    std::optional<Failure> prepare(bool allowNegativeStock);
    // Books what prepare() worked out, after a prepare() without failure. DbError on a
    // database failure; the caller rolls back.
    void write();

private:
    std::optional<Failure> simulate(bool allowNegativeStock);
    void prepareScratchTables();
    void loadMoves();
    void readUnits();
    void groupMoves();
    void readStockRows();
    void writeStockRows();
    void writeLogRows();
    void beforeLocks(int phase);
    void locksHeld(int phase);

    Connection& connection_;
    QList<StockMove> moves_;
    QList<AdjustmentRow> logRows_;
    bool prepared_ = false;
    bool forTwoPhase_ = false;
    bool loaded_ = false; // the scratch tables hold this posting's rows
    LockOrder* lockOrder_ = nullptr;
    bool firstInOrder_ = true;

    // Per move, from the database.
    struct MoveInfo {
        QString resolvedUnit;  // the unit of the stock row the move books into
        bool unitRow = false;  // the unit is a secondary unit of the goods
        double ratio = 0;      // its 比率
        QString ratioError;    // reading 比率 failed
        int group = -1;        // the first move with the same goods variant key
        int existing = -1;     // the first matching stock row's index in existing_, -1 when none
        QVariant productionDate;
        QVariant expiryDate;
        QString dateError;
    };
    QList<MoveInfo> info_;
    struct Existing {
        qint64 id = -1;
        QString readError;
        bool touched = false;
        double value = 0;      // 库存数量 after the moves so far
        float before = 0;      // in single precision before the posting
        double out = 0;        // what the moves take out, in the row's unit
        float outOnly = 0;     // what the moves out of it alone leave, in the same arithmetic
        int firstOut = -1;
    };
    QList<Existing> existing_; // the stock rows the moves find, in the order of their IDs
    struct Created {
        int move = -1;         // the move that appends it
        double ratio = 0;
        double value = 0;
        double out = 0;
        int firstOut = -1;
    };
    QList<Created> created_;   // in the order they are appended
};

// The same-database posting of transfer lines on one connection, in the caller's transaction:
// for each line with a positive quantity, out of its source warehouse, into its destination
// warehouse and one log row with the line's stock as shown (原数量), by `operatorName`, as
// MoveStock, MoveStock and LogAdjustment would book them line by line. When the setting
// AllowNegativeStock is off, lines taking source stock rows below zero refuse the whole
// posting. On failure the message is shown (the one the line-by-line posting would show first)
// and the result is false; the caller rolls back.
bool PostTransferLines(Connection& connection, const QList<TShanPin_info>& lines,
                       const QString& operatorName);

// The parts of a goods variant that are set, as messages name them after the goods:
// "（规格：330ml，批号：B100）", empty when none is.
QString variantDetails(const QString& specification, const QString& batch, const QString& size,
                       const QString& colour, const QString& productionDate, const QString& expiryDate);

// Whether the AllowNegativeStock setting is on: unless it is 0, false, no or off (on by
// default, as the mover books: stock may go below zero).
bool negativeStockAllowed();

} // namespace corvane
