// The connection-string parser on any text: it throws DbError or returns keys that are non-empty,
// trimmed and lower-case; writing the pairs back as a string and parsing it gives the same pairs.
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "tests/fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    QHash<QString, QString> pairs;
    try {
        pairs = parseConnectionString(text);
    } catch (const DbError& e) {
        FUZZ_CHECK(!e.message().isEmpty(), text);
        return 0;
    }

    QString written;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        const QString& key = it.key();
        FUZZ_CHECK(!key.isEmpty() && key == key.trimmed() && key == key.toLower(), text, key);
        FUZZ_CHECK(!key.contains(u';') && !key.contains(u'='), text, key);
        QString value = it.value();
        written += key + QStringLiteral("=\"") + value.replace(u'"', QStringLiteral("\"\"")) +
                   QStringLiteral("\";");
    }
    QHash<QString, QString> again;
    try {
        again = parseConnectionString(written);
    } catch (const DbError&) {
        fuzz::fail("written pairs parse", {text, written});
    }
    FUZZ_CHECK(again == pairs, text, written);
    return 0;
}
