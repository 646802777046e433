// Account-set fixtures.
#include "tests/support/accountsets.h"

#include "platform/db/connection.h"
#include "platform/db/dberror.h"
#include "platform/text/gbk.h"
#include "tests/support/dbhelpers.h"

#include <gtest/gtest.h>

namespace corvane::test {

// Seeds a PostgreSQL fixture as an account set, and builds the registry text and file that name
// such sets. The seeding opens its own connection, adds the company name, numbers one stock row
// per stocked warehouse, then registers warehouses and one customer. An unavailable server or a
// failed open is a fatal failure that ends only this function, so the calling test goes on. The
// registry helpers chain: registrySection() yields LF-ended text that writeRegistry() converts
// when it writes the file.
void seedAccountSet(PgServer& server, const QStringList& stocked, const QStringList& registered)
{
    ASSERT_TRUE(server.available()) << server.error().toStdString();
    Connection db;
    db.setConnectionString(server.connectionString());
    try {
        db.open();
    } catch (const DbError& e) {
        FAIL() << e.message().toStdString();
    }
    exec(db, QStringLiteral("INSERT INTO 系统设置 (名称, 值) VALUES ('公司名称', '测试账套')"));
    // The IDs run on across the warehouses: two stocked names give 商品ID 1 and 2, both for 牙刷.
    int id = 0;
    for (const QString& warehouse : stocked)
        exec(db, QStringLiteral("INSERT INTO 商品库 (商品ID, 名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, "
                                "比率, 库存数量) VALUES (%1, '牙刷', '%2', '', '', '', '', '支', 1, 10)")
                     .arg(++id)
                     .arg(warehouse));
    for (const QString& warehouse : registered)
        exec(db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('%1', '仓库')")
                     .arg(warehouse));
    exec(db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('张记', '客户')"));
}

void writeRegistry(TempHostFolder& folder, const QString& text)
{
    QString crlf = text;
    // Existing CR LF pairs are first reduced to LF; otherwise the next replacement would turn them
    // into CR CR LF.
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    folder.writeFile(QStringLiteral("ledvane.dll"), toGbk(crlf));
}

QString registrySection(const QString& name, const QString& address, const QString& port,
                        const QString& vpn)
{
    return u'[' + name + QStringLiteral("]\n地址=") + address + QStringLiteral("\n端口=") + port +
           QStringLiteral("\nVPN=") + vpn + u'\n';
}

} // namespace corvane::test
