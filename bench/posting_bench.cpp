// Posting a transfer sheet of N lines, beside two floors measured in the same run: the statements
// a line-by-line posting sends, and the best set-based booking written by hand. Prints the
// medians of interleaved repetitions and the posting's ratio to the set-based floor.
#include "bench/benchsupport.h"
#include "data/businessclock.h"
#include "data/callcontext.h"
#include "platform/db/connection.h"
#include "platform/db/transactionguard.h"
#include "platform/sys/oledate.h"
#include "platform/text/countedtext.h"
#include "tests/support/dbhelpers.h"
#include "transfer/cktb.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>
#include <set>
#include <type_traits>
#include <vector>

#include <sqlite3.h>
#include <libpq-fe.h>

// Measures how long the transfer form takes to post a sheet and sets it against Floor and
// SetFloor, which book the same goods directly through SQL. sheet() opens and seeds one database
// per backend and line count and keeps it in sheets(). A first posting then adds the destination's
// stock rows, which both floors rely on finding. clearLog() runs before each timed posting,
// timed() adds up the posting's wall time alone, and record() files the mean in figures(), which
// printMedians() turns into the table at the end. verifySameRows() compares SetFloor with the form
// once per backend before a set-based figure is taken.
Q_DECLARE_OPAQUE_POINTER(PGconn*)

using namespace corvane;
using namespace corvane::bench;
using namespace corvane::test;

namespace {

struct Sheet : BenchDatabase {
    // Set by seed() and read by postOnce(), which fills the form with this many lines.
    int lines = 0;
};

// The databases of the run, by backend and line count; emptied before the application ends.
std::map<std::pair<int, int>, Sheet>& sheets()
{
    // A map leaves its entries in place as others are added, so a Sheet& from sheet() stays valid
    // until main clears the map.
    static std::map<std::pair<int, int>, Sheet> all;
    return all;
}

// N goods with stock in 甲, in a database of its own.
void seed(Sheet& s, int lines)
{
    s.lines = lines;
    TransactionGuard seed(*s.db);
    QSqlQuery q(s.db->database());
    // Stock exists in 甲 alone at first; the rows for 乙 come with the first posting. Postings are
    // never undone, so each one takes another unit from 甲, and 1,000,000 leaves ample room for the
    // repetitions.
    q.prepare(QStringLiteral("INSERT INTO 商品库 (商品ID, 名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量) "
                             "VALUES (0, ?, '甲', '', 'B1', '', '', '个', 1, 1000000)"));
    QSqlQuery g(s.db->database());
    g.prepare(QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 单位) VALUES (?, ?, '个')"));
    // Goods i gets the stock row and the master row under the same name, with code 690000 + i, so
    // goods 5 is 690005.
    for (int i = 0; i < lines; ++i) {
        q.bindValue(0, goodsName(i));
        q.exec();
        g.bindValue(0, QString::number(690000 + i));
        g.bindValue(1, goodsName(i));
        g.exec();
    }
    exec(*s.db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('甲', '仓库')"));
    seed.commit();
}

Sheet& sheet(Backend backend, int lines)
{
    Sheet& s = sheets()[{static_cast<int>(backend), lines}];
    // Seeding depends on open() returning true; an entry for which it returns false is handed back
    // as it is.
    if (s.open(backend, QStringLiteral("obrin.sdb"), QStringLiteral("bench%1").arg(lines)))
        seed(s, lines);
    return s;
}

// The transfer form on the sheet's database, its sheet filled with one line per goods.
std::unique_ptr<TForm_cktb> formFor(Sheet& s)
{
    // The call context is global, so the latest call decides which database is in use. It is set
    // before the form is constructed.
    callContext().HostConnection = s.db.get();
    callContext().SettingsConnection = nullptr;
    return std::make_unique<TForm_cktb>();
}

void fill(TForm_cktb& form, int lines)
{
    fillSheet(form, lines, QStringLiteral("甲"), QStringLiteral("乙"));
}

// 确认调拨 on a filled sheet: two moves and one log row a line, in one transaction.
void post(TForm_cktb& form, int lines)
{
    recorder().clear();
    form.Button2Click();
    // A good posting leaves exactly one message and a grid of two rows. Anything else throws, so
    // that a refused posting is never timed as a fast one.
    if (recorder().messages.size() != 1 || form.EduStringGrid1->rowCount() != 2)
        throw std::runtime_error("posting failed: " + recorder().texts().join(u'|').toStdString());
    (void)lines;
}

// The floor: the statements the posting sends, each prepared once, bound and run in a loop.
class Floor {
public:
    // Prepares every statement up front, so that post() spends its time on binding and running. A
    // statement that cannot be prepared throws here.
    explicit Floor(Connection& c) : db_(c.database()), server_(c.dialect() != Dialect::Sqlite)
    {
        auto make = [&](const char* sql) {
            auto q = std::make_unique<QSqlQuery>(db_);
            q->setForwardOnly(true);
            if (!q->prepare(QString::fromUtf8(sql)))
                throw std::runtime_error(q->lastError().text().toStdString());
            return q;
        };
        probe_ = make("SELECT * FROM 系统设置 WHERE 1=0");
        warehouse_ = make("SELECT * FROM 常用对象 where (名称=?) and (对象类型=?)");
        baseUnit_ = make("SELECT 单位 FROM 商品基本信息 where (名称=?)");
        unit_ = make("SELECT 比率 FROM 商品单位 where (商品名称=?) and (单位名称=?)");
        row_ = make("SELECT * FROM 商品库 where (名称=?) and (仓库=?) and (批号=?) and (规格=?) and (尺码=?) "
                    "and (颜色=?) and (单位=?) and (生产日期 is null) and (有效日期 is null)");
        update_ = make("UPDATE 商品库 SET 比率=?, 库存数量=? WHERE ID=?");
        logOpen_ = make("SELECT * FROM 商品调整记录 WHERE 1=0");
        log_ = make("INSERT INTO 商品调整记录 (操作类型, 源仓库, 目标仓库, 名称, 批号, 生产日期, 有效日期, 规格, 尺码, "
                    "颜色, 单位, 操作员, 时间, 原数量, 调整量) VALUES (?, ?, ?, ?, ?, NULL, NULL, '', '', '', ?, ?, ?, ?, ?)");
    }
    quint64 statements = 0;
    // Each line takes two moves of five statements and three for the log, 13 in SQLite. On a
    // server the four lookups of a move are each preceded by a probe, which makes 21. With begin
    // and commit, 100 lines cost 1,302 statements in SQLite and 2,102 on a server.
    void post(int lines)
    {
        statements += 2; // begin and commit
        db_.transaction();
        for (int i = 0; i < lines; ++i) {
            const QString name = goodsName(i);
            // One unit leaves 甲 and one enters 乙; both stock rows must exist already.
            move(QStringLiteral("甲"), name, -1);
            move(QStringLiteral("乙"), name, 1);
            run(*probe_, {});
            run(*logOpen_, {});
            run(*log_, {QStringLiteral("物品库存调拨"), QStringLiteral("甲"), QStringLiteral("乙"), name,
                        QStringLiteral("B1"), QStringLiteral("个"), QStringLiteral("张三"),
                        server_ ? QVariant(QDateTime::currentDateTime())
                                : QVariant(QStringLiteral("2026-12-22 10:00:00")),
                        1000000.0, 1.0});
        }
        db_.commit();
    }

private:
    void run(QSqlQuery& q, const QVariantList& values)
    {
        // Counts every statement run through here; post() adds the begin and the commit by hand
        // because they bypass this method.
        ++statements;
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
    }
    // Puts the empty probe query before a lookup on a server, and runs the lookup alone in SQLite.
    void probed(QSqlQuery& q, const QVariantList& values)
    {
        if (server_)
            run(*probe_, {});
        run(q, values);
    }
    void move(const QString& warehouse, const QString& name, double quantity)
    {
        probed(*warehouse_, {warehouse, QStringLiteral("仓库")});
        // The rows are fetched and ignored: the floor pays for reading them but books with fixed
        // units.
        while (warehouse_->next()) {}
        probed(*baseUnit_, {name});
        while (baseUnit_->next()) {}
        probed(*unit_, {name, QStringLiteral("个")});
        while (unit_->next()) {}
        probed(*row_, {name, warehouse, QStringLiteral("B1"), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
                       QStringLiteral("个")});
        // The first matching row is used without a check, so this relies on the posting that ran
        // before the floor.
        row_->next();
        const QVariant id = row_->value(0);
        const double stock = row_->value(QStringLiteral("库存数量")).toDouble();
        // Closes the select, which may still have rows pending, before the same table is updated.
        // The id and the stock must be read before this, as finish() gives up the row.
        row_->finish();
        run(*update_, {1.0, stock + quantity, id});
    }

    QSqlDatabase db_;
    bool server_;
    std::unique_ptr<QSqlQuery> probe_, warehouse_, baseUnit_, unit_, row_, update_, logOpen_, log_;
};

// The set-based floor: the best set-based booking written by hand for a sheet whose stock rows
// all exist, writing the rows the posting writes (verifySameRows checks it table by table). Every
// statement is prepared once per connection and rebound; scratch rows go in by 500-row INSERTs
// (SQLite) or COPY (PostgreSQL); results are read by column into plain arrays; the new stock is
// the stock read plus the quantity.
class SetFloor {
public:
    // Runs once per repetition on a connection that outlives the object, so the session settings
    // and temporary tables may already be there. Its own statements count in `statements` too.
    explicit SetFloor(Connection& c)
        : connection_(c), db_(c.database()), pg_(c.dialect() == Dialect::PostgreSql)
    {
        // handle() returns a QVariant that holds the driver's connection pointer, so constData()
        // points at that pointer and is dereferenced once.
        if (!pg_)
            lite_ = *static_cast<sqlite3* const*>(db_.driver()->handle().constData());
        else
            plain(QStringLiteral("SET client_min_messages = warning"));
        // The scratch tables, made once for the session.
        const QString text = pg_ ? QStringLiteral("VARCHAR") : QStringLiteral("TEXT");
        const QString real = pg_ ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
        const QString key = pg_ ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
        // PostgreSQL empties the scratch tables at each commit. SQLite has no such clause, so
        // post() deletes their rows itself.
        const QString temp = pg_ ? QStringLiteral(" ON COMMIT DELETE ROWS") : QString();
        plain(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS corvane_moves (seq %1 PRIMARY KEY, wh %2, goods %2, batch %2, "
                             "spec %2, sz %2, colour %2, runit %2, pd DATE, ed DATE)%3")
                  .arg(key, text, temp));
        plain(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS corvane_stock (id %1 PRIMARY KEY, qty %2)%3").arg(key, real, temp));
        plain(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS corvane_units (seq %1 PRIMARY KEY, goods %2, unit %2)%3")
                  .arg(key, text, temp));
    }
    // SQLite statements must be finalized before their connection is closed, so this object has to
    // go before the database does. The PostgreSQL queries free themselves.
    ~SetFloor()
    {
        for (auto& [sql, st] : lite_statements_)
            sqlite3_finalize(st);
    }

    quint64 statements = 0;

    // Loads the sheet into scratch tables, reads units and stock back by joins, computes the new
    // stock here and writes it with one UPDATE. For 1,000 lines SQLite runs 21 statements, 12 of
    // them chunked INSERTs; PostgreSQL runs 14 whatever the number of lines.
    void post(int lines)
    {
        const int moves = 2 * lines;
        names_.resize(lines);
        for (int i = 0; i < lines; ++i)
            names_[i] = goodsName(i);
        const QString unit = QStringLiteral("个");
        const QString source = QStringLiteral("甲");
        const QString destination = QStringLiteral("乙");
        const QString batch = QStringLiteral("B1");
        const QString empty = QStringLiteral("");

        // IMMEDIATE takes SQLite's write lock at the start, so the transaction cannot read the
        // stock first and then fail to become a writer.
        plain(pg_ ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
        if (pg_) {
            plain(QStringLiteral("SELECT * FROM 系统设置 WHERE 1=0"));
        } else {
            for (const char* table : {"corvane_moves", "corvane_stock", "corvane_units"})
                plain(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        }

        // Units of the sheet's goods, one pair a line.
        load(QStringLiteral("corvane_units"), QStringLiteral("seq, goods, unit"), 3, lines, [&](Row& r, int i) {
            r.integer(i);
            r.text(names_[i]);
            r.text(unit);
        });
        // OFFSET 0 stops PostgreSQL from merging the subquery into the outer query, so the MIN(ID)
        // lookups stay inside it and the outer joins go by ID.
        const QString fence = pg_ ? QStringLiteral(" OFFSET 0") : QString();
        // Statistics for the planner (temporary tables have none of their own).
        if (pg_)
            plain(QStringLiteral("ANALYZE corvane_units"));
        unitSeq_.clear();
        // MIN(ID) picks one row where a name occurs more than once, and the left joins keep a line
        // whose unit or goods is not found. The result therefore has one row per line, which the
        // count below checks.
        read(QStringLiteral("SELECT x.seq, x.uid, u.比率 AS ratio, x.gid, g.单位 AS gunit FROM (SELECT y.seq, "
                            "(SELECT MIN(u2.ID) FROM 商品单位 u2 WHERE u2.商品名称 = y.goods AND u2.单位名称 = y.unit) AS uid, "
                            "(SELECT MIN(g2.ID) FROM 商品基本信息 g2 WHERE g2.名称 = y.goods) AS gid FROM corvane_units y%1) x "
                            "LEFT JOIN 商品单位 u ON u.ID = x.uid LEFT JOIN 商品基本信息 g ON g.ID = x.gid")
                 .arg(fence),
             [&](const Cells& c) { unitSeq_.push_back(c.integer(0)); });
        if (static_cast<int>(unitSeq_.size()) != lines)
            throw std::runtime_error("floor: units");

        load(QStringLiteral("corvane_moves"), QStringLiteral("seq, wh, goods, batch, spec, sz, colour, runit, pd, ed"), 10,
             moves, [&](Row& r, int i) {
                 r.integer(i);
                 r.text(i % 2 ? destination : source);
                 r.text(names_[i / 2]);
                 r.text(batch);
                 r.text(empty);
                 r.text(empty);
                 r.text(empty);
                 r.text(unit);
                 r.null();
                 r.null();
             });
        if (pg_)
            plain(QStringLiteral("ANALYZE corvane_moves"));
        // Takes one lock per distinct goods and warehouse hash, reduced to 0..255, and holds it
        // until the transaction ends. The sorted keys make concurrent bookings ask in the same
        // order, so they wait instead of deadlocking; two goods with the same key merely share a
        // lock.
        if (pg_)
            plain(QStringLiteral("SELECT pg_advisory_xact_lock(1668248182, k) FROM (SELECT DISTINCT CAST(hashtextextended("
                                 "CAST(goods AS TEXT) || chr(31) || CAST(wh AS TEXT), 0) & 255 AS INTEGER) AS k FROM "
                                 "corvane_moves ORDER BY k) keys"));
        ids_.clear();
        qty_.clear();
        // The dates need the extra IS NULL test because NULL = NULL is not true in SQL. The inner
        // join drops a move without a stock row, and the count below then throws. On PostgreSQL
        // the matched rows stay locked until the commit, so the stock read here cannot change
        // before the update.
        read(QStringLiteral(
                 "SELECT x.seq, s.ID AS sid, s.库存数量 AS stock FROM (SELECT m.seq, (SELECT MIN(s2.ID) "
                 "FROM 商品库 s2 WHERE s2.名称 = m.goods AND s2.仓库 = m.wh AND s2.批号 = m.batch AND "
                 "s2.规格 = m.spec AND s2.尺码 = m.sz AND s2.颜色 = m.colour AND s2.单位 = m.runit AND "
                 "(s2.生产日期 = m.pd OR (s2.生产日期 IS NULL AND m.pd IS NULL)) AND (s2.有效日期 = m.ed OR "
                 "(s2.有效日期 IS NULL AND m.ed IS NULL))) AS sid FROM corvane_moves m%1) x JOIN 商品库 s ON s.ID = "
                 "x.sid ORDER BY s.ID, x.seq%2")
                 .arg(fence, pg_ ? QStringLiteral(" FOR UPDATE OF s") : QString()),
             [&](const Cells& c) {
                 ids_.push_back(c.integer(1));
                 // An odd sequence number is the entering side: 1,000,000 becomes 999,999 for move
                 // 0. The sum takes in a single move, so no stock row may be hit twice, which
                 // holds because each goods appears on one line.
                 qty_.push_back(c.real(2) + (c.integer(0) % 2 ? 1.0 : -1.0));
             });
        if (static_cast<int>(ids_.size()) != moves)
            throw std::runtime_error("floor: stock rows");
        // The grouping leaves the first move of each warehouse, numbers 0 and 1, so at most two
        // rows are added, in sheet order. Warehouses already listed are skipped.
        plain(QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) SELECT m.wh, CAST('仓库' AS %1) FROM corvane_moves m JOIN "
                             "(SELECT MIN(seq) AS first FROM corvane_moves GROUP BY wh) f ON m.seq = f.first WHERE NOT "
                             "EXISTS (SELECT 1 FROM 常用对象 o WHERE o.名称 = m.wh AND o.对象类型 = '仓库') ORDER BY m.seq")
                  .arg(pg_ ? QStringLiteral("VARCHAR") : QStringLiteral("TEXT")));
        // ids_ and qty_ were filled together, so index i means the same stock row in both. The id
        // is the primary key here, and a repeated one would fail.
        load(QStringLiteral("corvane_stock"), QStringLiteral("id, qty"), 2, moves, [&](Row& r, int i) {
            r.integer(ids_[i]);
            r.real(qty_[i]);
        });
        plain(QStringLiteral("UPDATE 商品库 SET 比率 = 1, 库存数量 = v.qty FROM corvane_stock v WHERE 商品库.ID = v.id"));

        // The log rows straight into the log, the time bound as the posting binds it.
        const QVariant now = connection_.toDriverValue(oleDateToDateTime(BusinessNow()));
        const QString nowText = pg_ ? QString() : now.toString();
        const QString operation = QStringLiteral("物品库存调拨");
        const QString operatorName = textToQString(callContext().CurrentUser.UserName);
        load(QStringLiteral("商品调整记录"),
             QStringLiteral("操作类型, 源仓库, 目标仓库, 名称, 批号, 生产日期, 有效日期, 规格, 尺码, 颜色, 单位, 操作员, 时间, 原数量, 调整量"), 15,
             lines, [&](Row& r, int i) {
                 r.text(operation);
                 r.text(source);
                 r.text(destination);
                 r.text(names_[i]);
                 r.text(batch);
                 r.null();
                 r.null();
                 r.text(empty);
                 r.text(empty);
                 r.text(empty);
                 r.text(unit);
                 r.text(operatorName);
                 if (pg_)
                     r.time(now.toDateTime());
                 else
                     r.text(nowText);
                 r.real(1000000.0);
                 r.real(1.0);
             });
        plain(QStringLiteral("COMMIT"));
    }

private:
    // SQLite limits the bound parameters of one statement, and the 15-column log already needs
    // 7,500 for 500 rows.
    static constexpr int kChunk = 500;

    // One row's values: bound to a SQLite statement from `index`, or appended as COPY text.
    struct Row {
        sqlite3_stmt* st = nullptr;
        int index = 1;
        QByteArray* copy = nullptr;
        // Puts a tab before every value but the first: `index` starts at 1 and rises with each
        // value, so three values get two tabs. The line break comes from load().
        void sep()
        {
            if (copy && index > 1)
                *copy += '\t';
            ++index;
        }
        // As in the other setters, `copy` decides the target. Setters must be called in column
        // order, since the position comes from `index` alone.
        void integer(qint64 v)
        {
            if (copy) {
                sep();
                *copy += QByteArray::number(v);
            } else {
                sqlite3_bind_int64(st, index++, v);
            }
        }
        // Seventeen significant digits are enough for a double to read back as the very same
        // value.
        void real(double v)
        {
            if (copy) {
                sep();
                *copy += QByteArray::number(v, 'g', 17);
            } else {
                sqlite3_bind_double(st, index++, v);
            }
        }
        // SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so the string must
        // outlive the step; callers pass members or named locals, never temporaries. In COPY text,
        // tab, line break and backslash have a meaning of their own, so values must not contain
        // them.
        void text(const QString& v)
        {
            if (copy) {
                sep();
                *copy += v.toUtf8();
            } else {
                sqlite3_bind_text16(st, index++, v.utf16(), int(v.size() * 2), SQLITE_STATIC);
            }
        }
        // An unquoted \N is how COPY text spells NULL.
        void null()
        {
            if (copy) {
                sep();
                *copy += "\\N";
            } else {
                sqlite3_bind_null(st, index++);
            }
        }
        // For COPY rows alone, as it writes through `copy` without a test; post() binds text for
        // SQLite instead. The trailing Z marks the time as UTC.
        void time(const QDateTime& v)
        {
            sep();
            *copy += v.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ")).toLatin1();
        }
    };
    // One result row, read by column.
    struct Cells {
        sqlite3_stmt* st = nullptr;
        QSqlQuery* q = nullptr;
        qint64 integer(int c) const { return st ? sqlite3_column_int64(st, c) : q->value(c).toLongLong(); }
        double real(int c) const { return st ? sqlite3_column_double(st, c) : q->value(c).toDouble(); }
    };

    template <typename Fill>
    void load(const QString& table, const QString& columns, int width, int rows, Fill fill)
    {
        // PostgreSQL receives all rows in one COPY. The reserve of 8 bytes a value is only a first
        // guess, and the buffer grows past it when needed.
        if (pg_) {
            QByteArray data;
            data.reserve(qsizetype(rows) * width * 8);
            for (int i = 0; i < rows; ++i) {
                Row r{nullptr, 1, &data};
                fill(r, i);
                data += '\n';
            }
            ++statements;
            copyData(QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns), data);
            return;
        }
        // 1,200 rows go in as 500, 500 and 200. The SQL text depends on the row count, so full
        // chunks share one cached statement and the remainder has another.
        for (int first = 0; first < rows; first += kChunk) {
            const int count = std::min(kChunk, rows - first);
            sqlite3_stmt* st = liteStatement(QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, columns) +
                                             placeholders(count, width));
            Row r{st, 1, nullptr};
            for (int i = first; i < first + count; ++i)
                fill(r, i);
            ++statements;
            step(st, nullptr);
        }
    }
    // Calls `each` once per row. The Cells it receives looks at the current row of the running
    // statement, so values must be copied out within the call.
    template <typename Each>
    void read(const QString& sql, Each each)
    {
        ++statements;
        if (!pg_) {
            step(liteStatement(sql), each);
            return;
        }
        QSqlQuery& q = pgStatement(sql);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
        const Cells cells{nullptr, &q};
        while (q.next())
            each(cells);
        q.finish();
    }
    void plain(const QString& sql)
    {
        ++statements;
        if (!pg_) {
            step(liteStatement(sql), nullptr);
            return;
        }
        // PostgreSQL's PREPARE does not take these commands. They share a single query object
        // stored under the empty key and are sent as plain text.
        const bool unprepared = sql.startsWith(QLatin1String("BEGIN")) || sql.startsWith(QLatin1String("COMMIT")) ||
                                sql.startsWith(QLatin1String("CREATE")) || sql.startsWith(QLatin1String("SET")) ||
                                sql.startsWith(QLatin1String("ANALYZE"));
        QSqlQuery& q = pgStatement(unprepared ? QString() : sql);
        if (!(unprepared ? q.exec(sql) : q.exec()))
            throw std::runtime_error(q.lastError().text().toStdString());
        q.finish();
    }
    static QString placeholders(int rows, int width)
    {
        const QString row = u'(' + QStringList(width, QStringLiteral("?")).join(u',') + u')';
        return QStringList(rows, row).join(u',');
    }
    // Prepares a text on first use and returns the cached statement afterwards. A failed prepare
    // leaves the entry null, so the next call tries again. The lengths are in bytes, two for each
    // UTF-16 unit.
    sqlite3_stmt* liteStatement(const QString& sql)
    {
        sqlite3_stmt*& st = lite_statements_[sql];
        if (!st && sqlite3_prepare16_v3(lite_, sql.utf16(), int(sql.size() * 2), SQLITE_PREPARE_PERSISTENT, &st,
                                        nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(lite_));
        return st;
    }
    template <typename Each>
    void step(sqlite3_stmt* st, Each each)
    {
        int rc;
        const Cells cells{st, nullptr};
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // Callers that expect no rows pass nullptr, which cannot be called, so the call must
            // vanish at compile time.
            if constexpr (!std::is_same_v<Each, std::nullptr_t>)
                each(cells);
        }
        // Reset before the result is checked, so that the statement can be bound again and holds
        // no lock even when the step failed.
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(lite_));
    }
    QSqlQuery& pgStatement(const QString& sql)
    {
        auto& q = pg_statements_[sql];
        if (!q) {
            q = std::make_unique<QSqlQuery>(db_);
            q->setForwardOnly(true);
            if (!sql.isEmpty() && !q->prepare(sql))
                throw std::runtime_error(q->lastError().text().toStdString());
        }
        return *q;
    }
    void copyData(const QString& start, const QByteArray& data)
    {
        // COPY goes to libpq directly, but on the connection Qt uses, so it belongs to the
        // transaction that plain() began.
        PGconn* pg = *static_cast<PGconn* const*>(db_.driver()->handle().constData());
        PGresult* r = PQexec(pg, start.toUtf8().constData());
        PQclear(r);
        PQputCopyData(pg, data.constData(), int(data.size()));
        PQputCopyEnd(pg, nullptr);
        // libpq accepts no new command until PQgetResult has returned null, so the results are
        // read to the end. The error text is copied because PQclear frees it.
        while ((r = PQgetResult(pg))) {
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            const std::string text = PQresultErrorMessage(r);
            PQclear(r);
            if (!ok)
                throw std::runtime_error(text);
        }
    }

    Connection& connection_;
    QSqlDatabase db_;
    bool pg_;
    sqlite3* lite_ = nullptr;
    std::map<QString, sqlite3_stmt*> lite_statements_;
    std::map<QString, std::unique_ptr<QSqlQuery>> pg_statements_;
    std::vector<QString> names_;
    std::vector<qint64> unitSeq_;
    std::vector<qint64> ids_;
    std::vector<double> qty_;
};

// Every run starts from the same database: the log would otherwise grow with each one.
// The server's dead rows of the run before go too, so that each run finds the tables as the
// first one did.
void clearLog(Sheet& s)
{
    // Only the log is emptied; the stock keeps the quantities of the postings so far. VACUUM
    // cannot run inside a transaction, so this must be called outside one.
    exec(*s.db, QStringLiteral("DELETE FROM 商品调整记录"));
    if (s.db->dialect() == Dialect::PostgreSql)
        exec(*s.db, QStringLiteral("VACUUM 商品库, 商品调整记录"));
}

// Each repetition's mean time of one posting, by kind, backend and lines.
std::map<std::tuple<std::string, int, int>, std::vector<double>>& figures()
{
    static std::map<std::tuple<std::string, int, int>, std::vector<double>> all;
    return all;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Averages the two middle values of an even count: 10, 12, 14 and 20 give 13.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A posting timed by hand, as the figures take it.
template <typename Work>
void timed(double& totalMs, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void record(benchmark::State& state, const char* kind, Backend backend, int lines, double totalMs)
{
    // Adds one entry per call: 600 ms over 4 iterations is filed as 150. The lower bound of 1
    // avoids dividing by zero.
    figures()[{kind, static_cast<int>(backend), lines}].push_back(
        totalMs / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

void printMedians()
{
    std::printf("\nmedians of the repetitions (ms)\n%-9s %7s %10s %10s %7s %12s\n", "backend", "lines", "posting",
                "set floor", "ratio", "line floor");
    for (const Backend backend : {Backend::Sqlite, Backend::Postgres}) {
        // Must list the same sizes as sizes(); a size registered there but not named here would be
        // measured and not printed.
        for (const int lines : {100, 1000, 5000, 20000}) {
            auto find = [&](const char* kind) {
                const auto it = figures().find({kind, static_cast<int>(backend), lines});
                return it == figures().end() ? 0.0 : median(it->second);
            };
            const double posting = find("posting");
            const double floor = find("set");
            // A row needs both the posting and the set-based floor. Without a line-by-line figure
            // it is still printed, with 0.0 in that column.
            if (posting == 0 || floor == 0)
                continue;
            std::printf("%-9s %7d %10.1f %10.1f %6.2fx %12.1f\n", backendName(backend), lines, posting, floor,
                        posting / floor, find("line"));
        }
    }
}

void report(benchmark::State& state, int lines, quint64 statements)
{
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = lines;
    // The mean per posting. For SetFloor it includes the constructor's share: one iteration of
    // 1,000 lines in SQLite shows 21 + 3 = 24.
    state.counters["statements"] =
        static_cast<double>(statements) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// Both stock rows of every line exist once the first posting is in.
void postOnce(Sheet& s)
{
    auto form = formFor(s);
    fill(*form, s.lines);
    post(*form, s.lines);
}

void BM_Posting(benchmark::State& state, Backend backend)
{
    const int lines = static_cast<int>(state.range(0));
    Sheet& s = sheet(backend, lines);
    auto form = formFor(s);
    fill(*form, lines);
    // The first posting has to create the destination's stock rows. Done before the loop, it
    // leaves the timed ones with existing rows, as the floors have.
    post(*form, lines);
    quint64 statements = 0;
    double totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A posting empties the grid, so it is filled again while the timer is paused.
        fill(*form, lines);
        clearLog(s);
        // Read after clearLog(), so that its statements are not counted as the posting's.
        const quint64 before = s.db->statementCount();
        state.ResumeTiming();
        timed(totalMs, [&] { post(*form, lines); });
        statements += s.db->statementCount() - before;
    }
    report(state, lines, statements);
    record(state, "posting", backend, lines, totalMs);
}

// The set-based floor writes what the posting writes: two databases seeded alike, each posted
// once by the form (both stock rows of every line exist from then on), then one posted by the
// form and the other by the floor, compared table by table (the log's 时间 is the business clock
// on both, and may tick between them).
void verifySameRows(Backend backend)
{
    static std::set<int> verified;
    // Marked before the check runs, so repetitions and other sizes of the same backend skip it.
    if (!verified.insert(static_cast<int>(backend)).second)
        return;
    // Small enough to be quick, yet its 600 moves take a full chunk of 500 and a remainder of 100
    // in SQLite.
    constexpr int kLines = 300;
    Sheet posted;
    Sheet floored;
    posted.open(backend, QStringLiteral("samea.sdb"), QStringLiteral("samea"));
    floored.open(backend, QStringLiteral("sameb.sdb"), QStringLiteral("sameb"));
    for (Sheet* s : {&posted, &floored}) {
        seed(*s, kLines);
        postOnce(*s);
        clearLog(*s);
    }
    postOnce(posted);
    // A temporary, destroyed at the end of this statement, so its prepared statements are gone
    // before the database closes.
    SetFloor(*floored.db).post(kLines);
    for (const char* name : {"常用对象", "商品库", "商品调整记录"}) {
        const QString table = QString::fromUtf8(name);
        QList<QVariantList> a = tableRows(*posted.db, table);
        QList<QVariantList> b = tableRows(*floored.db, table);
        if (table == QStringLiteral("商品调整记录")) {
            for (auto* rows : {&a, &b})
                for (QVariantList& row : *rows) {
                    // The two times may differ and are blanked on both sides, but first each must
                    // be present, or a floor that left it out would pass.
                    if (row.value(13).isNull())
                        throw std::runtime_error("floor check: a log row without its time");
                    row[13] = QVariant();
                }
        }
        if (a != b)
            throw std::runtime_error("the set-based floor writes other rows than the posting into " +
                                     table.toStdString() + ":\n" + describeRows(a) + "\n---\n" + describeRows(b));
    }
    std::fprintf(stderr, "set-based floor on %s: the same rows as the posting, table by table\n",
                 backendName(backend));
}

// A floor's postings, each from the same database as the posting's.
template <class FloorType>
void BM_Floor(benchmark::State& state, Backend backend)
{
    const int lines = static_cast<int>(state.range(0));
    if constexpr (std::is_same_v<FloorType, SetFloor>)
        verifySameRows(backend);
    Sheet& s = sheet(backend, lines);
    // Gives the floor the stock rows it looks up. It also points the call context back at this
    // database, which matters after verifySameRows() has left it on one of its local ones.
    postOnce(s);
    FloorType floor(*s.db);
    double totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearLog(s);
        state.ResumeTiming();
        timed(totalMs, [&] { floor.post(lines); });
    }
    report(state, lines, floor.statements);
    record(state, std::is_same_v<FloorType, SetFloor> ? "set" : "line", backend, lines, totalMs);
}

void BM_LineByLineFloor(benchmark::State& state, Backend backend)
{
    BM_Floor<Floor>(state, backend);
}

void BM_SetBasedFloor(benchmark::State& state, Backend backend)
{
    BM_Floor<SetFloor>(state, backend);
}

// Repetitions of the posting and its floors run interleaved in random order, so that each figure
// meets the machine in the same state as its floors; the summary takes the median of each.
void sizes(benchmark::internal::Benchmark* b)
{
    // Eleven repetitions, an odd number like the three below, so with one entry each the median is
    // a measured value and not an average.
    b->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(11);
}
void lineByLineSizes(benchmark::internal::Benchmark* b)
{
    // Fewer repetitions for the slowest kind: at 20,000 lines a single posting on a server is
    // 420,002 statements.
    b->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Repetitions(3);
}
BENCHMARK_CAPTURE(BM_Posting, Sqlite, Backend::Sqlite)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SetBasedFloor, Sqlite, Backend::Sqlite)->Apply(sizes);
BENCHMARK_CAPTURE(BM_LineByLineFloor, Sqlite, Backend::Sqlite)->Apply(lineByLineSizes);
BENCHMARK_CAPTURE(BM_Posting, Postgres, Backend::Postgres)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SetBasedFloor, Postgres, Backend::Postgres)->Apply(sizes);
BENCHMARK_CAPTURE(BM_LineByLineFloor, Postgres, Backend::Postgres)->Apply(lineByLineSizes);

} // namespace

int main(int argc, char** argv)
{
    callContext().ClockBase = 46000.5;
    // Connections close while the application still exists.
    return runBenchmarks(
        argc, argv,
        [] {
            printMedians();
            sheets().clear();
        },
        {.interleave = true});
}
