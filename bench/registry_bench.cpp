// Reading an account-set registry of N account sets as the cross-database entry and its connect
// buttons do (every name of section 账套, then one key of each account set's section), beside a
// floor: the same bytes split into lines and decoded, with nothing kept.
#include "platform/sys/inifile.h"
#include "platform/text/gbk.h"

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

QByteArray registry(int n)
{
    QString text = QStringLiteral("[账套]\r\n");
    for (int i = 1; i <= n; ++i)
        text += QStringLiteral("%1=门店%1\r\n").arg(i);
    for (int i = 1; i <= n; ++i)
        text += QStringLiteral("[门店%1]\r\n地址=10.0.%2.%3\r\n端口=7788\r\nVPN=0\r\n")
                    .arg(i).arg(i / 256 % 256).arg(i % 256);
    return toGbk(text);
}

void BM_ReadRegistry(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const QByteArray bytes = registry(n);
    const QString section = QStringLiteral("账套");
    for (auto _ : state) {
        const IniFile ini = IniFile::fromBytes(bytes);
        const auto count = ini.sectionKeys(section).size();
        for (qsizetype i = 1; i <= count; ++i) {
            const QString name = ini.readString(section, QString::number(i), {});
            benchmark::DoNotOptimize(ini.readString(name, QStringLiteral("端口"), {}));
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_SplitAndDecodeFloor(benchmark::State& state)
{
    const QByteArray bytes = registry(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        qsizetype start = 0;
        while (start < bytes.size()) {
            qsizetype end = bytes.indexOf('\n', start);
            if (end < 0)
                end = bytes.size();
            benchmark::DoNotOptimize(fromGbk(QByteArrayView(bytes).sliced(start, end - start)).trimmed());
            start = end + 1;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

BENCHMARK(BM_ReadRegistry)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAndDecodeFloor)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
