// Calling a sibling plug-in of the host through the plug-in entry contract.
#pragma once

#include "include/corvane/contract.h"

#include <QString>
#include <cstdint>

namespace corvane {

// Loads the sibling library `fileName` (a bare file name: it is looked for beside the module
// that holds this routine, which is where the host installs its siblings, and otherwise through
// the system's normal library search), looks up `entryName` and calls it with the empty text as
// ExtraText, `scopeText` as ScopeText, `restoreHandle`, the current user record of the call
// context and BusinessNow(). Returns the text the entry stored at ResultText, copied before the
// library is unloaded; the empty text when nothing came back. That text is the sibling's: it is
// read up to its NUL and never released.
//
// A library that cannot be loaded is reported (file name + "文件错误", title "操作失败") and
// gives the empty text; an entry that is not exported gives the empty text without a message.
// An exception thrown by the entry is not caught: it leaves the library loaded. GUI thread.
QString CallSibling(const QString& fileName, const QString& entryName, AppObject* app,
                    ScreenObject* screen, Connection* host, Connection* settings,
                    Connection* print, intptr_t restoreHandle, const QString& scopeText);

} // namespace corvane
