// Picking an installed font that can draw Chinese.
#include "platform/ui/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace corvane {
namespace {

QStringList namesOf(const QString& family)
{
    if (family == QStringLiteral("宋体"))
        return {family, QStringLiteral("SimSun"), QStringLiteral("NSimSun")};
    if (family == QStringLiteral("黑体"))
        return {family, QStringLiteral("SimHei")};
    return {family};
}

// Without a font that covers Chinese the text is drawn as boxes, so prefer any that does.
QString installedChineseFamily()
{
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString& preferred : {QStringLiteral("WenQuanYi Micro Hei"),
                                     QStringLiteral("Noto Sans CJK SC")})
        if (chinese.contains(preferred))
            return preferred;
    return chinese.isEmpty() ? QString() : chinese.first();
}

} // namespace

QFont chineseFont(const QString& family, int pixelSize)
{
    const QStringList installed = QFontDatabase::families();
    QString chosen;
    for (const QString& name : namesOf(family))
        if (installed.contains(name)) {
            chosen = name;
            break;
        }
    if (chosen.isEmpty()) {
        static const QString fallback = installedChineseFamily();
        chosen = fallback;
    }
    QFont font(chosen);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace corvane
