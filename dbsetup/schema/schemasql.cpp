// Schema SQL from the embedded resources, split into statements and run on a database.
#include "dbsetup/schema/schemasql.h"

#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace corvane {
namespace {

// Runs every statement on db; the caller holds the transaction.
void runStatements(QSqlDatabase db, const QStringList& statements)
{
    QSqlQuery query(db);
    // Sent one by one, since the SQLite driver takes a single statement per exec. The error ends
    // with the statement's first line, enough to find it in the script.
    for (const QString& statement : statements) {
        if (!query.exec(statement))
            throw DbError(QStringLiteral("建表失败: ") + sqlErrorText(query.lastError()) +
                          QStringLiteral("\n") + statement.section(u'\n', 0, 0));
    }
}

} // namespace

QString schemaSql(Dialect dialect)
{
    QString name;
    switch (dialect) {
    case Dialect::Sqlite:
        name = QStringLiteral(":/corvane/schema/sqlite.sql");
        break;
    case Dialect::PostgreSql:
        name = QStringLiteral(":/corvane/schema/postgresql.sql");
        break;
    // The empty text yields no statements, so loadSchema refuses this dialect with an error.
    case Dialect::SqlServer:
        return {};
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("找不到建表语句: ") + name);
    return QString::fromUtf8(file.readAll());
}

QStringList splitStatements(const QString& sql)
{
    QStringList statements;
    QString current;
    QChar quote; // the open quote character, or null outside quotes
    // A doubled quote needs no case of its own: in 'it''s; ok' the middle quotes close and reopen
    // the string, so the ; stays inside. Block comments and $$ bodies are not recognised, so a
    // script must not have a ; within one.
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            current += c;
        } else if (c == u'-' && i + 1 < sql.size() && sql.at(i + 1) == u'-') {
            // Stops at the newline, which the loop's own ++i then passes; the newline added below
            // keeps the words on both sides apart.
            while (i < sql.size() && sql.at(i) != u'\n')
                ++i;
            current += u'\n';
        } else if (c == u';') {
            if (!current.trimmed().isEmpty())
                statements.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    // Keeps a last statement that has no ; after it.
    if (!current.trimmed().isEmpty())
        statements.append(current.trimmed());
    return statements;
}

void loadSchema(Connection& connection)
{
    loadSchema(connection, schemaSql(connection.dialect()));
}

void loadSchema(Connection& connection, const QString& sql)
{
    const QStringList statements = splitStatements(sql);
    if (statements.isEmpty())
        throw DbError(QStringLiteral("这种数据库没有建表语句"));
    // Inside the caller's transaction nothing is committed here, and after a failure the rollback
    // is the caller's.
    if (connection.inTransaction()) {
        runStatements(connection.database(), statements);
        return;
    }
    TransactionGuard transaction(connection);
    runStatements(connection.database(), statements);
    transaction.commit();
}

QString createSqliteDatabase(const QString& path)
{
    return createSqliteDatabase(path, schemaSql(Dialect::Sqlite));
}

QString createSqliteDatabase(const QString& path, const QString& sql)
{
    // Checked first, because a failure below deletes the file at path, which must then be one made
    // here.
    if (QFileInfo::exists(path))
        throw DbError(QStringLiteral("数据库文件已经存在: ") + path);
    const QStringList statements = splitStatements(sql);
    // A unique name, since addDatabase replaces an existing connection of the same name.
    const QString name = QStringLiteral("corvane-schema-") + QUuid::createUuid().toString();
    QString failure;
    {
        // The block ends db's life before removeDatabase, which needs the connection's handles
        // gone. Errors are kept in failure rather than thrown at once, so that this clean-up and
        // the file's removal come first.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            failure = QStringLiteral("创建数据库失败: ") + sqlErrorText(db.lastError());
        } else {
            try {
                db.transaction();
                runStatements(db, statements);
                if (!db.commit())
                    failure = QStringLiteral("创建数据库失败: ") + sqlErrorText(db.lastError());
            } catch (const DbError& e) {
                db.rollback();
                failure = e.message();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!failure.isEmpty()) {
        QFile::remove(path);
        throw DbError(failure);
    }
    // The result names the Jet provider although the file is SQLite; seedDatabase hands it to
    // Connection as it stands.
    ConnectionString keys;
    keys.set(QStringLiteral("Provider"), kJetProvider);
    keys.set(QStringLiteral("Data Source"), path);
    return keys.toString();
}

} // namespace corvane
