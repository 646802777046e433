// Seeding and reading databases in tests.
#include "tests/support/dbhelpers.h"

#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "tests/support/hostfolder.h"
#include "tests/support/pgserver.h"

#include "dbsetup/schema/schemasql.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {

// Gives tests their databases and plain ways to fill, read and print them. freshDatabase() makes
// an empty inventory database on either backend and returns it open; exec() then seeds it through
// the driver, while rows(), scalar() and tableRows() read through the project's Query. SQL errors
// in exec() and rows() are recorded as non-fatal test failures and the caller goes on, whereas
// tableRows() lets the error from opening its query pass to the caller.
const char* backendName(Backend backend)
{
    return backend == Backend::Sqlite ? "Sqlite" : "Postgres";
}

void PrintTo(const Store& store, std::ostream* out)
{
    *out << backendName(store.backend) << ", " << schemaName(store.schema) << " schema";
}

std::vector<Store> allStores()
{
    return {{Backend::Sqlite, Schema::Project}, {Backend::Sqlite, Schema::Strict},
            {Backend::Postgres, Schema::Project}, {Backend::Postgres, Schema::Strict}};
}

// GoogleTest needs parameter names that are unique and made of letters, digits or underscores, so
// the parts are joined without a separator: Postgres with the strict schema gives PostgresStrict.
std::string storeName(const ::testing::TestParamInfo<Store>& info)
{
    return std::string(backendName(info.param.backend)) +
           (info.param.schema == Schema::Strict ? "Strict" : "");
}

void exec(Connection& connection, const QString& sql)
{
    QSqlQuery q(connection.database());
    if (!q.exec(sql))
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

QList<QStringList> rows(Connection& connection, const QString& sql)
{
    QList<QStringList> out;
    Query q(&connection);
    q.setSql(sql);
    try {
        q.open();
    } catch (const DbError& e) {
        ADD_FAILURE() << sql.toStdString() << ": " << e.message().toStdString();
        return out;
    }
    for (; !q.eof(); q.next()) {
        QStringList row;
        for (const QString& name : q.fieldNames())
            row.append(q.fieldByName(name).asString());
        out.append(row);
    }
    return out;
}

QString scalar(Connection& connection, const QString& sql)
{
    const QList<QStringList> r = rows(connection, sql);
    return r.isEmpty() || r.first().isEmpty() ? QStringLiteral("<none>") : r.first().first();
}

// Unlike rows(), this keeps each value as a QVariant, so a null stays distinct from an empty text.
// The explicit order makes two readings of a table comparable row by row.
QList<QVariantList> tableRows(Connection& connection, const QString& table)
{
    Query q(&connection);
    q.setSql(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, connection.rowOrder(table)));
    q.open();
    QList<QVariantList> out;
    for (int r = 0; r < q.recordCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < q.fieldNames().size(); ++c)
            row.append(q.value(r, c));
        out.append(row);
    }
    return out;
}

std::string describeRows(const QList<QVariantList>& rows)
{
    QStringList lines;
    for (const QVariantList& row : rows) {
        QStringList cells;
        for (const QVariant& v : row)
            cells.append(v.isNull() ? QStringLiteral("NULL") : v.toString());
        lines.append(cells.join(u'|'));
    }
    return lines.join(u'\n').toStdString();
}

std::unique_ptr<Connection> freshDatabase(Backend backend, const QString& sqliteFile,
                                          const QString& catalog)
{
    auto connection = std::make_unique<Connection>();
    if (backend == Backend::Sqlite) {
        // The two parts are joined as they are, so the file lands inside the host folder only when
        // the variable ends with a separator.
        const QString path = qEnvironmentVariable("CORVANE_HOST_DIR") + sqliteFile;
        // A file left from before would bring its old rows along; when there is none, remove()
        // just returns false.
        QFile::remove(path);
        connection->setConnectionString(createSqliteDatabase(path, fixtureSchemaSql(Dialect::Sqlite)));
    } else {
        PgServer& server = PgServer::shared();
        if (!server.available()) {
            ADD_FAILURE() << "PostgreSQL test server: " << server.error().toStdString();
            // Callers have to test for null: TransferForm keeps the pointer and reports it through
            // ready().
            return nullptr;
        }
        // The reset comes before the connection is opened, so the caller's session starts on the
        // fresh catalog.
        server.resetDatabase(catalog);
        connection->setConnectionString(server.connectionString(catalog));
    }
    connection->open();
    return connection;
}

} // namespace corvane::test
