// A transaction held open for the length of a scope.
#pragma once

namespace corvane {

class Connection;

// Begins a transaction and rolls it back when destroyed, unless committed. Move-only: the guard
// moved from holds nothing, so only the last holder rolls back.
class TransactionGuard {
public:
    explicit TransactionGuard(Connection& connection);
    ~TransactionGuard();
    TransactionGuard(TransactionGuard&& other) noexcept;
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    TransactionGuard& operator=(TransactionGuard&&) = delete;
    void commit();

private:
    Connection* connection_;
};

} // namespace corvane
