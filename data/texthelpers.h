// The small text helpers every part shares.
#pragma once

#include <QString>

namespace corvane {

// Replaces every occurrence of `pattern`, searching again from the start after each replacement
// ("ab" -> "bbb" on "aab" gives "bbbbb"). Where that search would never end (the replacement
// holds the pattern, or keeps re-forming it with the text around it), the result is one
// left-to-right pass instead, so the call always ends. A search whose text would grow beyond
// 16,384 characters, or 16 times the text and replacement, counts as one that never ends. An
// empty pattern changes nothing.
QString ReplaceAll(const QString& text, const QString& pattern, const QString& replacement);

// The value of the first "key=" in `text` up to the next CR LF; empty when absent or when no
// CR LF follows.
QString ValueOfKey(const QString& text, const QString& key);

// Strips trailing zeros after a decimal point, at most 11, and then a trailing point.
QString TrimZeros(const QString& text);

// The text scrambler. `key` is completed from the ScramblerKey setting to 16 characters.
// Unscramble gives the empty text for an odd pair that is not hexadecimal.
QString Unscramble(const QString& scrambled, const QString& key);
QString Scramble(const QString& plain, const QString& key);

} // namespace corvane
