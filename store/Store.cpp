#include "store/Store.h"

namespace zn {

void InitializeStore() {}

void FinalizeStore() {}

}  // namespace zn
