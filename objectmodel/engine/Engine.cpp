#include "objectmodel/engine/Engine.h"

#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omDataStatistics.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"

namespace zn {

void InitializeEngine() {
  RegisterValueEngine();
  RegisterDataEngine();
  RegisterSessionContext();
  RegisterTransactionEngine();
  RegisterDataStatistics();
}

void FinalizeEngine() {
  UnregisterDataStatistics();
  UnregisterTransactionEngine();
  UnregisterSessionContext();
  UnregisterDataEngine();
  UnregisterValueEngine();
}

}  // namespace zn
