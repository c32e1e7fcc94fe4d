#include "store/Store.h"

#include "store/service/Cache.h"
#include "store/service/ControlAccess.h"
#include "store/service/CustomObjService.h"
#include "store/service/CustomZnStore.h"
#include "store/service/DATManager.h"
#include "store/service/EnterpriseObjectService.h"
#include "store/service/ServiceControl.h"
#include "store/standard/WriteManager.h"

namespace zn {

void InitializeStore() {
  // The object service and its local engine.
  RegisterCustomObjService();
  RegisterDATManager();
  RegisterCache();
  RegisterControlAccess();
  RegisterCustomZnStore();
  RegisterServiceControl();
  RegisterEnterpriseObjectService();
  RegisterWriteManager();
}

void FinalizeStore() {
  UnregisterWriteManager();
  UnregisterEnterpriseObjectService();
  UnregisterServiceControl();
  UnregisterCustomZnStore();
  UnregisterControlAccess();
  UnregisterCache();
  UnregisterDATManager();
  UnregisterCustomObjService();
}

}  // namespace zn
