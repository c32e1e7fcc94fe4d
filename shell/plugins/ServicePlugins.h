// The start-up of the shell's service plug-ins: the window list, the application options
// with their pages (the option page registry is made first and freed last), quick print,
// the feedback mail, the image browser and the scratch window.
#pragma once

#include "foundation/platform/Rtti.h"

namespace zn {

// Puts the class into the plug-in class registry unless it is there already.
void RegisterPluginClassOnce(const TClassInfo& pluginClass);

void RegisterServicePlugins();
void UnregisterServicePlugins();

}  // namespace zn
