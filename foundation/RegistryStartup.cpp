/*
 * The registry opens before the log because the log's address comes from a setting read through
 * it; a failed open therefore aborts before any logging starts.
 */
#include "foundation/RegistryStartup.h"

#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/ZnGlobal.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

void RunRegistryStartup(uint8_t logModes) {
  if (!ZnRegOpenFile(ExpandStartPath(kRegistryFileName), 0))
    throw EAbort("реестр не инициализирован"_cp);
  std::string address = GlobalInfo().GetLogInitAddr();
  InitSysLog(logModes, "", address);
}

}  // namespace zn
