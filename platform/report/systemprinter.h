// The system printer object: the installed printers and the process-wide current printer.
#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// Printers are those the print system lists now (CUPS through QPrinterInfo). The current
// printer is kept by name, so it stays the same printer when others come or go. GUI thread only.
class SystemPrinter {
public:
    QStringList printers() const;
    // The current printer's index in printers(): the system default while none was chosen or
    // the chosen one is gone (the first printer when the system names no default); -1 when
    // there is no printer.
    int printerIndex() const;
    // -1 (or an index outside the list) chooses the system default.
    void setPrinterIndex(int index);
    // "" when there is no printer.
    QString printerName() const;

private:
    QString chosen_;
};

SystemPrinter& systemPrinter();

} // namespace corvane
