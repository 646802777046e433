// The plug-in entry contract: what the host, this library and sibling plug-ins pass each other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {
class Connection;
class AppObject;
class ScreenObject;
}

extern "C" {

// A counted text: a pointer to the first byte of a NUL-terminated GBK text, with an int32_t
// character count at -4 and an int32_t reference count at -8 (-1 marks a constant that is never
// freed). nullptr is the empty text. Make and release them only through the functions of
// platform/text/countedtext.h, so that every module uses the one allocator of corvane_platform.
typedef char* CountedText;

// The logged-in user. Fields in this order, without gaps. The library reads UserName and Rights;
// the other fields are copied whole and handed on unchanged.
struct TUserInfo {
    CountedText UserName;
    CountedText Info2;
    CountedText Rights;
    CountedText Info4;
    CountedText Info5;
    CountedText Info6;
    CountedText Info7;
    CountedText Info8;
    CountedText Info9;
    int32_t InfoValue;
};

// Every entry of the library, and every sibling entry it calls, has this signature.
// HostNow is an OLE Automation date (days since 1899-12-30). ResultText points to a text pointer
// the caller set to the empty text; a callee may store a NUL-terminated text there. That text
// belongs to the callee (it may be a static buffer): the caller copies it before it unloads the
// callee and never releases it. The result carries no meaning.
typedef int32_t (*PluginEntry)(corvane::AppObject* AppObject, corvane::ScreenObject* ScreenObject,
                               corvane::Connection* HostConnection,
                               corvane::Connection* SettingsConnection,
                               corvane::Connection* PrintConnection, CountedText ExtraText,
                               CountedText ScopeText, intptr_t RestoreHandle, TUserInfo* UserInfo,
                               double HostNow, CountedText* ResultText);

} // extern "C"

static_assert(sizeof(void*) != 8 || sizeof(TUserInfo) == 80, "TUserInfo must be 80 bytes");
static_assert(offsetof(TUserInfo, Rights) == 2 * sizeof(CountedText));
static_assert(offsetof(TUserInfo, InfoValue) == 9 * sizeof(CountedText));

// Exports are marked with this; everything else in a plug-in stays hidden.
#define CORVANE_EXPORT extern "C" __attribute__((visibility("default")))
