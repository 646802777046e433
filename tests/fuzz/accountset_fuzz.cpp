// The account-set connection string for any address and port: refused, or a text of exactly
// the six keys whose server is the address and port.
#include "data/accountset.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "tests/fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QList<QString> f = fuzz::fields(data, size, 2);
    QString text;
    try {
        text = AccountSetConnectionString(f[0], f[1]);
    } catch (const DbError&) {
        return 0;
    }
    const ConnectionString parsed = ConnectionString::parse(text);
    FUZZ_CHECK(parsed.pairs().size() == 6, f[0], f[1], text);
    FUZZ_CHECK(parsed.value(QStringLiteral("data source")) == f[0] + u',' + f[1], f[0],
               f[1], text);
    FUZZ_CHECK(parsed.value(QStringLiteral("user id")) == QLatin1String("sa"), f[0], f[1], text);
    FUZZ_CHECK(parsed.value(QStringLiteral("initial catalog")) == QLatin1String("vornx"), f[0], f[1],
               text);
    return 0;
}
