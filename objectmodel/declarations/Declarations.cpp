#include "objectmodel/declarations/Declarations.h"

#include "objectmodel/declarations/omDeclaration.h"

namespace zn {

void InitializeDeclarations() {
  RegisterDeclaration();
}

void FinalizeDeclarations() {
  UnregisterDeclaration();
}

}  // namespace zn
