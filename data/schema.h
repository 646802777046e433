// Names of the tables and columns the library works on, and the texts they hold.
#pragma once

#include <QString>

namespace corvane::schema {

// Inventory database
inline const QString kSystemSettings = QStringLiteral("系统设置");
inline const QString kObjects = QStringLiteral("常用对象");
inline const QString kStock = QStringLiteral("商品库");
inline const QString kGoods = QStringLiteral("商品基本信息");
inline const QString kUnits = QStringLiteral("商品单位");
inline const QString kAdjustmentLog = QStringLiteral("商品调整记录");
// Settings database ledvane.sdb
inline const QString kAliases = QStringLiteral("别名");
// Print-data database
inline const QString kScratch = QStringLiteral("临时数据表");

inline const QString kWarehouseType = QStringLiteral("仓库");
inline const QString kDefaultWarehouse = QStringLiteral("主仓库");
inline const QString kDefaultUnit = QStringLiteral("件");
inline const QString kTransferOperation = QStringLiteral("物品库存调拨");

// Local files: a connection string naming one of these runs statements unchanged, unprobed.
inline const QString kSettingsFile = QStringLiteral("ledvane.sdb");
inline const QString kLocalFile1 = QStringLiteral("uenlo.sdb");
inline const QString kLocalFile2 = QStringLiteral("obrin.sdb");
inline const QString kRegistryFile = QStringLiteral("ledvane.dll");

inline const QString kJetProvider = QStringLiteral("microsoft.jet.oledb.4.0");

} // namespace corvane::schema
