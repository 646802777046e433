// The query runner with its dialect rewrite and probe, and the alias lookup.
#include "data/queryrunner.h"

#include "data/schema.h"
#include "data/texthelpers.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "data/callcontext.h"
#include "platform/sys/messages.h"

namespace corvane {
namespace {

bool isLocalDatabase(const QString& connectionString)
{
    // Asked before every statement, nearly always of the same connection.
    thread_local std::pair<QString, bool> last;
    if (last.first != connectionString || last.first.isNull())
        last = {connectionString, connectionString.contains(schema::kSettingsFile) ||
                                      connectionString.contains(schema::kLocalFile1) ||
                                      connectionString.contains(schema::kLocalFile2)};
    return last.second;
}

bool run(Query& query, const QString& statement, const QVariantList& values, bool probe)
{
    QString sql = statement;
    const QString connectionString =
        query.connection() ? query.connection()->connectionString() : QString();
    if (!isLocalDatabase(connectionString)) {
        if (sql.contains(QLatin1String("=#")) || sql.contains(QLatin1String("<#")) ||
            sql.contains(QLatin1String("#)")))
            sql = ReplaceAll(sql, QStringLiteral("#"), QStringLiteral("'"));
        sql = ReplaceAll(sql, QStringLiteral("delete *"), QStringLiteral("delete "));
        sql = ReplaceAll(sql, QStringLiteral("Delete *"), QStringLiteral("Delete "));
        sql = ReplaceAll(sql, QStringLiteral("DELETE *"), QStringLiteral("DELETE "));

        if (probe) {
            // A transaction that a failed statement aborted fails every statement, the probe
            // too, on a server that answers: then the user is told of that failure, not of a
            // server out of reach.
            const QString aborted =
                query.connection() ? query.connection()->transactionAbortedBy() : QString();
            // The probe only asks whether the server answers: no row of it is fetched.
            query.close();
            query.setSql(QStringLiteral("SELECT * FROM ") + schema::kSystemSettings);
            query.setParameters({});
            const bool appendOnly = query.appendOnly();
            query.setAppendOnly(true);
            const bool answered = query.tryOpen();
            query.setAppendOnly(appendOnly);
            if (!answered) {
                query.close();
                if (!aborted.isEmpty() && !query.connection()->isLost())
                    showMessage(aborted, kDefaultTitle);
                else
                    showMessage(QStringLiteral("失败,连接不到服务器，请先确认服务器与网络能正常运行后，再打开本程序！"),
                                QString());
                return false;
            }
        }
    }
    query.close();
    query.setSql(sql);
    query.setParameters(values);
    return query.tryOpen();
}

} // namespace

bool RunQuery(Query& query, const QString& statement, const QVariantList& values)
{
    return run(query, statement, values, true);
}

bool RunQueryUnprobed(Query& query, const QString& statement, const QVariantList& values)
{
    return run(query, statement, values, false);
}

QString AliasOf(const QString& caption, const QString& defaultText)
{
    Connection* settings = callContext().SettingsConnection;
    if (!settings)
        return defaultText;
    try {
        Query query(settings);
        // The caption travels as a bound value, never as part of the statement.
        RunQuery(query, QStringLiteral("SELECT *  FROM 别名 where (字段=?)"), {caption});
        if (!query.eof())
            return query.fieldByName(QStringLiteral("别名")).asString();
    } catch (const DbError&) {
    }
    return defaultText;
}

} // namespace corvane
