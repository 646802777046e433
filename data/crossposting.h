// Posting transfer lines across two account sets: out of a warehouse of the source database and
// into a warehouse of the destination database, with the goods master copied first.
#pragma once

#include <QList>
#include <QString>

namespace corvane {

class Connection;
struct TShanPin_info;

// The two sides as the account-set bar names them at the moment of posting.
struct CrossTransfer {
    QString sourceAccountSet;      // 调出 account set
    QString sourceWarehouse;
    QString destinationAccountSet; // 存入 account set
    QString destinationWarehouse;
    QString operatorName;
};

// Posts `lines` (every sheet row, the blank entry row included) in one transaction on each
// connection, the source's begun, committed and rolled back first: the goods master of every
// line's goods copied into the destination whatever its quantity; for each line with a positive
// quantity a move out of the source warehouse, a move into the destination warehouse, and one
// log row in each database naming the other side as "account set|warehouse". The lines'
// warehouse fields are not read: the warehouses are the transfer's.
//
// True when both databases committed. Otherwise false, both transactions rolled back, after the
// error has been shown (by the routine that met it, or here for an error raised on the way),
// so that the caller only adds the failure message. When the destination's commit fails after
// the source's, the source's part is undone in a new transaction on the source (each posted
// line moved back, and a reversing log row written for each); when that fails too, the user is
// told which lines left the source without being booked anywhere, and they are written to a
// recovery file in the host directory. Neither connection is left in a transaction.
bool PostAcrossAccountSets(Connection* source, Connection* destination,
                           const CrossTransfer& transfer, const QList<TShanPin_info>& lines);

} // namespace corvane
