// Reading numbers from cell texts and formatting them the way the sheet shows them.
#pragma once

#include <QString>
#include <optional>

namespace corvane {

// Decimal text with optional blanks around, sign, point and exponent; nullopt when it is not one
// (empty, "1.2.3", a lone ".", letters, inf/nan, out of range).
std::optional<double> parseNumber(const QString& text);
// parseNumber, with 0 for text that does not read as a number.
double readNumber(const QString& text);
// Fixed-point format with `decimals` digits after the point, rounded ("0.00" pattern).
QString formatFixed(double value, int decimals);

} // namespace corvane
