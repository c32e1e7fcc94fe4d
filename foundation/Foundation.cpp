#include "foundation/Foundation.h"

#include "foundation/VirtualRegistry.h"
#include "foundation/ZnRegistry.h"

namespace zn {

// Module start-up functions, in the order the modules depend on each other. Each module
// declares its own Register/Unregister pair in its header.
void InitializeFoundation() { RegisterVirtualRegistry(); }

// The reverse order: the process's registry is closed before the mount factories go.
void FinalizeFoundation() {
  UnregisterRegistryAccess();
  UnregisterVirtualRegistry();
}

}  // namespace zn
