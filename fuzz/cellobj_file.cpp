// Cell objects from a file (object files, metadata, index keepers): the file reader and
// the value-block cursor's loader, then the walk.
#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  const std::string path = fuzz::WriteInput(data, size, "object.zno");
  PCell obj = nullptr;
  if (fuzz::Try([&] { obj = CellObjLoadFromFile(path); })) {
    fuzz::WalkObject(obj, 3);
    CellObjFree(obj);
  }
  // The cursor owns what it loads.
  auto maker = TObjMaker::CreateNew();
  maker->OwnsObj = true;
  if (fuzz::Try([&] { maker->LoadFromFile(path); })) {
    fuzz::Try([&] { (void)maker->ReadStr(1); });
    fuzz::Try([&] { maker->SaveToFile(path); });
  }
  return 0;
}
