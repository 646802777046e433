// The query runner and the small text helpers every part shares.
#pragma once

#include <QString>
#include <QVariantList>

namespace corvane {

class Query;

// Runs one statement written in the Jet dialect on a query attached to a connection, `values`
// bound in order to its '?' placeholders. On a connection that is not one of the local files the
// dialect is rewritten (#dates# quoted, "delete *" unstarred) and a probe first checks that the
// server answers; a silent server is reported and the statement is not run. True when the
// statement opened a result set; after a failure the query is closed and at end of data.
bool RunQuery(Query& query, const QString& statement, const QVariantList& values = {});

// Replaces every occurrence of `pattern`, searching again from the start after each replacement.
// A replacement that holds the pattern, or is longer than it, is applied in one left-to-right
// pass instead, so the call always ends. An empty pattern changes nothing.
QString ReplaceAll(const QString& text, const QString& pattern, const QString& replacement);

// The value of the first "key=" in `text` up to the next CR LF; empty when absent or when no
// CR LF follows.
QString ValueOfKey(const QString& text, const QString& key);

// Strips trailing zeros after a decimal point, at most 11, and then a trailing point.
QString TrimZeros(const QString& text);

// The display name of a sheet column caption from table 别名 of the settings connection;
// `defaultText` when there is none or on any error.
QString AliasOf(const QString& caption, const QString& defaultText);

// The text scrambler. `key` is completed from the ScramblerKey setting to 16 characters.
// Unscramble gives the empty text for an odd pair that is not hexadecimal.
QString Unscramble(const QString& scrambled, const QString& key);
QString Scramble(const QString& plain, const QString& key);

} // namespace corvane
