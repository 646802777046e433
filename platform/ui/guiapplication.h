// The Qt application object a plug-in call runs on, and Qt's own texts in Chinese.
#pragma once

#include "platform/ui/messageboxservice.h"

#include <QByteArray>
#include <QLocale>

#include <memory>

class QApplication;
class QTranslator;

namespace corvane {

// Installs Qt's own Chinese texts (qtbase_zh_CN from Qt's translations folder), so message boxes
// and Qt's dialogs read 确定 and 取消, into the running application. Returns the translator,
// which the caller keeps for as long as the texts are wanted; nullptr when the translations are
// not installed, and Qt's English texts stay. GUI thread, with the application object made.
std::unique_ptr<QTranslator> installQtChineseTexts();

// Makes simplified Chinese (China) the application's default locale: dates, numbers and sizes
// that widgets and dialogs write. Called where the program makes its application object.
void useChineseLocale();

// The GUI of one call into a plug-in, for the length of the call. When the calling process has
// no Qt application object, it makes a QApplication named `name` with Qt's Chinese texts and
// the Chinese locale; when
// no message service is installed, it installs real message boxes. A host's own application,
// texts and service are left as they are. Everything it made goes when it is destroyed.
// GUI thread.
class ScopedGuiApplication {
public:
    explicit ScopedGuiApplication(const char* name);
    ~ScopedGuiApplication();
    ScopedGuiApplication(const ScopedGuiApplication&) = delete;
    ScopedGuiApplication& operator=(const ScopedGuiApplication&) = delete;

private:
    // QApplication keeps references to argc and argv: they live as long as it does.
    QByteArray name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QTranslator> texts_;
    QLocale locale_; // the default locale before the call's own
    MessageBoxService boxes_;
    bool installedBoxes_ = false;
};

} // namespace corvane
