// The system printer object over QPrinterInfo.
#include "platform/report/systemprinter.h"

#include <QPrinterInfo>

namespace corvane {

// Asks the print system for its list again on every call and resolves the stored name against that
// list, so an index holds only until the printers change.
QStringList SystemPrinter::printers() const
{
    return QPrinterInfo::availablePrinterNames();
}

int SystemPrinter::printerIndex() const
{
    const QStringList names = printers();
    if (names.isEmpty())
        return -1;
    // A chosen printer that has gone falls through to the default but stays in chosen_, so it is
    // current again once it returns.
    if (const auto chosen = names.indexOf(chosen_); !chosen_.isEmpty() && chosen >= 0)
        return static_cast<int>(chosen);
    const auto standard = names.indexOf(QPrinterInfo::defaultPrinterName());
    return standard >= 0 ? static_cast<int>(standard) : 0;
}

void SystemPrinter::setPrinterIndex(int index)
{
    const QStringList names = printers();
    chosen_ = index >= 0 && index < names.size() ? names.at(index) : QString();
}

QString SystemPrinter::printerName() const
{
    const int index = printerIndex();
    return index < 0 ? QString() : printers().at(index);
}

SystemPrinter& systemPrinter()
{
    static SystemPrinter instance;
    return instance;
}

} // namespace corvane
