// The call context: what an entry stores for the rest of the library while its form is open.
#pragma once

#include <corvane/contract.h>

#include <QDateTime>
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

// The rights rule: the system administrator, the "全部权限%" marker after the first character,
// or "%right%" anywhere in Rights.
bool HasRight(const TUserInfo& user, const QString& right);

// The caller's date-time plus the whole seconds elapsed since the context was stored
// (ClockBase + (ticks - ClockStartTicks) div 1000 / 86400).
double BusinessNow();

// OLE Automation dates (days since 1899-12-30) to and from QDateTime, local time.
QDateTime oleDateToDateTime(double oleDate);
double dateTimeToOleDate(const QDateTime& dateTime);

} // namespace corvane
