// The print-setup form of the warehouse entry.
#pragma once

class QWidget;

namespace corvane {

// A new print-setup form is created, owned by `owner` (the adopted host window), at every start
// of the warehouse entry and never shown: its creation lists the printers and says so when there
// is none. The form of the previous start is freed then.
void CreateEntryPrintSetupForm(QWidget* owner);

} // namespace corvane
