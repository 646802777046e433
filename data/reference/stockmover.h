// The line-by-line reference the batched posting (StockPosting) is tested against: MoveStock and
// LogAdjustment, one move and one log row at a time, one statement after another. The product
// posts through StockPosting and links none of this.
#pragma once

#include <QString>

namespace corvane {

class Connection;

// Adds a signed quantity to the stock row of one goods variant in one warehouse, converting a
// secondary unit into the base unit and registering the warehouse on its first move. Runs in the
// caller's transaction. False after it has shown the error.
bool MoveStock(Connection& connection, int goodsId, const QString& warehouse,
               const QString& goodsName, const QString& batch, const QString& productionDate,
               const QString& expiryDate, const QString& specification, const QString& size,
               const QString& colour, const QString& unit, float quantity);

// Appends one row to 商品调整记录, stamped with BusinessNow. False after it has shown the error.
bool LogAdjustment(Connection& connection, const QString& operatorName,
                   const QString& operationType, const QString& sourceWarehouse,
                   const QString& destinationWarehouse, const QString& goodsName,
                   const QString& batch, const QString& productionDate,
                   const QString& expiryDate, const QString& specification, const QString& size,
                   const QString& colour, const QString& unit, float quantityBefore,
                   float adjustment);

} // namespace corvane
