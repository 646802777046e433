// A sibling plug-in for tests that answers "12,15," from a static buffer. The buffer is laid out
// like a counted text whose count is 1, so a caller that released the answer would hand a
// static address to free() and abort.
#include "include/corvane/contract.h"

namespace {

struct {
    int32_t refCount = 1;
    int32_t length = 6;
    char text[7] = "12,15,";
} g_answer;

} // namespace

CORVANE_EXPORT int32_t show_DLL_From(corvane::AppObject*, corvane::ScreenObject*,
                                     corvane::Connection*, corvane::Connection*,
                                     corvane::Connection*, CountedText, CountedText, intptr_t,
                                     TUserInfo*, double, CountedText* result)
{
    *result = g_answer.text;
    return 0;
}
