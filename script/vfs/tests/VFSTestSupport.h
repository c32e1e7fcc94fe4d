// Helpers shared by the tests of the script file systems.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/tests/TestSupport.h"
#include "script/vfs/VFS.h"

namespace zn::test {

// The names that ListFiles adds, in order.
inline std::vector<std::string> ListOf(TVFSCustom& fs, std::string_view path) {
  TStringList names;
  fs.ListFiles(path, names);
  return Lines(names);
}

inline void WriteText(TVFSCustom& fs, std::string_view path, std::string_view text) {
  TCellPtr cell(StrToCell(text));
  fs.WriteFile(path, cell.get());
}

inline std::string ReadText(TVFSCustom& fs, std::string_view path) {
  TCellPtr cell = fs.ReadFile(path);
  return CellToStr(cell.get());
}

}  // namespace zn::test
