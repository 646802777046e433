// Fonts for Chinese text.
#pragma once

#include <QFont>
#include <QString>

namespace corvane {

// `family` (宋体 or 黑体, also found under their Latin names SimSun and SimHei) when it is
// installed, else an installed font for simplified Chinese, at the given pixel size.
QFont chineseFont(const QString& family, int pixelSize);

} // namespace corvane
