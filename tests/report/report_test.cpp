// The report engine: templates filled from datasets and variables, pages, PDF, runtimes, windows.
#include "platform/db/query.h"
#include "platform/db/transactionguard.h"
#include "platform/report/designerwindow.h"
#include "platform/report/previewwindow.h"
#include "platform/report/progresswindow.h"
#include "platform/report/reporterror.h"
#include "platform/report/reportpages.h"
#include "platform/report/reportruntime.h"
#include "platform/report/templatefile.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "tests/support/modal.h"
#include "tests/support/pdftext.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace corvane::test {
namespace {

// A slip-like template: variables in the body, a detail table over d1, totals, page numbers.
const QString kSlip = QStringLiteral(R"(<report page="A5" margins="10">
<page-header><p>调拨单 {{单号}} 首行 {{#first d1.名称}}</p></page-header>
<p>调出：{{调出仓库}}　调入：{{调入仓库}}</p>
<table border="1" cellspacing="0" cellpadding="2" width="100%">
<thead><tr><th>序</th><th>名称</th><th>数量</th></tr></thead>
<tr data-repeat="D1"><td>{{#row}}</td><td>{{d1.名称}}</td><td>{{D1.数量}}</td></tr>
</table>
<p>合计 {{#count d1}} 行，数量 {{#sum d1.数量}}</p>
<page-footer><p>第 {{#page}} 页 共 {{#pages}} 页</p></page-footer>
</report>
)");

// A print-data database whose 临时数据表 holds `lines` rows named 商品1, 商品2 ... with
// quantities 1, 2 ..., and the query over them in order.
class SlipData {
public:
    // Zero is a valid count: the loop then inserts nothing and the query opens without records,
    // which the tests of missing names and of padding rely on. The database is opened first, the
    // rows are committed next, and the query is opened last so that it reads the committed rows.
    explicit SlipData(int lines)
    {
        db_.setConnectionString(folder_.createDatabase(QStringLiteral("uenlo.sdb")));
        db_.open();
        // One transaction spans the inserts, so a slip of several hundred rows is committed once.
        TransactionGuard rows(db_);
        // The marker %1 stands three times in the statement and one arg() call replaces all three,
        // so n = 2 inserts the sequence number 2, the name 商品2 and the quantity 2. Tests compare
        // these three to prove that the cells of a row belong together.
        for (int n = 1; n <= lines; ++n)
            exec(db_, QStringLiteral("INSERT INTO 临时数据表 (表类, 序号, 名称, 数量) VALUES ('调拨单', %1, '商品%1', '%1')")
                          .arg(n));
        rows.commit();
        query_.setConnection(&db_);
        // The order is part of the fixture: record n must come at position n, because tests
        // compare row numbers with names and expect 商品1 from {{#first}}.
        query_.setSql(QStringLiteral("SELECT * FROM 临时数据表 order by 序号"));
        query_.open();
    }
    Query& query() { return query_; }
    TempHostFolder& folder() { return folder_; }

private:
    // Members are destroyed in reverse order, so the query goes first, then the connection it
    // points to, and last the folder that holds the database file. Keep this order of declaration.
    TempHostFolder folder_;
    Connection db_;
    Query query_{nullptr};
};

// Builds the data that kSlip asks for: the dataset d1 and its three variables. It may be called
// again on the same query, as the page-by-page test does for its two templates, and the records
// must then come out complete each time.
ReportData dataOf(Query& query)
{
    ReportData data;
    data.setDataSet(QStringLiteral("d1"), ReportDataSet::fromQuery(query));
    data.setVariable(QStringLiteral("调出仓库"), QStringLiteral("甲库"));
    data.setVariable(QStringLiteral("调入仓库"), QStringLiteral("旧值"));
    data.setVariable(QStringLiteral("调入仓库"), QStringLiteral("乙库")); // replaces the earlier value
    data.setVariable(QStringLiteral("单号"), QStringLiteral("20260105140907"));
    return data;
}

// The lines of a text with their blanks simplified, empty lines dropped.
QStringList lines(const QString& text)
{
    // Splits at line feeds, at the form feeds between PDF pages and at U+2029, the paragraph
    // separator. simplified() also turns the wide ideographic blank of kSlip into a plain one,
    // which is why expected texts are written with an ordinary space.
    QStringList out;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\\n\\f\\x{2029}]"))))
        if (!line.simplified().isEmpty())
            out.append(line.simplified());
    return out;
}

// The template writes both D1 and d1 while the data registers d1, so a lookup that minded case
// would fail here.
TEST(ReportPagesTest, FillsVariablesAndOneRowPerRecordWithNamesInAnyCase)
{
    SlipData slip(3);
    ReportData data = dataOf(slip.query());
    // A variable that no placeholder names must neither raise a fault nor leave a trace in the
    // text.
    data.setVariable(QStringLiteral("<b>"), QStringLiteral("x")); // set, never used
    const ReportPages pages(ReportTemplate::parse(kSlip), data);

    EXPECT_EQ(pages.pageCount(), 1);
    const QStringList text = lines(pages.bodyText());
    // Each table cell is a line of its own: three for the head, then row number, name and quantity
    // for each record. The totals follow from quantities 1 + 2 + 3 = 6.
    EXPECT_EQ(text, (QStringList{QStringLiteral("调出：甲库 调入：乙库"), QStringLiteral("序"),
                                 QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("1"),
                                 QStringLiteral("商品1"), QStringLiteral("1"), QStringLiteral("2"),
                                 QStringLiteral("商品2"), QStringLiteral("2"), QStringLiteral("3"),
                                 QStringLiteral("商品3"), QStringLiteral("3"),
                                 QStringLiteral("合计 3 行，数量 6")}));
    // The header and the footer are read by page index from 0, apart from the body text, while the
    // page number printed in the footer starts at 1.
    EXPECT_EQ(pages.headerText(0).trimmed(), QStringLiteral("调拨单 20260105140907 首行 商品1"));
    EXPECT_EQ(pages.footerText(0).trimmed(), QStringLiteral("第 1 页 共 1 页"));
}

TEST(ReportPagesTest, ValuesAreTextNeverMarkup)
{
    ReportData data;
    // Were the value pasted into the markup as it is, the tags would vanish and the line break
    // would collapse to a blank. The test wants the tags as visible characters and the break kept,
    // hence two lines.
    data.setVariable(QStringLiteral("v"), QStringLiteral("<b>a&b</b>\n第二行"));
    const ReportPages pages(ReportTemplate::parse(QStringLiteral("<p>{{v}}</p>")), data);
    EXPECT_EQ(lines(pages.bodyText()), (QStringList{QStringLiteral("<b>a&b</b>"), QStringLiteral("第二行")}));
}

TEST(ReportPagesTest, AddSpacePadsTheTableToTheEndOfItsLastPage)
{
    // The totals expected below follow from n(n+1)/2: 0 for no records, 6 for 3 and 820 for 40.
    // Without any record the table must still be padded.
    for (int records : {0, 3, 40}) {
        SCOPED_TRACE(records);
        SlipData slip(records);
        ReportData data = dataOf(slip.query());
        const ReportTemplate report = ReportTemplate::parse(kSlip);
        const ReportPages plain(report, data);
        // The same data object serves both renderings and differs in this flag alone, so the
        // unpadded pages have to be built before it is set.
        data.addSpace = true;
        const ReportPages padded(report, data);

        EXPECT_EQ(plain.paddedRows(), 0);
        EXPECT_GT(padded.paddedRows(), 0);
        // Padding may fill the last page but must not push the closing totals onto a new one.
        EXPECT_EQ(padded.pageCount(), plain.pageCount());
        // A record more than the padded rows fill starts another page.
        SlipData more(records + padded.paddedRows() + 1);
        // This pins the padding from below. If 3 records are padded with P blank rows, then 3 + P
        // + 1 real records must need one page more; had the padding stopped a row short, they
        // would still fit.
        EXPECT_EQ(ReportPages(report, dataOf(more.query())).pageCount(), plain.pageCount() + 1);
        // Blank rows carry no number, no field and leave the totals alone.
        EXPECT_TRUE(lines(padded.bodyText()).contains(QStringLiteral("合计 %1 行，数量 %2")
                                                          .arg(records)
                                                          .arg(records * (records + 1) / 2)));
    }
}

TEST(ReportPagesTest, ALongSlipRunsOverPagesWithTheirNumbersAndTheTableHeadOnEach)
{
    SlipData slip(60);
    const ReportPages pages(ReportTemplate::parse(kSlip), dataOf(slip.query()));
    // Fewer pages would make the checks of repeated headers and footers meaningless, so the test
    // stops here.
    ASSERT_GE(pages.pageCount(), 3);
    const int count = pages.pageCount();
    for (int page = 0; page < count; ++page)
        EXPECT_EQ(pages.footerText(page).trimmed(),
                  QStringLiteral("第 %1 页 共 %2 页").arg(page + 1).arg(count));

    const QString pdf = slip.folder().filePath(QStringLiteral("slip.pdf"));
    pages.writePdf(pdf, QStringLiteral("调拨单"));
    const QString text = pdfText(pdf);
    // The extracted text ends each page with a form feed. Skipping empty parts drops the remainder
    // after the last one, so the index in this list is the page index.
    const QStringList pageTexts = text.split(u'\f', Qt::SkipEmptyParts);
    ASSERT_GE(pageTexts.size(), count);
    // Every line once, in order, across the pages.
    qsizetype at = 0;
    for (int n = 1; n <= 60; ++n) {
        // The word boundaries keep record 1 from matching inside the row of record 11. Searching
        // from the previous find proves the order: a row that came too early would not be found
        // again.
        const qsizetype found = text.indexOf(QRegularExpression(QStringLiteral("\\b%1\\s+商品%1\\s+%1\\b").arg(n)), at);
        // A failed search returns -1, which as a start position would count from the end of the
        // text, so the loop must stop before storing it.
        ASSERT_GE(found, 0) << "line " << n;
        at = found;
    }
    // pdftotext keeps no blanks between Chinese characters and digits.
    for (int page = 0; page < count; ++page) {
        const QString packed = QString(pageTexts.at(page)).remove(u' ');
        EXPECT_TRUE(packed.contains(QStringLiteral("第%1页共%2页").arg(page + 1).arg(count)));
        // {{#first}} refers to the whole dataset and not to the records of the page, so later
        // pages still show 商品1 in their header.
        EXPECT_TRUE(packed.contains(QStringLiteral("调拨单20260105140907首行商品1")));
        // The word 名称 comes from the table head alone, as the page header prints the value and not
        // the field name. Finding it on a page proves that the head was repeated there.
        EXPECT_TRUE(pageTexts.at(page).contains(QStringLiteral("名称")));
    }
}

// The records on each page of a PDF of kSlip ("12 商品12 12" rows), in order.
QList<QList<int>> recordsByPage(const QString& pdf)
{
    // Digits must stand directly before the name, apart from blanks. The page header also prints
    // 商品1, but after the words 首行, so it is not taken for a record.
    static const QRegularExpression record(QStringLiteral("(\\d+)\\s+商品(\\d+)\\s+(\\d+)"));
    QList<QList<int>> pages;
    for (const QString& page : pdfText(pdf).split(u'\f', Qt::SkipEmptyParts)) {
        // A page without records still adds an empty list, which keeps the index of the result
        // equal to the page index.
        QList<int> numbers;
        for (auto it = record.globalMatch(page); it.hasNext();) {
            const auto m = it.next();
            // The row number, the number in the name and the quantity are equal by construction of
            // SlipData. A mismatch means that cells of different rows were mixed, and it fails the
            // calling test without ending the scan.
            EXPECT_EQ(m.captured(1), m.captured(2));
            EXPECT_EQ(m.captured(2), m.captured(3));
            numbers.append(m.captured(1).toInt());
        }
        pages.append(numbers);
    }
    return pages;
}

TEST(ReportPagesTest, ALongSlipIsLaidOutPageByPageEveryPageFullAndHeadedByTheTableHead)
{
    const int records = 300;
    SlipData slip(records);
    // The slip, and the slip with its detail table inside a table that frames it.
    QString framed = kSlip;
    // kSlip holds a single table, so each of the two replacements hits once and together they wrap
    // it in one cell of an outer table. A layout that repeats heads or breaks pages only for
    // top-level tables would fail on this variant.
    framed.replace(QStringLiteral("<table border=\"1\""), QStringLiteral("<table width=\"100%\"><tr><td><table border=\"1\""));
    framed.replace(QStringLiteral("</table>"), QStringLiteral("</table></td></tr></table>"));
    for (const QString& source : {kSlip, framed}) {
        SCOPED_TRACE(source == kSlip ? "slip" : "framed");
        const ReportPages pages(ReportTemplate::parse(source), dataOf(slip.query()));
        const QString pdf = slip.folder().filePath(QStringLiteral("slip.pdf"));
        pages.writePdf(pdf);
        const QStringList texts = pdfText(pdf).split(u'\f', Qt::SkipEmptyParts);
        const QList<QList<int>> byPage = recordsByPage(pdf);
        // One text per page is needed before pages are compared by index. The lower bound that
        // follows also guarantees that byPage.at(1) exists and that there are several middle pages
        // to compare.
        ASSERT_EQ(texts.size(), pages.pageCount());
        ASSERT_GE(pages.pageCount(), 8);

        QList<int> all;
        for (const QList<int>& page : byPage)
            all += page;
        QList<int> expected;
        for (int n = 1; n <= records; ++n)
            expected.append(n);
        EXPECT_EQ(all, expected); // every record once, in order
        // Rows of one height: every page between the first (which opens with the warehouses) and
        // the last (which closes with the totals) holds as many records as the next.
        const int full = static_cast<int>(byPage.at(1).size());
        // Guards against a layout that is even but wasteful, such as a handful of rows on each
        // page, which the comparison of equal pages alone would accept.
        EXPECT_GT(full, 10);
        // The first and the last page are left out: with 8 pages, the indexes 1 to 6 are compared.
        // A page broken one row early shows up here even though no record is lost.
        for (int page = 1; page + 1 < byPage.size(); ++page)
            EXPECT_EQ(byPage.at(page).size(), full) << "page " << page + 1;
        // The outer pages share their room with body paragraphs, so they may hold fewer records
        // than a middle page but not more.
        EXPECT_LE(byPage.first().size(), full);
        EXPECT_LE(byPage.last().size(), full);

        for (int page = 0; page < texts.size(); ++page) {
            SCOPED_TRACE(page + 1);
            const QString packed = QString(texts.at(page)).remove(u' ');
            EXPECT_TRUE(packed.contains(QStringLiteral("序名称数量"))) << texts.at(page).left(400).toStdString();
            // Comparing the result of contains() with the condition checks both sides: the
            // warehouses must stand on the first page and must be absent from the others. The
            // totals are checked the same way for the last page.
            EXPECT_EQ(packed.contains(QStringLiteral("调出：甲库")), page == 0);
            EXPECT_EQ(packed.contains(QStringLiteral("合计%1行").arg(records)), page == texts.size() - 1);
            EXPECT_TRUE(packed.contains(QStringLiteral("第%1页共%2页").arg(page + 1).arg(texts.size())));
        }
        // The text of the body holds each record once too, and the table's head once a page: each
        // page was laid out on its own.
        EXPECT_EQ(pages.bodyText().count(QStringLiteral("商品")), records);
        // The body text includes the repeated table heads but not the page headers. Otherwise the
        // 商品1 of each header would have raised the count of names above the number of records.
        EXPECT_EQ(pages.bodyText().count(QStringLiteral("名称")), pages.pageCount());
    }
}

TEST(ReportPagesTest, AGoodsNameWithoutBreaksIsBrokenWithinItsCellOverAsManyPagesAsItTakes)
{
    const qsizetype letters = 6000;
    // The dataset is built by hand, with the values of a row in the order of the field names. The
    // variables of kSlip are left unset here, which must not keep the pages from being built.
    ReportDataSet rows;
    rows.fields = QStringList{QStringLiteral("名称"), QStringLiteral("数量")};
    rows.rows = {{QStringLiteral("牙刷"), QStringLiteral("7")},
                 {QString(letters, u'W'), QStringLiteral("8")},
                 {QStringLiteral("牙膏"), QStringLiteral("9")}};
    ReportData data;
    data.setDataSet(QStringLiteral("d1"), rows);
    const ReportPages pages(ReportTemplate::parse(kSlip), data);

    ASSERT_GE(pages.pageCount(), 3);
    // This comes to 128 mm at 96 dots per inch, about 483.8 pixels. The comparison allows one
    // pixel more for rounding.
    const double room = (148 - 20) * 96 / 25.4; // A5 less its margins of 10 mm
    EXPECT_LE(pages.bodyWidth(), room + 1);
    TempHostFolder folder;
    const QString pdf = folder.filePath(QStringLiteral("long.pdf"));
    pages.writePdf(pdf);
    // Zero-width spaces may stand in the text as places to break. They are removed because one
    // inside a printed line would split a run of W and falsify the longest run measured below.
    const QString text = pdfText(pdf).remove(QChar(0x200B));
    // All of it, nothing cut (the PDF also holds the glyphs of a line that a page's edge clips
    // out of sight, as it always did).
    EXPECT_EQ(QString(pages.bodyText()).remove(QChar(0x200B)).count(u'W'), letters);
    EXPECT_GE(text.count(u'W'), letters);
    qsizetype longest = 0;
    static const QRegularExpression run(QStringLiteral("W+"));
    for (auto it = run.globalMatch(text); it.hasNext();)
        longest = qMax(longest, it.next().capturedLength());
    // The two bounds together describe proper wrapping: more than 5 letters shows that the name is
    // not squeezed into a sliver of a column, fewer than 60 that it does not run on past its cell.
    EXPECT_GT(longest, 5);
    EXPECT_LT(longest, 60); // lines of the cell, not of the name
    const QStringList texts = text.split(u'\f', Qt::SkipEmptyParts);
    ASSERT_EQ(texts.size(), pages.pageCount());
    for (const QString& page : texts)
        EXPECT_TRUE(QString(page).remove(u' ').contains(QStringLiteral("序名称数量")));
    // The row after the long one must follow its last letter, so the split row is finished before
    // the next begins.
    EXPECT_GT(text.indexOf(QStringLiteral("牙膏")), text.lastIndexOf(u'W'));
    // A value without a long run keeps its text as it is.
    EXPECT_TRUE(lines(pages.bodyText()).contains(QStringLiteral("牙膏")));
}

TEST(ReportPagesTest, ACancelledPdfLeavesNoFileAndAnEarlierOneAsItWas)
{
    SlipData slip(120);
    const ReportPages pages(ReportTemplate::parse(kSlip), dataOf(slip.query()));
    // The callback stops at the second page, so there must be more pages to come for this to be a
    // cancel in the middle of the work.
    ASSERT_GE(pages.pageCount(), 4);
    const QDir folder(slip.folder().path());
    const QString pdf = folder.filePath(QStringLiteral("slip.pdf"));
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed. The
    // listing is sorted by name, which makes two of them directly comparable.
    const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
    // Returning false cancels: the callback answers true for done = 1 and false for done = 2.
    auto stopAfterTwoPages = [](int done, int) { return done < 2; };

    EXPECT_THROW(pages.writePdf(pdf, QString(), stopAfterTwoPages), ReportCancelled);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), before); // nothing half written left
    // The second half repeats the cancel over an existing file, whose content must survive.
    // Writing straight into the target would have destroyed it.
    slip.folder().writeFile(QStringLiteral("slip.pdf"), "earlier");
    EXPECT_THROW(pages.writePdf(pdf, QString(), stopAfterTwoPages), ReportCancelled);
    QFile earlier(pdf);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "earlier");
    // The handle is released before the same path is written again, because an open file cannot be
    // replaced on every platform.
    earlier.close();

    // With a callback that agrees each time, it must be told of progress exactly once per page,
    // and the earlier content must give way to a readable PDF with as many pages.
    QList<int> told;
    pages.writePdf(pdf, QString(), [&](int done, int total) {
        EXPECT_EQ(total, pages.pageCount());
        told.append(done);
        return true;
    });
    EXPECT_EQ(told.size(), pages.pageCount());
    EXPECT_EQ(recordsByPage(pdf).size(), pages.pageCount());
}

TEST(ReportPagesTest, PageSetupGivesThePaper)
{
    // Sizes are width by height in millimetres. Landscape swaps the sides of A4, a free size may
    // be written with the letter x or the sign × and with a unit, and margins leave the paper size
    // alone.
    struct Case {
        QString attributes;
        QSizeF millimetres;
    } cases[] = {
        {QStringLiteral(""), {210, 297}},
        {QStringLiteral("page=\"A4\" orientation=\"landscape\""), {297, 210}},
        {QStringLiteral("page=\"241x140\""), {241, 140}},
        {QStringLiteral("page=\"241×93 mm\" margins=\"5 8\""), {241, 93}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes.toStdString());
        const ReportTemplate t =
            ReportTemplate::parse(QStringLiteral("<report %1><p>x</p></report>").arg(c.attributes));
        // Half a millimetre of tolerance allows for a page size that is rounded to other units on
        // the way.
        EXPECT_NEAR(t.page.sizeMillimetres().width(), c.millimetres.width(), 0.5);
        EXPECT_NEAR(t.page.sizeMillimetres().height(), c.millimetres.height(), 0.5);
    }
}

TEST(ReportTemplateTest, FaultsAreReportedWithTheirLine)
{
    struct Case {
        QString source;
        int line;
        QString words;
    } cases[] = {
        {QStringLiteral("<p>\n\n{{名称</p>"), 3, QStringLiteral("没有配对")},
        {QStringLiteral("<p>{{}}</p>"), 1, QStringLiteral("空的占位符")},
        {QStringLiteral("\n<p>{{#total d1.x}}</p>"), 2, QStringLiteral("未知的函数")},
        {QStringLiteral("<p>\n{{d1.名称}}</p>"), 2, QStringLiteral("只能用在数据集 d1 的明细行中")},
        {QStringLiteral("<table>\n<tr data-repeat=\"d1\"><td>{{d1.a}}</td>\n</table>"), 2, QStringLiteral("没有结束标记")},
        {QStringLiteral("<table><tr data-repeat=\"\"><td></td></tr></table>"), 1, QStringLiteral("没有指定数据集")},
        {QStringLiteral("<p>{{#page}}</p>"), 1, QStringLiteral("页眉或页脚")},
        {QStringLiteral("<report page=\"A9\">\n</report>"), 1, QStringLiteral("纸张")},
        {QStringLiteral("\n<report margins=\"10 x\"></report>"), 2, QStringLiteral("页边距")},
        {QStringLiteral("<report colour=\"red\"></report>"), 1, QStringLiteral("没有属性 colour")},
        {QStringLiteral("<report>\n<p>x</p>"), 1, QStringLiteral("</report>")},
        {QStringLiteral("<page-header>\n<p>x</p>"), 1, QStringLiteral("</page-header>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        try {
            ReportTemplate::parse(c.source);
            // Reached when parsing accepts a faulty source. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no fault found";
        } catch (const ReportError& e) {
            EXPECT_EQ(e.line(), c.line);
            EXPECT_TRUE(e.message().contains(c.words)) << e.text().toStdString();
            // text() is what the user reads and opens with the line, while message() is searched
            // for the reason.
            EXPECT_TRUE(e.text().startsWith(QStringLiteral("模板第 %1 行：").arg(c.line)));
        }
    }
}

TEST(ReportTemplateTest, NamesTheDataDoesNotHaveAreFaultsOfTheirLineEvenWithoutRows)
{
    // Without records the detail row is never filled, so a check made while filling rows would
    // miss the wrong field. Names have to be checked before that.
    SlipData slip(0);
    struct Case {
        QString source;
        int line;
        QString words;
    } cases[] = {
        {QStringLiteral("<table>\n<tr data-repeat=\"d1\"><td>{{d1.价格}}</td></tr></table>"), 2,
         QStringLiteral("数据集 d1 没有字段 价格")},
        {QStringLiteral("<p>\n\n{{#sum d2.数量}}</p>"), 3, QStringLiteral("数据集 d2 没有登记")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        try {
            // Parsing cannot know the fields of a dataset, so these faults arise when the template
            // meets its data, yet they must still carry the template line.
            ReportPages pages(ReportTemplate::parse(c.source), dataOf(slip.query()));
            ADD_FAILURE() << "no fault found";
        } catch (const ReportError& e) {
            EXPECT_EQ(e.line(), c.line);
            EXPECT_TRUE(e.message().contains(c.words)) << e.text().toStdString();
        }
    }
}

TEST(TemplateFileTest, ATemplateOverTheLimitIsRefusedWithItsSizeAndOneAtTheLimitParses)
{
    TempHostFolder folder;
    // As many placeholders as fit in the limit: parsing them takes no longer than reading them.
    const QByteArray line = QByteArrayLiteral("<p>{{调出仓库}} {{#date}}</p>\n");
    QByteArray full;
    // Stops when one more line would exceed the limit, so the file ends at most one line short of
    // it and never goes over.
    while (full.size() + line.size() <= kTemplateSizeLimit)
        full += line;
    folder.writeFile(QStringLiteral("print/full.prt"), full);
    const ReportTemplate parsed = ReportTemplate::parse(readTemplateFile(folder.filePath(QStringLiteral("print/full.prt"))));
    // A variable is listed once however often it is used, and the built-in {{#date}} is not
    // counted as one.
    EXPECT_EQ(parsed.variables(), QStringList{QStringLiteral("调出仓库")});
    // A line gives four parts: text, variable, blank and date. Its closing tag joins the opening
    // tag of the next line in one text part, and the last closing tag adds the final part. Two
    // lines would give 2 * 4 + 1 = 9.
    EXPECT_EQ(parsed.body.size(), 4 * (full.size() / line.size()) + 1);
    EXPECT_EQ(parsed.body.last().line, full.size() / line.size());

    folder.writeFile(QStringLiteral("print/big.prt"), QByteArray(10 * 1024 * 1024, 'x'));
    const QString big = folder.filePath(QStringLiteral("print/big.prt"));
    try {
        readTemplateFile(big);
        ADD_FAILURE() << "no error";
    } catch (const ReportError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("模板文件“%1”有 10 MB，超过了模板的上限 1 MB，不能打开").arg(big));
    }
    // What the designer holds is bound the same way.
    try {
        ReportTemplate::parse(QString(kTemplateSizeLimit + 1, u'x'));
        ADD_FAILURE() << "no error";
    } catch (const ReportError& e) {
        EXPECT_EQ(e.line(), 0);
        EXPECT_TRUE(e.text().contains(QStringLiteral("超过了模板的上限"))) << e.text().toStdString();
    }
}

TEST(TReportRunTimeTest, AMissingTemplateRaisesTheFileErrorAndKeepsTheOldOne)
{
    TempHostFolder folder;
    folder.writeFile(QStringLiteral("print/a.prt"), kSlip.toUtf8());
    TReportRunTime runtime;
    runtime.setReportFile(folder.filePath(QStringLiteral("print/a.prt")));
    const QString missing = folder.filePath(QStringLiteral("print/商品调拨单.prt"));
    try {
        runtime.setReportFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.text().contains(missing));
        EXPECT_TRUE(e.text().contains(QStringLiteral("无法打开文件")));
    }
    // The runtime takes over a new file only once it could be read, so after a failure the former
    // template stays in use.
    EXPECT_EQ(runtime.ReportFile(), folder.filePath(QStringLiteral("print/a.prt")));
}

TEST(TReportRunTimeTest, PreviewShowsTheSlipOnceAndEndsTheDatasetRegistration)
{
    SlipData slip(2);
    slip.folder().writeFile(QStringLiteral("print/slip.prt"), kSlip.toUtf8());
    TReportRunTime runtime;
    runtime.setReportFile(slip.folder().filePath(QStringLiteral("print/slip.prt")));
    runtime.SetDataSet(QStringLiteral("d1"), &slip.query());
    runtime.SetVarValue(QStringLiteral("调出仓库"), QStringLiteral("甲库"));
    // Setting a variable again replaces its value; the preview is expected to show 丙库.
    runtime.SetVarValue(QStringLiteral("调出仓库"), QStringLiteral("丙库"));

    bool seen = false;
    // The handler must be in place before Preview() is called, because the modal window holds that
    // call until it is closed.
    whenModalOpen<PreviewWindow>(
        [](PreviewWindow& preview) {
            EXPECT_TRUE(lines(preview.pages().bodyText()).contains(QStringLiteral("商品2")));
            EXPECT_TRUE(preview.pages().bodyText().contains(QStringLiteral("调出：丙库")));
        },
        &seen);
    runtime.Preview(true);
    // The expectations about the window live in the handler. Without this check the test would
    // pass even if no window had opened.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();

    // The next preview needs its own registration.
    runtime.Preview(true);
    // The failed preview reports one message instead of throwing. The template line is 2 because
    // the page header there is the first to use d1, through {{#first}}.
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_TRUE(recorder().messages.at(0).text.contains(QStringLiteral("数据集 d1 没有登记")));
    EXPECT_TRUE(recorder().messages.at(0).text.startsWith(QStringLiteral("模板第 2 行")));
}

// Closes every preview window that opens while it lives and counts them.
class PreviewCloser {
public:
    PreviewCloser()
    {
        // The timer also fires inside the event loop of a modal window, while the test itself is
        // held in Preview(). The lambda may capture this because the timer is a member and the
        // connection ends with it.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The cast gives null when no modal window is open or when it is of another kind, so a
            // progress window is left for cancelProgress to handle.
            if (auto* preview = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget())) {
                ++closed;
                preview->done(QDialog::Accepted);
            }
        });
        timer_.start(10);
    }
    int closed = 0;

private:
    QTimer timer_;
};

// Presses 取消 on the report's progress window once it shows, and remembers its label.
void cancelProgress(QString* label, bool* seen)
{
    // This only arranges the click and returns. Both pointers are used later, when the window
    // opens, so the caller's variables must outlive the call that shows it.
    whenModalOpen<QProgressDialog>(
        [label](QProgressDialog& progress) {
            // The name and the label are read before the click, since cancelling may close the
            // window.
            EXPECT_EQ(progress.objectName(), QStringLiteral("ReportProgress"));
            *label = progress.labelText();
            auto* cancel = progress.findChild<QPushButton*>();
            ASSERT_TRUE(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
        },
        seen);
}

TEST(TReportRunTimeTest, ALongSlipIsLaidOutUnderProgressWhoseCancelShowsNoPreview)
{
    // Lies above the number of records from which the layout is expected to show its progress,
    // whatever that constant is set to.
    SlipData slip(kLongLayoutRecords + 50);
    slip.folder().writeFile(QStringLiteral("print/slip.prt"), kSlip.toUtf8());
    TReportRunTime runtime;
    runtime.setReportFile(slip.folder().filePath(QStringLiteral("print/slip.prt")));
    runtime.SetDataSet(QStringLiteral("d1"), &slip.query());
    // Should the cancel fail to work, a preview would open and hold the test forever. The closer
    // ends it and leaves a count that the test can check.
    PreviewCloser previews;
    QString label;
    bool seen = false;
    cancelProgress(&label, &seen);
    runtime.Preview(true);
    EXPECT_TRUE(seen);
    EXPECT_EQ(label, QStringLiteral("正在排版…"));
    EXPECT_EQ(previews.closed, 0);
    // A cancel by the user is not an error, so nothing may be reported.
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();

    // Not cancelled, the same slip shows.
    runtime.SetDataSet(QStringLiteral("d1"), &slip.query());
    runtime.Preview(true);
    EXPECT_EQ(previews.closed, 1);
}

TEST(PreviewWindowTest, ExportingManyPagesShowsProgressWhoseCancelLeavesNoFile)
{
    SlipData slip(400);
    auto pages = std::make_unique<ReportPages>(ReportTemplate::parse(kSlip), dataOf(slip.query()));
    // Checked before the pages move into the window, after which this pointer is empty. Export
    // shows its progress for long documents, so the slip must exceed the threshold.
    ASSERT_GT(pages->pageCount(), kLongPrintPages);
    PreviewWindow preview(std::move(pages), PreviewOptions{});
    preview.show();
    const QString pdf = slip.folder().filePath(QStringLiteral("slip.pdf"));
    QString label;
    bool seen = false;
    cancelProgress(&label, &seen);
    // A cancelled export returns false and stays silent, so the caller can tell it from success
    // without a message box.
    EXPECT_FALSE(preview.exportPdf(pdf));
    EXPECT_TRUE(seen);
    EXPECT_EQ(label, QStringLiteral("正在导出PDF…"));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(recorder().messages.isEmpty()) << recorder().texts().join(u'\n').toStdString();
}

TEST(PreviewWindowTest, PagesThroughAndEditsTheRenderedText)
{
    SlipData slip(60);
    auto pages = std::make_unique<ReportPages>(ReportTemplate::parse(kSlip), dataOf(slip.query()));
    // Taken before ownership passes to the window, and used later as the reference for the last
    // page and for the edited text.
    const int count = pages->pageCount();
    PreviewOptions options;
    options.editContent = true;
    PreviewWindow preview(std::move(pages), options);
    preview.show();

    EXPECT_FALSE(preview.previousAction->isEnabled());
    preview.nextAction->trigger();
    EXPECT_EQ(preview.currentPage(), 1);
    preview.lastAction->trigger();
    EXPECT_EQ(preview.currentPage(), count - 1);
    EXPECT_FALSE(preview.nextAction->isEnabled());

    // The action is a toggle: the first trigger opens the editor, the second takes its text over
    // into the pages. Printing is disabled in between, while the pages do not yet hold the
    // changes.
    preview.editContentAction->trigger();
    ASSERT_TRUE(preview.contentEditing());
    EXPECT_FALSE(preview.printAction->isEnabled());
    // A new cursor stands at the start of the document, which is why the body is expected to begin
    // with the inserted words.
    QTextCursor cursor(preview.contentEditor()->document());
    cursor.insertText(QStringLiteral("手写备注"));
    preview.editContentAction->trigger();
    EXPECT_FALSE(preview.contentEditing());
    EXPECT_TRUE(preview.pages().bodyText().startsWith(QStringLiteral("手写备注")));
    EXPECT_EQ(preview.pages().pageCount(), count);

    const QString pdf = slip.folder().filePath(QStringLiteral("edited.pdf"));
    ASSERT_TRUE(preview.exportPdf(pdf));
    // The export must use the edited document and not render the template again, or the note would
    // be lost.
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("手写备注")));
}

// 导出PDF through its dialog writes the file where the clerk chose and says where that is.
TEST(PreviewWindowTest, ExportSaysWhereItWroteThePdf)
{
    SlipData slip(3);
    PreviewWindow preview(std::make_unique<ReportPages>(ReportTemplate::parse(kSlip), dataOf(slip.query())),
                          PreviewOptions{});
    preview.show();
    const QString pdf = slip.folder().filePath(QStringLiteral("调拨单一号"));
    // Queued before the action is triggered, because the file dialog runs its own event loop and
    // the trigger returns only after it closes.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(pdf);
            // accept() is protected in QFileDialog but public in QDialog. The cast makes it
            // callable, and the virtual call still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    preview.exportAction->trigger();
    // The chosen name has no suffix, so the export has to add .pdf and name the completed path in
    // its message.
    ASSERT_TRUE(QFile::exists(pdf + QStringLiteral(".pdf")));
    EXPECT_EQ(recorder().texts(), QStringList{QStringLiteral("PDF 文件已保存到：") + pdf + QStringLiteral(".pdf")});
}

TEST(DesignerWindowTest, ShowsTheFaultLineLiveAndSavesUnderANewNameInTheSameFolder)
{
    TempHostFolder folder;
    folder.writeFile(QStringLiteral("打印模板/仓库调拨单/标准.frf"), kSlip.toUtf8());
    const QString file = folder.filePath(QStringLiteral("打印模板/仓库调拨单/标准.frf"));
    // The designer gets its preview data through this function, which derives sample values from
    // the names used in the template. No real data is passed in.
    DesignerWindow designer(file, kSlip, [](const ReportTemplate& t) { return sampleData(t, ReportData()); });

    EXPECT_TRUE(designer.errorText().isEmpty()) << designer.errorText().toStdString();
    ASSERT_NE(designer.previewPages(), nullptr);
    // Sample records show their field names; summed fields are numbers.
    EXPECT_TRUE(designer.previewPages()->bodyText().contains(QStringLiteral("名称2")));
    EXPECT_TRUE(designer.previewPages()->bodyText().contains(QStringLiteral("数量 6")));

    // Leaves a placeholder on the eighth line of kSlip without its closing braces. The fault must
    // appear as soon as the text changes, without saving.
    designer.setSource(QString(kSlip).replace(QStringLiteral("{{#count d1}}"), QStringLiteral("{{#count d1")));
    EXPECT_EQ(designer.errorLine(), 8);
    EXPECT_TRUE(designer.errorText().contains(QStringLiteral("模板第 8 行")));
    ASSERT_EQ(designer.editor->extraSelections().size(), 1);
    EXPECT_EQ(designer.editor->extraSelections().at(0).cursor.blockNumber(), 7);

    // A new name must stay a plain file name in the same folder: one that climbs out of it or
    // starts with a dot is refused. The recorder is cleared each time, so exactly one message per
    // name is proved.
    for (const QString& bad : {QString(), QStringLiteral("../别处"), QStringLiteral(".隐藏")}) {
        recorder().clear();
        EXPECT_FALSE(designer.saveAs(bad));
        EXPECT_EQ(recorder().messages.size(), 1);
    }
    // The source still holds the fault made above, so a template may be saved unfinished. The
    // suffix is already given here and must not be added twice.
    ASSERT_TRUE(designer.saveAs(QStringLiteral("窄行.frf")));
    EXPECT_EQ(designer.fileName(), folder.filePath(QStringLiteral("打印模板/仓库调拨单/窄行.frf")));
    EXPECT_FALSE(designer.isModified());
    EXPECT_EQ(readTemplateFile(designer.fileName()), designer.source());
    EXPECT_EQ(readTemplateFile(file), kSlip); // the original is untouched
}

TEST(DesignerWindowTest, ATemplateOverTheLimitIsNotSavedSoTheFileStillOpens)
{
    TempHostFolder folder;
    folder.writeFile(QStringLiteral("print/商品调拨单.prt"), kSlip.toUtf8());
    const QString file = folder.filePath(QStringLiteral("print/商品调拨单.prt"));
    DesignerWindow designer(file, kSlip, [](const ReportTemplate& t) { return sampleData(t, ReportData()); });
    // The added blanks alone reach the limit, so together with the slip the text exceeds it
    // whatever the length of kSlip.
    designer.setSource(kSlip + QString(kTemplateSizeLimit, u' '));
    EXPECT_TRUE(designer.errorText().contains(QStringLiteral("超过了模板的上限"))) << designer.errorText().toStdString();
    EXPECT_FALSE(designer.save());
    ASSERT_EQ(recorder().messages.size(), 1);
    EXPECT_TRUE(recorder().messages.at(0).text.contains(QStringLiteral("超过了模板的上限 1 MB，没有保存")))
        << recorder().texts().join(u'\n').toStdString();
    // The size is checked before the file is touched, so the old template is still there and small
    // enough to be read.
    EXPECT_EQ(readTemplateFile(file), kSlip);
    EXPECT_TRUE(designer.isModified()); // the text stays in the designer
}

} // namespace
} // namespace corvane::test
