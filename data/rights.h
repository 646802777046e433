// The rights rule and the business clock.
#pragma once

#include <corvane/contract.h>

#include <QDateTime>
#include <QString>

namespace corvane {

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
