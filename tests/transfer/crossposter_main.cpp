// A cross-database poster for fault tests: a process of its own that posts lines from 总店 to
// 分店 (or back) and can be killed, or held, at a step of the posting.
//
//   corvane-test-crossposter settle
//   corvane-test-crossposter SOURCE-CONNECTION DESTINATION-CONNECTION SOURCE-SET DESTINATION-SET
//                            SOURCE-WAREHOUSE DESTINATION-WAREHOUSE WHEN QUANTITY GOODS...
//
// WHEN is "none", "kill:STEP" (SIGKILL at the step), "during:STEP:MICROSECONDS" (SIGKILL that
// many microseconds after the step, while the posting goes on) or "hold:STEP" (prints "at STEP"
// and waits for a line on standard input before going on). STEP is a CrossStep by name. One line
// per goods (stock shown as 100, unit 个). It prints "ready" once connected, waits for a line on
// its standard input, posts, prints every message as "message<TAB>title<TAB>text" and then
// "outcome<TAB>Done|Failed|Pending", and exits with 0. With "settle" it settles the journal's
// entries as the next start of the function does, printing the messages.
#include "data/crossposting.h"
#include "data/transfersheet.h"
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/sys/messages.h"
#include "tests/support/callcontextscope.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

using namespace corvane;

namespace {

class PrintingMessages : public MessageService {
public:
    void show(const QString& text, const QString& title) override
    {
        std::cout << "message\t" << title.toStdString() << '\t' << QString(text).replace(u'\n', u' ').toStdString()
                  << std::endl;
    }
};

const char* const kSteps[] = {"JournalWritten", "SourcePrepared", "Decided",
                              "CommittingSource", "SourceCommitted", "CommittingDestination"};

} // namespace

int main(int argc, char** argv)
{
    qunsetenv("CORVANE_MESSAGE_LOG");
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    PrintingMessages messages;
    if (args.size() == 2 && args.at(1) == QLatin1String("settle")) {
        setMessageService(&messages);
        test::ScopedCallContext context;
        const int left = SettleCrossPostings();
        setMessageService(nullptr);
        return left == 0 ? 0 : 1;
    }
    if (args.size() < 10) {
        std::cerr << "usage: corvane-test-crossposter SOURCE DESTINATION SOURCE-SET DESTINATION-SET "
                     "SOURCE-WAREHOUSE DESTINATION-WAREHOUSE WHEN QUANTITY GOODS...\n";
        return 2;
    }
    setMessageService(&messages);
    Connection source;
    Connection destination;
    source.setConnectionString(args.at(1));
    destination.setConnectionString(args.at(2));
    try {
        source.open();
        destination.open();
    } catch (const DbError& e) {
        std::cerr << e.message().toStdString() << '\n';
        return 2;
    }

    const QStringList when = args.at(7).split(u':');
    const QString mode = when.value(0);
    const QString at = when.value(1);
    const long delay = when.value(2).toLong();
    setCrossStepHook([&](CrossStep s) {
        if (at != QLatin1String(kSteps[static_cast<int>(s)]))
            return;
        if (mode == QLatin1String("kill")) {
            std::raise(SIGKILL);
        } else if (mode == QLatin1String("during")) {
            std::thread([delay] {
                std::this_thread::sleep_for(std::chrono::microseconds(delay));
                std::raise(SIGKILL);
            }).detach();
        } else if (mode == QLatin1String("hold")) {
            std::cout << "at\t" << at.toStdString() << std::endl;
            std::string go;
            std::getline(std::cin, go);
        }
    });

    QList<TShanPin_info> lines;
    for (const QString& goods : args.mid(9)) {
        TShanPin_info line;
        line.GoodsName = goods;
        line.Unit = QStringLiteral("个");
        line.CurrentStock = 100;
        line.Quantity = args.at(8).toFloat();
        line.OutgoingChange = 0.0f - line.Quantity;
        lines.append(line);
    }
    lines.append(TShanPin_info{}); // the blank entry row

    test::ScopedCallContext context;
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    const CrossOutcome outcome = PostAcrossAccountSets(
        &source, &destination, {args.at(3), args.at(5), args.at(4), args.at(6), QStringLiteral("张三")}, lines);
    const char* const names[] = {"Done", "Failed", "Pending"};
    std::cout << "outcome\t" << names[static_cast<int>(outcome)] << std::endl;
    setMessageService(nullptr);
    return 0;
}
