// The picker's ID list.
#include "data/idlist.h"

#include <QStringView>

namespace corvane {
namespace {

// Parses all or nothing: the splitter below hands each trimmed piece to this digit check, and one
// refusal discards the IDs already gathered.
std::optional<qint64> wholeNumber(QStringView piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    // Checked before converting, because toLongLong would also accept a sign, as in "-5".
    for (const QChar c : piece)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    // Digits alone can still overflow: 9223372036854775808 is one too many.
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QList<qint64>> ParseIdList(const QString& result)
{
    QStringView text(result);
    if (text.endsWith(u','))
        text.chop(1);
    QList<qint64> ids;
    // A lone "," is empty only after the chop, so it is refused, unlike "".
    if (text.isEmpty())
        return result.isEmpty() ? std::optional(ids) : std::nullopt;
    for (const QStringView piece : text.split(u',')) {
        const std::optional<qint64> id = wholeNumber(piece.trimmed());
        if (!id)
            return std::nullopt;
        ids.append(*id);
    }
    return ids;
}

} // namespace corvane
