// Names and texts the library's routines share: the table the query runner probes, the texts
// stock rows and log rows hold, the local files and the provider of their connection strings.
// Statements name their tables in their own text.
#pragma once

#include <QString>

namespace corvane::schema {

// Inventory database
inline const QString kSystemSettings = QStringLiteral("系统设置");

inline const QString kWarehouseType = QStringLiteral("仓库");
inline const QString kDefaultWarehouse = QStringLiteral("主仓库");
inline const QString kDefaultUnit = QStringLiteral("件");
inline const QString kTransferOperation = QStringLiteral("物品库存调拨");

// Local files: a connection string naming one of these runs statements unchanged, unprobed.
inline const QString kSettingsFile = QStringLiteral("ledvane.sdb");
inline const QString kLocalFile1 = QStringLiteral("uenlo.sdb");
inline const QString kLocalFile2 = QStringLiteral("obrin.sdb");
inline const QString kRegistryFile = QStringLiteral("ledvane.dll");

} // namespace corvane::schema
