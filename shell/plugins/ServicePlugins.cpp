/*
 * Registers the service plug-ins by calling their own register functions one after another; the
 * reverse call undoes only the application options. The helper for single classes works on the
 * shared plug-in class registry and can be called repeatedly for the same class.
 */
#include "shell/plugins/ServicePlugins.h"

#include "foundation/Errors.h"
#include "session/core/SC_Plugins.h"
#include "shell/plugins/DP_AppOptions.h"
#include "shell/plugins/DP_DesktopOptions.h"
#include "shell/plugins/DP_ImageBrowser.h"
#include "shell/plugins/DP_InterfaceOpts.h"
#include "shell/plugins/DP_PluginMan.h"
#include "shell/plugins/DP_QuickPrint.h"
#include "shell/plugins/DP_SendReport.h"
#include "shell/plugins/DP_TmpTesting.h"
#include "shell/plugins/DP_WindowList.h"

namespace zn {

void RegisterPluginClassOnce(const TClassInfo& pluginClass) {
  TClassList& classes = GetPluginClasses();
  bool known = true;
  // The lookup by name throws for an unknown name, so on a first registration the exception is the
  // normal answer.
  try {
    (void)classes.ClassByName(pluginClass.Name);
  } catch (const EZnException&) {
    known = false;
  }
  if (!known) classes.RegisterClass(pluginClass);
}

void RegisterServicePlugins() {
  RegisterWindowListPlugin();
  RegisterAppOptionsPlugin();
  RegisterPluginMan();
  RegisterDesktopOptions();
  RegisterInterfaceOpts();
  RegisterImageBrowserPlugin();
  RegisterTmpTestingPlugin();
  RegisterQuickPrintPlugin();
  RegisterSendReportPlugin();
}

void UnregisterServicePlugins() { UnregisterAppOptionsPlugin(); }

}  // namespace zn
