// ADO-style connection strings: key=value pairs separated by semicolons.
#pragma once

#include <QHash>
#include <QString>

namespace corvane {

// Keys are trimmed and lower-cased, values trimmed (surrounding double quotes removed). Empty
// pieces are skipped. Throws DbError for a piece without '=' or with an empty key.
QHash<QString, QString> parseConnectionString(const QString& text);

} // namespace corvane
