// The fixture schema and its SQL, the strict one embedded beside the project's.
#include "tests/support/schemas.h"

#include "dbsetup/schema/schemasql.h"
#include "platform/db/dberror.h"

#include <QFile>

namespace corvane::test {
namespace {
// Chooses the SQL that builds test databases: the project's schema by default, or a strict variant
// read from embedded resources. The choice is one variable for the whole process, which
// ScopedSchema sets and puts back and fixtureSchemaSql() reads on each call, so a database already
// created keeps its schema.
Schema current = Schema::Project;
}

const char* schemaName(Schema schema)
{
    return schema == Schema::Project ? "Project" : "Strict";
}

void PrintTo(Schema schema, std::ostream* out)
{
    *out << schemaName(schema) << " schema";
}

QString fixtureSchemaSql(Dialect dialect)
{
    if (current == Schema::Project)
        return schemaSql(dialect);
    QString name;
    switch (dialect) {
    case Dialect::Sqlite:
        name = QStringLiteral(":/corvane/strictschema/sqlite.sql");
        break;
    case Dialect::PostgreSql:
        name = QStringLiteral(":/corvane/strictschema/postgresql.sql");
        break;
    case Dialect::SqlServer:
        throw DbError(QStringLiteral("这种数据库没有建表语句"));
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("找不到建表语句: ") + name);
    return QString::fromUtf8(file.readAll());
}

// Keeping the previous choice lets scopes nest, provided they end in the reverse order of their
// creation.
ScopedSchema::ScopedSchema(Schema schema) : previous_(current)
{
    current = schema;
}

ScopedSchema::~ScopedSchema()
{
    current = previous_;
}

} // namespace corvane::test
