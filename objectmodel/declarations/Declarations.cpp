#include "objectmodel/declarations/Declarations.h"

#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omFileMetaDeclKeeper.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/declarations/omValueCache.h"
#include "objectmodel/declarations/omValueSaver.h"

namespace zn {

void InitializeDeclarations() {
  RegisterDeclaration();
  RegisterValueCache();
  RegisterDeclarationKeeper();
  RegisterValueSaver();
  RegisterFileMetaDeclKeeper();
  RegisterMetaStructAlteration();
  RegisterMetaConstructor();
}

void FinalizeDeclarations() {
  // The action class registry is made and filled by the data engine's start-up, which
  // runs after this module's; it is freed here, after the engine has shut down.
  FreeTransactionActionList();
  UnregisterMetaConstructor();
  UnregisterMetaStructAlteration();
  UnregisterFileMetaDeclKeeper();
  UnregisterValueSaver();
  UnregisterDeclarationKeeper();
  UnregisterValueCache();
  UnregisterDeclaration();
}

}  // namespace zn
