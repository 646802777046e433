// Reading a number from a sheet cell: parseNumber accepts only plain decimal text, gives a finite
// value, agrees with Qt's C-locale reading where both read one, and readNumber gives 0 otherwise.
#include "tests/fuzz/fuzzinput.h"
#include "platform/text/numbers.h"

#include <QLocale>
#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<double> value = parseNumber(text);
    const double read = readNumber(text);

    if (!value) {
        FUZZ_CHECK(read == 0.0 && !std::signbit(read), text);
        return 0;
    }
    FUZZ_CHECK(std::isfinite(*value), text);
    FUZZ_CHECK(std::memcmp(&read, &*value, sizeof read) == 0, text);
    const QString t = text.trimmed();
    for (QChar c : t)
        FUZZ_CHECK(QStringView(u"+-.0123456789eE").contains(c), text);

    bool ok = false;
    const double qt = QLocale::c().toDouble(t, &ok);
    if (ok)
        FUZZ_CHECK(qt == *value, text, QString::number(qt, 'g', 17), QString::number(*value, 'g', 17));
    // What it reads, written out again, reads as the same number.
    const std::optional<double> again = parseNumber(QString::number(*value, 'g', 17));
    FUZZ_CHECK(again && *again == *value, text, QString::number(*value, 'g', 17));
    return 0;
}
