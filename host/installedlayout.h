// Where a host finds its plug-in folder and keeps its data, in a build tree or installed.
#pragma once

#include <QString>

namespace corvane {

// The folder libcorvane.so and its siblings are in: the program's own folder when the library
// is there (a build tree, a portable folder), else the installed tree's plug-in folder
// (<prefix>/lib/corvane beside <prefix>/bin). No trailing '/'.
QString pluginFolder();

// True when the program runs from an installed tree, its library not beside it.
bool runsInstalled();

// The host folder of an installed host: corvane in the user's data folder
// ($XDG_DATA_HOME, by default ~/.local/share), with a trailing '/'.
QString installedHostFolder();

// An installed host keeps its data in installedHostFolder(): sets CORVANE_HOST_DIR to it for
// this process, and so for the library it loads, unless the variable is set already.
void chooseHostFolder();

} // namespace corvane
