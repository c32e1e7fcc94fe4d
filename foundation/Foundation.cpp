#include "foundation/Foundation.h"

#include "foundation/FloatEngine.h"
#include "foundation/TimeEngine.h"

namespace zn {

// Module start-up functions, in the order the modules depend on each other. Each module
// declares its own Register/Unregister pair in its header.
void InitializeFoundation() {
  RegisterFloatEngine();
  RegisterTimeEngine();
}

void FinalizeFoundation() {
  UnregisterTimeEngine();
  UnregisterFloatEngine();
}

}  // namespace zn
