// ValueOfKey on any text and key: the value is what lies between the first "key=" and the next
// CR LF, and never holds a CR LF itself.
#include "data/texthelpers.h"
#include "tests/fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QList<QString> f = fuzz::fields(data, size, 2);
    const QString& key = f[0];
    const QString& text = f[1];
    const QString value = ValueOfKey(text, key);

    FUZZ_CHECK(!value.contains(QLatin1String("\r\n")), key, text, value);
    const QString marker = key + u'=';
    const qsizetype p = text.indexOf(marker);
    if (p < 0) {
        FUZZ_CHECK(value.isEmpty(), key, text, value);
        return 0;
    }
    if (!value.isEmpty()) {
        // The value follows the marker directly and a CR LF follows the value.
        const qsizetype start = p + marker.size();
        FUZZ_CHECK(QStringView(text).sliced(start).startsWith(value), key, text, value);
        FUZZ_CHECK(QStringView(text).sliced(start + value.size()).startsWith(u"\r\n"), key, text,
                   value);
    }
    return 0;
}
