// The sibling call: load by file name, call the entry, copy its text, unload.
#include "data/sibling.h"

#include "data/businessclock.h"
#include "data/callcontext.h"
#include "platform/sys/messages.h"
#include "platform/text/gbk.h"

#include "platform/text/countedtext.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace corvane {
namespace {

// The folder of the module this routine is linked into: libcorvane.so in the host, or the
// program itself when the routines are linked into an executable. Siblings are installed there.
// QLibrary's own search runs dlopen from inside Qt Core, so the RUNPATH ($ORIGIN) of this
// module does not take part in it; the folder is found here instead, never from the working
// directory.
QString moduleFolder()
{
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&moduleFolder), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0)
        return {};
    QString path;
    if (map && map->l_name && map->l_name[0] != '\0')
        path = QFile::decodeName(map->l_name);
    else
        path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); // the program
    if (path.isEmpty() || QDir::isRelativePath(path))
        return {};
    return QFileInfo(path).absolutePath();
}

// The file beside this module when it is there, else the bare name for the normal search.
QString libraryPath(const QString& fileName)
{
    const QString folder = moduleFolder();
    if (!folder.isEmpty() && !fileName.contains(u'/')) {
        const QString beside = folder + u'/' + fileName;
        if (QFileInfo(beside).isFile())
            return beside;
    }
    return fileName;
}

// The scope text for the length of the call.
class OwnedText {
public:
    explicit OwnedText(const QString& text) : text_(makeCountedText(text)) {}
    ~OwnedText() { releaseText(text_); }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    CountedText get() const { return text_; }

private:
    CountedText text_;
};

} // namespace

QString CallSibling(const QString& fileName, const QString& entryName, AppObject* app,
                    ScreenObject* screen, Connection* host, Connection* settings,
                    Connection* print, intptr_t restoreHandle, const QString& scopeText)
{
    CountedText resultText = nullptr;

    QLibrary library(libraryPath(fileName));
    // The name is the file's whole name: no "lib" prefix or ".so" suffix is tried.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        showMessage(fileName + QStringLiteral("文件错误"), QStringLiteral("操作失败"));
        return {};
    }

    QString result;
    const auto entry = reinterpret_cast<PluginEntry>(library.resolve(entryName.toUtf8().constData()));
    if (entry) {
        OwnedText scope(scopeText);
        entry(app, screen, host, settings, print, nullptr, scope.get(), restoreHandle,
              &callContext().CurrentUser, BusinessNow(), &resultText);
        // The text belongs to the sibling, which may hand back a static buffer: copy it before
        // the library goes, and never release it.
        if (resultText)
            result = fromGbk(QByteArrayView(resultText, std::strlen(resultText)));
    }
    library.unload();
    return result;
}

} // namespace corvane
