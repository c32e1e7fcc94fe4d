#include "objectmodel/engine/Engine.h"

#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omDataStatistics.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "script/library/valuestore/PdoStore.h"
#include "script/library/valuestore/ValueStore.h"

namespace zn {

void InitializeEngine() {
  RegisterValueEngine();
  RegisterDataEngine();
  RegisterSessionContext();
  RegisterTransactionEngine();
  RegisterDataStatistics();
  RegisterValueStore();
  RegisterPdoStore();
  RegisterDataStarter();
}

void FinalizeEngine() {
  UnregisterDataStarter();
  UnregisterPdoStore();
  UnregisterValueStore();
  UnregisterDataStatistics();
  UnregisterTransactionEngine();
  UnregisterSessionContext();
  UnregisterDataEngine();
  UnregisterValueEngine();
}

}  // namespace zn
