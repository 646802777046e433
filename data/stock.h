// The stock mover, the adjustment log and the goods master replicator.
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

// Copies the source's goods master row of `goodsName` and its unit rows into the destination,
// unless the destination already knows the goods. Errors while writing propagate (DbError).
void ReplicateGoodsMaster(Connection& source, Connection& destination, const QString& goodsName);

} // namespace corvane
