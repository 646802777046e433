// OLE Automation dates (days since 1899-12-30) to and from QDateTime, local time.
#pragma once

#include <QDateTime>

namespace corvane {

QDateTime oleDateToDateTime(double oleDate);
double dateTimeToOleDate(const QDateTime& dateTime);

} // namespace corvane
