// The template file reader.
#include "platform/report/templatefile.h"

#include "platform/report/reporterror.h"
#include "platform/text/gbk.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace corvane {

// Loads a template in a single read and turns its bytes into text. Size is tested twice, on the
// reported size before the open and on the bytes that arrived, and each refusal is a ReportError.
QString templateSizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'g', 3));
    // Rounds up: 1 byte gives 1 KB and 1025 bytes give 2 KB.
    return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
}

QString readTemplateFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw ReportError(QStringLiteral("无法打开文件“%1”：文件不存在").arg(path));
    if (info.size() > kTemplateSizeLimit)
        throw ReportError(QStringLiteral("模板文件“%1”有 %2，超过了模板的上限 %3，不能打开")
                              .arg(path, templateSizeText(info.size()), templateSizeText(kTemplateSizeLimit)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("无法打开文件“%1”：%2").arg(path, file.errorString()));
    // The file may have grown since it was measured: never more than the limit is read.
    const QByteArray bytes = file.read(kTemplateSizeLimit + 1);
    if (file.error() != QFileDevice::NoError)
        throw ReportError(QStringLiteral("无法读取文件“%1”：%2").arg(path, file.errorString()));
    // The read asked for one byte more than the limit, so a file of exactly the limit passes.
    if (bytes.size() > kTemplateSizeLimit)
        throw ReportError(QStringLiteral("模板文件“%1”超过了模板的上限 %2，不能打开")
                              .arg(path, templateSizeText(kTemplateSizeLimit)));
    // Stateless makes a character cut off at the end an error too, which sends the bytes to GBK.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = fromGbk(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace corvane
