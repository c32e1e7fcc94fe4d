// Cells and cell objects (the formats are described in Cells.h).
//
// Invariants kept here:
// - every heap block has the 8-byte prefix; only CellCreate and CellRealloc allocate, and
//   every other maker (copies, loads, objects) goes through them;
// - the handle table of an object holds exactly the separately allocated cells that its
//   references reach: a reference is detached from the table in the same step as its
//   cell is freed, and a table without live cells is deleted;
// - a refused operation raises before it changes anything (sizes and routes are checked
//   first);
// - trees are walked with explicit stacks, so a deep tree read from a file cannot exhaust
//   the call stack.
#include "foundation/Cells.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ObjectMoves.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/Streams.h"

namespace zn {

namespace {

// --- Heap blocks ---------------------------------------------------------------------

constexpr std::size_t kPrefixSize = 8;

// Separately allocated cells of one object, by slot; a freed slot is null and reused.
struct TCellTable {
  std::vector<PCell> cells;
  std::vector<int32_t> freeSlots;
  int32_t live = 0;
};
static_assert(sizeof(TCellTable*) <= kPrefixSize);

std::atomic<int64_t> gHeapBlocks{0};

TCellTable* GetTable(PCell block) {
  TCellTable* table;
  std::memcpy(&table, block - kPrefixSize, sizeof table);
  return table;
}

void SetTable(PCell block, TCellTable* table) {
  std::memcpy(block - kPrefixSize, &table, sizeof table);
}

[[noreturn]] void RaiseCellSize() {
  RaiseError("Размер ячейки >8Mb"_cp);
}

uint32_t HeaderWord(uint8_t type, int32_t totalSize) {
  return (static_cast<uint32_t>(type) << 24) | (static_cast<uint32_t>(totalSize) & 0xFFFFFF);
}

// --- Object references -------------------------------------------------------------

bool IsNode(PCell cell) {
  return cell && CellGetType(cell) == CELL_NODE;
}
int32_t NodeCount(PCell node) {
  return CellGetDataSize(node) / 4;
}
// The reference slot of child k (from 1) of a NODE; slot 1 of the object block is the
// root.
uint8_t* ChildSlot(PCell parent, int32_t k) {
  return parent + 4 * static_cast<std::ptrdiff_t>(k);
}

int32_t MaxNodeCount() {
  return (CELL_MAX_SIZE - CELL_HEADER_SIZE) / 4;
}

void CheckNodeCount(int64_t count) {
  if (count < 0 || count > MaxNodeCount()) RaiseCellSize();
}

// The cell a reference names; nil for an empty or unusable reference. An offset must
// name a cell that lies whole inside the block.
PCell Resolve(PCell obj, int32_t ref) {
  if (ref == 0) return nullptr;
  if (ref > 0) {
    int32_t size = CellGetSize(obj);
    if (ref > size - CELL_HEADER_SIZE) return nullptr;
    int32_t cellSize = CellGetSize(obj + ref);
    return cellSize >= CELL_HEADER_SIZE && cellSize <= size - ref ? obj + ref : nullptr;
  }
  TCellTable* table = GetTable(obj);
  std::size_t slot = static_cast<std::size_t>(-static_cast<int64_t>(ref)) - 1;
  return table && slot < table->cells.size() ? table->cells[slot] : nullptr;
}

bool LiesInside(PCell obj, PCell cell) {
  return cell > obj && cell < obj + CellGetSize(obj);
}

// The reference for a cell that is being stored into the object; a cell outside the
// block gets a table slot.
int32_t Attach(PCell obj, PCell cell) {
  if (!cell) return 0;
  if (LiesInside(obj, cell)) return static_cast<int32_t>(cell - obj);
  TCellTable* table = GetTable(obj);
  if (!table) {
    table = new TCellTable;
    SetTable(obj, table);
  }
  int32_t slot;
  if (!table->freeSlots.empty()) {
    slot = table->freeSlots.back();
    table->freeSlots.pop_back();
    table->cells[static_cast<std::size_t>(slot)] = cell;
  } else {
    if (table->cells.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
      throw std::bad_alloc();
    }
    slot = static_cast<int32_t>(table->cells.size());
    table->cells.push_back(cell);
  }
  ++table->live;
  return -(slot + 1);
}

void Detach(PCell obj, int32_t ref) {
  TCellTable* table = GetTable(obj);
  std::size_t slot = static_cast<std::size_t>(-static_cast<int64_t>(ref)) - 1;
  table->cells[slot] = nullptr;
  if (--table->live == 0) {
    delete table;
    SetTable(obj, nullptr);
  } else {
    table->freeSlots.push_back(static_cast<int32_t>(slot));
  }
}

// A separately allocated cell moved by a reallocation.
void Rebind(PCell obj, int32_t ref, PCell moved) {
  GetTable(obj)->cells[static_cast<std::size_t>(-static_cast<int64_t>(ref)) - 1] = moved;
}

// Frees the subtree a reference names; cells inside the block stay with the block.
void FreeSubtree(PCell obj, int32_t ref) {
  if (ref == 0) return;
  // A leaf, what a write over a value mostly replaces, goes without the walk's stack.
  if (PCell leaf = Resolve(obj, ref); leaf != nullptr && !IsNode(leaf)) {
    if (ref < 0) {
      Detach(obj, ref);
      CellFree(leaf);
    }
    return;
  }
  std::vector<int32_t> pending{ref};
  while (!pending.empty()) {
    int32_t r = pending.back();
    pending.pop_back();
    PCell cell = Resolve(obj, r);
    if (!cell) continue;
    if (IsNode(cell)) {
      for (int32_t k = NodeCount(cell); k >= 1; --k) {
        int32_t child = GetI32(ChildSlot(cell, k));
        if (child != 0) pending.push_back(child);
      }
    }
    if (r < 0) {
      Detach(obj, r);
      CellFree(cell);
    }
  }
}

// Replaces what a slot references by a new reference, freeing the old subtree.
void Replace(PCell obj, uint8_t* slot, int32_t ref) {
  FreeSubtree(obj, GetI32(slot));
  PutI32(slot, ref);
}

// Calls visit(ref, cell) for every cell reachable from the root, in no promised order;
// a visit that answers false ends the walk. Only NODEs go on the stack: each child is
// visited where its parent lists it, which spares a push and a pop for every leaf, most
// of a block's cells.
//
// The cells of a tree that lie in the block's own bytes are distinct and take at least 4
// bytes each, so a tree reaches at most size / 4 of them. A block of outside bytes that
// no reader checked (a cell read from a stream as it lies) may reference one of them
// from several places or form a cycle, which would make the walk exponential or endless:
// the walk stops after that many of them.
template <typename Visit>
void ForEachReachable(PCell obj, Visit visit) {
  int64_t inBlockLeft = CellGetSize(obj) / 4;
  const int32_t rootRef = GetI32(obj + 4);
  PCell root = Resolve(obj, rootRef);
  if (!root || !visit(rootRef, root) || !IsNode(root)) return;
  std::vector<PCell> nodes{root};
  while (!nodes.empty()) {
    PCell node = nodes.back();
    nodes.pop_back();
    const int32_t count = NodeCount(node);
    for (int32_t k = 1; k <= count; ++k) {
      const int32_t ref = GetI32(ChildSlot(node, k));
      PCell cell = Resolve(obj, ref);
      if (!cell) continue;
      if (ref > 0 && --inBlockLeft < 0) return;
      if (!visit(ref, cell)) return;
      if (IsNode(cell)) nodes.push_back(cell);
    }
  }
}

// --- Walk --------------------------------------------------------------------------

struct TPlace {
  PCell parent = nullptr;   // the object block or a NODE
  uint8_t* slot = nullptr;  // the reference of the place inside the parent
  PCell target = nullptr;   // the cell there; nil for an empty place
};

bool Walk(PCell obj, PRoute route, TPlace& place) {
  place.parent = obj;
  place.slot = ChildSlot(obj, 1);
  place.target = Resolve(obj, GetI32(place.slot));
  int32_t n = RouteLength(route);
  for (int32_t i = 0; i < n; ++i) {
    int32_t k = RouteAt(route, i);
    if (!IsNode(place.target) || k < 1 || NodeCount(place.target) < k) return false;
    place.parent = place.target;
    place.slot = ChildSlot(place.parent, k);
    place.target = Resolve(obj, GetI32(place.slot));
    if (i < n - 1 && !place.target) return false;
  }
  return true;
}

// Resizes the NODE that a slot references to count children and answers where it is
// now. Children cut off are freed first; new children are empty. A NODE inside the block
// cannot grow there: a separate copy takes its place and the old bytes stay unreferenced
// until the next packing.
PCell ResizeNode(PCell obj, uint8_t* slot, PCell node, int32_t count) {
  CheckNodeCount(count);
  int32_t old = NodeCount(node);
  for (int32_t k = count + 1; k <= old; ++k) {
    FreeSubtree(obj, GetI32(ChildSlot(node, k)));
    PutI32(ChildSlot(node, k), 0);
  }
  int32_t ref = GetI32(slot);
  if (ref < 0) {
    PCell moved = CellRealloc(node, 4 * count);
    for (int32_t k = old + 1; k <= count; ++k) PutI32(ChildSlot(moved, k), 0);
    Rebind(obj, ref, moved);
    return moved;
  }
  if (count <= old) {
    CellSetSize(node, CELL_HEADER_SIZE + 4 * count);
    return node;
  }
  PCell grown = NodeCellCreate(count);
  std::memcpy(ChildSlot(grown, 1), ChildSlot(node, 1), 4 * static_cast<std::size_t>(old));
  PutI32(slot, Attach(obj, grown));
  return grown;
}

void CheckObject(PCell obj) {
  if (!obj) RaiseError("Передан пустой указатель"_cp);
}

// --- Checks of outside blocks ------------------------------------------------------

// A packed object block to be checked: its first byte and its size.
struct TBlockToCheck {
  const uint8_t* block;
  int64_t size;
};

// Checks one packed object block of `size` bytes and appends the nested objects it
// holds to `nested`, since they are read where they lie (see CellObjValidate).
void CheckOneBlock(const uint8_t* block, int64_t size, std::vector<TBlockToCheck>& nested) {
  if (size < CELL_OBJ_MIN_SIZE) RaiseError("Размер объекта меньше минимального"_cp);
  if ((GetU32(block) & 0xFFFFFF) != size) {
    RaiseError("Размер объекта в заголовке не совпадает с размером данных"_cp);
  }
  int64_t propSize = GetU32(block + 8) & 0xFFFFFF;
  if (propSize < CELL_HEADER_SIZE || 8 + propSize > size) {
    RaiseError("Ячейка свойств объекта выходит за его границы"_cp);
  }
  // Every reference points past the end of the cell that holds it, so there are no
  // cycles; the sizes of the reachable cells may not add up to more than the block,
  // which bounds every later walk by the block's size.
  int64_t total = 8 + propSize;
  std::vector<int64_t> nodes;
  auto check = [&](int32_t ref, int64_t first) {
    if (ref == 0) return;
    if (ref < 0 || ref > size - CELL_HEADER_SIZE) {
      RaiseError("Ссылка на ячейку выходит за границы объекта"_cp);
    }
    if (ref < first) RaiseError("Ссылка на ячейку указывает назад"_cp);
    uint32_t header = GetU32(block + ref);
    int64_t cellSize = header & 0xFFFFFF;
    if (cellSize < CELL_HEADER_SIZE || ref + cellSize > size) {
      RaiseError("Ячейка выходит за границы объекта"_cp);
    }
    total += cellSize;
    if (total > size) RaiseError("Суммарный размер ячеек превышает размер объекта"_cp);
    if ((header >> 24) == CELL_NODE) {
      if ((cellSize - CELL_HEADER_SIZE) % 4 != 0)
        RaiseError("Размер контейнера NODE не кратен 4"_cp);
      nodes.push_back(ref);
    } else if ((header >> 24) == CELL_OBJECT) {
      nested.push_back({block + ref, cellSize});
    }
  };
  check(GetI32(block + 4), 8 + propSize);
  while (!nodes.empty()) {
    int64_t at = nodes.back();
    nodes.pop_back();
    int64_t nodeSize = GetU32(block + at) & 0xFFFFFF;
    for (int64_t k = 1; k < nodeSize / 4; ++k) check(GetI32(block + at + 4 * k), at + nodeSize);
  }
}

// Checks a packed object block of `size` bytes with every object nested in it, at any
// depth. The cells a block reaches fit in what its own header, root reference and
// property cell leave of it, so all the blocks of one nesting level together are
// smaller than those of the level above: the whole check visits fewer cells than the
// outer block has 4-byte words.
void CheckObjectBlock(const uint8_t* block, int64_t size) {
  std::vector<TBlockToCheck> pending{{block, size}};
  while (!pending.empty()) {
    TBlockToCheck next = pending.back();
    pending.pop_back();
    CheckOneBlock(next.block, next.size, pending);
  }
}

}  // namespace

// --- Cells -------------------------------------------------------------------------

PCell CellAllocate(uint8_t type, int32_t dataSize) {
  if (dataSize < 0 || dataSize > CELL_MAX_SIZE - CELL_HEADER_SIZE) RaiseCellSize();
  int32_t total = dataSize + CELL_HEADER_SIZE;
  void* block = std::malloc(kPrefixSize + static_cast<std::size_t>(total));
  if (!block) throw std::bad_alloc();
  ++gHeapBlocks;
  PCell cell = static_cast<uint8_t*>(block) + kPrefixSize;
  SetTable(cell, nullptr);
  PutU32(cell, HeaderWord(type, total));
  return cell;
}

PCell CellCreate(uint8_t type, const void* source, int32_t dataSize) {
  PCell cell = CellAllocate(type, dataSize);
  if (source) {
    std::memcpy(cell + CELL_HEADER_SIZE, source, static_cast<std::size_t>(dataSize));
  } else {
    std::memset(cell + CELL_HEADER_SIZE, 0, static_cast<std::size_t>(dataSize));
  }
  return cell;
}

void CellFree(PCell& cell) {
  if (!cell) return;
  if (TCellTable* table = GetTable(cell)) {
    for (PCell owned : table->cells) CellFree(owned);
    delete table;
  }
  std::free(cell - kPrefixSize);
  --gHeapBlocks;
  cell = nullptr;
}

PCell CellCopy(PCell cell) {
  if (!cell) return nullptr;
  if (PCell packed = CellPackedCopy(cell)) return packed;
  PCell copy = CellAllocate(CellGetType(cell), CellGetDataSize(cell));
  std::memcpy(copy, cell, static_cast<std::size_t>(CellGetSize(cell)));
  return copy;
}

PCell CellPackedCopy(PCell cell) {
  // Only a heap block made here can have handles (a block read from outside is refused
  // with any); a block too small for the object layout is no object to walk.
  if (CellGetType(cell) != CELL_OBJECT || CellGetSize(cell) < CELL_OBJ_MIN_SIZE) return nullptr;
  return CellObjIsPacked(cell) ? nullptr : CellObjCopy(cell);
}

void CellSetSize(PCell cell, int32_t totalSize) {
  if (totalSize < 0 || totalSize > CELL_MAX_SIZE) RaiseCellSize();
  if (cell) PutU32(cell, HeaderWord(CellGetType(cell), totalSize));
}

void CellMakeHeader(uint32_t& header, uint8_t type, int32_t totalSize) {
  if (totalSize < 0 || totalSize > CELL_MAX_SIZE) RaiseCellSize();
  header = HeaderWord(type, totalSize);
}

PCell CellRealloc(PCell cell, int32_t newDataSize) {
  if (newDataSize < 0 || newDataSize > CELL_MAX_SIZE - CELL_HEADER_SIZE) RaiseCellSize();
  if (!cell) return CellCreate(CELL_NONE, nullptr, newDataSize);
  int32_t total = newDataSize + CELL_HEADER_SIZE;
  void* block = std::realloc(cell - kPrefixSize, kPrefixSize + static_cast<std::size_t>(total));
  if (!block) throw std::bad_alloc();
  cell = static_cast<uint8_t*>(block) + kPrefixSize;
  PutU32(cell, HeaderWord(CellGetType(cell), total));
  return cell;
}

bool CellEqual(PCell a, PCell b) {
  if (a == b) return true;
  if (!a || !b) return false;
  int32_t size = CellGetSize(a);
  return size == CellGetSize(b) && std::memcmp(a, b, static_cast<std::size_t>(size)) == 0;
}

int64_t CellHeapBlockCount() {
  return gHeapBlocks.load(std::memory_order_relaxed);
}

// --- Cell objects ------------------------------------------------------------------

PCell CellObjAlloc(uint8_t objectType, int32_t propSize) {
  if (propSize < 0 || propSize > CELL_MAX_SIZE - CELL_OBJ_MIN_SIZE) RaiseCellSize();
  PCell obj = CellCreate(objectType, nullptr, 8 + propSize);
  PutU32(obj + 8, HeaderWord(CELL_NONE, CELL_HEADER_SIZE + propSize));
  return obj;
}

PCell CellObjCreate(int32_t propSize) {
  return CellObjAlloc(CELL_OBJECT, propSize);
}

uint8_t* CellObjGetProps(PCell obj) {
  return obj ? CellGetData(obj + 8) : nullptr;
}

int32_t CellObjGetPropsSize(PCell obj) {
  return obj ? CellGetDataSize(obj + 8) : 0;
}

PCell NodeCellCreate(int32_t count) {
  CheckNodeCount(count);
  return CellCreate(CELL_NODE, nullptr, 4 * count);
}

// Walk's answer without the place's parent and slot, which a reader does not need: the
// most frequent walk of all.
namespace {

// The finds' walk: Resolve with the block's size and handle table pointer read once, and
// a step that answers nil where Walk would stop (no NODE, k outside it); inline, as these
// run on every read. The table is dereferenced only for a handle: a packed object (one
// inside a buffer among them) has none, and the bytes before it need not be a prefix.
// A nil cell ends the walk at once.
struct TFinder {
  explicit TFinder(PCell block) : obj(block), size(CellGetSize(block)), table(GetTable(block)) {}

  PCell obj;
  int32_t size;
  const TCellTable* table;

  PCell Resolve(int32_t ref) const {
    if (ref < 0) {
      if (!table) return nullptr;
      // -ref - 1, without an overflow for the smallest int32_t.
      const std::size_t slot = ~static_cast<std::size_t>(static_cast<int64_t>(ref));
      const std::vector<PCell>& cells = table->cells;
      return slot < cells.size() ? cells[slot] : nullptr;
    }
    if (ref == 0 || ref > size - CELL_HEADER_SIZE) return nullptr;
    const int32_t cellSize = CellGetSize(obj + ref);
    return cellSize >= CELL_HEADER_SIZE && cellSize <= size - ref ? obj + ref : nullptr;
  }
  PCell Root() const { return Resolve(GetI32(ChildSlot(obj, 1))); }
  // Child k of a non-nil cell. A NODE of total size s has (s - 4) / 4 slots, so k is
  // inside it exactly when 1 <= k < s / 4 (none for s < 8); the header is read once.
  PCell Step(PCell cell, int32_t k) const {
    const uint32_t header = GetU32(cell);
    if ((header >> 24) != CELL_NODE || k <= 0 ||
        static_cast<uint32_t>(k) >= ((header & 0xFFFFFF) >> 2)) {
      return nullptr;
    }
    return Resolve(GetI32(ChildSlot(cell, k)));
  }
  PCell Follow(PCell cell, PRoute route) const {
    const int32_t n = RouteLength(route);
    for (int32_t i = 0; i < n; ++i) {
      if (!cell) return nullptr;
      cell = Step(cell, RouteAt(route, i));
    }
    return cell;
  }
};

// The find below the root along a route and up to two steps (a zero step is skipped).
PCell FindSteps(const TFinder& finder, PCell cell, int32_t step1, int32_t step2) {
  if (!cell) return nullptr;
  if (step1 != 0) {
    cell = finder.Step(cell, step1);
    if (!cell) return nullptr;
  }
  return step2 != 0 ? finder.Step(cell, step2) : cell;
}

// A find along a non-empty route, out of line and reached by a tail call: most finds (an
// element below the root) have an empty route, and their walk then saves no registers.
[[gnu::noinline]] PCell FindAlongRoute(PCell obj, PRoute route, int32_t step1, int32_t step2) {
  const TFinder finder(obj);
  return FindSteps(finder, finder.Follow(finder.Root(), route), step1, step2);
}

}  // namespace

PCell CellObjFind(PCell obj, PRoute route) {
  if (!obj) return nullptr;
  const TFinder finder(obj);
  return finder.Follow(finder.Root(), route);
}

PCell CellObjChild(PCell obj, PCell node, int32_t k) {
  if (!obj || !IsNode(node) || k < 1 || NodeCount(node) < k) return nullptr;
  return Resolve(obj, GetI32(ChildSlot(node, k)));
}

PCell CellObjFindAt(PCell obj, PRoute route, int32_t step1, int32_t step2) {
  if (!obj) return nullptr;
  if (RouteLength(route) != 0) return FindAlongRoute(obj, route, step1, step2);
  const TFinder finder(obj);
  return FindSteps(finder, finder.Root(), step1, step2);
}

int32_t CellObjChildCount(PCell obj, PRoute route) {
  PCell cell = CellObjFind(obj, route);
  return IsNode(cell) ? NodeCount(cell) : 0;
}

void CellObjNewNode(PCell obj, PRoute route, int32_t count) {
  CheckObject(obj);
  CellObjCheckWritable(obj);
  TPlace place;
  if (!Walk(obj, route, place)) RaiseError("Задан неверный путь к ячейке"_cp);
  if (!place.parent) RaiseError("Родительский контейнер не найден"_cp);
  PCell node = NodeCellCreate(count);
  Replace(obj, place.slot, Attach(obj, node));
}

void CellObjSetNodeCount(PCell obj, PRoute route, int32_t count) {
  CheckObject(obj);
  CellObjCheckWritable(obj);
  TPlace place;
  if (!Walk(obj, route, place)) RaiseError("Задан неверный путь"_cp);
  if (!place.target) RaiseError("Контейнер NODE не создан"_cp);
  if (!IsNode(place.target)) RaiseError("Контейнер не является NODE"_cp);
  ResizeNode(obj, place.slot, place.target, count);
}

void CellObjInsertAt(PCell obj, PRoute route, int32_t pos) {
  if (!obj || !route) RaiseError("Передан пустой указатель"_cp);
  CellObjCheckWritable(obj);
  TPlace place;
  if (!Walk(obj, route, place)) RaiseError("Задан неверный путь"_cp);
  if (!place.target) RaiseError("Родитель не определен"_cp);
  if (!IsNode(place.target)) RaiseError("Операция не применима к данному типу контейнера"_cp);
  int32_t count = NodeCount(place.target);
  if (pos < 0 || pos > count + 1) {
    RaiseError("Значение параметр Pos превышает [размер контейнера + 1]"_cp);
  }
  if (pos == 0) pos = count + 1;
  PCell node = ResizeNode(obj, place.slot, place.target, count + 1);
  std::memmove(ChildSlot(node, pos + 1), ChildSlot(node, pos),
               4 * static_cast<std::size_t>(count + 1 - pos));
  PutI32(ChildSlot(node, pos), 0);
}

void CellObjClearAt(PCell obj, PRoute route) {
  if (!obj || !route) RaiseError("Передан пустой указатель"_cp);
  CellObjCheckWritable(obj);
  TPlace place;
  if (Walk(obj, route, place)) Replace(obj, place.slot, 0);
}

void CellObjDeleteAt(PCell obj, PRoute route) {
  if (!obj || !route) RaiseError("Передан пустой указатель"_cp);
  CellObjCheckWritable(obj);
  TPlace place;
  if (!Walk(obj, route, place)) return;
  if (RouteLength(route) == 0) {
    Replace(obj, place.slot, 0);
    return;
  }
  // Later children move down one place; the NODE shrinks where it is.
  PCell node = place.parent;
  int32_t count = NodeCount(node);
  int32_t k = RouteLast(route);
  FreeSubtree(obj, GetI32(place.slot));
  std::memmove(ChildSlot(node, k), ChildSlot(node, k + 1), 4 * static_cast<std::size_t>(count - k));
  PutI32(ChildSlot(node, count), 0);
  CellSetSize(node, CellGetSize(node) - 4);
}

PCell CellObjTakeLeaf(PCell obj, PRoute route) {
  if (!obj || !route) RaiseError("Передан пустой указатель"_cp);
  CellObjCheckWritable(obj);
  TPlace place;
  if (!Walk(obj, route, place) || !place.target || IsNode(place.target)) return nullptr;
  const int32_t ref = GetI32(place.slot);
  PCell taken = ref > 0 ? CellCopy(place.target) : place.target;
  // A cell inside the block stays with the block; a separate one leaves the table.
  if (ref < 0) Detach(obj, ref);
  PutI32(place.slot, 0);
  return taken;
}

void CellObjSetCell(PCell obj, PRoute route, PCell cell) {
  CheckObject(obj);
  CellObjCheckWritable(obj);
  // Every NODE the route may have to create or widen is checked before anything changes.
  int32_t n = RouteLength(route);
  for (int32_t i = 0; i < n; ++i) {
    if (RouteAt(route, i) < 1) RaiseError("Задан неверный путь"_cp);
    CheckNodeCount(RouteAt(route, i));
  }
  // Made before anything changes: the copy may be refused (its size).
  TCellPtr packed(CellPackedCopy(cell));
  uint8_t* slot = ChildSlot(obj, 1);
  for (int32_t i = 0; i < n; ++i) {
    int32_t k = RouteAt(route, i);
    PCell current = Resolve(obj, GetI32(slot));
    if (!IsNode(current)) {
      current = NodeCellCreate(k);
      Replace(obj, slot, Attach(obj, current));
    } else if (NodeCount(current) < k) {
      current = ResizeNode(obj, slot, current, k);
    }
    slot = ChildSlot(current, k);
  }
  if (!packed) {
    Replace(obj, slot, Attach(obj, cell));
    return;
  }
  Replace(obj, slot, Attach(obj, packed.get()));
  packed.release();
  // The object holds the copy; the block it was given is its own to free.
  CellFree(cell);
}

PCell CellObjResizeLeafAt(PCell obj, PRoute route, int32_t step1, int32_t step2,
                          int32_t dataSize) {
  CheckObject(obj);
  CellObjCheckWritable(obj);
  if (dataSize < 0 || dataSize > CELL_MAX_SIZE - CELL_HEADER_SIZE) RaiseCellSize();
  TPlace place;
  if (!Walk(obj, route, place)) return nullptr;
  for (const int32_t k : {step1, step2}) {
    if (k == 0) continue;
    if (!IsNode(place.target) || k < 1 || NodeCount(place.target) < k) return nullptr;
    place.parent = place.target;
    place.slot = ChildSlot(place.parent, k);
    place.target = Resolve(obj, GetI32(place.slot));
  }
  PCell leaf = place.target;
  if (!leaf || IsNode(leaf)) return nullptr;
  if (CellGetDataSize(leaf) == dataSize) return leaf;
  const int32_t ref = GetI32(place.slot);
  // A leaf in the block's own bytes stays as it is: shrunk there it would leave bytes no
  // reference reaches in a block that still counts as packed, and such a block is kept
  // and sent as it lies.
  if (ref > 0) return nullptr;
  PCell moved = CellRealloc(leaf, dataSize);
  Rebind(obj, ref, moved);
  return moved;
}

int32_t CellObjSize(PCell obj) {
  if (!obj) return 0;
  int64_t total = 8 + CellGetSize(obj + 8);
  ForEachReachable(obj, [&](int32_t, PCell cell) {
    total += CellGetSize(cell);
    return total <= std::numeric_limits<int32_t>::max();
  });
  return static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

void CellObjPackTo(PCell obj, uint8_t* buffer) {
  CellObjPackTo(obj, buffer, CellObjSize(obj));
}

void CellObjPackTo(PCell obj, uint8_t* buffer, int32_t size) {
  if (!obj) return;
  int32_t pos = 8 + CellGetSize(obj + 8);
  std::memcpy(buffer, obj, static_cast<std::size_t>(pos));
  PutU8(buffer + 11, GetU8(buffer + 11) & ~1);
  PutU32(buffer, HeaderWord(CellGetType(obj), size));
  PutI32(buffer + 4, 0);
  PCell root = Resolve(obj, GetI32(obj + 4));
  if (!root) return;

  // Pre-order copy: each cell is copied whole at the write position; then each non-empty
  // child of a NODE gets its entry in the copy set to where its subtree starts.
  struct TFrame {
    PCell source;
    int32_t at;  // where the copy of the NODE starts in the buffer
    int32_t next;
    int32_t count;
  };
  std::vector<TFrame> frames;
  auto copyCell = [&](PCell cell) {
    int32_t cellSize = CellGetSize(cell);
    if (cellSize > size - pos) AlgorithmicError("CellObjPackTo: size");
    std::memcpy(buffer + pos, cell, static_cast<std::size_t>(cellSize));
    if (IsNode(cell)) frames.push_back({cell, pos, 1, NodeCount(cell)});
    pos += cellSize;
  };
  PutI32(buffer + 4, pos);
  copyCell(root);
  while (!frames.empty()) {
    TFrame& frame = frames.back();
    if (frame.next > frame.count) {
      frames.pop_back();
      continue;
    }
    int32_t k = frame.next++;
    uint8_t* entry = ChildSlot(buffer + frame.at, k);
    PCell child = Resolve(obj, GetI32(ChildSlot(frame.source, k)));
    PutI32(entry, child ? pos : 0);
    if (child) copyCell(child);
  }
}

PCell CellObjCopy(PCell obj) {
  if (!obj) return nullptr;
  int32_t size = CellObjSize(obj);
  if (size > CELL_MAX_SIZE) {
    RaiseError("Размер копируемого объекта превышает максимальный для ячейки"_cp);
  }
  TCellPtr copy(CellAllocate(CELL_NONE, size - CELL_HEADER_SIZE));
  CellObjPackTo(obj, copy.get(), size);
  return copy.release();
}

PCell CellObjClone(PCell obj) {
  if (!obj) return nullptr;
  TCellPtr copy(CellCreate(CellGetType(obj), CellGetData(obj), CellGetDataSize(obj)));
  CellObjSetProtected(copy.get(), false);
  const TCellTable* table = GetTable(obj);
  if (!table) return copy.release();
  // The table is filled before it is attached, so a failed copy frees what it made.
  auto cloned = std::make_unique<TCellTable>();
  cloned->cells.reserve(table->cells.size());
  try {
    for (PCell cell : table->cells) cloned->cells.push_back(CellCopy(cell));
  } catch (...) {
    for (PCell cell : cloned->cells) CellFree(cell);
    throw;
  }
  cloned->freeSlots = table->freeSlots;
  cloned->live = table->live;
  SetTable(copy.get(), cloned.release());
  return copy.release();
}

bool CellObjHasLeafType(PCell obj, uint8_t mask, uint8_t value) {
  if (!obj) return false;
  bool found = false;
  ForEachReachable(obj, [&](int32_t, PCell cell) {
    const uint8_t type = CellGetType(cell);
    found = type != CELL_NODE && (type & mask) == value;
    return !found;
  });
  return found;
}

bool CellObjIsPacked(PCell obj) {
  if (!obj) return true;
  bool packed = true;
  ForEachReachable(obj, [&](int32_t ref, PCell) {
    packed = ref > 0;
    return packed;
  });
  return packed;
}

bool CellObjPack(PCell& obj) {
  CellObjCheckWritable(obj);
  if (CellObjIsPacked(obj)) return true;
  PCell copy = CellObjCopy(obj);
  CellObjFree(obj);
  obj = copy;
  return false;
}

// The handle table holds exactly the separately allocated cells, so freeing the block
// with its table frees every cell outside it.
void CellObjFree(PCell& obj) {
  CellFree(obj);
}

void CellObjSetProtected(PCell obj, bool flag) {
  if (!obj) return;
  uint8_t type = GetU8(obj + 11);
  PutU8(obj + 11, flag ? (type | 1) : (type & ~1));
}

bool CellObjIsProtected(PCell obj) {
  return obj && (GetU8(obj + 11) & 1) != 0;
}

void CellObjCheckWritable(PCell obj) {
  if (CellObjIsProtected(obj)) RaiseError("Объект защищен от записи"_cp);
}

void CellObjSaveToFile(PCell obj, std::string_view fileName) {
  std::string name = fileName.empty() ? std::string("noname.zno") : std::string(fileName);
  // The copy is made (and the size limit checked) before the file is touched; the file
  // is then replaced as a whole, so a failure leaves the old one as it was.
  TCellPtr copy(CellObjCopy(obj));
  std::string folder = ExtractFilePath(name);
  if (!folder.empty()) ForceDirectories(folder);
  WriteFileAtomic(name, copy.get(), static_cast<std::size_t>(CellGetSize(copy.get())));
}

PCell CellObjLoadFromFile(std::string_view fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  int64_t size = file.Seek(0, TSeekOrigin::soEnd);
  file.Seek(0, TSeekOrigin::soBeginning);
  if (size > CELL_MAX_SIZE) {
    RaiseError("Размер загружаемого объекта превышает допустимый размер для ячейки"_cp);
  }
  if (size < CELL_OBJ_MIN_SIZE) RaiseError("Размер объекта меньше минимального"_cp);
  TCellPtr obj(CellCreate(CELL_NONE, nullptr, static_cast<int32_t>(size) - CELL_HEADER_SIZE));
  file.ReadBuffer(obj.get(), static_cast<int32_t>(size));
  CheckObjectBlock(obj.get(), size);
  return obj.release();
}

PCell CellObjFromBuffer(const void* data, int64_t size) {
  if (size > CELL_MAX_SIZE) {
    RaiseError("Размер загружаемого объекта превышает допустимый размер для ячейки"_cp);
  }
  if (size < CELL_OBJ_MIN_SIZE) RaiseError("Размер объекта меньше минимального"_cp);
  TCellPtr obj(CellCreate(CELL_NONE, nullptr, static_cast<int32_t>(size) - CELL_HEADER_SIZE));
  std::memcpy(obj.get(), data, static_cast<std::size_t>(size));
  CheckObjectBlock(obj.get(), size);
  return obj.release();
}

void CellObjValidate(PCell obj) {
  if (!obj) RaiseError("Передан пустой указатель"_cp);
  CheckObjectBlock(obj, CellGetSize(obj));
}

void CellObjShow(PCell obj, bool wait) noexcept {
  try {
    if (!obj) RaiseError("Объект не передан"_cp);
    if (FindProgramOnPath("xdg-open").empty()) return;
    std::string path = CreatePrivateTempFile(CELL_OBJ_SHOW_FOLDER, "obj", ".zno");
    int pid;
    try {
      CellObjSaveToFile(obj, path);
      pid = OpenDocument(path);
    } catch (...) {
      DeleteFile(path);
      throw;
    }
    // xdg-open hands the file over and returns at once; without waiting, the file stays
    // in the private folder until the next start of the program clears it.
    if (wait) {
      WaitForProgram(pid);
      DeleteFile(path);
    } else {
      DetachProgram(pid);
    }
  } catch (...) {
    // A debugging aid: every failure is swallowed.
  }
}

}  // namespace zn
