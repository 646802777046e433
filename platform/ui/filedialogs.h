// The program's file dialogs: where they start, and dates and texts in the program's locale.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace corvane {

// The folder a file dialog starts in: the one the user last chose a file in (for as long as the
// process runs), else the user's documents folder, else the home folder.
QString startFolder();

// Makes `dialog` start in startFolder() and remember the folder of the file the user chooses.
// It becomes Qt's own dialog, which shows its dates and sizes in the application's default
// locale and its texts through the installed translations. GUI thread.
void prepareFileDialog(QFileDialog& dialog);

// A save dialog prepared so, proposing `fileName` in startFolder(); the chosen path, or empty
// when the user cancels.
QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& fileName,
                       const QString& filter);

} // namespace corvane
