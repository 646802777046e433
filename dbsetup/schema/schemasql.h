// The schema SQL for SQLite and PostgreSQL, and loading it into a database.
#pragma once

#include "platform/db/connection.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The schema of every table the library works on (inventory, settings, print-data and
// print-setup tables, each keyed by an integer ID) in the dialect's SQL: statements ending in
// ';', with '--' comments. SQL Server has none: the empty text.
QString schemaSql(Dialect dialect);

// The statements of a script: split at each ';' outside quotes, '--' comments dropped, blanks
// trimmed, empty pieces skipped.
QStringList splitStatements(const QString& sql);

// Creates the schema of the connection's dialect on the open connection, all statements in one
// transaction (or inside the caller's, when one is open). Throws DbError with the database's
// text on the first failing statement, and rolls back the transaction it opened.
void loadSchema(Connection& connection);
// The same with the statements of `sql` (a script as schemaSql gives it) in place of the schema.
void loadSchema(Connection& connection, const QString& sql);

// Creates a new SQLite file at path holding the schema and returns the Jet connection string
// that opens it. Throws DbError when the file exists already or cannot be created.
QString createSqliteDatabase(const QString& path);
// The same with the statements of `sql` in place of the schema.
QString createSqliteDatabase(const QString& path, const QString& sql);

} // namespace corvane
