// The workbook reader on workbooks made by the converter, and its CSV reader.
#include "platform/sheet/widesheet.h"
#include "platform/sheet/workbookreader.h"
#include "platform/sheet/worksheet.h"
#include "tests/support/printers.h"
#include "tests/support/scopedenv.h"
#include "tests/support/workbooks.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <utime.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Rows and columns count from 1 here, so entry i of the list is column i + 1. The list has
// columnCount() entries even for a row that ends early, since a cell with nothing in it
// contributes an empty string; expected lists must spell those blanks out.
QStringList rowTexts(const Worksheet& sheet, int row)
{
    QStringList texts;
    for (int column = 1; column <= sheet.columnCount(); ++column)
        texts.append(sheet.text(row, column));
    return texts;
}

class WorkbookReaderTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can rely on both folders.
    // The temp folder has to exist before TMPDIR points at it.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(tempRoot()));
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    QString tempRoot() const { return folder.filePath(QStringLiteral("tmp")); }
    // Reads with TMPDIR pointing into the test folder, so what the read leaves there shows.
    std::optional<Worksheet> read(const QString& file, const SheetReadOptions& options = {})
    {
        // Held in a local so that it is destroyed only after the return value is built: the whole
        // read runs with the changed TMPDIR.
        const ScopedEnv tmp("TMPDIR", tempRoot().toLocal8Bit());
        return readFirstWorksheet(file, options);
    }
    // An empty result means the read threw no SheetError. Callers look for a text inside the
    // message, so a read that wrongly succeeds fails those checks too. Any other exception passes
    // through and fails the test by itself.
    QString readError(const QString& file, const SheetReadOptions& options = {})
    {
        try {
            read(file, options);
        } catch (const SheetError& e) {
            return e.message();
        }
        return {};
    }
    // Hidden entries and folders count as well, so neither a dot file nor an empty work folder
    // goes unnoticed.
    QStringList leftInTemp() const
    {
        return QDir(tempRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // The QFile closes as the function returns, so the bytes are on disk when the caller reads the
    // file. A failed assertion leaves only this helper and not the calling test.
    void writeBytes(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A script standing in for the converter, alone on a PATH of its own.
    void fakeConverter(const QByteArray& script)
    {
        // Calling this again replaces the earlier script, because opening with WriteOnly truncates
        // the file; a test can change the converter's behaviour midway. The script takes effect
        // only once the test puts this bin folder on PATH, and the tests write their workbook
        // before that, while the real converter is still found.
        const QString bin = path(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        QFile file(bin + QStringLiteral("/ssconvert"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        // The script must be complete and closed before it is run: Linux refuses to execute a file
        // that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Each test has a fixture object of its own and so a fresh folder. It is removed with
    // everything in it when the test ends, including the temp root and whatever a read left there.
    QTemporaryDir folder;
};

// The parameter is the file name extension, which selects the workbook format to write and read
// back.
class WorkbookFormats : public WorkbookReaderTest, public ::testing::WithParamInterface<QString> {};

TEST_P(WorkbookFormats, EveryCellAsDisplayedWithColumnsWideEnough)
{
    const QString file = path(QStringLiteral("book.") + GetParam());
    // Three is too narrow for most of these values. A spreadsheet shows a number that does not fit
    // its column as a run of # signs, so a reader that took the text at these widths would lose
    // the values.
    BookSheet first{.name = QStringLiteral("调拨"), .rows = {}, .columnWidths = {3, 3, 3, 3, 3, 3}};
    // The second row mixes what an export through CSV can spoil: outer spaces, a character outside
    // the 16-bit range, and a comma, quotes and a line break in one cell. In the third row an
    // empty text cell sits between filled ones, to show that later cells keep their columns.
    first.rows = {
        textRow({QStringLiteral("商品名"), QStringLiteral("数量"), QStringLiteral("生产日期"),
                 QStringLiteral("规格"), QStringLiteral("备注"), QStringLiteral("批号")}),
        {{text(QStringLiteral("  牙刷 ")), number(QStringLiteral("1200"), QStringLiteral("#,##0.00")),
          date(QStringLiteral("2026-01-05"), QStringLiteral("yyyy.mm.dd")), number(QStringLiteral("1.2")),
          text(QStringLiteral("𠀀,\"引号\"\n第二行")), number(QStringLiteral("123456789012"))}},
        {{text(QStringLiteral("牙膏")), number(QStringLiteral("5"), QStringLiteral("0.000")),
          text(QString()), number(QStringLiteral("12.5")), number(QStringLiteral("-3"), QStringLiteral("0.00")),
          number(QStringLiteral("1200"))}},
    };
    // This sheet has one row and one column, so the counts of 3 and 6 below also show that it was
    // not the one read.
    BookSheet second{.name = QStringLiteral("其他"), .rows = {textRow({QStringLiteral("别的")})}};
    writeWorkbook(file, {first, second});

    const std::optional<Worksheet> sheet = read(file);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->rowCount(), 3);
    ASSERT_EQ(sheet->columnCount(), 6);
    EXPECT_EQ(rowTexts(*sheet, 2),
              (QStringList{QStringLiteral("  牙刷 "), QStringLiteral("1,200.00"), QStringLiteral("2026.01.05"),
                           QStringLiteral("1.2"), QStringLiteral("𠀀,\"引号\"\n第二行"),
                           QStringLiteral("123456789012")}));
    // Narrow columns shorten no number; a negative one shows an ASCII minus.
    EXPECT_EQ(rowTexts(*sheet, 3),
              (QStringList{QStringLiteral("牙膏"), QStringLiteral("5.000"), QString(), QStringLiteral("12.5"),
                           QStringLiteral("-3.00"), QStringLiteral("1200")}));
    // Positions just outside the sheet, row 4 of 3 and column 7 of 6, give an empty text and no
    // error.
    EXPECT_EQ(sheet->text(4, 1), QString());
    EXPECT_EQ(sheet->text(1, 7), QString());
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
}

TEST_P(WorkbookFormats, CountsFromA1WhenTheUsedCellsStartFurtherIn)
{
    const QString file = path(QStringLiteral("offset.") + GetParam());
    BookSheet sheet;
    // The number after a cell's text is its column and the one after a row's cells is its row;
    // cells without a number follow on. The used block is therefore B2:D3, and the counts below
    // must reach its far corner from A1: 3 rows and 4 columns, with row 1 and column A blank.
    sheet.rows = {
        {{text(QStringLiteral("商品名"), 2), text(QStringLiteral("单位")), text(QStringLiteral("数量"))}, 2},
        {{text(QStringLiteral("牙刷"), 2), text(QString()), number(QStringLiteral("3"))}, 3},
    };
    writeWorkbook(file, {sheet});

    // The local variable hides the fixture's read() from its own declaration on, hence the
    // explicit this.
    const std::optional<Worksheet> read = this->read(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rowCount(), 3);
    EXPECT_EQ(read->columnCount(), 4);
    EXPECT_EQ(rowTexts(*read, 1), (QStringList{QString(), QString(), QString(), QString()}));
    EXPECT_EQ(rowTexts(*read, 2),
              (QStringList{QString(), QStringLiteral("商品名"), QStringLiteral("单位"), QStringLiteral("数量")}));
    EXPECT_EQ(read->text(3, 4), QStringLiteral("3"));
}

// The texts a sheet shows, read once as it is and once with a formula beside them (which has the
// converter render the whole sheet): the same, cell for cell.
TEST_P(WorkbookFormats, TextsReadStraightMatchTheConvertersOwn)
{
    // Several values sit on either side of a change in how a General cell is shown: 0.0001 and
    // 0.00001, 15 digits and 16. Others test rounding, such as 2.675 under 0.00. The order
    // matters, because the checks at the end address rows by their position in this list.
    const QString numbers[] = {QStringLiteral("0"), QStringLiteral("-0.5"), QStringLiteral("1200"),
                               QStringLiteral("0.0001"), QStringLiteral("0.00012345"), QStringLiteral("0.00001"),
                               QStringLiteral("123456789012345"), QStringLiteral("1000000000000000"),
                               QStringLiteral("1.2"), QStringLiteral("0.333333333333333333"),
                               QStringLiteral("-1234.5678"), QStringLiteral("2.675"), QStringLiteral("1E+20"),
                               QStringLiteral("99999999999.9999")};
    // (Dates are shown below: the converter's own text for a date out of its range varies from
    // run to run.)
    const QString formats[] = {QString(), QStringLiteral("0.00"), QStringLiteral("#,##0"), QStringLiteral("0%"),
                               QStringLiteral("0.0E+00"), QStringLiteral("@")};
    QList<BookRow> rows;
    // Each value becomes one row with a cell per format: 14 values by 6 formats. With the date row
    // and the text row appended after them the sheet has 16 rows.
    for (const QString& value : numbers) {
        BookRow row;
        for (const QString& format : formats)
            row.cells.append(number(value, format));
        rows.append(row);
    }
    rows.append({{date(QStringLiteral("2026-01-05"), QStringLiteral("yyyy.m.d")),
                  date(QStringLiteral("2026-01-05"), QStringLiteral("yyyy-mm-dd")),
                  date(QStringLiteral("2026-11-25"), QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")),
                  number(QStringLiteral("0.75"), QStringLiteral("h:mm")), date(QStringLiteral("2026-01-05"), {}),
                  BookCell{BookCell::Text, QStringLiteral("x"), QStringLiteral("0.00")}}});
    rows.append({{text(QStringLiteral("−5")), text(QStringLiteral("文字"), 0), text(QStringLiteral(" 1,2 ")),
                  text(QStringLiteral("=A1")), text(QString()), text(QStringLiteral("0012"))}});
    // The six text cells take the six formats in turn, so "0012" gets @ and "=A1" gets 0%. A
    // number format must not change a text. The row may not have more cells than there are
    // formats, and it must still be the last one when this loop runs.
    for (int i = 0; i < rows.last().cells.size(); ++i)
        rows.last().cells[i].format = formats[i];
    BookSheet plain{.name = QStringLiteral("S"), .rows = rows, .columnWidths = {10, 10, 10, 10, 10, 10}};
    writeWorkbook(path(QStringLiteral("plain.") + GetParam()), {plain});
    BookSheet withFormula = plain;
    // The formula goes into a row of its own, the 17th, and into column 8, so it shares no row or
    // column with the cells to be compared.
    withFormula.rows.append({{BookCell{BookCell::Number, QStringLiteral("2"), {}, 8, QStringLiteral("=1+1")}}});
    writeWorkbook(path(QStringLiteral("formula.") + GetParam()), {withFormula});

    const std::optional<Worksheet> straight = read(path(QStringLiteral("plain.") + GetParam()));
    const std::optional<Worksheet> rendered = read(path(QStringLiteral("formula.") + GetParam()));
    ASSERT_TRUE(straight && rendered);
    ASSERT_EQ(straight->rowCount(), static_cast<int>(rows.size()));
    EXPECT_EQ(rendered->text(rows.size() + 1, 8), QStringLiteral("2"));
    // The last row is left out here and compared separately below. The rendered sheet is 8 columns
    // wide because of the formula cell, so its rows are cut to the 6 columns of the plain one.
    for (int r = 1; r < straight->rowCount(); ++r)
        EXPECT_EQ(rowTexts(*straight, r), rowTexts(*rendered, r).mid(0, straight->columnCount())) << "row " << r;
    // Text stays as typed; only the converter's CSV cannot tell a minus sign typed in a text from
    // the one it writes before a negative number.
    EXPECT_EQ(rowTexts(*straight, rows.size()),
              (QStringList{QStringLiteral("−5"), QStringLiteral("文字"), QStringLiteral(" 1,2 "), QStringLiteral("=A1"),
                           QString(), QStringLiteral("0012")}));
    // Both sides drop the first cell, the text with the typed minus sign. Taking 5 cells also cuts
    // off columns 7 and 8 of the rendered sheet.
    EXPECT_EQ(rowTexts(*rendered, rows.size()).mid(1, 5), rowTexts(*straight, rows.size()).mid(1));
    // Narrow columns shorten no General number, and one read from the file shows 15 digits.
    EXPECT_EQ(straight->text(3, 1), QStringLiteral("1200"));
    // Rows 9 and 10 are the ninth and tenth entries of the numbers list, in the first column,
    // which has no format.
    EXPECT_EQ(straight->text(9, 1), QStringLiteral("1.2"));
    EXPECT_EQ(straight->text(10, 1), QStringLiteral("0.333333333333333"));
}

// The extension doubles as the test's name suffix, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, WorkbookFormats, ::testing::ValuesIn(kBookFormats),
                         [](const auto& info) { return info.param.toStdString(); });

// Workbooks another spreadsheet program wrote (tests/sheet/made-elsewhere): six narrow columns.
class MadeElsewhere : public WorkbookReaderTest, public ::testing::WithParamInterface<QString> {};

TEST_P(MadeElsewhere, EveryCellAsTheSheetShowsIt)
{
    // The macro has to expand to a string literal, since it is joined with the file name at
    // compile time.
    const std::optional<Worksheet> sheet =
        read(QStringLiteral(CORVANE_MADE_ELSEWHERE_DIR "/transfer.") + GetParam());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->rowCount(), 4);
    ASSERT_EQ(sheet->columnCount(), 6);
    // One table serves every format. It counts from 0 and the sheet from 1, hence row - 1 in the
    // loop.
    const QList<QStringList> expected{
        {QStringLiteral("商品名"), QStringLiteral("数量"), QStringLiteral("生产日期"), QStringLiteral("单位"),
         QStringLiteral("规格"), QStringLiteral("批号")},
        {QStringLiteral("  牙刷 "), QStringLiteral("1,200.00"), QStringLiteral("2026.01.05"), QStringLiteral("支"),
         QStringLiteral("1.2"), QStringLiteral("123456789012")},
        {QStringLiteral("牙膏"), QStringLiteral("5.000"), QString(), QString(), QStringLiteral("1200"),
         QStringLiteral("B,\"1\"")},
        {QStringLiteral("O'Neil牙线"), QStringLiteral("12.5"), QStringLiteral("2025.12.31"), QStringLiteral("卷"),
         QStringLiteral("-3.00"), QStringLiteral("第一行\n第二行")},
    };
    for (int row = 1; row <= 4; ++row)
        EXPECT_EQ(rowTexts(*sheet, row), expected[row - 1]) << "row " << row;
    EXPECT_TRUE(leftInTemp().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(LibreOffice, MadeElsewhere, ::testing::ValuesIn(kBookFormats),
                         [](const auto& info) { return info.param.toStdString(); });

// A sheet without cells is still a sheet: the result holds a value with zero rows and columns. The
// second sheet has a cell so that a reader skipping ahead to the first filled sheet would be
// caught.
TEST_F(WorkbookReaderTest, AnEmptyFirstSheetHasNoRows)
{
    const QString file = path(QStringLiteral("empty.xlsx"));
    writeWorkbook(file, {BookSheet{}, BookSheet{.name = QStringLiteral("二"), .rows = {textRow({QStringLiteral("x")})}}});
    const std::optional<Worksheet> sheet = read(file);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->rowCount(), 0);
    EXPECT_EQ(sheet->columnCount(), 0);
}

// A converter-made .xls whose WRITEACCESS record becomes an RC4 FILEPASS record (and a filler
// record of the same total size): the workbook asks for a password.
QByteArray withPassword(QByteArray xls)
{
    // The explicit length keeps the zero bytes; built from the literal alone, the array would end
    // at the first of them. The search is needed because the record stream starts somewhere inside
    // the compound file and not at its first byte.
    const QByteArray bof("\x09\x08\x10\x00\x00\x06\x05\x00", 8);
    qsizetype at = xls.indexOf(bof);
    if (at < 0)
        return {};
    // Each record is a 4-byte header, type then length, followed by its body. The walk treats the
    // stream as one unbroken run of bytes from the match on. The condition keeps the four header
    // bytes inside the array, and as every step moves at least 4 bytes on, the loop ends.
    while (at + 4 < xls.size()) {
        // Both fields have the low byte first: 09 08 reads as 0x0809 and 10 00 as 16, so that
        // record takes 20 bytes. The casts to uchar stop bytes from 0x80 up being widened as
        // negative numbers.
        const int type = static_cast<uchar>(xls[at]) | static_cast<uchar>(xls[at + 1]) << 8;
        const int length = static_cast<uchar>(xls[at + 2]) | static_cast<uchar>(xls[at + 3]) << 8;
        if (type == 0x5C && length == 112) {
            // The sizes must add up to the record replaced, 4 + 112 = 116 bytes. The first new
            // record is a 4-byte header with 6 + 48 = 54 bytes of body, the second a header with
            // 54 zero bytes: 58 + 58 = 116.
            QByteArray records("\x2F\x00\x36\x00\x01\x00\x01\x00\x01\x00", 10);
            for (int i = 0; i < 48; ++i)
                records.append(static_cast<char>(i));
            records.append(QByteArray("\x5C\x00\x36\x00", 4)).append(QByteArray(54, '\0'));
            // With equal sizes nothing behind this point moves, so offsets stored elsewhere in the
            // file stay right.
            xls.replace(at, records.size(), records);
            return xls;
        }
        at += 4 + length;
    }
    // An empty result means the record was not found. The caller asserts against it, so that a
    // change in the converter's output does not turn the password case into some other one.
    return {};
}

// A compound file holding the streams of a password-protected Office Open XML workbook.
QByteArray encryptedOfficeFile()
{
    // Only the signature and two stream names are filled in; the rest stays zero, so the case
    // rests on those alone.
    QByteArray file(1536, '\0');
    file.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    int at = 1024;
    for (const char* name : {"EncryptionInfo", "EncryptedPackage"}) {
        // Writing every second byte over zeros gives the name in UTF-16 with the low byte first.
        // The second name starts 128 bytes after the first, at 1152, well clear of the 28 bytes
        // "EncryptionInfo" takes.
        for (const char* c = name; *c; ++c, at += 2)
            file[at] = *c;
        at = 1024 + 128;
    }
    return file;
}

TEST_F(WorkbookReaderTest, UnreadableWorkbooksNameTheFileAndTheReason)
{
    const QString good = path(QStringLiteral("good.xls"));
    writeWorkbook(good, {BookSheet{.name = QStringLiteral("一"), .rows = {textRow({QStringLiteral("数量")})}}});
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray xls = goodFile.readAll();
    const QByteArray protectedXls = withPassword(xls);
    ASSERT_FALSE(protectedXls.isEmpty());
    writeBytes(QStringLiteral("密码.xls"), protectedXls);
    writeBytes(QStringLiteral("加密.xlsx"), encryptedOfficeFile());
    // The first third still begins like a genuine .xls, so the damage shows only further in.
    writeBytes(QStringLiteral("截断.xls"), xls.left(xls.size() / 3));
    QByteArray noise(3000, '\0');
    // A fixed formula makes the noise the same on every run: it starts with 13, then 7932 % 251 =
    // 151.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    writeBytes(QStringLiteral("乱码.xlsx"), noise);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("文件夹.xls"))));
    // Content that is not the workbook kind its name says: text, and a workbook of another kind.
    const QByteArray csv = QStringLiteral("商品名,数量\n牙刷,3\n").toUtf8();
    for (const char* name : {"文本.xlsx", "文本.xls", "文本.ods"})
        writeBytes(QString::fromUtf8(name), csv);
    // The content is a sound workbook that reads well under its own extension; only the name is
    // wrong.
    writeBytes(QStringLiteral("改名.xlsx"), xls);

    const struct {
        QString name;
        QString reason;
    } cases[] = {
        {QStringLiteral("没有.xlsx"), QStringLiteral("文件不存在")},
        {QStringLiteral("文件夹.xls"), QStringLiteral("不是一个文件")},
        {QStringLiteral("密码.xls"), QStringLiteral("密码保护")},
        {QStringLiteral("加密.xlsx"), QStringLiteral("密码保护")},
        {QStringLiteral("截断.xls"), QStringLiteral("文件已损坏")},
        {QStringLiteral("乱码.xlsx"), QStringLiteral("文件已损坏")},
        {QStringLiteral("文本.xlsx"), QStringLiteral("文件已损坏")},
        {QStringLiteral("文本.xls"), QStringLiteral("文件已损坏")},
        {QStringLiteral("文本.ods"), QStringLiteral("文件已损坏")},
        {QStringLiteral("改名.xlsx"), QStringLiteral("文件已损坏")},
    };
    // The first case was never written to disk. Every message must give both the full path and the
    // reason, and a failed read has to clean up after itself just like a successful one.
    for (const auto& c : cases) {
        const QString message = readError(path(c.name));
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(path(c.name)))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.reason)) << c.name.toStdString() << ": " << message.toStdString();
        EXPECT_TRUE(leftInTemp().isEmpty()) << c.name.toStdString();
    }
}

TEST_F(WorkbookReaderTest, AConverterMissingFromPathIsNamed)
{
    const QString file = path(QStringLiteral("book.xlsx"));
    writeWorkbook(file, {BookSheet{}});
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("bin"))));
    // The bin folder is empty and is the only one on PATH, so an installed converter cannot be
    // found. The workbook has to be written before this.
    const ScopedEnv pathWithout("PATH", path(QStringLiteral("bin")).toLocal8Bit());
    const QString message = readError(file);
    EXPECT_TRUE(message.contains(QStringLiteral("找不到表格转换程序 ssconvert"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(file)));
}

TEST_F(WorkbookReaderTest, AConverterPastTheTimeLimitIsKilled)
{
    const QString file = path(QStringLiteral("book.xlsx"));
    writeWorkbook(file, {BookSheet{}});
    const QString pidFile = path(QStringLiteral("converter.pid"));
    // $$ is the shell's process id, and exec lets sleep take over that same process. Without exec,
    // sleep would be a child with another id, and the check below would look at the wrong process.
    fakeConverter("echo $$ > '" + pidFile.toLocal8Bit() + "'\nexec sleep 60\n");
    // The fake's folder comes first so that it wins over an installed converter; the system
    // folders are there for sleep.
    const ScopedEnv pathOnlyFake("PATH", path(QStringLiteral("bin")).toLocal8Bit() + ":/usr/bin:/bin");

    const QString message = readError(file, {.timeLimitMs = 300, .keepWaiting = {}});
    EXPECT_TRUE(message.contains(QStringLiteral("没有读完，已停止"))) << message.toStdString();
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t converter = pid.readAll().trimmed().toInt();
    // A file that holds no number gives 0, and kill() with 0 addresses the test's own process
    // group instead of one process.
    ASSERT_GT(converter, 0);
    // Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody
    // has waited for still exists, so this also requires the reader to have collected it.
    EXPECT_NE(::kill(converter, 0), 0) << "the converter still runs";
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(WorkbookReaderTest, StoppingTheWaitEndsTheConverterAndReadsNothing)
{
    const QString file = path(QStringLiteral("book.xlsx"));
    writeWorkbook(file, {BookSheet{}});
    fakeConverter("exec sleep 60\n");
    const ScopedEnv pathOnlyFake("PATH", path(QStringLiteral("bin")).toLocal8Bit() + ":/usr/bin:/bin");
    int asked = 0;
    // The callback answers true, true, false. A count of exactly 3 shows that the reader stops at
    // the first false and does not ask again. Stopping is no error: the result is empty and
    // nothing is thrown. The 60-second limit is far enough away not to be the cause.
    const std::optional<Worksheet> sheet =
        read(file, {.timeLimitMs = 60'000, .keepWaiting = [&] { return ++asked < 3; }});
    EXPECT_FALSE(sheet);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(WorkbookReaderTest, AFailingConverterReportsWhatItSaid)
{
    const QString file = path(QStringLiteral("book.xlsx"));
    writeWorkbook(file, {BookSheet{}});
    // The text goes to standard error, and the message must pass it on after its own prefix.
    fakeConverter("echo 'E Something went wrong' >&2\nexit 3\n");
    const ScopedEnv pathOnlyFake("PATH", path(QStringLiteral("bin")).toLocal8Bit() + ":/usr/bin:/bin");
    const QString message = readError(file);
    EXPECT_TRUE(message.contains(QStringLiteral("表格转换程序：E Something went wrong"))) << message.toStdString();
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(WorkbookReaderTest, TheFirstSheetIsFoundByANameWithMarkupCharacters)
{
    const QString file = path(QStringLiteral("named.xlsx"));
    // The second name equals the beginning of the first, so a comparison that stops early or drops
    // the escaped characters could pick the wrong sheet.
    writeWorkbook(file, {BookSheet{.name = QStringLiteral("A&B \"x\" <1>"), .rows = {textRow({QStringLiteral("一")})}},
                         BookSheet{.name = QStringLiteral("A&B"), .rows = {textRow({QStringLiteral("二")})}}});
    const std::optional<Worksheet> sheet = read(file);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(1, 1), QStringLiteral("一"));
}

TEST_F(WorkbookReaderTest, ASheetBeyondTheBoundsIsRefusedBeforeItIsExported)
{
    // Exporting a used range to XFD1048576 writes gigabytes of empty cells; a cell of a
    // million characters makes the converter's memory grow without end.
    const struct {
        QString name;
        // Placed below a one-cell header row, this row is what breaks a bound. The first case is
        // past both the row and the column bound, and its message speaks of the row.
        BookRow far;
        QString reason;
    } cases[] = {
        {QStringLiteral("远.xlsx"), {{number(QStringLiteral("1"), {}, 16384)}, 1048576},
         QStringLiteral("用到了第 1048576 行，超过了调拨单导入的上限 65536 行")},
        {QStringLiteral("宽.ods"), {{text(QStringLiteral("x"), 257)}, 2},
         QStringLiteral("用到了第 257 列，超过了调拨单导入的上限 256 列")},
        {QStringLiteral("长.xlsx"), {{text(QString(40'000, u'长'))}, 2},
         QStringLiteral("有一个单元格含 40000 个字符，超过了单元格的上限 32767 个字符")},
        // Refused while the converter still writes it, before the reader holds it whole.
        {QStringLiteral("更长.xlsx"), {{text(QString(70'000, u'长'))}, 2},
         QStringLiteral("有一个单元格的文字超过了单元格的上限 32767 个字符")},
    };
    for (const auto& c : cases) {
        writeWorkbook(path(c.name), {BookSheet{.name = QStringLiteral("S"),
                                               .rows = {textRow({QStringLiteral("商品名")}), c.far}}});
        const QString message = readError(path(c.name));
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(path(c.name)))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
        EXPECT_TRUE(leftInTemp().isEmpty()) << c.name.toStdString();
    }
    // At the bounds the sheet is read.
    writeWorkbook(path(QStringLiteral("边.xlsx")),
                  {BookSheet{.name = QStringLiteral("S"),
                             .rows = {textRow({QStringLiteral("商品名")}), {{text(QStringLiteral("末"), 256)}, 65536}}}});
    // One cell in the far corner stretches the sheet to 65536 rows by 256 columns, so both bounds
    // are inclusive, and the last cell can still be read.
    const std::optional<Worksheet> sheet = read(path(QStringLiteral("边.xlsx")));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->rowCount(), 65536);
    EXPECT_EQ(sheet->columnCount(), 256);
    EXPECT_EQ(sheet->text(65536, 256), QStringLiteral("末"));
}

TEST_F(WorkbookReaderTest, TheConverterRunsWithinLimitsOfItsOwn)
{
    const QString file = path(QStringLiteral("book.xlsx"));
    QList<BookRow> rows;
    // Each cell stays far below the 32767 characters allowed in one, so only the total of 400,000
    // can trip a limit.
    for (int i = 0; i < 40; ++i)
        rows.append(textRow({QString(10'000, u'x')}));
    writeWorkbook(file, {BookSheet{.name = QStringLiteral("S"), .rows = rows}});
    SheetReadOptions options;
    // What it writes: the XML form of 40 cells of 10,000 characters is past 256 KB.
    options.outputLimitBytes = 256 << 10;
    QString message = readError(file, options);
    EXPECT_TRUE(message.contains(QStringLiteral("工作簿的内容超过了 0.25 MB 的读取上限"))) << message.toStdString();
    // Its memory.
    options = {};
    // The options are reset before each part so that one limit at a time is tightened. PATH is
    // still unchanged here, so this limit and the one before act on the real converter.
    options.memoryLimitBytes = qint64(96) << 20;
    message = readError(file, options);
    EXPECT_TRUE(message.contains(QStringLiteral("表格转换程序异常退出（它的内存上限为 96 MB）"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(file)));
    // Its processor time.
    fakeConverter("while :; do :; done\n");
    // The endless loop uses up processor time, which a sleeping script would not. PATH changes
    // only now because the parts above need the real converter, and it stays changed to the end of
    // the test.
    const ScopedEnv pathOnlyFake("PATH", path(QStringLiteral("bin")).toLocal8Bit() + ":/usr/bin:/bin");
    options = {};
    options.cpuLimitSeconds = 1;
    message = readError(file, options);
    EXPECT_TRUE(message.contains(QStringLiteral("表格转换程序用尽了 1 秒的处理时间上限"))) << message.toStdString();
    EXPECT_TRUE(leftInTemp().isEmpty());
}

// Run in a process of its own by the test below: reads the workbook CORVANE_TEST_WORKBOOK until
// it is killed.
TEST(ConverterHost, DISABLED_ReadsUntilKilled)
{
    // The DISABLED_ prefix keeps this out of normal runs, where the variable is not set. The
    // result is dropped, since the process is meant to die during the call.
    readFirstWorksheet(QString::fromLocal8Bit(qgetenv("CORVANE_TEST_WORKBOOK")));
}

bool gone(pid_t pid)
{
    // A killed child that init has not reaped yet is gone too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The file can vanish between the two checks when the process ends in that moment; failing to
    // open it therefore also counts as gone.
    if (::kill(pid, 0) != 0 || !stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    // The line reads like "4242 (sleep) Z 1 ...". The name in brackets may itself contain spaces
    // or brackets, so the search is for the last one, and the state letter stands two places after
    // it: 11 and 13 in this example. A line without a bracket counts as not gone, and the caller
    // asks again.
    const qsizetype end = fields.lastIndexOf(')');
    return end > 0 && fields.mid(end + 2, 1) == "Z";
}

TEST_F(WorkbookReaderTest, AKilledHostLeavesNoConverterAndItsFolderGoesADayLater)
{
    const QString file = path(QStringLiteral("book.xlsx"));
    writeWorkbook(file, {BookSheet{}});
    const QString pidFile = path(QStringLiteral("converter.pid"));
    // Each converter the read starts (the XML export, and the CSV export waiting for its input)
    // adds its process id.
    fakeConverter("echo $$ >> '" + pidFile.toLocal8Bit() + "'\nexec sleep 60\n");

    // The read runs in a second process because SIGKILL would otherwise end the test itself. Its
    // environment is set on that process alone, so PATH and TMPDIR of this one stay as they are.
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
    environment.insert(QStringLiteral("TMPDIR"), tempRoot());
    environment.insert(QStringLiteral("CORVANE_TEST_WORKBOOK"), file);
    host.setProcessEnvironment(environment);
    // The program started is this same test binary, narrowed by the filter to the one disabled
    // test.
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=ConverterHost.DISABLED_ReadsUntilKilled")});
    ASSERT_TRUE(host.waitForStarted());
    QList<pid_t> converters;
    // Each poll reads the file afresh, so the list is cleared first. The empty piece after the
    // last line break turns into 0 and is skipped.
    auto readPids = [&] {
        QFile pids(pidFile);
        converters.clear();
        if (pids.open(QIODevice::ReadOnly))
            for (const QByteArray& line : pids.readAll().split('\n'))
                if (line.trimmed().toInt() > 0)
                    converters.append(line.trimmed().toInt());
        return converters.size() == 2;
    };
    ASSERT_TRUE(QTest::qWaitFor(readPids, 30'000)) << "the converters did not start";
    ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
    ASSERT_TRUE(host.waitForFinished());
    // The converters were the host's children and cannot be waited for from here, so their end is
    // polled for. The host got no chance to stop them itself.
    for (pid_t converter : converters)
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone(converter); }, 10'000)) << "a converter outlived its host";

    // The killed read's folder stays until it is a day old; the next read then removes it.
    auto workFolders = [&] { return QDir(tempRoot()).entryList({QStringLiteral("corvane-sheet-*")}, QDir::Dirs | QDir::NoDotAndDotDot); };
    const QStringList left = workFolders();
    ASSERT_EQ(left.size(), 1) << leftInTemp().join(u' ').toStdString();
    const QString stale = QDir(tempRoot()).filePath(left.first());
    // This folder has the name pattern of a work folder but is new. It must outlive both reads
    // below, which shows that age decides and not the name alone.
    ASSERT_TRUE(QDir().mkpath(tempRoot() + QStringLiteral("/corvane-sheet-young")));
    fakeConverter("exit 3\n");
    const ScopedEnv pathOnlyFake("PATH", path(QStringLiteral("bin")).toLocal8Bit() + ":/usr/bin:/bin");
    // The read fails because the converter exits with 3, but the clean-up of old folders does not
    // depend on its success. The stale folder is only seconds old at this point and has to stay.
    readError(file);
    EXPECT_TRUE(QFileInfo::exists(stale));
    // Moving the folder's times back 172,800 seconds stands in for waiting. It comes after the
    // first read so that the two reads differ only in the folder's age.
    const utimbuf twoDaysAgo{::time(nullptr) - 2 * 86400, ::time(nullptr) - 2 * 86400};
    ASSERT_EQ(::utime(QFile::encodeName(stale).constData(), &twoDaysAgo), 0);
    readError(file);
    EXPECT_FALSE(QFileInfo::exists(stale));
    // The failed reads have also removed the folders they made for themselves.
    EXPECT_EQ(workFolders(), QStringList{QStringLiteral("corvane-sheet-young")});
}


TEST(WorksheetCsv, QuotesSeparatorsLineBreaksAndBlankRows)
{
    // The input gives four rows: "a" with a quoted field and " e ", an empty line, a line of
    // separators only, and "x". The line break inside the quotes starts no new row, the empty line
    // counts as a row, and the final line break adds none. Short rows are filled up to the 3
    // columns of the widest.
    const std::optional<Worksheet> sheet = parseWorksheetCsv(
        QByteArray("a,\"b,\"\"c\"\"\nd\", e \n\n,,\nx\n"));
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->rowCount(), 4);
    ASSERT_EQ(sheet->columnCount(), 3);
    EXPECT_EQ(sheet->text(1, 2), QStringLiteral("b,\"c\"\nd"));
    EXPECT_EQ(sheet->text(1, 3), QStringLiteral(" e "));
    EXPECT_EQ(rowTexts(*sheet, 2), (QStringList{QString(), QString(), QString()}));
    EXPECT_EQ(rowTexts(*sheet, 4), (QStringList{QStringLiteral("x"), QString(), QString()}));
}

TEST(WorksheetCsv, TheConvertersMinusSignOnNumbersOnly)
{
    // The sign changes to an ASCII minus where the whole field is a number, quoted or not, and
    // also in an exponent. Between letters or standing alone it is text and stays.
    const std::optional<Worksheet> sheet = parseWorksheetCsv(
        QStringLiteral("−5.000,\"−1,234.50\",A−B,−,1E−07\n").toUtf8());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(rowTexts(*sheet, 1), (QStringList{QStringLiteral("-5.000"), QStringLiteral("-1,234.50"),
                                                QStringLiteral("A−B"), QStringLiteral("−"),
                                                QStringLiteral("1E-07")}));
}

TEST(WorksheetCsv, MalformedTextIsRefused)
{
    // Here the quote is still open when the input ends; in the next line one appears in the middle
    // of an unquoted field. Both give no sheet at all, not a partial one, while empty input is
    // well formed.
    EXPECT_FALSE(parseWorksheetCsv(QByteArray("a,\"b\nc\n")));
    EXPECT_FALSE(parseWorksheetCsv(QByteArray("a\"b,c\n")));
    EXPECT_TRUE(parseWorksheetCsv(QByteArray()));
}

} // namespace
