// The arithmetic and checks of one stock move.
#include "data/stockrules.h"

#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"
#include "platform/db/valuetext.h"
#include "platform/text/numbers.h"

#include <cmath>

namespace corvane::stockrules {

QDate shortDate(const QString& text)
{
    // Blanks are trimmed only for the parse, while the message quotes the text as it came. An
    // empty text is no valid date and throws, so a caller with an optional date must test for
    // empty first.
    const QDate d = QDate::fromString(text.trimmed(), kShortDateFormat);
    if (!d.isValid())
        throw DbError(QStringLiteral("“%1”不是有效的日期").arg(text));
    return d;
}

float unitFactor(const QString& goodsName, const QString& unit, double ratio)
{
    if (ratio == 0.0)
        throw DbError(QStringLiteral("商品“%1”的单位“%2”比率为 0，无法换算数量").arg(goodsName, unit));
    // A ratio of 24 gives about 0.0417. A ratio of 1e50 gives 1e-50, which single precision cannot
    // tell from 0; it is refused because stockAfter and newRowStock read factor 0 as "no
    // conversion" and would book the quantity unconverted.
    const auto factor = toSingle(1.0 / ratio);
    if (!factor || *factor == 0.0f)
        throw DbError(QStringLiteral("商品“%1”的单位“%2”比率 %3 超出可换算的范围")
                          .arg(goodsName, unit, QString::number(ratio, 'g', 17)));
    return *factor;
}

float heldStock(double stored, const QString& goodsName, const QString& warehouse)
{
    const auto stock = toSingle(stored);
    if (!stock)
        throw DbError(QStringLiteral("商品“%1”在仓库“%2”的库存数量 %3 超出单精度数值的范围")
                          .arg(goodsName, warehouse, QString::number(stored, 'g', 17)));
    return *stock;
}

// With stock 10 and quantity -6, factor 0 gives 4 and factor 0.5 gives 7.
float stockAfter(float stock, float quantity, float factor)
{
    // The product of two singles is exact in extended precision, and so is its sum with a third
    // unless their magnitudes lie extremely far apart: one rounding to single, where rounding
    // the product first would round twice and often miss by a unit in the last place.
    const long double exact = factor == 0 ? static_cast<long double>(stock) + quantity
                                          : static_cast<long double>(quantity) * factor + stock;
    return static_cast<float>(exact);
}

float checkedStock(float stock, const QString& goodsName, const QString& warehouse)
{
    // Infinity and NaN are both refused here, before a caller can store them.
    if (!std::isfinite(stock))
        throw DbError(QStringLiteral("商品“%1”在仓库“%2”调拨后的库存数量超出单精度数值的范围")
                          .arg(goodsName, warehouse));
    return stock;
}

float movedStock(float stock, float quantity, float factor, const QString& goodsName,
                 const QString& warehouse)
{
    return checkedStock(stockAfter(stock, quantity, factor), goodsName, warehouse);
}

double newRowStock(float quantity, float factor)
{
    // Both operands are widened before multiplying: two 24-bit significands need at most 48 bits,
    // which fit in the 53 of a double. A product taken in float would already be rounded.
    return factor == 0 ? static_cast<double>(quantity)
                       : static_cast<double>(quantity) * static_cast<double>(factor);
}

void lockGoodsInWarehouse(Connection& connection, const QString& goodsName,
                          const QString& warehouse)
{
    // The key is built around two placeholders, bound below in the same order: goods, then
    // warehouse. An empty key means that no statement is sent at all.
    const QString key = connection.sql().goodsLockKey(QStringLiteral("?"), QStringLiteral("?"));
    if (key.isEmpty())
        return;
    Query lock(&connection);
    lock.setSql(QStringLiteral("SELECT ") + connection.sql().goodsLockCall(key));
    lock.setParameters({goodsName, warehouse});
    // The statement is run for its lock alone, so its result is not read.
    lock.open();
}

void lockWarehouse(Connection& connection, const QString& warehouse)
{
    const QString key = connection.sql().warehouseLockKey(QStringLiteral("?"));
    if (key.isEmpty())
        return;
    Query lock(&connection);
    lock.setSql(QStringLiteral("SELECT ") + connection.sql().warehouseLockCall(key));
    lock.setParameters({warehouse});
    lock.open();
}

} // namespace corvane::stockrules
