// What 确认调拨 shows when the sheet is posted and when it is not, on the host database and
// across two account sets alike.
#pragma once

#include <QString>

namespace corvane {

inline const QString kPostingDone = QStringLiteral("  库存调拨成功!") + QString(14, u' ');
inline const QString kPostingFailed = QStringLiteral("  更新库存失败!") + QString(14, u' ');

} // namespace corvane
