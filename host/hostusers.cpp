// The host's operators in table 操作员 of the settings database.
#include "host/hostusers.h"

#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/db/query.h"

#include <QSqlError>
#include <QSqlQuery>

namespace corvane {

// Neighbouring names share one '%', so "%商品入库%前台销售%" still contains "%前台销售%" as an enclosed name.
// The first operator's rights text is empty; as its note says, its functions come from its name.
QList<HostUser> demoUsers()
{
    return {
        {1, QStringLiteral("系统管理员"), QString(),
         QStringLiteral("系统管理员，凭名称拥有全部功能")},
        {2, QStringLiteral("仓管员"), QStringLiteral("%商品入库%商品出库%仓库调拨%库存盘点%"),
         QStringLiteral("仓库保管员，可做仓库调拨")},
        {3, QStringLiteral("店长"), QStringLiteral("%全部权限%"),
         QStringLiteral("门店店长，拥有全部权限")},
        {4, QStringLiteral("收银员"), QStringLiteral("%商品入库%前台销售%"),
         QStringLiteral("前台收银，没有仓库调拨权限")},
    };
}

// There is no IF NOT EXISTS, so a second call on the same database throws DbError.
void createUserTable(Connection& settings)
{
    QSqlQuery q(settings.database());
    if (!q.exec(QStringLiteral("CREATE TABLE 操作员 (序号 INTEGER PRIMARY KEY, 用户名 TEXT NOT NULL "
                               "UNIQUE, 权限 TEXT, 说明 TEXT)")))
        throw DbError(QStringLiteral("建表失败: ") + q.lastError().text());
}

// A repeated 序号 or 用户名 breaks the table's key or UNIQUE rule and ends in DbError.
void insertUser(Connection& settings, const HostUser& user)
{
    QSqlQuery& q = settings.prepared(
        QStringLiteral("INSERT INTO 操作员 (序号, 用户名, 权限, 说明) VALUES (?, ?, ?, ?)"));
    q.bindValue(0, user.number);
    q.bindValue(1, user.name);
    q.bindValue(2, user.rights);
    q.bindValue(3, user.note);
    if (!q.exec())
        throw DbError(QStringLiteral("添加操作员失败: ") + q.lastError().text());
    // The prepared query is held by reference and outlives this call, so its statement is reset
    // here, ready for the next operator.
    q.finish();
}

// Reads row by row until eof, so an empty table gives an empty list rather than an error.
QList<HostUser> loadUsers(Connection& settings)
{
    Query q(&settings);
    q.setSql(QStringLiteral("SELECT 序号, 用户名, 权限, 说明 FROM 操作员 ORDER BY 序号"));
    q.open();
    QList<HostUser> users;
    for (; !q.eof(); q.next())
        users.append({q.fieldByName(QStringLiteral("序号")).asInteger(),
                      q.fieldByName(QStringLiteral("用户名")).asString(),
                      q.fieldByName(QStringLiteral("权限")).asString(),
                      q.fieldByName(QStringLiteral("说明")).asString()});
    return users;
}

} // namespace corvane
