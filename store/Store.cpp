#include "store/Store.h"

#include "store/local/DataStore.h"
#include "store/local/PersonalObjectService.h"
#include "store/local/SimpleDataService.h"
#include "store/local/TracedValues.h"
#include "store/service/Cache.h"
#include "store/service/ControlAccess.h"
#include "store/service/CustomObjService.h"
#include "store/service/CustomZnStore.h"
#include "store/service/DATManager.h"
#include "store/service/EnterpriseObjectService.h"
#include "store/service/ServiceControl.h"
#include "store/standard/WriteManager.h"
#include "store/standard/ZnsCommunicator.h"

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
  // The standard store's files: their log channel and the bank-open critical section.
  RegisterStoreFiles();
  // The root group of the traced values.
  RegisterTracedValues();
  // The unitary stores, the simple data service and the personal object service.
  RegisterDataStore();
  RegisterSimpleDataService();
  RegisterPersonalObjectService();
}

void FinalizeStore() {
  UnregisterPersonalObjectService();
  UnregisterSimpleDataService();
  UnregisterDataStore();
  UnregisterTracedValues();
  UnregisterStoreFiles();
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
