// The connection-string reader on any text: it throws DbError with a text of its own that
// quotes nothing of the input, or returns keys that are non-empty and trimmed; the pairs built
// back into a string (values quoted where needed) read as the same pairs.
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "tests/fuzz/fuzzinput.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    ConnectionString keys;
    try {
        keys = ConnectionString::parse(text);
    } catch (const DbError& e) {
        // The text may hold a password: the error names the piece by number only.
        static const QRegularExpression own(QStringLiteral(
            "^连接字符串格式错误：第 \\d+ 项(缺少“=”，应写成 名称=值|缺少名称|的值缺少结束引号|"
            "的值在结束引号后还有文字)$"));
        FUZZ_CHECK(own.match(e.message()).hasMatch(), text, e.message());
        return 0;
    }

    for (const auto& [key, value] : keys.pairs()) {
        FUZZ_CHECK(!key.isEmpty() && key == key.trimmed(), text, key);
        FUZZ_CHECK(!key.contains(u';') && !key.contains(u'='), text, key);
        FUZZ_CHECK(keys.value(key) == value, text, key);
    }
    const QString written = keys.toString();
    ConnectionString again;
    try {
        again = ConnectionString::parse(written);
    } catch (const DbError&) {
        fuzz::fail("written pairs parse", {text, written});
    }
    FUZZ_CHECK(again.pairs() == keys.pairs(), text, written);
    return 0;
}
