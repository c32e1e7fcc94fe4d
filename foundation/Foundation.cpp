#include "foundation/Foundation.h"

#include "foundation/AppConfig.h"
#include "foundation/Cells.h"
#include "foundation/ClassList.h"
#include "foundation/DebugStack.h"
#include "foundation/DebugSymbols.h"
#include "foundation/ExtCells.h"
#include "foundation/FloatEngine.h"
#include "foundation/LongJobMan.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/TimeEngine.h"
#include "foundation/VirtualRegistry.h"
#include "foundation/ZnGlobal.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/FileSystem.h"

namespace zn {

// Module start-up functions, in the order the modules depend on each other. Each module
// declares its own Register/Unregister pair in its header. The start folder comes first:
// the log file and every relative path resolve against it. The log module has nothing
// to start (InitSysLog is called later by the registry start-up), only its shutdown.
void InitializeFoundation() {
  RegisterStartDir();
  RegisterDebugSymbols();
  RegisterDebugStack();
  RegisterClassList();
  RegisterExtCells();
  RegisterObjectMaker();
  // Objects shown without waiting leave their files behind; an hour later they are
  // surely no longer needed by the viewer.
  ClearPrivateTempFolder(CELL_OBJ_SHOW_FOLDER, 3600);
  RegisterFloatEngine();
  RegisterTimeEngine();
  RegisterVirtualRegistry();
  RegisterRegistryAccess();
  // The loader's channel, then the settings table; nothing reads a setting before the
  // registry start-up that each program runs next (RegistryStartup.h).
  RegisterAppConfig();
  RegisterZnGlobal();
  // The job manager link; the manager itself starts only with the first job.
  RegisterLongJobMan();
}

// The reverse order: the process's registry is closed before the mount factories go.
void FinalizeFoundation() {
  UnregisterLongJobMan();
  UnregisterZnGlobal();
  UnregisterAppConfig();
  UnregisterRegistryAccess();
  UnregisterVirtualRegistry();
  UnregisterTimeEngine();
  UnregisterFloatEngine();
  UnregisterObjectMaker();
  UnregisterExtCells();
  UnregisterClassList();
  UnregisterDebugStack();
  UnregisterDebugSymbols();
  DoneSysLog();
  UnregisterStartDir();
}

}  // namespace zn
