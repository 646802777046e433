// A sibling plug-in for tests that exports no entry of the contract.
#include "include/corvane/contract.h"

CORVANE_EXPORT int32_t something_else()
{
    return 1;
}
