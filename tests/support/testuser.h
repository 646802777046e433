// A user record for calling entries, with texts the test owns.
#pragma once

#include "include/corvane/contract.h"

#include <QString>
#include <QStringList>

namespace corvane::test {

// Builds a TUserInfo whose texts are new counted texts (GBK) made from the given texts; the
// empty text is nullptr. otherTexts fill Info2, Info4, Info5, ..., Info9 in that order (missing
// ones stay empty). The texts are released when the object is destroyed: whoever keeps one
// longer retains it.
class TestUser {
public:
    explicit TestUser(const QString& userName, const QString& rights = {},
                      const QStringList& otherTexts = {}, int32_t infoValue = 0);
    ~TestUser();
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    TUserInfo* info() { return &info_; }

private:
    TUserInfo info_{};
};

} // namespace corvane::test
