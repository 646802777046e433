// The cross-database posting under real faults, on two PostgreSQL servers: a poster process
// killed at each step and at random moments, a server stopped after it received COMMIT, the
// reply to COMMIT dropped by a loopback proxy, opposite postings at once, servers without
// prepared transactions. After each, and after the next start's settlement: the stock of every
// goods over both databases is what it was, each posting is booked on both sides or on neither,
// the log rows account for the stock, no prepared transaction and no journal entry is left.
#include "data/crossjournal.h"
#include "data/crossposting.h"
#include "platform/sys/settings.h"
#include "tests/support/callcontextscope.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kHead = QStringLiteral("总店");
const QString kBranch = QStringLiteral("分店");
const QString kHeadWarehouse = QStringLiteral("总店仓库");
const QString kBranchWarehouse = QStringLiteral("分店仓库");
constexpr int kGoods = 4;
constexpr int kStartStock = 100000;

QStringList goodsNames(int count = kGoods)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(QStringLiteral("货品%1").arg(i));
    return names;
}

// A TCP proxy on 127.0.0.1 in front of a server, forwarding both ways on a thread of its own.
// dropReplies() makes the connections open at that moment swallow what the server sends from
// then on, as a network that loses the answer to a statement the server has received.
class Proxy {
public:
    Proxy(const QString& host, int port)
    {
        target_.sin_family = AF_INET;
        target_.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host.toLatin1().constData(), &target_.sin_addr);
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof any;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(listen_, 16) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&any), &length) != 0)
            return;
        port_ = ntohs(any.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Proxy()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const Pair& p : pairs_) {
            ::close(p.client);
            ::close(p.server);
        }
        ::close(listen_);
    }
    int port() const { return port_; }
    void dropReplies()
    {
        dropRequested_ = true;
        while (dropRequested_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    struct Pair {
        int client;
        int server;
        bool dropping;
    };
    static bool forward(int from, int to, bool discard)
    {
        char buffer[65536];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t sent = 0; !discard && sent < n;) {
            const ssize_t w = ::write(to, buffer + sent, static_cast<size_t>(n - sent));
            if (w <= 0)
                return false;
            sent += w;
        }
        return true;
    }
    void run()
    {
        while (!stop_) {
            if (dropRequested_) {
                for (Pair& p : pairs_)
                    p.dropping = true;
                dropRequested_ = false;
            }
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (const Pair& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            std::vector<Pair> kept;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                Pair& p = pairs_[i];
                bool open = true;
                if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))
                    open = forward(p.client, p.server, false);
                if (open && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)))
                    open = forward(p.server, p.client, p.dropping);
                if (open) {
                    kept.push_back(p);
                } else {
                    ::close(p.client);
                    ::close(p.server);
                }
            }
            pairs_ = std::move(kept);
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(listen_, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                if (client >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&target_), sizeof target_) == 0) {
                    pairs_.push_back({client, server, false});
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
        }
    }

    sockaddr_in target_{};
    int listen_ = -1;
    int port_ = 0;
    std::vector<Pair> pairs_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> dropRequested_{false};
    std::thread thread_;
};

// A poster process (crossposter_main.cpp), connected and waiting to post.
class Poster {
public:
    Poster(const QString& source, const QString& destination, bool headToBranch, const QString& when,
           int quantity, const QStringList& goods)
    {
        process_.start(QStringLiteral(CORVANE_CROSSPOSTER_BINARY),
                       QStringList{source, destination, headToBranch ? kHead : kBranch,
                                   headToBranch ? kBranch : kHead,
                                   headToBranch ? kHeadWarehouse : kBranchWarehouse,
                                   headToBranch ? kBranchWarehouse : kHeadWarehouse, when,
                                   QString::number(quantity)} +
                           goods);
    }
    ~Poster()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Waits for a line that starts with `prefix`.
    bool waitFor(const QByteArray& prefix)
    {
        for (;;) {
            for (const QByteArray& line : output_.split('\n'))
                if (line.startsWith(prefix))
                    return true;
            if (!process_.waitForReadyRead(60000))
                return false;
            output_ += process_.readAllStandardOutput();
        }
    }
    void go()
    {
        process_.write("go\n");
        process_.waitForBytesWritten(5000);
    }
    // Waits for the process to end; its outcome ("Done", "Failed", "Pending"), or "killed".
    QString finish()
    {
        process_.waitForFinished(120000);
        output_ += process_.readAllStandardOutput();
        errors_ += process_.readAllStandardError();
        if (process_.exitStatus() != QProcess::NormalExit)
            return QStringLiteral("killed");
        for (const QByteArray& line : output_.split('\n'))
            if (line.startsWith("outcome\t"))
                return QString::fromUtf8(line.mid(8));
        return QStringLiteral("no outcome");
    }
    QString output() const { return QString::fromUtf8(output_); }
    QString errors() const { return QString::fromUtf8(errors_); }

private:
    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
};

// 总店 and 分店 on two servers, each with kGoods goods of kStartStock in its warehouse; the
// goods master of half of them only in 总店, so that postings into 分店 copy it.
class CrossFaults : public ::testing::Test {
protected:
    explicit CrossFaults(int preparedTransactions = 20)
        : head(QStringLiteral("127.0.0.2"), preparedTransactions),
          branch(QStringLiteral("127.0.0.3"), preparedTransactions)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(head.available()) << head.error().toStdString();
        ASSERT_TRUE(branch.available()) << branch.error().toStdString();
        headDb = openServer(head.connectionString());
        branchDb = openServer(branch.connectionString());
        const QStringList goods = goodsNames();
        for (auto [db, warehouse] : {std::pair{headDb.get(), kHeadWarehouse}, std::pair{branchDb.get(), kBranchWarehouse}}) {
            exec(*db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('%1', '仓库')").arg(warehouse));
            for (int i = 0; i < goods.size(); ++i) {
                if (db == headDb.get() || i % 2 == 0)
                    exec(*db, QStringLiteral("INSERT INTO 商品基本信息 (编码, 名称, 单位, 类别) VALUES ('%1', '%1', '个', 1)")
                                  .arg(goods.at(i)));
                exec(*db, QStringLiteral("INSERT INTO 商品库 (名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量) "
                                         "VALUES ('%1', '%2', '', '', '', '', '个', 1, %3)")
                              .arg(goods.at(i), warehouse)
                              .arg(kStartStock));
            }
        }
    }

    static std::unique_ptr<Connection> openServer(const QString& connectionString)
    {
        auto db = std::make_unique<Connection>();
        db->setConnectionString(connectionString);
        db->open();
        return db;
    }

    // Stock of a goods in one database, and the quantity its log rows moved out of and into it.
    struct Books {
        double stock = 0;
        double out = 0; // 调整量 of the rows whose 源仓库 is the database's own warehouse
        double in = 0;  // 调整量 of the rows whose 目标仓库 is
    };
    QHash<QString, Books> books(Connection& db, const QString& warehouse)
    {
        QHash<QString, Books> all;
        for (const QStringList& r : rows(db, QStringLiteral("SELECT 名称, SUM(库存数量) AS stock FROM 商品库 GROUP BY 名称")))
            all[r.at(0)].stock = r.at(1).toDouble();
        for (const QStringList& r :
             rows(db, QStringLiteral("SELECT 名称, SUM(CASE WHEN 源仓库 = '%1' THEN 调整量 ELSE 0 END) AS moved_out, "
                                     "SUM(CASE WHEN 目标仓库 = '%1' THEN 调整量 ELSE 0 END) AS moved_in FROM 商品调整记录 GROUP BY 名称")
                      .arg(warehouse))) {
            all[r.at(0)].out = r.at(1).toDouble();
            all[r.at(0)].in = r.at(2).toDouble();
        }
        return all;
    }

    // Waits until neither server holds a session of a poster that is gone.
    void waitForSessionsGone()
    {
        for (Connection* db : {headDb.get(), branchDb.get()}) {
            QElapsedTimer timer;
            timer.start();
            while (scalar(*db, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = 'vornx' "
                                              "AND backend_type = 'client backend' AND pid <> pg_backend_pid()")) != QStringLiteral("0") &&
                   timer.elapsed() < 30000)
                QThread::msleep(10);
        }
    }

    // Everything the tests check after a fault and the settlement that follows it.
    void expectConsistent(const QString& round)
    {
        SCOPED_TRACE(round.toStdString());
        EXPECT_TRUE(QDir(JournalFolder()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
        for (Connection* db : {headDb.get(), branchDb.get()})
            EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM pg_prepared_xacts")), QStringLiteral("0"));
        const auto h = books(*headDb, kHeadWarehouse);
        const auto b = books(*branchDb, kBranchWarehouse);
        for (const QString& goods : goodsNames()) {
            SCOPED_TRACE(goods.toStdString());
            const Books& x = h.value(goods);
            const Books& y = b.value(goods);
            EXPECT_EQ(x.stock + y.stock, 2.0 * kStartStock);
            // The log rows account for the stock on each side.
            EXPECT_EQ(x.stock, kStartStock - x.out + x.in);
            EXPECT_EQ(y.stock, kStartStock - y.out + y.in);
            // What left one side arrived at the other, in each direction.
            EXPECT_EQ(x.out, y.in);
            EXPECT_EQ(y.out, x.in);
        }
    }
    double branchStock(const QString& goods)
    {
        return scalar(*branchDb, QStringLiteral("SELECT SUM(库存数量) FROM 商品库 WHERE 名称 = '%1'").arg(goods)).toDouble();
    }
    static QString JournalFolder() { return JournalFile::folder(); }

    // Posts `quantity` of each goods head -> branch with the poster's WHEN, then settles; the
    // poster's outcome.
    QString postAndSettle(const QString& when, int quantity, bool headToBranch = true)
    {
        Poster poster(headToBranch ? head.connectionString() : branch.connectionString(),
                      headToBranch ? branch.connectionString() : head.connectionString(), headToBranch, when,
                      quantity, goodsNames());
        EXPECT_TRUE(poster.waitFor("ready")) << poster.errors().toStdString();
        poster.go();
        const QString outcome = poster.finish();
        lastErrors = poster.errors();
        waitForSessionsGone();
        recorder().clear();
        EXPECT_EQ(SettleCrossPostings(), 0) << recorder().texts().join(u'\n').toStdString();
        return outcome;
    }

    TempHostFolder folder;
    ScopedEnv statementTimeout{"CORVANE_STATEMENTTIMEOUT", "2"};
    ScopedCallContext context;
    PgServer head;
    PgServer branch;
    std::unique_ptr<Connection> headDb;
    std::unique_ptr<Connection> branchDb;
    QString lastErrors;
};

// Killed at each step, with what the settlement then makes of it: booked on both sides (true)
// or on neither.
struct StepCase {
    const char* when;
    bool booked;
};

class CrossKills : public CrossFaults, public ::testing::WithParamInterface<int> {
protected:
    CrossKills() : CrossFaults(GetParam()) {}
};

TEST_P(CrossKills, EveryStepAndRandomMomentsConserveStock)
{
    const bool twoPhase = GetParam() > 0;
    const StepCase twoPhaseSteps[] = {
        {"kill:JournalWritten", false},  {"kill:SourcePrepared", false},
        {"kill:Decided", true},          {"kill:CommittingSource", true},
        {"kill:SourceCommitted", true},  {"kill:CommittingDestination", true},
        {"during:CommittingSource:300", true}, {"during:CommittingDestination:300", true},
    };
    // One side after the other: a source committed without its destination is put back.
    const StepCase orderedSteps[] = {
        {"kill:JournalWritten", false},  {"kill:CommittingSource", false},
        {"kill:SourceCommitted", false}, {"kill:CommittingDestination", false},
    };
    const std::vector<StepCase> steps = twoPhase ? std::vector<StepCase>(std::begin(twoPhaseSteps), std::end(twoPhaseSteps))
                                                 : std::vector<StepCase>(std::begin(orderedSteps), std::end(orderedSteps));
    for (const StepCase& c : steps) {
        const double before = branchStock(QStringLiteral("货品1"));
        EXPECT_EQ(postAndSettle(QString::fromLatin1(c.when), 3), QStringLiteral("killed")) << c.when;
        EXPECT_EQ(branchStock(QStringLiteral("货品1")), before + (c.booked ? 3 : 0)) << c.when;
        expectConsistent(QString::fromLatin1(c.when));
        if (HasFailure())
            return;
    }
    if (!twoPhase) {
        EXPECT_TRUE(lastErrors.contains(QStringLiteral("max_prepared_transactions = 0"))) << lastErrors.toStdString();
    }

    // Random moments: a step, and a kill at it or some microseconds after it, either way.
    const char* const names[] = {"JournalWritten", "SourcePrepared", "Decided", "CommittingSource",
                                 "SourceCommitted", "CommittingDestination"};
    std::mt19937 random(20261225);
    for (int round = 0; round < 100; ++round) {
        const QString stepName = QString::fromLatin1(names[random() % 6]);
        const unsigned kind = random() % 5;
        const QString when = kind == 0   ? QStringLiteral("none")
                             : kind == 1 ? QStringLiteral("kill:") + stepName
                                         : QStringLiteral("during:%1:%2").arg(stepName).arg(random() % 4000);
        const bool forward = random() % 4 != 0;
        const QString outcome = postAndSettle(when, 1 + static_cast<int>(random() % 5), forward);
        EXPECT_TRUE(outcome == QLatin1String("killed") || outcome == QLatin1String("Done")) << outcome.toStdString();
        expectConsistent(QStringLiteral("round %1: %2").arg(round).arg(when));
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, CrossKills, ::testing::Values(20, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param > 0 ? std::string("TwoPhase") : std::string("WithoutPreparedTransactions");
                         });

// The destination's server stops right after it has received COMMIT PREPARED: the poster cannot
// know the outcome and says so (not that the posting failed); once the server runs again, the
// next start commits what is left, once.
TEST_F(CrossFaults, AServerStoppedAtCommitLeavesThePostingPendingUntilSettled)
{
    Poster poster(head.connectionString(), branch.connectionString(), true, QStringLiteral("hold:CommittingDestination"), 5,
                  goodsNames());
    ASSERT_TRUE(poster.waitFor("ready"));
    poster.go();
    ASSERT_TRUE(poster.waitFor("at\t")) << poster.errors().toStdString();
    branch.pause();
    poster.go();
    const QString outcome = poster.finish();
    EXPECT_EQ(outcome, QStringLiteral("Pending")) << poster.output().toStdString();
    EXPECT_TRUE(poster.output().contains(QStringLiteral("调拨结果暂时无法确认")));
    EXPECT_FALSE(poster.output().contains(QStringLiteral("更新库存失败")));
    ASSERT_EQ(QDir(JournalFolder()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), 1);

    branch.resume();
    waitForSessionsGone();
    recorder().clear();
    EXPECT_EQ(SettleCrossPostings(), 0);
    ASSERT_EQ(recorder().messages.size(), 1) << recorder().texts().join(u'\n').toStdString();
    EXPECT_TRUE(recorder().messages[0].text.contains(QStringLiteral("两个账套都已记账")));
    EXPECT_EQ(branchStock(QStringLiteral("货品1")), kStartStock + 5);
    expectConsistent(QStringLiteral("after the settlement"));
    recorder().clear();
    EXPECT_EQ(SettleCrossPostings(), 0);
    EXPECT_TRUE(recorder().messages.isEmpty());
}

// The reply to the destination's COMMIT is lost on the way: the poster asks on a new session,
// learns that it committed and reports success; with both servers' answers lost for good it is
// pending, and settled at the next start.
class DroppedReplies : public CrossFaults, public ::testing::WithParamInterface<int> {
protected:
    DroppedReplies() : CrossFaults(GetParam()) {}
};

TEST_P(DroppedReplies, TheServerIsAskedOnANewSession)
{
    Proxy proxy(branch.host(), branch.port());
    ASSERT_NE(proxy.port(), 0);
    const QString throughProxy = QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,%1;Initial Catalog=vornx;User ID=sa;Password=")
                                     .arg(proxy.port()) +
                                 settingValue(setting::DatabasePassword);
    Poster poster(head.connectionString(), throughProxy, true, QStringLiteral("hold:CommittingDestination"), 7, goodsNames());
    ASSERT_TRUE(poster.waitFor("ready"));
    poster.go();
    ASSERT_TRUE(poster.waitFor("at\t")) << poster.errors().toStdString();
    proxy.dropReplies();
    poster.go();
    EXPECT_EQ(poster.finish(), QStringLiteral("Done")) << poster.output().toStdString() << poster.errors().toStdString();
    EXPECT_EQ(branchStock(QStringLiteral("货品1")), kStartStock + 7);
    waitForSessionsGone();
    expectConsistent(QStringLiteral("dropped reply"));
}

INSTANTIATE_TEST_SUITE_P(Servers, DroppedReplies, ::testing::Values(20, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param > 0 ? std::string("TwoPhase") : std::string("WithoutPreparedTransactions");
                         });

// Postings in opposite directions at once lock the two servers in the same order: one waits for
// the other instead of both waiting for each other until the lock time-out.
TEST_F(CrossFaults, OppositePostingsWaitForEachOtherInsteadOfDeadlocking)
{
    ScopedEnv lockTimeout("CORVANE_LOCKTIMEOUT", "5");
    QStringList many = goodsNames();
    for (int round = 0; round < 5; ++round) {
        Poster there(head.connectionString(), branch.connectionString(), true, QStringLiteral("none"), 1, many);
        Poster back(branch.connectionString(), head.connectionString(), false, QStringLiteral("none"), 2, many);
        ASSERT_TRUE(there.waitFor("ready") && back.waitFor("ready"));
        there.go();
        back.go();
        EXPECT_EQ(there.finish(), QStringLiteral("Done")) << there.output().toStdString();
        EXPECT_EQ(back.finish(), QStringLiteral("Done")) << back.output().toStdString();
    }
    waitForSessionsGone();
    expectConsistent(QStringLiteral("opposite postings"));
}

// Two hosts start at once over one pending entry whose source's part must go back: it goes back
// once.
class SettlingTwice : public CrossFaults {
protected:
    SettlingTwice() : CrossFaults(0) {}
};

TEST_F(SettlingTwice, TwoHostsStartingAtOnceSettleAnEntryOnce)
{
    for (int round = 0; round < 5; ++round) {
        {
            Poster poster(head.connectionString(), branch.connectionString(), true,
                          QStringLiteral("kill:SourceCommitted"), 4, goodsNames());
            ASSERT_TRUE(poster.waitFor("ready"));
            poster.go();
            ASSERT_EQ(poster.finish(), QStringLiteral("killed"));
        }
        waitForSessionsGone();
        ASSERT_EQ(QDir(JournalFolder()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), 1);
        QProcess first;
        QProcess second;
        first.start(QStringLiteral(CORVANE_CROSSPOSTER_BINARY), {QStringLiteral("settle")});
        second.start(QStringLiteral(CORVANE_CROSSPOSTER_BINARY), {QStringLiteral("settle")});
        ASSERT_TRUE(first.waitForFinished(60000) && second.waitForFinished(60000));
        const QString told = QString::fromUtf8(first.readAllStandardOutput() + second.readAllStandardOutput());
        EXPECT_EQ(told.count(QStringLiteral("调出账套扣减的库存已退回")), 1) << told.toStdString();
        waitForSessionsGone();
        expectConsistent(QStringLiteral("round %1").arg(round));
        EXPECT_EQ(branchStock(QStringLiteral("货品1")), kStartStock);
    }
}

} // namespace
