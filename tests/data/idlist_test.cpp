// The goods picker's answer read as a list of stock-row IDs.
#include "data/idlist.h"

#include "tests/support/printers.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane {
namespace {

// Each case pairs a text with the complete answer expected from ParseIdList. No value means the
// whole text is refused, which is different from the empty list that an empty text gives.
struct IdListCase {
    const char* text;
    std::optional<QList<qint64>> ids;
};

TEST(IdList, TakesWholeNumbersSeparatedByCommasWithOneTrailingComma)
{
    using Ids = QList<qint64>;
    // Order and repeats are kept, as in 15,12,15. The largest qint64 is accepted and one more is
    // refused, not wrapped. A single bad or empty entry refuses everything, so the valid 12 in
    // "12,abc," is not returned either.
    const IdListCase cases[] = {
        {"", Ids{}},
        {"12,15,", Ids{12, 15}},
        {"12,15", Ids{12, 15}},
        {"7", Ids{7}},
        {" 12 , 15 ,", Ids{12, 15}},
        {"15,12,15,", Ids{15, 12, 15}},
        {"007,", Ids{7}},
        {"9223372036854775807,", Ids{9223372036854775807LL}},
        {"9223372036854775808,", std::nullopt},
        {",", std::nullopt},
        {"12,,15", std::nullopt},
        {"12,15,,", std::nullopt},
        {",12", std::nullopt},
        {"12,abc,", std::nullopt},
        {"-12,", std::nullopt},
        {"+12,", std::nullopt},
        {"1.5,", std::nullopt},
        {"1e3,", std::nullopt},
        {"12 15,", std::nullopt},
        {" ", std::nullopt},
        {"１２,", std::nullopt}, // full-width digits are not decimal digits here
    };
    for (const IdListCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIdList(QString::fromUtf8(c.text)), c.ids);
    }
}

} // namespace
} // namespace corvane
