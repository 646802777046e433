// Shows one message box through the platform's service on the display it is given, named like
// the host program, and prints the box's window id once it is shown: "messagebox_probe TEXT
// TITLE". Runs until it is ended.
#include "platform/ui/messageboxservice.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-host"));
    if (argc != 3)
        return 2;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            std::printf("%llu\n", static_cast<unsigned long long>(box->winId()));
            std::fflush(stdout);
        }
    });
    poll.start(10);
    corvane::MessageBoxService().show(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
    return 0;
}
