// pdftotext run on a file.
#include "tests/support/pdftext.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace corvane::test {

// Runs pdftotext as a child process with "-" as its output file, so the text arrives on standard
// output. A failed start, a run over 60 seconds, a crash or a non-zero exit code fails the test
// and yields an empty string.
QString pdfText(const QString& fileName)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                                QStringLiteral("UTF-8"), fileName, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext could not read " << fileName.toStdString() << ": "
                      << process.errorString().toStdString() << " "
                      << process.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace corvane::test
