// Small helpers for tests that seed and read databases with plain SQL.
#pragma once

#include "platform/db/connection.h"
#include "tests/support/printers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <string>

namespace corvane::test {

enum class Backend { Sqlite, Postgres };
const char* backendName(Backend backend);

// Runs one statement directly on the connection (no query runner); fails the test on error.
void exec(Connection& connection, const QString& sql);
// The rows of a SELECT, every column read as text the way the library reads it.
QList<QStringList> rows(Connection& connection, const QString& sql);
// The first column of the first row, or "<none>".
QString scalar(Connection& connection, const QString& sql);
// Every column of a table as the driver returns it, in the order of the IDs.
QList<QVariantList> tableRows(Connection& connection, const QString& table);
// Rows one a line, cells joined by |, NULL for a null: for a failure message.
std::string describeRows(const QList<QVariantList>& rows);

// An open connection to a fresh inventory database of the backend: a SQLite file (named
// `fileName` in the current host folder) or the shared PostgreSQL server's vornx, reset.
std::unique_ptr<Connection> freshDatabase(Backend backend, const QString& sqliteFile,
                                          const QString& catalog = QStringLiteral("vornx"));

} // namespace corvane::test
