// What the database layer knows of a table it writes rows to.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace corvane {

// Kinds of column, as writes need them: dates take the short date format, and the empty text
// written into a date, number or flag column stores null.
enum class ColumnKind { Text, Integer, Number, Boolean, Date, DateTime };

// The kind of a column declared with a type name of SQLite, PostgreSQL or SQL Server (INTEGER,
// int, bit, BOOLEAN, DATE, DATETIME, timestamp without time zone, REAL, double precision,
// numeric, money, ...); text for every other name.
ColumnKind columnKindOfType(const QString& declared);

struct TableInfo {
    QString name;
    QStringList columns;              // as the database spells them
    QHash<QString, ColumnKind> kinds; // by lower-cased column name
    QString primaryKey;               // empty when the table has no one-column primary key
    ColumnKind kind(const QString& column) const
    {
        return kinds.value(column.toLower(), ColumnKind::Text);
    }
};

} // namespace corvane
