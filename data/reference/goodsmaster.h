// The line-by-line reference the bulk goods master copy (GoodsReplication) is tested against:
// ReplicateGoodsMaster, one goods name at a time, one statement after another. The product
// copies through GoodsReplication and links none of this.
#pragma once

#include <QString>

namespace corvane {

class Connection;

// Copies the source's goods master row of `goodsName` and its unit rows into the destination,
// unless the destination already knows the goods. Errors while writing propagate (DbError).
void ReplicateGoodsMaster(Connection& source, Connection& destination, const QString& goodsName);

} // namespace corvane
