// Helpers of the stream tests: the data bytes of a cell and a raw cell of given bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Cells.h"

namespace zn::test {

inline std::vector<uint8_t> DataOf(PCell cell) {
  return std::vector<uint8_t>(CellGetData(cell), CellGetData(cell) + CellGetDataSize(cell));
}

// A raw cell (type 0) holding the bytes, as a peer sends a stream block.
inline TCellPtr RawCell(const std::vector<uint8_t>& bytes) {
  return TCellPtr(CellCreate(CELL_NONE, bytes.data(), static_cast<int32_t>(bytes.size())));
}

}  // namespace zn::test
