// Column kinds from declared type names.
#include "platform/db/tableinfo.h"

namespace corvane {

// Finds a column's kind by searching the upper-cased type name for fragments; the first match
// wins, so the order of the tests matters. A smallint becomes Integer, a varchar Text.
ColumnKind columnKindOfType(const QString& declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return ColumnKind::Integer;
    if (t.contains(QLatin1String("BOOL")) || t.contains(QLatin1String("BIT")))
        return ColumnKind::Boolean;
    // Must come before the DATE test, because DATETIME contains DATE too.
    if (t.contains(QLatin1String("DATETIME")) || t.contains(QLatin1String("TIMESTAMP")))
        return ColumnKind::DateTime;
    if (t.contains(QLatin1String("DATE")))
        return ColumnKind::Date;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUM")) ||
        t.contains(QLatin1String("DEC")) || t.contains(QLatin1String("MONEY")))
        return ColumnKind::Number;
    return ColumnKind::Text;
}

} // namespace corvane
