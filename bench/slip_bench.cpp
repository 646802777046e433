// The transfer slip of N lines on the demo slip template: 打印预览 from the click until the preview
// window shows, and the slip laid out and written as PDF, beside a floor measured in the same run:
// the same rows as one HTML table, laid out and printed by QTextDocument. Also a slip of one line
// whose goods name has no break opportunity, to show that its layout grows with the name.
#include "bench/benchsupport.h"
#include "data/callcontext.h"
#include "platform/report/previewwindow.h"
#include "platform/report/reportpages.h"
#include "platform/report/reporttemplate.h"
#include "platform/report/templatefile.h"
#include "tests/support/modal.h"
#include "transfer/cktb.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QImage>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <tuple>
#include <utility>

using namespace corvane;
using namespace corvane::bench;

namespace {

const QStringList kFields{QStringLiteral("序号"),     QStringLiteral("名称"),     QStringLiteral("规格"),
                          QStringLiteral("批号"),     QStringLiteral("尺码"),     QStringLiteral("颜色"),
                          QStringLiteral("生产日期"), QStringLiteral("有效日期"), QStringLiteral("单位"),
                          QStringLiteral("数量"),     QStringLiteral("单号")};

QStringList record(int n, const QString& name)
{
    return {QString::number(n), name, QStringLiteral("500g"), QStringLiteral("B1"), QStringLiteral("M"),
            QStringLiteral("红"), QStringLiteral("2026-01-01"), QStringLiteral("2027-01-01"), QStringLiteral("个"),
            QStringLiteral("1"), QStringLiteral("20260105140907")};
}

// What 打印预览 hands the runtime for N lines: the d1 rows and the three variables.
ReportData slipData(int lines, const QString& longName = QString())
{
    ReportDataSet rows;
    rows.fields = kFields;
    for (int n = 1; n <= lines; ++n)
        rows.rows.append(record(n, longName.isEmpty() ? goodsName(n) : longName));
    ReportData data;
    data.setDataSet(QStringLiteral("d1"), rows);
    data.setVariable(QStringLiteral("调出仓库"), QStringLiteral("甲"));
    data.setVariable(QStringLiteral("调入仓库"), QStringLiteral("乙"));
    data.setVariable(QStringLiteral("制单人"), QStringLiteral("张三"));
    return data;
}

const QString& slipTemplate()
{
    static const QString source = readTemplateFile(QStringLiteral(CORVANE_SLIP_TEMPLATE));
    return source;
}

// The floor's document: the slip template's detail table on its own, with the same markup, its
// detail row filled in once per record and its totals as plain numbers.
QString floorHtml(int lines)
{
    static const QRegularExpression table(
        QStringLiteral("<table\\b(?:(?!</table>).)*?data-repeat(?:(?!</table>).)*</table>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression row(QStringLiteral("<tr data-repeat=\"d1\">.*?</tr>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    const QString markup = table.match(slipTemplate()).captured(0);
    const auto detail = row.match(markup);
    QString html = markup.left(detail.capturedStart());
    for (int n = 1; n <= lines; ++n) {
        QString filled = detail.captured(0);
        filled.remove(QStringLiteral(" data-repeat=\"d1\""));
        const QStringList values = record(n, goodsName(n));
        for (qsizetype f = 0; f < kFields.size(); ++f)
            filled.replace(QStringLiteral("{{d1.") + kFields.at(f) + QStringLiteral("}}"), values.at(f));
        html += filled;
    }
    QString totals = markup.mid(detail.capturedEnd());
    totals.replace(QStringLiteral("{{#count d1}}"), QString::number(lines));
    totals.replace(QStringLiteral("{{#sum d1.数量}}"), QString::number(lines));
    return html + totals;
}

struct Figures {
    double previewSeconds = 0;
    double pdfSeconds = 0;
    double floorSeconds = 0;
    int pages = 0;
};
std::map<int, Figures> figures;

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The slip laid out from `data` and written as PDF (unless `pdf` is empty) once an iteration: the
// mean time and the pages.
std::pair<double, int> timeSlipPdf(benchmark::State& state, const ReportData& data, const QString& pdf)
{
    ManualTime times;
    int pageCount = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ReportPages pages(ReportTemplate::parse(slipTemplate()), data);
        if (!pdf.isEmpty())
            pages.writePdf(pdf);
        times.record(state, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        pageCount = pages.pageCount();
    }
    state.counters["pages"] = pageCount;
    return {times.mean(), pageCount};
}

void BM_SlipPdf(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    Figures& f = figures[lines];
    std::tie(f.pdfSeconds, f.pages) = timeSlipPdf(state, slipData(lines), scratch().filePath(QStringLiteral("slip.pdf")));
}

void BM_FloorHtmlTable(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const QString html = floorHtml(lines);
    if (html.contains(QLatin1String("{{")) || !html.contains(goodsName(lines))) {
        state.SkipWithError("the slip template's table was not found");
        return;
    }
    const QString pdf = scratch().filePath(QStringLiteral("floor.pdf"));
    ManualTime times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QTextDocument doc;
        doc.setHtml(html);
        QPdfWriter writer(pdf);
        writer.setResolution(600);
        doc.print(&writer);
        times.record(state, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    figures[lines].floorSeconds = times.mean();
}

// 打印预览 on the transfer form with N lines, from the click until the preview window is up: the
// slip rows written to 临时数据表 of a SQLite print-data database, the slip laid out, the window shown.
void BM_PreviewShown(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    test::TempHostFolder folder;
    folder.writeFile(QStringLiteral("print/商品调拨单.prt"), slipTemplate().toUtf8());
    Connection print;
    print.setConnectionString(folder.createDatabase(QStringLiteral("uenlo.sdb")));
    print.open();
    Connection host;
    host.setConnectionString(folder.createDatabase(QStringLiteral("obrin.sdb")));
    host.open();
    callContext().HostConnection = &host;
    callContext().PrintConnection = &print;
    {
        TForm_cktb form;
        fillSheet(form, lines, QStringLiteral("甲"), QStringLiteral("乙"));
        ManualTime times;
        for (auto _ : state) {
            QElapsedTimer timer;
            double shown = 0;
            test::whenModalOpen<PreviewWindow>([&](PreviewWindow&) {
                shown = static_cast<double>(timer.nsecsElapsed()) / 1e9;
            });
            timer.start();
            form.PopupMenu2Preview->trigger();
            if (shown <= 0)
                state.SkipWithError("the preview did not show");
            times.record(state, shown);
        }
        figures[lines].previewSeconds = times.mean();
    }
    callContext().HostConnection = nullptr;
    callContext().PrintConnection = nullptr;
}

// One line whose goods name is N letters with no break opportunity: laid out, and laid out and
// written as PDF.
void BM_LongNameLayout(benchmark::State& state)
{
    timeSlipPdf(state, slipData(1, QString(static_cast<qsizetype>(state.range(0)), u'W')), QString());
}

void BM_LongNamePdf(benchmark::State& state)
{
    timeSlipPdf(state, slipData(1, QString(static_cast<qsizetype>(state.range(0)), u'W')),
                scratch().filePath(QStringLiteral("long.pdf")));
}

BENCHMARK(BM_SlipPdf)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorHtmlTable)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewShown)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongNameLayout)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongNamePdf)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        for (const auto& [lines, f] : figures) {
            if (f.pdfSeconds <= 0 || f.floorSeconds <= 0)
                continue;
            std::printf("%d lines: slip laid out and written as PDF %.0f ms (%d pages), HTML table printed by "
                        "QTextDocument %.0f ms, ratio %.2f",
                        lines, f.pdfSeconds * 1e3, f.pages, f.floorSeconds * 1e3, f.pdfSeconds / f.floorSeconds);
            if (f.previewSeconds > 0)
                std::printf("; 打印预览 until the window shows %.0f ms", f.previewSeconds * 1e3);
            std::printf("\n");
        }
    });
}
