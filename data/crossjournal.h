// The recovery journal of the cross-database posting: one file per posting in the host folder,
// on disk before either account set commits, removed once both are known to have committed or
// both to have rolled back.
#pragma once

#include "data/transfersheet.h"

#include <QList>
#include <QString>

#include <memory>

namespace corvane {

// One account set of a posting as the journal keeps it.
struct JournalSide {
    QString accountSet;
    QString warehouse;
    QString connection;    // the connection string without its password
    QString transactionId; // the server's id of the posting's transaction; empty where it has none
    QString preparedId;    // the prepared transaction's id (two-phase commit), else empty
};

struct JournalEntry {
    enum Phase {
        Preparing,       // two-phase: neither side has committed; the decision is to roll back
        Committing,      // two-phase: both prepared, the decision is to commit; in order: the
                         // source's commit is under way
        SourceCommitted, // in order: the source committed, the destination's commit under way
        Undoing,         // in order: the destination did not commit; the source's part is being
                         // put back in transaction undoTransactionId
    };
    QString id;
    bool twoPhase = false;
    Phase phase = Preparing;
    QString time; // the business time of the posting, yyyy-MM-dd hh:mm:ss
    QString operatorName;
    JournalSide source;
    JournalSide destination;
    QString undoTransactionId;
    QList<int> rows;            // the sheet row (from 1) of each line
    QList<TShanPin_info> lines; // the lines that move stock
};

// A journal file held by this process: while it is held (an exclusive flock on its lock file),
// no other process settles it. Writes replace the file whole (a new file renamed over it) and
// reach the disk, file and folder, before they return. GUI thread only.
class JournalFile {
public:
    ~JournalFile(); // lets go of the file, leaving it in place
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // The folder of the journal: 跨数据库调拨恢复/ in the host folder.
    static QString folder();
    // Creates and holds the file of a new entry. Null with `error` set when it cannot be written.
    static std::unique_ptr<JournalFile> create(const JournalEntry& entry, QString& error);
    // The entries on disk, oldest first, as paths.
    static QStringList pending();
    // Holds the entry at `path` when no other process holds it and it is still there; null
    // otherwise. An entry that cannot be read is held with `error` set.
    static std::unique_ptr<JournalFile> take(const QString& path, QString& error);

    const JournalEntry& entry() const { return entry_; }
    // Replaces the entry on disk. False with `error` set when it could not be written.
    bool write(const JournalEntry& entry, QString& error);
    // Removes the entry from disk (and lets go of it).
    bool remove(QString& error);

private:
    JournalFile(QString path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
    QString path_;
    int lockFd_ = -1;
    JournalEntry entry_;
};

// The connection string kept in the journal: `text` without its password keys, and back with
// the DatabasePassword setting as its password.
QString withoutPassword(const QString& text);
QString withPassword(const QString& journalText);

} // namespace corvane
