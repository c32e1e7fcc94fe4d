#include "foundation/Foundation.h"

namespace zn {

// Module start-up functions, in the order the modules depend on each other. Each module
// declares its own Register/Unregister pair in its header.
void InitializeFoundation() {}

void FinalizeFoundation() {}

}  // namespace zn
