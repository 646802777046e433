// Workbooks for tests, written through the spreadsheet converter.
#include "tests/support/workbooks.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Makes a workbook in two stages: the sheets become spreadsheet XML in memory, then ssconvert
// turns a temporary copy of it into the wanted format. The small builders only fill BookCell and
// BookRow values; writeWorkbook does the rest, passing names, formulas, formats and values through
// escaped.
QString escaped(const QString& text)
{
    QString out = text.toHtmlEscaped();
    // Comes after the HTML escaping, which would otherwise turn the & of &#10; into &amp;.
    out.replace(u'\n', QStringLiteral("&#10;"));
    return out;
}

} // namespace

BookCell text(const QString& value, int column)
{
    return {BookCell::Text, value, {}, column};
}

BookCell number(const QString& value, const QString& format, int column)
{
    return {BookCell::Number, value, format, column};
}

// The date is kept as given; writeWorkbook adds the time that the XML type needs.
BookCell date(const QString& isoDate, const QString& format, int column)
{
    return {BookCell::Date, isoDate, format, column};
}

BookRow textRow(const QStringList& texts)
{
    BookRow row;
    for (const QString& t : texts)
        row.cells.append(text(t));
    return row;
}

void writeWorkbook(const QString& path, const QList<BookSheet>& sheets)
{
    QMap<QString, QString> styles; // format -> style id
    // Gives each distinct format one id, numbered by the map's size before the insert: the first
    // is s1, the next new one s2, and a repeated format gets its old id.
    auto styleOf = [&](const QString& format) {
        if (!styles.contains(format))
            styles.insert(format, QStringLiteral("s%1").arg(styles.size() + 1));
        return styles.value(format);
    };
    QString body;
    for (const BookSheet& sheet : sheets) {
        body += QStringLiteral("<Worksheet ss:Name=\"%1\"><Table>").arg(escaped(sheet.name));
        for (double width : sheet.columnWidths)
            body += QStringLiteral("<Column ss:Width=\"%1\"/>").arg(width);
        for (const BookRow& row : sheet.rows) {
            // An index is written only for a given position. After a row placed at 5, a row with 0
            // has no index and lands on 6.
            body += row.row > 0 ? QStringLiteral("<Row ss:Index=\"%1\">").arg(row.row) : QStringLiteral("<Row>");
            for (const BookCell& cell : row.cells) {
                body += QStringLiteral("<Cell");
                if (cell.column > 0)
                    body += QStringLiteral(" ss:Index=\"%1\"").arg(cell.column);
                if (!cell.format.isEmpty())
                    body += QStringLiteral(" ss:StyleID=\"%1\"").arg(styleOf(cell.format));
                if (!cell.formula.isEmpty())
                    body += QStringLiteral(" ss:Formula=\"%1\"").arg(escaped(cell.formula));
                const char* type = cell.kind == BookCell::Text     ? "String"
                                   : cell.kind == BookCell::Number ? "Number"
                                                                   : "DateTime";
                const QString value =
                    cell.kind == BookCell::Date ? cell.value + QStringLiteral("T00:00:00") : cell.value;
                // Both places are filled by one arg call, so a cell text that itself contains %1
                // or %2 is left as it is.
                body += QStringLiteral("><Data ss:Type=\"%1\">%2</Data></Cell>")
                            .arg(QLatin1String(type), escaped(value));
            }
            body += QStringLiteral("</Row>");
        }
        body += QStringLiteral("</Table></Worksheet>");
    }
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Styles>");
    for (auto style = styles.cbegin(); style != styles.cend(); ++style)
        xml += QStringLiteral("<Style ss:ID=\"%1\"><NumberFormat ss:Format=\"%2\"/></Style>")
                   .arg(style.value(), escaped(style.key()));
    // The styles stand ahead of the sheets in the document but are known only once every cell has
    // been visited, so the body is built apart and joined here.
    xml += QStringLiteral("</Styles>") + body + QStringLiteral("</Workbook>\n");

    QTemporaryDir work;
    // A failed ASSERT returns from this function only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(work.isValid());
    const QString source = work.filePath(QStringLiteral("book.xml"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml.toUtf8());
    // Flushes the XML to disk before the converter reads it.
    file.close();

    QProcess converter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fixed UTF-8 locale, in-memory settings and no display keep the conversion from depending
    // on the user's desktop.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.remove(QStringLiteral("DISPLAY"));
    converter.setProcessEnvironment(environment);
    converter.setStandardInputFile(QProcess::nullDevice());
    // The input format is named outright; the output format follows from the extension of path.
    converter.start(QStringLiteral("ssconvert"),
                    {QStringLiteral("-I"), QStringLiteral("Gnumeric_Excel:excel_xml"), source,
                     QFileInfo(path).absoluteFilePath()});
    // Also false when ssconvert could not be started. The wait must end before work is destroyed,
    // as that deletes the source file.
    ASSERT_TRUE(converter.waitForFinished(60'000)) << "ssconvert did not finish";
    ASSERT_EQ(converter.exitCode(), 0) << converter.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

} // namespace corvane::test
