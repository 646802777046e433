// What the benchmarks share: their databases and goods, the transfer sheet they post, COPY
// through libpq, manual iteration times, and main().
#pragma once

#include "platform/db/connection.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/messagerecorder.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {
class TForm_cktb;
}

namespace corvane::bench {

// "商品00042": the name of the i-th goods of a bench database.
QString goodsName(int i);

// A fresh database of the backend, kept for the run (and dropped before the application object
// goes); a SQLite file lives in a temporary host folder of its own.
struct BenchDatabase {
    std::unique_ptr<test::TempHostFolder> folder;
    std::unique_ptr<Connection> db;

    // Opens it on first use: true when it was opened now and wants its seed.
    bool open(test::Backend backend, const QString& sqliteFile, const QString& catalog);
};

// Appends one sheet line per goods 0..lines-1: 1 of batch B1 (stock 1000000, unit 个) from one
// warehouse to another.
void fillSheet(TForm_cktb& form, int lines, const QString& sourceWarehouse,
               const QString& destinationWarehouse);

// Rows into "table (columns)" on a PostgreSQL connection with COPY FROM STDIN, values row after
// row; throws std::runtime_error when the server refuses them.
void copyRows(const QSqlDatabase& db, const QString& target, int columns, const QVariantList& values);

// Manual iteration times (UseManualTime) and their mean.
struct ManualTime {
    double total = 0;
    std::int64_t runs = 0;

    void record(benchmark::State& state, double seconds)
    {
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    double mean() const { return runs > 0 ? total / static_cast<double>(runs) : 0; }
};

// The messages of the run, recorded instead of shown.
test::MessageRecorder& recorder();

struct RunOptions {
    // Repetitions of different benchmarks run interleaved in random order, so that each figure
    // meets the machine in the same state as its floor.
    bool interleave = false;
};

// main() of a benchmark program: an offscreen QApplication (unless QT_QPA_PLATFORM names
// another), messages recorded, the benchmarks the command line selects, then `after` (the
// summary, and dropping the run's connections) while the application still exists.
int runBenchmarks(int argc, char** argv, const std::function<void()>& after, RunOptions options = {});

} // namespace corvane::bench
