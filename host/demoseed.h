// The demo host folder: a small shop's databases, account-set registry and settings.
#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// Fills the host folder `dir` (with trailing '/') with what a first start needs, leaving every
// file that exists as it is: the inventory database obrin.sdb with goods, units, three stocked
// warehouses and one warehouse known only from its stock rows; the settings database
// ledvane.sdb with 别名 and the operators; the print-data database uenlo.sdb; the print-setup
// database Quenlo.sdb; the account-set registry ledvane.dll (GBK); corvane.ini; the transfer
// slip template print/商品调拨单.prt and the print-setup templates of 仓库调拨单. A file is built
// under a temporary name and renamed when complete, so an interrupted seed is redone at the next
// start. Returns the names of the files it created. Throws DbError when a file cannot be made.
QStringList seedDemoHostFolder(const QString& dir);

// An EAN-13 code: the twelve digits given followed by their check digit.
QString ean13(const QString& twelveDigits);

} // namespace corvane
