// The temporary host directory.
#include "tests/support/hostfolder.h"

#include "dbsetup/schema/schemasql.h"
#include "tests/support/schemas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {
// Points CORVANE_HOST_DIR at a fresh temporary folder for the object's lifetime and fills that
// folder with databases and files on request. The constructor saves the old value before
// overwriting it and the destructor puts it back. Names for databases and files go through
// filePath(), so they are relative to the folder.
constexpr const char* kVariable = "CORVANE_HOST_DIR";
}

TempHostFolder::TempHostFolder()
    : dir_(QDir::tempPath() + QStringLiteral("/corvane-host-XXXXXX")),
      hadPrevious_(qEnvironmentVariableIsSet(kVariable)),
      previous_(qgetenv(kVariable))
{
    if (!dir_.isValid())
        ADD_FAILURE() << "cannot create a temporary host folder: " << dir_.errorString().toStdString();
    qputenv(kVariable, QFile::encodeName(path()));
}

TempHostFolder::~TempHostFolder()
{
    // qgetenv gives an empty array both for an unset variable and for an empty one, so the flag is
    // what tells the two apart.
    if (hadPrevious_)
        qputenv(kVariable, previous_);
    else
        qunsetenv(kVariable);
}

QString TempHostFolder::path() const
{
    return dir_.path() + u'/';
}

QString TempHostFolder::filePath(const QString& name) const
{
    return path() + name;
}

QString TempHostFolder::createDatabase(const QString& fileName)
{
    return createSqliteDatabase(filePath(fileName), fixtureSchemaSql(Dialect::Sqlite));
}

void TempHostFolder::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString target = filePath(name);
    // QFile::open creates no folders: for "print/a.txt" the folder print has to exist first.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << target.toStdString() << ": "
                      << file.errorString().toStdString();
}

} // namespace corvane::test
