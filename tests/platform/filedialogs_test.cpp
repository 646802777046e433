// The program's file dialogs: the documents folder first, then the folder last used; dates and
// Qt's own texts in Chinese once the program's locale and texts are in place.
#include "platform/ui/filedialogs.h"
#include "platform/ui/guiapplication.h"
#include "tests/support/scopedenv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;

namespace {

// Runs `act` on the file dialog once it is open, then accepts it.
QString runSaveDialog(std::function<void(QFileDialog&)> act)
{
    QTimer::singleShot(0, [act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            act(*dialog);
    });
    return chooseSaveFile(nullptr, QStringLiteral("导出PDF"), QStringLiteral("报表.pdf"),
                          QStringLiteral("PDF 文件 (*.pdf)"));
}

TEST(FileDialogs, StartInTheDocumentsFolderThenInTheFolderLastUsed)
{
    QTemporaryDir home;
    const test::ScopedEnv homeVariable("HOME", home.path().toUtf8());
    const test::ScopedEnv xdg("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("单据")));
    const QString documents = QFileInfo(home.path() + QStringLiteral("/Documents")).canonicalFilePath();
    const QString slips = QFileInfo(home.path() + QStringLiteral("/单据")).canonicalFilePath();

    QString first;
    const QString chosen = runSaveDialog([&](QFileDialog& dialog) {
        first = QFileInfo(dialog.directory().absolutePath()).canonicalFilePath();
        dialog.selectFile(slips + QStringLiteral("/一号.pdf"));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(first, documents);
    EXPECT_EQ(chosen, slips + QStringLiteral("/一号.pdf"));

    QString second;
    runSaveDialog([&](QFileDialog& dialog) {
        second = QFileInfo(dialog.directory().absolutePath()).canonicalFilePath();
        dialog.reject();
    });
    EXPECT_EQ(second, slips);
}

// A machine whose own locale is not Chinese: the list still writes its dates in Chinese, and Qt's
// own texts (the type of a folder) are Chinese.
TEST(FileDialogs, WriteDatesAndQtsTextsInTheProgramsLocale)
{
    const std::unique_ptr<QTranslator> texts = installQtChineseTexts();
    ASSERT_TRUE(texts);
    const QLocale before;
    useChineseLocale();
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("sub")));
    QFile file(folder.filePath(QStringLiteral("a.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    const QDateTime modified = QFileInfo(file.fileName()).lastModified();

    QString date, folderType;
    QFileDialog dialog(nullptr, QStringLiteral("打开"));
    prepareFileDialog(dialog);
    dialog.setDirectory(folder.path());
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(list);
    QAbstractItemModel* model = list->model();
    const QModelIndex root = list->rootIndex();
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(root), 2, 10000);
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QString name = model->index(row, 0, root).data().toString();
        if (name == QStringLiteral("a.pdf"))
            date = model->index(row, 3, root).data().toString();
        else
            folderType = model->index(row, 2, root).data().toString();
    }
    dialog.reject();
    QLocale::setDefault(before);

    EXPECT_EQ(date, QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
    EXPECT_EQ(folderType, QStringLiteral("文件夹"));
}

} // namespace
