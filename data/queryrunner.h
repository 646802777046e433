// The query runner and the alias lookup of sheet column captions.
#pragma once

#include <QString>
#include <QVariantList>

namespace corvane {

class Query;

// Runs one statement written in the Jet dialect on a query attached to a connection, `values`
// bound in order to its '?' placeholders. On a connection that is not one of the local files the
// dialect is rewritten (#dates# quoted, "delete *" unstarred) and a probe first checks that the
// server answers; a silent server is reported and the statement is not run. A probe that fails
// because an earlier statement aborted the open transaction (Connection::transactionAbortedBy)
// reports that statement's failure instead, titled 系统提示: the server does answer. True when
// the statement opened a result set; after a failure the query is closed and at end of data.
bool RunQuery(Query& query, const QString& statement, const QVariantList& values = {});
// RunQuery without the probe, for a run of statements on a server that has just answered one:
// each lookup of a long run would otherwise cost two round trips instead of one.
bool RunQueryUnprobed(Query& query, const QString& statement, const QVariantList& values = {});

// The display name of a sheet column caption from table 别名 of the settings connection;
// `defaultText` when there is none or on any error.
QString AliasOf(const QString& caption, const QString& defaultText);

} // namespace corvane
