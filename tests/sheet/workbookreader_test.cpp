// The workbook reader on workbooks made by the converter, and its CSV reader.
#include "platform/sheet/widesheet.h"
#include "platform/sheet/workbookreader.h"
#include "platform/sheet/worksheet.h"
#include "tests/support/printers.h"
#include "tests/support/scopedenv.h"
#include "tests/support/workbooks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

QStringList rowTexts(const Worksheet& sheet, int row)
{
    QStringList texts;
    for (int column = 1; column <= sheet.columnCount(); ++column)
        texts.append(sheet.text(row, column));
    return texts;
}

class WorkbookReaderTest : public ::testing::Test {
protected:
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
        const ScopedEnv tmp("TMPDIR", tempRoot().toLocal8Bit());
        return readFirstWorksheet(file, options);
    }
    QString readError(const QString& file, const SheetReadOptions& options = {})
    {
        try {
            read(file, options);
        } catch (const SheetError& e) {
            return e.message();
        }
        return {};
    }
    QStringList leftInTemp() const
    {
        return QDir(tempRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    void writeBytes(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A script standing in for the converter, alone on a PATH of its own.
    void fakeConverter(const QByteArray& script)
    {
        const QString bin = path(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        QFile file(bin + QStringLiteral("/ssconvert"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir folder;
};

class WorkbookFormats : public WorkbookReaderTest, public ::testing::WithParamInterface<QString> {};

TEST_P(WorkbookFormats, EveryCellAsDisplayedWithColumnsWideEnough)
{
    const QString file = path(QStringLiteral("book.") + GetParam());
    BookSheet first{.name = QStringLiteral("调拨"), .rows = {}, .columnWidths = {3, 3, 3, 3, 3, 3}};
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
    EXPECT_EQ(sheet->text(4, 1), QString());
    EXPECT_EQ(sheet->text(1, 7), QString());
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
}

TEST_P(WorkbookFormats, CountsFromA1WhenTheUsedCellsStartFurtherIn)
{
    const QString file = path(QStringLiteral("offset.") + GetParam());
    BookSheet sheet;
    sheet.rows = {
        {{text(QStringLiteral("商品名"), 2), text(QStringLiteral("单位")), text(QStringLiteral("数量"))}, 2},
        {{text(QStringLiteral("牙刷"), 2), text(QString()), number(QStringLiteral("3"))}, 3},
    };
    writeWorkbook(file, {sheet});

    const std::optional<Worksheet> read = this->read(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rowCount(), 3);
    EXPECT_EQ(read->columnCount(), 4);
    EXPECT_EQ(rowTexts(*read, 1), (QStringList{QString(), QString(), QString(), QString()}));
    EXPECT_EQ(rowTexts(*read, 2),
              (QStringList{QString(), QStringLiteral("商品名"), QStringLiteral("单位"), QStringLiteral("数量")}));
    EXPECT_EQ(read->text(3, 4), QStringLiteral("3"));
}

INSTANTIATE_TEST_SUITE_P(Formats, WorkbookFormats, ::testing::ValuesIn(kBookFormats),
                         [](const auto& info) { return info.param.toStdString(); });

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
    const QByteArray bof("\x09\x08\x10\x00\x00\x06\x05\x00", 8);
    qsizetype at = xls.indexOf(bof);
    if (at < 0)
        return {};
    while (at + 4 < xls.size()) {
        const int type = static_cast<uchar>(xls[at]) | static_cast<uchar>(xls[at + 1]) << 8;
        const int length = static_cast<uchar>(xls[at + 2]) | static_cast<uchar>(xls[at + 3]) << 8;
        if (type == 0x5C && length == 112) {
            QByteArray records("\x2F\x00\x36\x00\x01\x00\x01\x00\x01\x00", 10);
            for (int i = 0; i < 48; ++i)
                records.append(static_cast<char>(i));
            records.append(QByteArray("\x5C\x00\x36\x00", 4)).append(QByteArray(54, '\0'));
            xls.replace(at, records.size(), records);
            return xls;
        }
        at += 4 + length;
    }
    return {};
}

// A compound file holding the streams of a password-protected Office Open XML workbook.
QByteArray encryptedOfficeFile()
{
    QByteArray file(1536, '\0');
    file.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    int at = 1024;
    for (const char* name : {"EncryptionInfo", "EncryptedPackage"}) {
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
    writeBytes(QStringLiteral("截断.xls"), xls.left(xls.size() / 3));
    QByteArray noise(3000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    writeBytes(QStringLiteral("乱码.xlsx"), noise);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("文件夹.xls"))));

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
    };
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
    fakeConverter("echo $$ > '" + pidFile.toLocal8Bit() + "'\nexec sleep 60\n");
    const ScopedEnv pathOnlyFake("PATH", path(QStringLiteral("bin")).toLocal8Bit() + ":/usr/bin:/bin");

    const QString message = readError(file, {.timeLimitMs = 300, .keepWaiting = {}});
    EXPECT_TRUE(message.contains(QStringLiteral("没有读完，已停止"))) << message.toStdString();
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t converter = pid.readAll().trimmed().toInt();
    ASSERT_GT(converter, 0);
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
    fakeConverter("echo 'E Something went wrong' >&2\nexit 3\n");
    const ScopedEnv pathOnlyFake("PATH", path(QStringLiteral("bin")).toLocal8Bit() + ":/usr/bin:/bin");
    const QString message = readError(file);
    EXPECT_TRUE(message.contains(QStringLiteral("表格转换程序出错：E Something went wrong"))) << message.toStdString();
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(WorkbookReaderTest, TheFirstSheetIsFoundByANameWithMarkupCharacters)
{
    const QString file = path(QStringLiteral("named.xlsx"));
    writeWorkbook(file, {BookSheet{.name = QStringLiteral("A&B \"x\" <1>"), .rows = {textRow({QStringLiteral("一")})}},
                         BookSheet{.name = QStringLiteral("A&B"), .rows = {textRow({QStringLiteral("二")})}}});
    const std::optional<Worksheet> sheet = read(file);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(1, 1), QStringLiteral("一"));
}

TEST(WideSheet, OnlyTheFirstSheetChanges)
{
    const QByteArray cells = "<gnm:Cells><gnm:Cell Row=\"1\" Col=\"2\" ValueType=\"40\" ValueFormat=\"[&gt;1]0\">"
                             "1.19999999999999995559</gnm:Cell><gnm:Cell Row=\"2\" Col=\"2\" ValueType=\"60\">"
                             "1.19999999999999995559 &gt;</gnm:Cell></gnm:Cells>";
    const QByteArray second = "<gnm:Sheet><gnm:Name>二</gnm:Name><gnm:Cols DefaultSizePts=\"5\"/>" + cells + "</gnm:Sheet>";
    const struct {
        QByteArray first;
        QByteArray expected;
    } cases[] = {
        {"<gnm:Cols DefaultSizePts=\"5\">\n<gnm:ColInfo No=\"0\" Unit=\"3\"/>\n</gnm:Cols>" + cells,
         "<gnm:Cols DefaultSizePts=\"2000\"/><gnm:Cells><gnm:Cell Row=\"0\" Col=\"0\" ValueType=\"60\"></gnm:Cell>"
         "<gnm:Cell Row=\"1\" Col=\"2\" ValueType=\"40\" ValueFormat=\"[&gt;1]0\">1.2</gnm:Cell><gnm:Cell Row=\"2\" "
         "Col=\"2\" ValueType=\"60\">1.19999999999999995559 &gt;</gnm:Cell></gnm:Cells>"},
        {"<gnm:Cols DefaultSizePts=\"5\"></gnm:Cols><gnm:Cells><gnm:Cell Row=\"0\" Col=\"0\" ValueType=\"40\">12.5</gnm:Cell></gnm:Cells>",
         "<gnm:Cols DefaultSizePts=\"2000\"/><gnm:Cells><gnm:Cell Row=\"0\" Col=\"0\" ValueType=\"40\">12.5</gnm:Cell></gnm:Cells>"},
        {"<gnm:Cells><gnm:Cell Row=\"0\" Col=\"0\" ValueType=\"60\">x</gnm:Cell></gnm:Cells>",
         "<gnm:Cols DefaultSizePts=\"2000\"/><gnm:Cells><gnm:Cell Row=\"0\" Col=\"0\" ValueType=\"60\">x</gnm:Cell></gnm:Cells>"},
    };
    for (const auto& c : cases) {
        const QByteArray xml = "<gnm:Workbook><gnm:Sheets><gnm:Sheet Visibility=\"1\"><gnm:Name>A&amp;B &quot;&#x4E00;&quot;</gnm:Name>" +
                               c.first + "</gnm:Sheet>" + second + "</gnm:Sheets></gnm:Workbook>";
        const std::optional<WideSheet> wide = widenFirstSheet(xml);
        ASSERT_TRUE(wide);
        EXPECT_EQ(wide->sheetName, QStringLiteral("A&B \"一\""));
        EXPECT_FALSE(wide->empty);
        EXPECT_EQ(wide->xml, "<gnm:Workbook><gnm:Sheets><gnm:Sheet Visibility=\"1\"><gnm:Name>A&amp;B &quot;&#x4E00;&quot;</gnm:Name>" +
                                 c.expected + "</gnm:Sheet>" + second + "</gnm:Sheets></gnm:Workbook>");
    }
    const std::optional<WideSheet> empty =
        widenFirstSheet("<gnm:Sheets><gnm:Sheet><gnm:Name>S</gnm:Name><gnm:Cells/></gnm:Sheet></gnm:Sheets>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty);
    EXPECT_FALSE(widenFirstSheet("<gnm:Sheets></gnm:Sheets>"));
}

TEST(WorksheetCsv, QuotesSeparatorsLineBreaksAndBlankRows)
{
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
    const std::optional<Worksheet> sheet = parseWorksheetCsv(
        QStringLiteral("−5.000,\"−1,234.50\",A−B,−,1E−07\n").toUtf8());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(rowTexts(*sheet, 1), (QStringList{QStringLiteral("-5.000"), QStringLiteral("-1,234.50"),
                                                QStringLiteral("A−B"), QStringLiteral("−"),
                                                QStringLiteral("1E-07")}));
}

TEST(WorksheetCsv, MalformedTextIsRefused)
{
    EXPECT_FALSE(parseWorksheetCsv(QByteArray("a,\"b\nc\n")));
    EXPECT_FALSE(parseWorksheetCsv(QByteArray("a\"b,c\n")));
    EXPECT_TRUE(parseWorksheetCsv(QByteArray()));
}

} // namespace
