// The reference for ReplaceAll: the search from the start done literally.
#pragma once

#include <QString>

#include <optional>

namespace corvane::test {

// Replaces the first occurrence of pattern, searching again from the start each time, for at
// most `steps` replacements; nullopt when it has not ended by then.
inline std::optional<QString> searchedFromTheStart(QString text, const QString& pattern,
                                                   const QString& replacement, int steps)
{
    for (int step = 0; step <= steps; ++step) {
        const qsizetype at = text.indexOf(pattern);
        if (at < 0)
            return text;
        text.replace(at, pattern.size(), replacement);
    }
    return std::nullopt;
}

} // namespace corvane::test
