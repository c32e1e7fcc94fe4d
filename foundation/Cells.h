// Cells and cell objects: the byte form of every value of the system.
//
// A cell is one heap block with a 4-byte header, one little-endian word:
//     header = (type << 24) | (total size & 0xFFFFFF)
// the total size counting the header, at most CELL_MAX_SIZE (8 MiB), at least 4. The
// data follows the header. A cell is referred to by a pointer to its first header byte;
// nil means no cell, and every read answers it with its neutral value. Whoever holds the
// pointer owns the cell and frees it with CellFree; containers that take a cell over say
// so. The type bytes are listed below; their data layouts are in ExtCells.h.
//
// A cell object is a tree of cells addressed by routes (Routes.h). Its block starts like
// a cell (type CELL_OBJECT), then holds the root reference and the property cell:
//
//   offset  size   content
//   0       4      header: object type, total size of the block
//   4       4      root reference (0: no root)
//   8       4 + P  property cell (type 0, P data bytes for the creator); bit 0 of its
//                  type byte is the write protection of the whole object
//   12 + P  rest   packed form only: the cells of the tree, each whole, in depth-first
//                  pre-order (a NODE, then the subtree of each non-empty child in order)
//
// A NODE (CELL_NODE) holds N 32-bit references, N = data size / 4; child i (from 1) is
// the reference at byte 4 * i of the NODE, and the root reference sits at byte 4 of the
// object block, so the block is the parent of the root. Every other cell is a leaf;
// nested objects are leaves too and are always held packed: a block copied byte for byte
// takes only its own bytes along, so CellObjSetCell and CellCopy turn an unpacked object
// into its packed copy.
//
// References are 32-bit: 0 is empty; 0 < r < the block's total size is the byte offset
// of a cell inside the block; a negative r = -(slot + 1) is a handle to a separately
// allocated cell, resolved through the object's handle table. A packed object (the form
// that is copied, saved and sent) has only offsets and no table. CellObjFind answers
// plain cell pointers either way.
//
// Every heap block made here carries a hidden 8-byte prefix before its first header byte:
// the pointer to the object's handle table, null for a plain cell and for a packed
// object. The table holds exactly the separately allocated cells the object owns, so
// freeing the object frees precisely them. A nested object found inside another block
// has no prefix of its own: it is read in place, and changed only as a copy (CellCopy).
// Each object is used by one thread at a time; objects need no shared lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/Routes.h"
#include "foundation/platform/Coding.h"

namespace zn {

using PCell = uint8_t*;

// Cell type bytes.
inline constexpr uint8_t CELL_NONE = 0;         // untyped bytes
inline constexpr uint8_t CELL_BOOL = 5;         // 32-bit integer, non-zero is True
inline constexpr uint8_t CELL_INT = 6;          // 32-bit signed integer
inline constexpr uint8_t CELL_FLOAT = 7;        // precision byte, 10-byte extended value
inline constexpr uint8_t CELL_STR = 8;          // characters and a 0 byte
inline constexpr uint8_t CELL_FLAGS = 9;        // the bytes of a set value
inline constexpr uint8_t CELL_ROUTE = 10;       // a route with its header words
inline constexpr uint8_t CELL_COMPRESSED = 17;  // zlib stream of a whole cell
inline constexpr uint8_t CELL_GUID = 18;        // 16-byte GUID
inline constexpr uint8_t CELL_OBJECT = 100;     // packed cell object
inline constexpr uint8_t CELL_NODE = 254;       // NODE container of a cell object

inline constexpr int32_t CELL_HEADER_SIZE = 4;
// The largest total size of a cell, header included.
inline constexpr int32_t CELL_MAX_SIZE = 0x800000;
// The smallest object block: header, root reference, empty property cell.
inline constexpr int32_t CELL_OBJ_MIN_SIZE = 12;
// The sub-folder of the private temporary folder that CellObjShow writes to; cleared of
// old files at start-up.
inline constexpr std::string_view CELL_OBJ_SHOW_FOLDER = "show";

// --- Cells -------------------------------------------------------------------------

// A new cell of dataSize + 4 bytes; the data copied from source, or zero-filled when
// source is nil. A size out of range raises "Размер ячейки >8Mb" before allocating.
PCell CellCreate(uint8_t type, const void* source, int32_t dataSize);
// The same block with its data bytes left as the heap gave them, for a caller that writes
// every one of them (a copy or a packed form): no pass over the bytes before the real one.
PCell CellAllocate(uint8_t type, int32_t dataSize);
// Frees the cell (an object with its separately allocated cells) and sets it to nil.
void CellFree(PCell& cell);
// A byte copy of the whole cell; nil for nil. An unpacked cell object (one whose cells lie
// apart from its block) is copied as its packed form, which holds everything it reaches.
PCell CellCopy(PCell cell);
// For an unpacked cell object (type CELL_OBJECT, some reachable cell apart from its
// block), a new block holding its packed copy (not protected); nil for every other cell,
// a packed object among them, which can be stored and copied as it is.
PCell CellPackedCopy(PCell cell);
// The header reads are inline: every walk and every value read asks them.
inline uint8_t CellGetType(PCell cell) {
  return cell ? GetU8(cell + 3) : 0;
}
inline void CellSetType(PCell cell, uint8_t type) {
  if (cell) PutU8(cell + 3, type);
}
inline int32_t CellGetSize(PCell cell) {
  return cell ? static_cast<int32_t>(GetU32(cell) & 0xFFFFFF) : 0;
}
// Overwrites the size bits (the block is not reallocated).
void CellSetSize(PCell cell, int32_t totalSize);
// The first data byte; nil for nil and for a 4-byte cell.
inline uint8_t* CellGetData(PCell cell) {
  return CellGetSize(cell) > CELL_HEADER_SIZE ? cell + CELL_HEADER_SIZE : nullptr;
}
inline int32_t CellGetDataSize(PCell cell) {
  return cell ? CellGetSize(cell) - CELL_HEADER_SIZE : 0;
}
void CellMakeHeader(uint32_t& header, uint8_t type, int32_t totalSize);
// Resizes the block to newDataSize + 4 bytes (content kept up to the smaller size, added
// bytes not initialised); the type stays. Answers the possibly moved cell.
PCell CellRealloc(PCell cell, int32_t newDataSize);
// Same pointer, or same total size and the same bytes (header included).
bool CellEqual(PCell a, PCell b);
// The number of heap blocks made here and not yet freed, in the whole process.
int64_t CellHeapBlockCount();

// One owner of a cell (or a cell object) held in a scope: freed unless released.
struct TCellFree {
  void operator()(PCell cell) const { CellFree(cell); }
};
using TCellPtr = std::unique_ptr<uint8_t, TCellFree>;

// --- Cell objects ------------------------------------------------------------------

PCell CellObjAlloc(uint8_t objectType, int32_t propSize);
PCell CellObjCreate(int32_t propSize);
// The property cell's data; nil when it has none.
uint8_t* CellObjGetProps(PCell obj);
// The number of data bytes of the property cell; 0 for nil.
int32_t CellObjGetPropsSize(PCell obj);
// A separate NODE with count empty children.
PCell NodeCellCreate(int32_t count);
// The cell at the route (the root for an empty route); nil for an empty place or a route
// that leads nowhere.
PCell CellObjFind(PCell obj, PRoute route);
// Child k (from 1) of a NODE cell of the object, one step below it without a route; nil
// for an empty child, for k outside the NODE and for a cell that is no NODE (nil too).
PCell CellObjChild(PCell obj, PCell node, int32_t k);
// CellObjFind at the route, then CellObjChild for each non-zero step, in one call: the
// cell at the route extended by the steps, the route itself left as it is.
PCell CellObjFindAt(PCell obj, PRoute route, int32_t step1, int32_t step2);
// The number of children of the NODE at the route; 0 when there is none.
int32_t CellObjChildCount(PCell obj, PRoute route);
void CellObjNewNode(PCell obj, PRoute route, int32_t count);
void CellObjSetNodeCount(PCell obj, PRoute route, int32_t count);
// Inserts an empty child before pos (from 1; 0 appends) into the NODE at the route.
void CellObjInsertAt(PCell obj, PRoute route, int32_t pos);
void CellObjClearAt(PCell obj, PRoute route);
void CellObjDeleteAt(PCell obj, PRoute route);
// Stores the cell at the route, creating or widening NODEs on the way; the object takes
// the cell over (on a refusal it stays the caller's). A nil cell empties the place. An
// unpacked cell object is stored as its packed copy and freed, so that a copy of this
// object never carries references to cells it does not hold.
void CellObjSetCell(PCell obj, PRoute route, PCell cell);
// Makes the leaf at the route extended by the non-zero steps hold dataSize data bytes
// where it is, so that a value of another size does not cost a new cell and the old
// one's garbage, and answers the leaf (it may have moved): its type stays, the data
// bytes it kept keep their values and any added ones are not initialised, for the
// caller to write them all. A separately allocated leaf is reallocated under the same
// reference. Nil, and nothing changed, where there is no leaf to resize: an empty place,
// a NODE, a route that leads nowhere, a leaf of another size in the block's own bytes
// (which is left to be replaced, so that a packed block never holds bytes no reference
// reaches). Raises on a protected object and on a size out of range before changing
// anything.
PCell CellObjResizeLeafAt(PCell obj, PRoute route, int32_t step1, int32_t step2,
                          int32_t dataSize);
// 8 + the property cell + every cell reachable from the root: the packed size.
int32_t CellObjSize(PCell obj);
// Writes the packed form into a buffer of CellObjSize bytes.
void CellObjPackTo(PCell obj, uint8_t* buffer);
// The same with the size that CellObjSize answered for the unchanged object, so that the
// tree is not walked twice.
void CellObjPackTo(PCell obj, uint8_t* buffer, int32_t packedSize);
// Whether a cell reachable from the root that is not a NODE has a type byte whose bits
// under the mask equal the value; the walk stops at the first.
bool CellObjHasLeafType(PCell obj, uint8_t mask, uint8_t value);
// A new block holding the packed form (not protected); nil for nil.
PCell CellObjCopy(PCell obj);
// A new block with the same bytes as the object's block and a copy of each separately
// allocated cell in the same slot of a handle table of its own: the same tree under the
// same references, made without walking it (bytes no longer reachable come along; the
// copy is not protected). The object must be a heap block made here; nil for nil.
PCell CellObjClone(PCell obj);
bool CellObjIsPacked(PCell obj);
// Replaces the object by its packed copy and answers false; true (no change) when it is
// packed already.
bool CellObjPack(PCell& obj);
void CellObjFree(PCell& obj);
void CellObjSetProtected(PCell obj, bool flag);
bool CellObjIsProtected(PCell obj);
void CellObjCheckWritable(PCell obj);
// Writes the packed form as the whole file ("noname.zno" for an empty name), replacing
// an old file only once the copy is made and written in full.
void CellObjSaveToFile(PCell obj, std::string_view fileName);
// Reads and checks a packed object file.
PCell CellObjLoadFromFile(std::string_view fileName);
// A new block holding a copy of size bytes that came from outside as one packed object,
// checked as CellObjValidate does; the block's header must give exactly that size. A
// size over CELL_MAX_SIZE raises "Размер загружаемого объекта превышает допустимый размер
// для ячейки" before anything is copied.
PCell CellObjFromBuffer(const void* data, int64_t size);
// Checks a packed object block that came from outside (sizes, property cell, every
// reference forward to a whole cell inside the block, NODE sizes), and every object
// nested in it (cells of type CELL_OBJECT) the same way, since those are read where
// they lie. Raises EZnException on damage.
void CellObjValidate(PCell obj);
// Debugging aid: writes the object to a temporary file and opens it with the desktop's
// default program; with wait, waits for it and deletes the file. Never raises.
void CellObjShow(PCell obj, bool wait) noexcept;

}  // namespace zn
