// Reading the list of stock-row IDs that the goods picker hands back.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// "12,15," -> {12, 15}. One trailing comma is dropped, the rest is split at the commas, and each
// piece with the blanks around it removed must be a whole decimal number: digits only (no sign,
// no point, no exponent) that fits in a signed 64-bit value. Any other piece, an empty one
// included, gives nullopt. The empty text gives the empty list.
std::optional<QList<qint64>> ParseIdList(const QString& result);

} // namespace corvane
