// What the fuzz targets share: the start of the foundation, input files in a private
// folder, a check that every cell block made for an input is freed again, and the walks
// that use what a reader made the way the system would (every child, every typed view,
// sizes, copies, packing), so that damage the reader let through shows up under the
// sanitizers.
//
// A refusal (an exception of the system) is the expected answer to damaged input; a
// crash, a sanitizer report, a leak or a failed Expect is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/Routes.h"

namespace zn::fuzz {

// Starts the foundation once per process; targets call it from LLVMFuzzerInitialize.
void Start();

// Writes the bytes as the whole content of the file `name` in the process's private
// folder and answers its path (the same path for the same name on every call).
std::string WriteInput(const uint8_t* data, std::size_t size, std::string_view name);

// Runs f and answers true; false when it raised (the refusal itself is not a finding).
template <typename F>
bool Try(F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A property that must hold whatever the input: its failure is a finding.
inline void Expect(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz: expected %s\n", what);
    std::abort();
  }
}

// Finds cell blocks an input leaves behind: the process-wide count of blocks must be
// what it was when the balance was made.
class TCellBalance {
 public:
  TCellBalance() : before_(CellHeapBlockCount()) {}
  ~TCellBalance() { Expect(CellHeapBlockCount() == before_, "every cell block freed"); }
  TCellBalance(const TCellBalance&) = delete;
  TCellBalance& operator=(const TCellBalance&) = delete;

 private:
  int64_t before_;
};

// Reads a route through its operations: text, copy, tail, the ROUTE cell round trip,
// and changes of a copy.
void TouchRoute(PRoute route);

// Reads a cell through every view its type has: text forms, the hex round trip, copy
// and comparison, the typed conversions, a compressed cell's content and a nested
// object's tree (nesting followed `depth` levels deep). nested: the cell is a child of
// a checked object block, so an object cell is read in place as it is; any other object
// cell is checked first (CellObjValidate), as a reader of outside bytes does.
void TouchCell(PCell cell, int depth, bool nested = false);

// Compresses the cell and decompresses it again: the same cell must come back.
void CompressRoundTrip(PCell cell);

// Walks a cell object: every child along every route, the typed views of every leaf,
// the size, a packed copy (which must be valid and of that size), changes and packing of
// the copy, and reads through a value-block cursor. The object itself is only read, so
// a nested object may be walked where it lies.
void WalkObject(PCell obj, int depth);

}  // namespace zn::fuzz
