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
// The value as a single-precision number when it is finite and within single-precision range
// (a bigger one would become infinity, and casting it is undefined); nullopt otherwise. Every
// quantity, stock and unit factor read from a cell, a workbook, a database or a reply passes here
// before it is held as a float.
std::optional<float> toSingle(double value);
// Fixed-point format with `decimals` digits after the point, rounded ("0.00" pattern).
QString formatFixed(double value, int decimals);

} // namespace corvane
