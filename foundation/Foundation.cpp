#include "foundation/Foundation.h"

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/FileSystem.h"

namespace zn {

// Module start-up functions, in the order the modules depend on each other. Each module
// declares its own Register/Unregister pair in its header.
void InitializeFoundation() {
  RegisterExtCells();
  // Objects shown without waiting leave their files behind; an hour later they are
  // surely no longer needed by the viewer.
  ClearPrivateTempFolder(CELL_OBJ_SHOW_FOLDER, 3600);
}

void FinalizeFoundation() {
  UnregisterExtCells();
}

}  // namespace zn
