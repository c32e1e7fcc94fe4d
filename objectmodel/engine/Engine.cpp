/*
 * Brings the engine's units up in one fixed order and takes them down in exactly the reverse
 * order. The factory is installed after the last unit has registered and withdrawn before the
 * first one unregisters, so the declarations have it only while all the units are registered. A
 * unit added to one function needs its counterpart at the mirrored place in the other.
 */
#include "objectmodel/engine/Engine.h"

#include "objectmodel/declarations/omEngineFactory.h"
#include "objectmodel/engine/EngineFactory.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionActions.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omDObjTrash.h"
#include "objectmodel/engine/transactions/omDataStatistics.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "script/library/valuestore/PdoStore.h"
#include "script/library/valuestore/ValueStore.h"

namespace zn {

namespace {
// The factory the declarations make the engine's objects with, for the engine's life.
TEngineObjectFactory gEngineFactory;
}  // namespace

void InitializeEngine() {
  RegisterValueEngine();
  RegisterStructValues();
  RegisterStoreFunctionals();
  RegisterDataEngine();
  RegisterSessionContext();
  RegisterDObjTrash();
  RegisterTransactionEngine();
  RegisterTrActionRealization();
  RegisterTransactionActions();
  RegisterDataStatistics();
  RegisterValueStore();
  RegisterPdoStore();
  RegisterDataStarter();
  // The factory has static storage, so the pointer stays valid for as long as it is installed and
  // nobody has to free it.
  SetEngineFactory(&gEngineFactory);
}

void FinalizeEngine() {
  // From here on the declarations no longer reach the engine's factory, while every unit is still
  // registered.
  SetEngineFactory(nullptr);
  UnregisterDataStarter();
  UnregisterPdoStore();
  UnregisterValueStore();
  UnregisterDataStatistics();
  UnregisterTransactionActions();
  UnregisterTrActionRealization();
  UnregisterTransactionEngine();
  UnregisterDObjTrash();
  UnregisterSessionContext();
  UnregisterDataEngine();
  UnregisterStoreFunctionals();
  UnregisterStructValues();
  UnregisterValueEngine();
}

}  // namespace zn
