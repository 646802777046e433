// The host's operators: who may log in, and the rights text each one carries into a call.
#pragma once

#include <QList>
#include <QString>

namespace corvane {

class Connection;

// One operator of the host. `rights` is the text handed to plug-ins as TUserInfo.Rights: right
// names each enclosed in '%'.
struct HostUser {
    int number = 0;
    QString name;
    QString rights;
    QString note;
};

// The operators live in table 操作员 of the settings database, beside 别名.
inline const QString kUserTable = QStringLiteral("操作员");

// The operators of the demo host folder, in login order.
QList<HostUser> demoUsers();

// Creates table 操作员 on an open connection.
void createUserTable(Connection& settings);
// Adds one operator to table 操作员.
void insertUser(Connection& settings, const HostUser& user);
// The operators in table 操作员, by 序号. Throws DbError when the table cannot be read.
QList<HostUser> loadUsers(Connection& settings);

} // namespace corvane
