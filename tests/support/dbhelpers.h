// Small helpers for tests that seed and read databases with plain SQL.
#pragma once

#include "platform/db/connection.h"
#include "tests/support/printers.h"
#include "tests/support/schemas.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::test {

enum class Backend { Sqlite, Postgres };
const char* backendName(Backend backend);

// A backend and the schema its fixture databases are made with: the parameter of the tests that
// run on both schemas.
struct Store {
    Backend backend;
    Schema schema;
};
void PrintTo(const Store& store, std::ostream* out);
// SQLite and PostgreSQL, each with the project's schema and with the strict one.
std::vector<Store> allStores();
// "Sqlite", "Postgres" for the project's schema, "SqliteStrict", "PostgresStrict" for the strict.
std::string storeName(const ::testing::TestParamInfo<Store>& info);

// The base of a fixture parametrised by Store: the param's schema is the fixture schema from
// the fixture's construction to its end.
class StoreTest : public ::testing::TestWithParam<Store> {
protected:
    Backend backend() const { return GetParam().backend; }
    bool sqlite() const { return GetParam().backend == Backend::Sqlite; }
    bool strict() const { return GetParam().schema == Schema::Strict; }

private:
    ScopedSchema schema_{GetParam().schema};
};

// Runs one statement directly on the connection (no query runner); fails the test on error.
void exec(Connection& connection, const QString& sql);
// The rows of a SELECT, every column read as text the way the library reads it.
QList<QStringList> rows(Connection& connection, const QString& sql);
// The first column of the first row, or "<none>".
QString scalar(Connection& connection, const QString& sql);
// Every column of a table as the driver returns it, in the table's own row order
// (Connection::rowOrder: by ID where it has one).
QList<QVariantList> tableRows(Connection& connection, const QString& table);
// Rows one a line, cells joined by |, NULL for a null: for a failure message.
std::string describeRows(const QList<QVariantList>& rows);

// An open connection to a fresh inventory database of the backend, of the fixture schema: a
// SQLite file (named `fileName` in the current host folder) or the shared PostgreSQL server's
// vornx, reset.
std::unique_ptr<Connection> freshDatabase(Backend backend, const QString& sqliteFile,
                                          const QString& catalog = QStringLiteral("vornx"));

} // namespace corvane::test
