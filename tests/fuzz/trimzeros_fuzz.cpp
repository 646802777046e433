// TrimZeros on any text: it only ever cuts the end, and what it leaves after a point ends in a
// zero only when all 11 passes cut something.
#include "data/texthelpers.h"
#include "tests/fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QString trimmed = TrimZeros(text);

    FUZZ_CHECK(text.startsWith(trimmed), text, trimmed);
    const qsizetype cut = text.size() - trimmed.size();
    // Each pass cuts at most one zero and one point.
    FUZZ_CHECK(cut <= 22, text, trimmed);
    if (!text.contains(u'.'))
        FUZZ_CHECK(cut == 0, text, trimmed);
    // Only zeros and points go.
    for (QChar c : QStringView(text).sliced(trimmed.size()))
        FUZZ_CHECK(c == u'0' || c == u'.', text, trimmed);
    // A pass that cuts nothing leaves the text as it is for every later pass too.
    if (trimmed.contains(u'.') && trimmed.endsWith(u'0'))
        FUZZ_CHECK(cut >= 11, text, trimmed);
    if (trimmed.contains(u'.') && trimmed.endsWith(u'.'))
        FUZZ_CHECK(cut >= 11, text, trimmed);
    return 0;
}
