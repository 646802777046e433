// The application object of a plug-in call and Qt's Chinese texts.
#include "platform/ui/guiapplication.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace corvane {

std::unique_ptr<QTranslator> installQtChineseTexts()
{
    auto texts = std::make_unique<QTranslator>();
    if (!texts->load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(texts.get()))
        return nullptr;
    return texts;
}

ScopedGuiApplication::ScopedGuiApplication(const char* name) : name_(name)
{
    if (!QCoreApplication::instance()) {
        argv_[0] = name_.data();
        app_ = std::make_unique<QApplication>(argc_, argv_);
        texts_ = installQtChineseTexts();
    }
    if (!messageService())
        installedBoxes_ = setMessageService(&boxes_) == nullptr;
}

ScopedGuiApplication::~ScopedGuiApplication()
{
    if (installedBoxes_)
        setMessageService(nullptr);
}

} // namespace corvane
