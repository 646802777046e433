// The rights rule.
#pragma once

#include "include/corvane/contract.h"

#include <QString>

namespace corvane {

// The rights rule: the system administrator, the "全部权限%" marker after the first character,
// or "%right%" anywhere in Rights.
bool HasRight(const TUserInfo& user, const QString& right);

} // namespace corvane
