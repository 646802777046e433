// A second poster for tests: a process of its own that opens the transfer form on a database,
// fills its sheet and presses 确认调拨 when told to.
//
//   corvane-test-poster CONNECTION-STRING SOURCE DESTINATION QUANTITY GOODS...
//
// One line per goods (stock shown as 100, unit 个). It prints "ready" once the sheet is filled,
// waits for a line on its standard input, posts, prints every message as "message<TAB>title
// <TAB>text" and exits with 0 when the posting succeeded.
#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/sys/messages.h"
#include "tests/support/callcontextscope.h"
#include "transfer/cktb.h"
#include "data/transfersheet.h"

#include <QApplication>

#include <cstdio>
#include <iostream>
#include <string>

using namespace corvane;

namespace {

class PrintingMessages : public MessageService {
public:
    void show(const QString& text, const QString& title) override
    {
        std::cout << "message\t" << title.toStdString() << '\t' << text.toStdString() << std::endl;
        succeeded = succeeded || text.contains(QStringLiteral("库存调拨成功"));
    }
    bool succeeded = false;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("CORVANE_MESSAGE_LOG");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 6) {
        std::cerr << "usage: corvane-test-poster CONNECTION-STRING SOURCE DESTINATION QUANTITY GOODS...\n";
        return 2;
    }
    PrintingMessages messages;
    setMessageService(&messages);
    Connection host;
    host.setConnectionString(args.at(1));
    try {
        host.open();
    } catch (const DbError& e) {
        std::cerr << e.message().toStdString() << '\n';
        return 2;
    }
    int status = 1;
    {
        test::ScopedCallContext context(&host);
        TForm_cktb form;
        for (const QString& goods : args.mid(5))
            form.appendSheetLine({{caption::kGoodsName, goods},
                                  {caption::kCurrentStock, QStringLiteral("100")},
                                  {caption::kUnit, QStringLiteral("个")},
                                  {caption::kSourceWarehouse, args.at(2)},
                                  {caption::kDestinationWarehouse, args.at(3)},
                                  {caption::kQuantity, args.at(4)}});
        std::cout << "ready" << std::endl;
        std::string go;
        std::getline(std::cin, go);
        form.Button2Click();
        status = messages.succeeded ? 0 : 1;
    }
    setMessageService(nullptr);
    return status;
}
