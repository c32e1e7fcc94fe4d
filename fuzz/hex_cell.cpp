// Hex texts of cells (icons and extra data of the metadata are kept so): a text that
// reads as a cell is walked and must write back as the same text.
#include <string>

#include "foundation/ExtCells.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  const std::string text(reinterpret_cast<const char*>(data), size);
  PCell cell = nullptr;
  if (!fuzz::Try([&] { cell = HexToCell(text); }) || !cell) return 0;
  fuzz::Expect(CellToHex(cell) == text, "a cell read from a hex text writes that text");
  fuzz::TouchCell(cell, 3);
  CellFree(cell);
  return 0;
}
