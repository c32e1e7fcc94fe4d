// Byte layouts of the streams that the two halves of a data source exchange inside raw
// cells (cell type 0 whose data are the stream bytes). Writers and readers of every such
// stream include this header; the layouts below are a wire format and never change.
//
// Primitives, little-endian:
//   int32   4 bytes, signed
//   word    2 bytes, unsigned
//   byte    1 byte
//   bool    1 byte: 0 false, 1 true (a reader takes any other byte as true)
//   text    int32 length n, then n CP1251 characters without terminator;
//           0 <= n <= the bytes left
//   cell    int32 total size s (the 4-byte cell header included), then the whole cell,
//           header and data; s = 0 alone is no cell (nil). Otherwise
//           CELL_HEADER_SIZE <= s <= CELL_MAX_SIZE, s <= the bytes left, and the size
//           field of the cell's own header equals s
//   count   int32 n, 0 <= n, and n items of at least their smallest size fit in the
//           bytes left
//
// String tree: records up to the end of the data, no header and no count.
//   tag 1 (byte), name (text), value (text)   a node at the current level; an empty
//                                             value stands for a name alone
//   tag 2 (byte)                              the children of the last node begin
//   tag 3 (byte)                              the current child list ends
//
// Script value, one value:
//   tag 0 (byte)                              nil
//   tag 1 (byte), cell                        an atom; the cell is the atom's transfer
//                                             block (int32 class code, then raw data),
//                                             so it is never nil and holds >= 4 data
//                                             bytes
//   tag 2 (byte), count, that many values     a list, items in order
// Lists nest at most kScriptValueMaxDepth levels deep (an outermost list is level 1).
#pragma once

#include <cstdint>

namespace zn {

// Smallest encoded sizes, for the count checks of readers.
inline constexpr int32_t kWireInt32Size = 4;
inline constexpr int32_t kWireWordSize = 2;
inline constexpr int32_t kWireByteSize = 1;
inline constexpr int32_t kWireBoolSize = 1;

// String-tree tags.
inline constexpr uint8_t kStrTreeNode = 1;
inline constexpr uint8_t kStrTreeChildrenBegin = 2;
inline constexpr uint8_t kStrTreeChildrenEnd = 3;

// Script-value tags.
inline constexpr uint8_t kScriptValueNil = 0;
inline constexpr uint8_t kScriptValueAtom = 1;
inline constexpr uint8_t kScriptValueList = 2;
// The smallest item of a script-value list: a nil tag.
inline constexpr int32_t kScriptValueMinSize = 1;
// The deepest nesting of lists that is written or read; deeper values are refused, so
// that a reader's recursion stays bounded whatever the peer sends.
inline constexpr int32_t kScriptValueMaxDepth = 1024;
// The data of an atom's transfer block starts with its int32 class code.
inline constexpr int32_t kAtomBlockMinDataSize = 4;

}  // namespace zn
