// What one stock move computes and checks, shared by the mover of one move and the posting of a
// whole sheet so that both store the same bits.
#pragma once

#include <QDate>
#include <QString>

namespace corvane {

class Connection;

namespace stockrules {

// A date in the short date form (blanks around allowed). DbError naming the text otherwise.
QDate shortDate(const QString& text);

// The factor from a secondary unit to the goods' base unit, 1 / 比率 in single precision.
// DbError for a 比率 of 0, and for one whose factor is no usable single-precision number (too
// large, too small to be told from 0, not a number).
float unitFactor(const QString& goodsName, const QString& unit, double ratio);

// A stock row's 库存数量 as the mover holds it, in single precision. DbError when it lies beyond
// single precision.
float heldStock(double stored, const QString& goodsName, const QString& warehouse);

// The new stock of a row the move finds: stock + quantity unconverted (factor 0), quantity ×
// factor + stock converted, worked out in extended precision and rounded to single once. May be
// infinite.
float stockAfter(float stock, float quantity, float factor);
// The new stock as given; DbError when it has overflowed single precision.
float checkedStock(float stock, const QString& goodsName, const QString& warehouse);
// checkedStock of stockAfter.
float movedStock(float stock, float quantity, float factor, const QString& goodsName,
                 const QString& warehouse);

// 库存数量 of a row the move appends: the quantity (factor 0), or quantity × factor at full
// precision (exact in double), not rounded to single.
double newRowStock(float quantity, float factor);

// The lock the database needs (the dialect's goodsLockKey) on one goods in one warehouse, held to
// the end of the transaction, taken before its stock rows are looked up: a second poster of the
// same goods waits, so that neither appends a stock row the other has just appended. Every
// posting path takes these locks in their order. Nothing where the database needs none
// (SQLite's IMMEDIATE transaction holds the database, SQL Server's range locks hold the key).
void lockGoodsInWarehouse(Connection& connection, const QString& goodsName,
                          const QString& warehouse);

// The lock a posting takes before it registers a warehouse 常用对象 does not hold yet, so that
// two postings into one new warehouse register it once: the second waits for the first to end,
// then finds the row. Taken after the goods locks and in their order; nothing where the
// database needs none, as for the goods locks.
void lockWarehouse(Connection& connection, const QString& warehouse);

} // namespace stockrules
} // namespace corvane
