// The application object of a plug-in call and Qt's Chinese texts.
#include "platform/ui/guiapplication.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace corvane {

namespace {

// Qt's Chinese texts, with the file kinds of the file dialog's list that Qt's own translation
// leaves English.
class QtChineseTexts : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        // The table is searched before the loaded file, so its texts win; a kind it lacks falls
        // through to the base class. "%1" must stay in the Chinese text, since Qt puts the file
        // suffix there.
        if (context && sourceText && qstrcmp(context, "QAbstractFileIconProvider") == 0) {
            static const std::pair<const char*, const char*> kinds[] = {
                {"Folder", "文件夹"}, {"Drive", "驱动器"}, {"File", "文件"},
                {"%1 File", "%1 文件"}, {"Shortcut", "快捷方式"}, {"Alias", "替身"}};
            for (const auto& [english, chinese] : kinds)
                if (qstrcmp(sourceText, english) == 0)
                    return QString::fromUtf8(chinese);
        }
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }
};

} // namespace

std::unique_ptr<QTranslator> installQtChineseTexts()
{
    auto texts = std::make_unique<QtChineseTexts>();
    // On failure the translator is destroyed on return, so nothing half-installed stays behind.
    if (!texts->load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(texts.get()))
        return nullptr;
    return texts;
}

void useChineseLocale()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
}

ScopedGuiApplication::ScopedGuiApplication(const char* name) : name_(name)
{
    if (!QCoreApplication::instance()) {
        // argv_[0] points into name_, which therefore must not change while the application lives.
        argv_[0] = name_.data();
        app_ = std::make_unique<QApplication>(argc_, argv_);
        texts_ = installQtChineseTexts();
        // Read before useChineseLocale() replaces the default, or the destructor would restore the
        // wrong locale.
        locale_ = QLocale();
        useChineseLocale();
    }
    if (!messageService())
        installedBoxes_ = setMessageService(&boxes_) == nullptr;
}

ScopedGuiApplication::~ScopedGuiApplication()
{
    // A null app_ means the host owns the application, and its locale is not touched. The members
    // go after this body in reverse order: the boxes once they are withdrawn, then the translator
    // while the application still exists.
    if (app_)
        QLocale::setDefault(locale_);
    if (installedBoxes_)
        setMessageService(nullptr);
}

} // namespace corvane
