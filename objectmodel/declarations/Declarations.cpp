#include "objectmodel/declarations/Declarations.h"

#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omTransactionAction.h"

namespace zn {

void InitializeDeclarations() {
  RegisterDeclaration();
}

void FinalizeDeclarations() {
  // The action class registry is made and filled by the data engine's start-up, which
  // runs after this module's; it is freed here, after the engine has shut down.
  FreeTransactionActionList();
  UnregisterDeclaration();
}

}  // namespace zn
