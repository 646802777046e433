// The transaction guard.
#include "platform/db/transactionguard.h"

#include "platform/db/connection.h"
#include "platform/db/dberror.h"

#include <utility>

namespace corvane {

TransactionGuard::TransactionGuard(Connection& connection) : connection_(&connection)
{
    connection.beginTrans();
}

TransactionGuard::TransactionGuard(TransactionGuard&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr))
{
}

TransactionGuard::~TransactionGuard()
{
    if (connection_ && connection_->inTransaction()) {
        try {
            connection_->rollbackTrans();
        } catch (const DbError&) {
            // The connection is gone; the server ends the transaction with it.
        }
    }
}

void TransactionGuard::commit()
{
    connection_->commitTrans();
    connection_ = nullptr;
}

} // namespace corvane
