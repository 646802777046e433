// The call context: what an entry stores for the rest of the library while its form is open.
// It is state of the module that links it: libcorvane.so keeps its own, which no host or sibling
// linking the platform can reach.
#pragma once

#include "include/corvane/contract.h"

#include <QString>
#include <cstdint>

namespace corvane {

class IniFile;
class AppObject;
class ScreenObject;

// One module-wide set of values, written by an entry before it creates the transfer form and
// read by the whole library while the form is open. Not re-entrant; stale after the call until
// the next call overwrites it. The user record is a copy whose texts the context holds.
struct CallContext {
    Connection* HostConnection = nullptr;
    Connection* SettingsConnection = nullptr;
    Connection* PrintConnection = nullptr;
    TUserInfo CurrentUser{};
    double ClockBase = 0.0;
    int64_t ClockStartTicks = 0;
    IniFile* AccountSetIni = nullptr;
};

CallContext& callContext();

// Replaces the current user record with a copy of `user` (its texts retained, the previous
// record's released).
void setCurrentUser(const TUserInfo& user);
// Releases the texts of the current user record (library unload).
void clearCurrentUser();

// The library's own application and screen objects.
AppObject& libraryAppObject();
ScreenObject& libraryScreenObject();

} // namespace corvane
