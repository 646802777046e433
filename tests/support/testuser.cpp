// The test user record.
#include "tests/support/testuser.h"

#include "platform/text/countedtext.h"

#include <iterator>

namespace corvane::test {

// Fills a zeroed record with newly made counted texts, which the destructor releases together.
TestUser::TestUser(const QString& userName, const QString& rights, const QStringList& otherTexts,
                   int32_t infoValue)
{
    info_.UserName = makeCountedText(userName);
    info_.Rights = makeCountedText(rights);
    CountedText* others[] = {&info_.Info2, &info_.Info4, &info_.Info5, &info_.Info6,
                             &info_.Info7, &info_.Info8, &info_.Info9};
    // Stops at the shorter list: two texts fill Info2 and Info4 and leave the rest null, and an
    // eighth text is ignored.
    for (qsizetype i = 0; i < otherTexts.size() && i < static_cast<qsizetype>(std::size(others)); ++i)
        *others[i] = makeCountedText(otherTexts.at(i));
    info_.InfoValue = infoValue;
}

TestUser::~TestUser()
{
    releaseUserTexts(info_);
}

} // namespace corvane::test
