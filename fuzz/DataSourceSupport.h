// What the targets of the data-source readers share: the layers that their values need
// (atoms and their class codes, script values, the access layer's addresses) started once
// per process, and the input as the raw cell in which a peer sends a stream block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Cells.h"
#include "fuzz/FuzzSupport.h"

namespace zn::fuzz {

// Starts the foundation (Start) and the layers up to the session layer, once per process.
void StartLayers();

// A raw cell (type 0) whose data are the bytes.
TCellPtr RawCellOf(const uint8_t* data, std::size_t size);

// The data bytes of a cell.
std::vector<uint8_t> DataOf(PCell cell);

}  // namespace zn::fuzz
