#include "objectmodel/declarations/Declarations.h"

#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/declarations/omValueCache.h"

namespace zn {

void InitializeDeclarations() {
  RegisterDeclaration();
  RegisterValueCache();
}

void FinalizeDeclarations() {
  // The action class registry is made and filled by the data engine's start-up, which
  // runs after this module's; it is freed here, after the engine has shut down.
  FreeTransactionActionList();
  UnregisterValueCache();
  UnregisterDeclaration();
}

}  // namespace zn
