// Shared pieces of the fuzz targets: splitting an input into fields, a failed property as a crash.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace corvane::fuzz {

// The raw bytes of one input.
inline QByteArrayView bytes(const uint8_t* data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Splits an input into `count` UTF-8 texts at its first count - 1 NUL bytes; the last field takes
// the rest (NULs included), missing fields are empty. Seeds are written the same way.
inline QList<QString> fields(const uint8_t* data, size_t size, int count)
{
    QList<QString> out;
    QByteArrayView rest = bytes(data, size);
    for (int i = 0; i < count - 1; ++i) {
        const qsizetype nul = rest.indexOf('\0');
        if (nul < 0) {
            out.append(QString::fromUtf8(rest));
            rest = {};
            continue;
        }
        out.append(QString::fromUtf8(rest.first(nul)));
        rest = rest.sliced(nul + 1);
    }
    out.append(QString::fromUtf8(rest));
    return out;
}

// A property that does not hold: print it with the input's texts and abort, which libFuzzer
// reports as a crash and saves the input.
[[noreturn]] inline void fail(const char* property, const QList<QString>& texts = {})
{
    std::fprintf(stderr, "property failed: %s\n", property);
    for (const QString& t : texts)
        std::fprintf(stderr, "  \"%s\"\n", t.toUtf8().toPercentEncoding(" =;.,[]").constData());
    std::abort();
}

} // namespace corvane::fuzz

#define FUZZ_CHECK(cond, ...)                                                                      \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::corvane::fuzz::fail(#cond, {__VA_ARGS__});                                           \
    } while (false)
