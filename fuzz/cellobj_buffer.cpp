// Cell objects from a buffer (a value block as a peer sends it): the reader checks the
// block, then the walk uses everything it let through.
#include "foundation/Cells.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  PCell obj = nullptr;
  if (fuzz::Try([&] { obj = CellObjFromBuffer(data, static_cast<int64_t>(size)); })) {
    fuzz::WalkObject(obj, 3);
    CellObjFree(obj);
  }
  return 0;
}
