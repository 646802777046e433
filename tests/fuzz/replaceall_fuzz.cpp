// ReplaceAll on any text, pattern and replacement: it ends (libFuzzer's -timeout and -rss_limit_mb
// catch a run that does not); wherever a literal search from the start ends within a few dozen
// replacements, its result is ReplaceAll's; otherwise ReplaceAll gives either such a result (no
// occurrence left) or the one left-to-right pass.
#include "data/texthelpers.h"
#include "tests/fuzz/fuzzinput.h"
#include "tests/support/searchedfromthestart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QList<QString> f = fuzz::fields(data, size, 3);
    const QString& pattern = f[0];
    const QString& replacement = f[1];
    const QString& text = f[2];
    const QString result = ReplaceAll(text, pattern, replacement);

    if (pattern.isEmpty() || !text.contains(pattern) || replacement == pattern) {
        FUZZ_CHECK(result == text, pattern, replacement, text, result);
        return 0;
    }
    const QString onePass = QString(text).replace(pattern, replacement);
    if (replacement.size() <= pattern.size()) {
        // A search that never grows the text always ends.
        FUZZ_CHECK(!result.contains(pattern), pattern, replacement, text, result);
        FUZZ_CHECK(result.size() < text.size() || replacement.size() == pattern.size(), pattern,
                   replacement, text, result);
    } else {
        FUZZ_CHECK(result == onePass || !result.contains(pattern), pattern, replacement, text,
                   result);
    }
    if (text.size() <= 256) {
        if (const auto restarted = test::searchedFromTheStart(text, pattern, replacement, 64))
            FUZZ_CHECK(result == *restarted, pattern, replacement, text, result);
    }
    return 0;
}
