// A grid of texts addressed by column and row, as the transfer sheet and the grid routines see it.
#pragma once

#include <QString>

namespace corvane {

// What the grid routines need of a string grid; the transfer sheet's grid implements it.
class TextGrid {
public:
    virtual ~TextGrid() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString cell(int column, int row) const = 0;
    virtual void setCell(int column, int row, const QString& text) = 0;
};

} // namespace corvane
