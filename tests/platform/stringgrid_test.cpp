// The string grid: row counts, row deletion, cell rectangles, selection reports, and drawing
// through the cell format.
#include "platform/ui/stringgrid.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace corvane;

namespace {

// A grid of `columns` x `rows` whose cells hold "column,row".
std::unique_ptr<StringGrid> filledGrid(int columns, int rows)
{
    auto grid = std::make_unique<StringGrid>();
    grid->setColumnCount(columns);
    grid->setRowCount(rows);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            grid->setCell(c, r, QStringLiteral("%1,%2").arg(c).arg(r));
    return grid;
}

QStringList rowTexts(const StringGrid& grid, int row)
{
    QStringList texts;
    for (int c = 0; c < grid.columnCount(); ++c)
        texts.append(grid.cell(c, row));
    return texts;
}

TEST(StringGrid, RowCountKeepsTheCellsThatStay)
{
    auto grid = filledGrid(3, 4);
    grid->setRowCount(6);
    EXPECT_EQ(rowTexts(*grid, 3), (QStringList{QStringLiteral("0,3"), QStringLiteral("1,3"), QStringLiteral("2,3")}));
    EXPECT_EQ(rowTexts(*grid, 5), (QStringList{QString(), QString(), QString()}));
    grid->setRowCount(2);
    grid->setRowCount(4);
    EXPECT_EQ(rowTexts(*grid, 1), (QStringList{QStringLiteral("0,1"), QStringLiteral("1,1"), QStringLiteral("2,1")}));
    EXPECT_EQ(rowTexts(*grid, 2), (QStringList{QString(), QString(), QString()}));
    // Outside the grid nothing is read or written.
    grid->setCell(3, 1, QStringLiteral("x"));
    grid->setCell(1, 4, QStringLiteral("x"));
    EXPECT_EQ(grid->cell(3, 1), QString());
    EXPECT_EQ(grid->cell(-1, 0), QString());
    grid->setRowCount(0);
    EXPECT_EQ(grid->rowCount(), 1); // the fixed row stays
}

TEST(StringGrid, ColumnCountKeepsTheCellsThatStay)
{
    auto grid = filledGrid(4, 3);
    grid->setColumnCount(2);
    grid->setColumnCount(4);
    for (int row : {0, 1, 2})
        EXPECT_EQ(rowTexts(*grid, row), (QStringList{QStringLiteral("0,%1").arg(row), QStringLiteral("1,%1").arg(row),
                                                     QString(), QString()}));
    grid->setCell(3, 2, QStringLiteral("x"));
    EXPECT_EQ(grid->cell(3, 2), QStringLiteral("x"));
}

TEST(StringGrid, DeleteRowMovesLaterRowsUpAndEmptiesTheLastDataRow)
{
    auto grid = filledGrid(3, 4);
    QSignalSpy selected(grid.get(), &StringGrid::cellSelected);
    grid->deleteRow(0); // fixed
    grid->deleteRow(4); // beyond the end
    grid->deleteRow(-1);
    EXPECT_EQ(grid->rowCount(), 4);

    grid->deleteRow(2);
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(rowTexts(*grid, 2), (QStringList{QStringLiteral("0,3"), QStringLiteral("1,3"), QStringLiteral("2,3")}));
    EXPECT_EQ(rowTexts(*grid, 0), (QStringList{QStringLiteral("0,0"), QStringLiteral("1,0"), QStringLiteral("2,0")}));

    grid->deleteRow(1);
    ASSERT_EQ(grid->rowCount(), 2);
    grid->deleteRow(1); // the only data row: emptied, not removed
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(rowTexts(*grid, 1), (QStringList{QString(), QString(), QString()}));
    EXPECT_EQ(selected.count(), 0);

    // Many rows in one step, as one by one from the last up.
    grid = filledGrid(3, 6);
    grid->deleteRows(2, 3);
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(rowTexts(*grid, 2), (QStringList{QStringLiteral("0,5"), QStringLiteral("1,5"), QStringLiteral("2,5")}));
    grid->deleteRows(0, 10); // every data row: the first stays, emptied
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(rowTexts(*grid, 1), (QStringList{QString(), QString(), QString()}));
}

TEST(StringGrid, CellRectanglesFollowTheWidthsAndEveryClickOnADataCellIsReported)
{
    auto grid = filledGrid(4, 5);
    grid->resize(400, 300);
    grid->setColumnWidth(0, 35);
    grid->setColumnWidth(1, 150);
    grid->setRowHeight(24);
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));

    const QRect fixed = grid->cellRect(0, 1);
    const QRect data = grid->cellRect(1, 1);
    const QRect caption = grid->cellRect(1, 0);
    EXPECT_EQ(fixed.width(), 35);
    EXPECT_EQ(data.width(), 150);
    EXPECT_EQ(data.height(), 24);
    EXPECT_EQ(caption.left(), data.left());
    EXPECT_EQ(caption.bottom() + 1, data.top());
    EXPECT_EQ(fixed.top(), data.top());
    EXPECT_EQ(grid->cellRect(0, 0), QRect(fixed.left(), caption.top(), 35, caption.height()));
    EXPECT_EQ(grid->childAt(data.center()), grid->viewport());

    QSignalSpy selected(grid.get(), &StringGrid::cellSelected);
    QSignalSpy clicked(grid.get(), &StringGrid::clicked);
    const QRect cell = grid->cellRect(2, 3);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->viewport()->mapFrom(grid.get(), cell.center()));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0], (QList<QVariant>{2, 3}));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(grid->currentColumn(), 2);
    EXPECT_EQ(grid->currentRow(), 3);
    // Pressing the current cell again reports it again; so does moving to it from code.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->viewport()->mapFrom(grid.get(), cell.center()));
    grid->setCurrentCell(1, 4);
    grid->setCurrentCell(0, 4); // fixed cells cannot be current
    ASSERT_EQ(selected.count(), 3);
    EXPECT_EQ(selected[2], (QList<QVariant>{1, 4}));
    // Growing the grid reports nothing.
    grid->setRowCount(8);
    EXPECT_EQ(selected.count(), 3);
}

// What a grid looks like on screen.
QImage look(StringGrid& grid)
{
    grid.resize(300, 120);
    return grid.grab().toImage();
}

TEST(StringGrid, CellsAreDrawnWithTheirFormat)
{
    // Two grids that differ in their texts look the same when the format draws the same texts.
    auto shown = filledGrid(3, 3);
    auto replaced = filledGrid(3, 3);
    replaced->setCell(1, 0, QStringLiteral("别的"));
    replaced->setCell(2, 1, QStringLiteral("别的"));
    replaced->setCell(0, 0, QStringLiteral("别的"));
    std::set<std::pair<int, int>> drawn;
    replaced->setCellFormatter([&](int column, int row, StringGrid::CellFormat& format) {
        drawn.insert({column, row});
        format.text = QStringLiteral("%1,%2").arg(column).arg(row);
    });
    EXPECT_EQ(look(*replaced), look(*shown));
    EXPECT_NE(look(*filledGrid(3, 3)), [&] {
        auto other = filledGrid(3, 3);
        other->setCell(1, 0, QStringLiteral("别的"));
        return look(*other);
    }());
    // Fixed cells, the corner and data cells all pass through the format.
    for (const auto& cell : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}})
        EXPECT_TRUE(drawn.count(cell)) << cell.first << "," << cell.second;

    // Brush colours fill the cell.
    replaced->setCellFormatter([](int column, int row, StringGrid::CellFormat& format) {
        if (column == 2 && row == 1)
            format.brushColor = QColor(0xFF, 0x00, 0x00);
    });
    const QImage image = look(*replaced);
    const QPoint inside = replaced->cellRect(2, 1).bottomRight() - QPoint(3, 3);
    EXPECT_EQ(image.pixelColor(inside * image.devicePixelRatio()), QColor(0xFF, 0x00, 0x00));
    const QPoint neighbour = replaced->cellRect(1, 1).bottomRight() - QPoint(3, 3);
    EXPECT_NE(image.pixelColor(neighbour * image.devicePixelRatio()), QColor(0xFF, 0x00, 0x00));
}

} // namespace
