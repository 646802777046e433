// ReplaceAll on any text, pattern and replacement: it ends (libFuzzer's -timeout and -rss_limit_mb
// catch a run that does not); a replacement no longer than the pattern leaves no occurrence of it,
// and a longer one is one left-to-right pass.
#include "data/texthelpers.h"
#include "tests/fuzz/fuzzinput.h"

namespace {

// Whether an end of `replacement` can make up part of an occurrence of `pattern` together with
// the text beside it.
bool canOverlap(const QString& pattern, const QString& replacement)
{
    for (qsizetype k = 1; k < pattern.size() && k <= replacement.size(); ++k)
        if (pattern.startsWith(QStringView(replacement).last(k)) ||
            pattern.endsWith(QStringView(replacement).first(k)))
            return true;
    return false;
}

} // namespace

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
    if (replacement.size() <= pattern.size()) {
        FUZZ_CHECK(!result.contains(pattern), pattern, replacement, text, result);
        FUZZ_CHECK(result.size() < text.size() || replacement.size() == pattern.size(), pattern,
                   replacement, text, result);
        return 0;
    }
    FUZZ_CHECK(result == QString(text).replace(pattern, replacement), pattern, replacement, text,
               result);
    if (!replacement.contains(pattern) && !canOverlap(pattern, replacement))
        FUZZ_CHECK(!result.contains(pattern), pattern, replacement, text, result);
    return 0;
}
