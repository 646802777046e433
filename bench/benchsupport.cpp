// Shared pieces of the benchmark programs.
#include "bench/benchsupport.h"

#include "data/transfersheet.h"
#include "transfer/cktb.h"

#include <QApplication>
#include <QSqlDriver>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include <libpq-fe.h>

// Carries the steps the benchmark programs have in common. runBenchmarks() puts the application
// and the message recorder in place around the run, and the other functions make a database once,
// fill the form's sheet and send rows in bulk. copyRows() reaches through Qt's driver to the libpq
// connection, whose incomplete type is declared here so that Qt can handle the pointer.
Q_DECLARE_OPAQUE_POINTER(PGconn*)

namespace corvane::bench {

QString goodsName(int i)
{
    return QStringLiteral("商品%1").arg(i, 5, 10, QLatin1Char('0'));
}

bool BenchDatabase::open(test::Backend backend, const QString& sqliteFile, const QString& catalog)
{
    if (db)
        return false;
    // Made before the database that lives in it; as the member declared first it is also destroyed
    // last, after the connection.
    if (backend == test::Backend::Sqlite)
        folder = std::make_unique<test::TempHostFolder>();
    db = test::freshDatabase(backend, sqliteFile, catalog);
    return true;
}

void fillSheet(TForm_cktb& form, int lines, const QString& sourceWarehouse,
               const QString& destinationWarehouse)
{
    for (int i = 0; i < lines; ++i)
        form.appendSheetLine({{caption::kGoodsName, goodsName(i)},
                              {caption::kBatch, QStringLiteral("B1")},
                              {caption::kCurrentStock, QStringLiteral("1000000")},
                              {caption::kUnit, QStringLiteral("个")},
                              {caption::kSourceWarehouse, sourceWarehouse},
                              {caption::kDestinationWarehouse, destinationWarehouse},
                              {caption::kQuantity, QStringLiteral("1")}});
}

void copyRows(const QSqlDatabase& db, const QString& target, int columns, const QVariantList& values)
{
    // The driver's handle is a QVariant holding the PGconn*, so constData() points at that
    // pointer.
    PGconn* pg = *static_cast<PGconn* const*>(db.driver()->handle().constData());
    PGresult* r = PQexec(pg, (QStringLiteral("COPY ") + target + QStringLiteral(" FROM STDIN")).toUtf8().constData());
    PQclear(r);
    QByteArray data;
    // Builds COPY's text format, with \N for null and 17 digits so that a double survives the
    // round trip. Text must hold no tab, line break or backslash, which have a meaning there.
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (v.isNull())
            data += "\\N";
        else if (v.metaType().id() == QMetaType::Double)
            data += QByteArray::number(v.toDouble(), 'g', 17);
        else
            data += v.toString().toUtf8();
        // With 3 columns, values 0 and 1 end in a tab and value 2 in a line break.
        data += (i + 1) % columns ? '\t' : '\n';
    }
    PQputCopyData(pg, data.constData(), int(data.size()));
    PQputCopyEnd(pg, nullptr);
    // libpq accepts no new command until PQgetResult() has returned null.
    while ((r = PQgetResult(pg))) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            throw std::runtime_error(PQresultErrorMessage(r));
        PQclear(r);
    }
}

test::MessageRecorder& recorder()
{
    static test::MessageRecorder messages;
    return messages;
}

int runBenchmarks(int argc, char** argv, const std::function<void()>& after, RunOptions options)
{
    // Qt reads the variable when the application is constructed, so it is set first.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setMessageService(&recorder());
    std::vector<char*> args(argv, argv + argc);
    // A writable array, because the arguments are char*. It goes right after the program name, so
    // a flag from the command line comes later and can override it.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (options.interleave)
        args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    if (after)
        after();
    std::fflush(stdout);
    benchmark::Shutdown();
    setMessageService(nullptr);
    return 0;
}

} // namespace corvane::bench
