// The entries' steps that create and show the transfer form, after the call context is stored.
#pragma once

#include <cstdint>

namespace corvane {

// Warehouse transfer: opens the library's own settings connection to ledvane.sdb in the host
// directory (and makes it the context's settings connection), shows the form in warehouse mode
// modally, gives the library's application object `restoreHandle`, and frees what it made in
// every case. A settings database that cannot be opened is reported and nothing is shown.
void runWarehouseTransfer(intptr_t restoreHandle);

// Cross-database transfer: the form with the account-set lists filled from the registry
// (callContext().AccountSetIni, `accountSetCount` keys of section 账套), shown modally; then
// `restoreHandle` and clean-up as above.
void runCrossDatabaseTransfer(intptr_t restoreHandle, int accountSetCount);

} // namespace corvane
