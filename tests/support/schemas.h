// The schema fixture databases are made with: the project's own, or a strict one laid out as a
// shop's host database is.
#pragma once

#include "platform/db/sqldialect.h"

#include <QString>

#include <ostream>

namespace corvane::test {

// Project: every table keyed by an integer ID, with indexes (dbsetup/schema). Strict: the tables
// and columns the library names and nothing more, of the kinds it reads and writes them in;
// only 商品库 has an ID, no other table a key or an index (strictschema/).
enum class Schema { Project, Strict };
const char* schemaName(Schema schema);
void PrintTo(Schema schema, std::ostream* out);

// The SQL of the schema that TempHostFolder::createDatabase, PgServer::resetDatabase and
// freshDatabase make databases with (Project unless a ScopedSchema says otherwise), for a dialect
// (SQLite or PostgreSQL). Throws DbError for SQL Server.
QString fixtureSchemaSql(Dialect dialect);

// Sets the fixture schema while it lives; the previous one comes back when it is destroyed.
class ScopedSchema {
public:
    explicit ScopedSchema(Schema schema);
    ~ScopedSchema();
    ScopedSchema(const ScopedSchema&) = delete;
    ScopedSchema& operator=(const ScopedSchema&) = delete;

private:
    Schema previous_;
};

} // namespace corvane::test
