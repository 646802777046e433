// The program's file dialogs: where they start, and dates and texts in the program's locale.
#include "platform/ui/filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStandardPaths>

namespace corvane {
namespace {

// Empty until a dialog first accepts a file; the slot in prepareFileDialog() writes it and
// startFolder() reads it.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

// Qt's file list writes its dates and sizes in the system's locale, whatever the program set:
// these columns are written again in the application's default locale.
class LocalisedFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Columns count as in QFileSystemModel: 1 is the size and 3 the modification date. Name, type,
    // icons and sorting data pass through unchanged.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        // The file model understands its own indexes, not the proxy's, so the index is mapped
        // before isDir(), size() or lastModified() is asked.
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case 1:
            if (files->isDir(source))
                return QString();
            return QLocale().formattedDataSize(files->size(source));
        case 3:
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

} // namespace

QString startFolder()
{
    // The remembered folder may have been deleted or unmounted since it was stored, so it is
    // checked again at each call.
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return lastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void prepareFileDialog(QFileDialog& dialog)
{
    // This must come before setProxyModel(): the proxy works on the widgets of Qt's own dialog,
    // and a native one has none.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new LocalisedFileColumns(&dialog));
    dialog.setDirectory(startFolder());
    // filesSelected comes when the dialog is accepted, so cancelling leaves the remembered folder
    // as it was.
    QObject::connect(&dialog, &QFileDialog::filesSelected, &dialog, [](const QStringList& files) {
        if (!files.isEmpty())
            lastFolder() = QFileInfo(files.constFirst()).absolutePath();
    });
}

QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& fileName,
                       const QString& filter)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    prepareFileDialog(dialog);
    // Selected after prepareFileDialog() has set the directory, so that a bare name is proposed in
    // that folder.
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace corvane
