// GBK <-> QString, for the bytes that cross a boundary fixed by peers and stored files.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvane {

// Invalid or truncated sequences become U+FFFD; decoding never fails.
QString fromGbk(QByteArrayView gbk);
// Characters GBK cannot hold become '?'.
QByteArray toGbk(const QString& text);

} // namespace corvane
