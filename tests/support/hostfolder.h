// A temporary host directory for one test.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace corvane::test {

// A fresh temporary folder that is the host directory (CORVANE_HOST_DIR) while the object
// lives; the previous value, or its absence, comes back when it is destroyed. The folder and
// everything in it are removed then.
class TempHostFolder {
public:
    TempHostFolder();
    ~TempHostFolder();
    TempHostFolder(const TempHostFolder&) = delete;
    TempHostFolder& operator=(const TempHostFolder&) = delete;

    // The folder with a trailing '/'.
    QString path() const;
    QString filePath(const QString& name) const;
    // Creates the SQLite file fileName in the folder with the fixture schema and returns its Jet
    // connection string. Throws DbError when that fails.
    QString createDatabase(const QString& fileName);
    // Writes bytes to the file name (a path relative to the folder, such as
    // "print/商品调拨单.prt"), creating its folders. A failure fails the current test.
    void writeFile(const QString& name, const QByteArray& bytes);

private:
    QTemporaryDir dir_;
    bool hadPrevious_;
    QByteArray previous_;
};

} // namespace corvane::test
