// The cross-database transfer form over two account sets, each a PostgreSQL fixture server.
#pragma once

#include "platform/db/connection.h"
#include "tests/support/pgserver.h"
#include "tests/support/form/formfixture.h"
#include "tests/support/schemas.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

// One line as 选择商品 writes it, with every cell of the variant.
struct CrossLine {
    QString goods;
    QString stock;
    QString quantity;
    QString unit;
    QString batch{};
    QString productionDate{};
    QString expiryDate{};
    QString specification{};
};

// Account set 总店 (source) on 127.0.0.2 and 分店 (destination) on 127.0.0.3, both empty but for
// what the test seeds through source() and destination(); the registry names them in that order.
// open() shows the form in cross-database mode with both account-set lists filled as the entry
// fills them; connect() presses both 连接 buttons with 总店 -> 分店 chosen.
class CrossForm : public ::testing::Test {
protected:
    // Servers that hold `preparedTransactions` prepared transactions at once (0: none, so that
    // postings commit one side after the other); both account sets and the host database are
    // made with `schema` (schemas.h).
    explicit CrossForm(int preparedTransactions = 20, Schema schema = Schema::Project)
        : schema_(schema),
          sourceServer(QStringLiteral("127.0.0.2"), preparedTransactions),
          destinationServer(QStringLiteral("127.0.0.3"), preparedTransactions)
    {
    }
    void SetUp() override;
    void TearDown() override;

    TForm_cktb& open(const QString& registryText = QString());
    void connect();
    // The registry of the two account sets, then account sets 3, 4 ... named `moreNames` with
    // `moreSections`.
    QString registryText(const QStringList& moreNames = {}, const QString& moreSections = {}) const;

    Connection& source() { return *sourceDb_; }
    Connection& destination() { return *destinationDb_; }
    TForm_cktb& form() { return t.form(); }

    void append(const CrossLine& line);
    // Adds a warehouse to 常用对象 of one side.
    static void registerWarehouse(Connection& db, const QString& name);

private:
    ScopedSchema schema_; // first: the servers and the host database are made with it

protected:
    // The servers outlive the form's connections to them.
    PgServer sourceServer;
    PgServer destinationServer;
    TransferForm t;

private:
    std::unique_ptr<Connection> sourceDb_;
    std::unique_ptr<Connection> destinationDb_;
};

} // namespace corvane::test
