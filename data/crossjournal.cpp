// The recovery journal's files: JSON entries written through a renamed new file and fsync, held
// by an flock on a lock file of their own.
#include "data/crossjournal.h"

#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/sys/log.h"
#include "platform/sys/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

// Indexed by JournalEntry::Phase, so the order must match the enum. The names are stored in the
// files: after a renaming, entries already on disk would no longer be recognised by fromJson.
const char* const kPhases[] = {"preparing", "committing", "source-committed", "undoing"};

// Reads errno, so call it straight after the failed call, before a close or another call can
// change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString lockPath(const QString& path)
{
    // Drops the 5 characters of ".json", so "a.json" is locked through "a.lock"; `path` must end
    // that way. The lock can't sit on the entry itself, because each write renames a new file over
    // it and an flock stays with the old one.
    return path.left(path.size() - 5) + QStringLiteral(".lock");
}

// Writes `bytes` to `path` through `path`.new, renamed over it; file and folder flushed to disk.
bool writeDurably(const QString& path, const QByteArray& bytes, QString& error)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray fresh = target + ".new";
    // O_TRUNC discards what an interrupted write may have left under this name. The new file lies
    // in the same folder as the target, which lets rename replace the target in one step.
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError();
        return false;
    }
    qsizetype written = 0;
    // write may accept fewer bytes than asked, so the loop continues from the count reached. An
    // interrupted call is simply repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = systemError();
            ::close(fd);
            return false;
        }
        written += n;
    }
    // The order matters: the contents are on disk before the name points to them, so a crash
    // leaves either the old entry or the whole new one. The chain stops at the first failure,
    // before the rename replaces anything.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(fresh.constData(), target.constData()) != 0) {
        error = systemError();
        return false;
    }
    // The rename is a change to the folder, which needs an fsync of its own to survive a power
    // loss. A failure from here on returns false although the new contents already stand under
    // `path`.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        error = systemError();
        return false;
    }
    const bool synced = ::fsync(dir) == 0;
    if (!synced)
        error = systemError();
    ::close(dir);
    return synced;
}

QJsonObject sideToJson(const JournalSide& s)
{
    return {{QStringLiteral("accountSet"), s.accountSet},
            {QStringLiteral("warehouse"), s.warehouse},
            {QStringLiteral("connection"), s.connection},
            {QStringLiteral("transactionId"), s.transactionId},
            {QStringLiteral("preparedId"), s.preparedId}};
}

JournalSide sideFromJson(const QJsonObject& o)
{
    // The values fill JournalSide by position, so they must follow the order of its fields. A
    // missing key becomes an empty string.
    return {o.value(QStringLiteral("accountSet")).toString(), o.value(QStringLiteral("warehouse")).toString(),
            o.value(QStringLiteral("connection")).toString(), o.value(QStringLiteral("transactionId")).toString(),
            o.value(QStringLiteral("preparedId")).toString()};
}

QByteArray toJson(const JournalEntry& e)
{
    QJsonArray lines;
    // Rows and lines are parallel lists; value(i) writes row 0 if the row list is shorter, where
    // at(i) would be out of range.
    for (qsizetype i = 0; i < e.lines.size(); ++i) {
        const TShanPin_info& l = e.lines.at(i);
        lines.append(QJsonObject{{QStringLiteral("row"), e.rows.value(i)},
                                 {QStringLiteral("goods"), l.GoodsName},
                                 {QStringLiteral("specification"), l.Specification},
                                 {QStringLiteral("batch"), l.Batch},
                                 {QStringLiteral("size"), l.Size},
                                 {QStringLiteral("colour"), l.Colour},
                                 {QStringLiteral("unit"), l.Unit},
                                 {QStringLiteral("productionDate"), l.ProductionDate},
                                 {QStringLiteral("expiryDate"), l.ExpiryDate},
                                 {QStringLiteral("currentStock"), static_cast<double>(l.CurrentStock)},
                                 {QStringLiteral("quantity"), static_cast<double>(l.Quantity)}});
    }
    const QJsonObject o{{QStringLiteral("id"), e.id},
                        {QStringLiteral("twoPhase"), e.twoPhase},
                        {QStringLiteral("phase"), QLatin1String(kPhases[e.phase])},
                        {QStringLiteral("time"), e.time},
                        {QStringLiteral("operator"), e.operatorName},
                        {QStringLiteral("source"), sideToJson(e.source)},
                        {QStringLiteral("destination"), sideToJson(e.destination)},
                        {QStringLiteral("undoTransactionId"), e.undoTransactionId},
                        {QStringLiteral("lines"), lines}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Missing keys become empty texts, zeros or false on the way, and the check at the end decides
// whether enough was found. On false, `e` may be partly filled.
bool fromJson(const QByteArray& bytes, JournalEntry& e, QString& error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (!doc.isObject()) {
        error = QStringLiteral("恢复记录无法读取：") + parse.errorString();
        return false;
    }
    const QJsonObject o = doc.object();
    e.id = o.value(QStringLiteral("id")).toString();
    e.twoPhase = o.value(QStringLiteral("twoPhase")).toBool();
    const QString phase = o.value(QStringLiteral("phase")).toString();
    // An unrecognised phase leaves e.phase as it was, so this flag is what keeps such an entry
    // from passing as Preparing.
    bool known = false;
    for (int p = 0; p < 4; ++p) {
        if (phase == QLatin1String(kPhases[p])) {
            e.phase = static_cast<JournalEntry::Phase>(p);
            known = true;
        }
    }
    e.time = o.value(QStringLiteral("time")).toString();
    e.operatorName = o.value(QStringLiteral("operator")).toString();
    e.source = sideFromJson(o.value(QStringLiteral("source")).toObject());
    e.destination = sideFromJson(o.value(QStringLiteral("destination")).toObject());
    e.undoTransactionId = o.value(QStringLiteral("undoTransactionId")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject l = v.toObject();
        TShanPin_info line;
        line.GoodsName = l.value(QStringLiteral("goods")).toString();
        line.Specification = l.value(QStringLiteral("specification")).toString();
        line.Batch = l.value(QStringLiteral("batch")).toString();
        line.Size = l.value(QStringLiteral("size")).toString();
        line.Colour = l.value(QStringLiteral("colour")).toString();
        line.Unit = l.value(QStringLiteral("unit")).toString();
        line.ProductionDate = l.value(QStringLiteral("productionDate")).toString();
        line.ExpiryDate = l.value(QStringLiteral("expiryDate")).toString();
        // Each float was widened to double when stored, which is exact, so narrowing it here gives
        // the same float back.
        line.CurrentStock = static_cast<float>(l.value(QStringLiteral("currentStock")).toDouble());
        line.Quantity = static_cast<float>(l.value(QStringLiteral("quantity")).toDouble());
        // Not stored but derived: a quantity of 3 gives -3. Subtracting from zero keeps a zero
        // quantity at +0, where negation would give -0.
        line.OutgoingChange = 0.0f - line.Quantity;
        // The warehouses are stored once per side, so both sides must be read before the lines.
        line.SourceWarehouse = e.source.warehouse;
        line.DestinationWarehouse = e.destination.warehouse;
        e.rows.append(l.value(QStringLiteral("row")).toInt());
        e.lines.append(line);
    }
    // Without both connection strings a settlement could not reach the servers. Transaction ids
    // may be empty and are not checked.
    if (!known || e.id.isEmpty() || e.source.connection.isEmpty() || e.destination.connection.isEmpty()) {
        error = QStringLiteral("恢复记录不完整");
        return false;
    }
    return true;
}

// An exclusive flock on the lock file of `path`, without waiting; -1 when another holds it.
int lockEntry(const QString& path, QString& error)
{
    // The flock belongs to this descriptor and ends when it is closed, also when the process dies,
    // so a crash leaves no stale lock. O_CLOEXEC keeps a program started from here from inheriting
    // it and holding the lock on.
    const int fd = ::open(QFile::encodeName(lockPath(path)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError();
        return -1;
    }
    // LOCK_NB fails at once if the lock is held. That includes a holder in this same process, as
    // each open counts separately for flock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = systemError();
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

JournalFile::~JournalFile()
{
    // Closing ends the flock. After remove() the descriptor is -1 and nothing is left to close.
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString JournalFile::folder()
{
    return hostDirectory() + QStringLiteral("跨数据库调拨恢复/");
}

std::unique_ptr<JournalFile> JournalFile::create(const JournalEntry& entry, QString& error)
{
    if (!QDir().mkpath(folder())) {
        error = QStringLiteral("无法创建文件夹 ") + folder();
        return nullptr;
    }
    const QString path = folder() + entry.id + QStringLiteral(".json");
    // Locked before the entry appears on disk, so another process that lists it can't settle it
    // while its posting is still running.
    const int fd = lockEntry(path, error);
    if (fd < 0)
        return nullptr;
    // The object owns the descriptor from here, so each later return of null also closes it.
    std::unique_ptr<JournalFile> file(new JournalFile(path, fd));
    if (!file->write(entry, error)) {
        ::unlink(QFile::encodeName(lockPath(path)).constData());
        return nullptr;
    }
    return file;
}

QStringList JournalFile::pending()
{
    QStringList paths;
    // QDir::Time puts the newest first and Reversed turns that round. The time is that of the last
    // write, so a rewritten entry moves back. The pattern leaves out lock files and ".new" files.
    const QFileInfoList files =
        QDir(folder()).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& f : files)
        paths.append(f.absoluteFilePath());
    return paths;
}

std::unique_ptr<JournalFile> JournalFile::take(const QString& path, QString& error)
{
    QString lockError;
    // The lock's error stays local: a null result with `error` untouched tells the caller to skip
    // the entry.
    const int fd = lockEntry(path, lockError);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<JournalFile> file(new JournalFile(path, fd));
    QFile data(path);
    // Settled and removed by the process that held it until now.
    if (!data.open(QIODevice::ReadOnly)) {
        // For an entry already gone, lockEntry has just created its lock file anew; remove()
        // accepts the missing entry and deletes that file.
        QString ignored;
        file->remove(ignored);
        return nullptr;
    }
    // The result is not needed, as a failure shows in `error`. The file is returned all the same,
    // held and with whatever could be read.
    fromJson(data.readAll(), file->entry_, error);
    return file;
}

bool JournalFile::write(const JournalEntry& entry, QString& error)
{
    const int phase = entry.phase; // a journal read back may hold any number
    if (!writeDurably(path_, toJson(entry), error)) {
        qCCritical(lcRecovery).noquote() << QStringLiteral("journal not written path=") + logValue(path_) +
                                                QStringLiteral(" error=") + logValue(error);
        return false;
    }
    qCInfo(lcRecovery).noquote() << QStringLiteral("journal written path=") + logValue(path_) +
                                        QStringLiteral(" phase=") + QLatin1String(phase >= 0 && phase < 4 ? kPhases[phase] : "unknown") +
                                        QStringLiteral(" lines=") + QString::number(entry.lines.size());
    // Updated only after the write succeeded, so after a failure entry() still returns the
    // previous state.
    entry_ = entry;
    return true;
}

bool JournalFile::remove(QString& error)
{
    const QByteArray path = QFile::encodeName(path_);
    // An entry that is already missing counts as removed. On any other failure the lock stays held
    // and the entry can still be used.
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        error = systemError();
        return false;
    }
    // Flushes the removal itself, since an entry that reappeared after a power loss would be
    // settled a second time. The result of this flush does not affect the return value.
    const int dir = ::open(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    ::unlink(QFile::encodeName(lockPath(path_)).constData());
    ::close(lockFd_);
    // Keeps the destructor from closing this number again, which may by then belong to another
    // open file.
    lockFd_ = -1;
    qCInfo(lcRecovery).noquote() << QStringLiteral("journal removed path=") + logValue(path_);
    return true;
}

QString withoutPassword(const QString& text)
{
    ConnectionString kept;
    const ConnectionString keys = ConnectionString::parse(text);
    for (const auto& [key, value] : keys.pairs()) {
        // Matches without regard to case, and "password" anywhere in the key: "Password" and
        // "Database Password" are dropped, as is "PWD", while "User ID" is kept.
        const QString lower = key.toLower();
        if (!lower.contains(QLatin1String("password")) && lower != QLatin1String("pwd"))
            kept.set(key, value);
    }
    return kept.toString();
}

QString withPassword(const QString& journalText)
{
    ConnectionString keys = ConnectionString::parse(journalText);
    // The password is looked up at each call, so an old entry is settled with the setting's
    // present value.
    keys.set(QStringLiteral("Password"), settingValue(setting::DatabasePassword));
    return keys.toString();
}

} // namespace corvane
