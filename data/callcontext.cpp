// The module-wide call context and the library's application and screen objects.
#include "data/callcontext.h"

#include "platform/sys/appobject.h"

#include "platform/text/countedtext.h"

namespace corvane {

CallContext& callContext()
{
    static CallContext context;
    return context;
}

void setCurrentUser(const TUserInfo& user)
{
    // Retained before the old record is released: if both share a text, releasing first could drop
    // its last hold.
    retainUserTexts(user);
    TUserInfo previous = callContext().CurrentUser;
    callContext().CurrentUser = user;
    releaseUserTexts(previous);
}

void clearCurrentUser()
{
    // The old record is kept aside and the context emptied first, so the context never refers to
    // texts already released.
    TUserInfo previous = callContext().CurrentUser;
    callContext().CurrentUser = TUserInfo{};
    releaseUserTexts(previous);
}

AppObject& libraryAppObject()
{
    static AppObject object;
    return object;
}

ScreenObject& libraryScreenObject()
{
    static ScreenObject object;
    return object;
}

} // namespace corvane
