// Storage points: cursors into data blocks.
//
// A data block is a cell object of object type 100 (foundation/Cells.h) that holds the
// stored form of one data object, one value or one transaction. Its property record is
// 32 bytes for a data object (the object record), 20 bytes for a transaction record and
// none for a value or action block. Under the root lie raw cells and NODE containers; a
// route of 1-based child positions selects one of them, the empty route the root.
//
// The value state byte. Every raw cell a point writes uses its cell-type byte (the high
// byte of the cell header) as the state of the value kept there:
//
//   bits 0-1  fill state: 0 never written, 1 filled, 2 empty (written as having no
//             value), 3 pending (the cell refers to a modification in progress)
//   bit 2     spare flag: kept, copied and settable, read by nothing
//   bit 3     value-state flag
//   bit 4     recalculation flag: the element's reference must be recalculated
//   bits 5-7  0 in every cell a point writes
//
// The state at a route: no cell gives 0, a NODE gives 1 (filled, flags clear), any other
// cell its type byte. Writing a raw cell keeps the state found at its place (a NODE's
// being 1), so the flags survive a new value.
//
// `THDSPoint` is the cursor: a route, the lengths saved by Push, and the operations on
// the cell at the route, each also with one or two extra steps (a step of 0 is none),
// which are pushed on the route and popped again, also when the operation fails.
// `HDSPPtrImpl` is the point over a block in memory, owned or borrowed; it is the
// `HDSPPtr` through which the declarations save into points. A point belongs to one
// thread and takes no lock. Data pointers a point gives out are borrowed: they stay
// valid until that cell is written next. Cells are reached only through the cell-object
// operations of the foundation (an unpacked block may keep a cell apart, named by a
// handle).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Routes.h"
#include "objectmodel/declarations/StoragePoints.h"
#include "objectmodel/declarations/omValueCache.h"
#include "store/service/CustomObjService.h"

namespace zn {

// --- The value state byte ------------------------------------------------------------

inline constexpr uint8_t vsFillMask = 0x03;
inline constexpr uint8_t vsSpareFlag = 0x04;
inline constexpr uint8_t vsValueStateFlag = 0x08;
inline constexpr uint8_t vsRecalcFlag = 0x10;

// The state bytes of the four fill states with every flag clear.
inline constexpr uint8_t vsNeverWritten = 0;
inline constexpr uint8_t vsFilled = 1;
inline constexpr uint8_t vsEmpty = 2;
inline constexpr uint8_t vsPending = 3;

constexpr uint8_t StateWithFill(uint8_t state, uint8_t fill) {
  return static_cast<uint8_t>((state & ~vsFillMask) | (fill & vsFillMask));
}
constexpr uint8_t StateWithFlag(uint8_t state, uint8_t flag, bool on) {
  return static_cast<uint8_t>(on ? (state | flag) : (state & ~flag));
}

// --- Records -------------------------------------------------------------------------

// The sizes of the object record of a data object's block and of the header of a
// transaction record's block (five 32-bit words).
inline constexpr int32_t kObjRecordSize = 32;
inline constexpr int32_t kHeaderWordCount = 5;

using TObjRecordBytes = std::array<uint8_t, kObjRecordSize>;
using THeaderWords = std::array<uint32_t, kHeaderWordCount>;

// The property record of a block: exactly the bytes its property cell holds (none for a
// value block, and for no block). Reads past its end give zeros; nothing is read there.
class TPointRecord {
 public:
  TPointRecord() = default;
  TPointRecord(uint8_t* data, int32_t size)
      : data_(size > 0 ? data : nullptr), size_(size > 0 ? size : 0) {}

  // The first byte in the block, borrowed; nil for an empty record.
  uint8_t* Data() const { return data_; }
  int32_t Size() const { return size_; }
  // The little-endian 32-bit word at the 0-based index; 0 where the record does not
  // hold the whole word.
  uint32_t Word(int32_t index) const;
  // The first count bytes into out, zero-filled past the record's end.
  void CopyTo(uint8_t* out, int32_t count) const;

 private:
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
};

// The per-object value cache of the dynamic store as the point's source keeps it: hung on
// the object's cell, owned by the cell and freed with its content.
class TValueCacheAttachment final : public TObjAttachment {
 public:
  TValCacheSingleObj2 Cache;
};

// --- THDSPoint -----------------------------------------------------------------------

class THDSPoint {
 public:
  // At the root.
  THDSPoint();
  virtual ~THDSPoint();
  THDSPoint(const THDSPoint&) = delete;
  THDSPoint& operator=(const THDSPoint&) = delete;

  // --- The operations a kind of point defines ---

  // The property record of the block.
  virtual TPointRecord GetRecord();
  TPointRecord GetRecordWords() { return GetRecord(); }
  virtual void SetData(PCell block) = 0;
  // The block; nil when there is none.
  virtual PCell GetData() const = 0;
  // What the point's source keeps for the data layer (an object access keeps the
  // per-object value cache there), shared with the source; nil when it keeps nothing.
  virtual std::shared_ptr<TObjAttachment> GetStateNumber() const { return nullptr; }
  // Hands the attachment to the source, which owns it from then on; raises "не
  // поддерживается" when the source keeps nothing.
  virtual void SetStateNumber(std::unique_ptr<TObjAttachment> attachment);
  // Whether the other point works on the same block (for an object: the same object).
  virtual bool SameBlockAs(const THDSPoint& other) const {
    return GetData() != nullptr && GetData() == other.GetData();
  }
  // After cells of the block were copied in or moved to other routes (a tree copied to
  // the point, a child removed so that later ones move down, a cell made pending by its
  // state): a point over a stored object tells the session, whose commit then looks for
  // pending cells in the whole object rather than at the routes it wrote them to.
  // Nothing here.
  virtual void TreeChanged() const {}
  // Whether the source keeps an attachment (SetStateNumber does not refuse).
  virtual bool KeepsAttachment() const { return false; }
  // The value cache kept by the source; nil when it keeps none (yet). The answer holds
  // the attachment alive while the caller uses the cache.
  std::shared_ptr<TValCacheSingleObj2> GetValueCache() const {
    std::shared_ptr<TObjAttachment> held = GetStateNumber();
    auto* attachment = dynamic_cast<TValueCacheAttachment*>(held.get());
    if (attachment == nullptr) return nullptr;
    return std::shared_ptr<TValCacheSingleObj2>(std::move(held), &attachment->Cache);
  }
  // The value cache, made and handed to the source when it keeps none; nil when the
  // source keeps nothing (a point over a block in memory).
  std::shared_ptr<TValCacheSingleObj2> EnsureValueCache();
  // Makes the block writable and answers the point to write through (this one here).
  virtual THDSPoint& PrepareWrite() { return *this; }
  // Whether PrepareWrite would change nothing: the block GetData gives is the one a
  // write goes to (always here).
  virtual bool IsPreparedForWrite() const { return true; }
  // A new point of the same class over the same source at a copy of the route; the
  // saved lengths are not copied.
  virtual std::unique_ptr<THDSPoint> Clone() const = 0;
  // Writes a raw cell of size bytes (zeros for nil data) at the route, keeping the state
  // found there; a cell at the route, container or not, goes with its subtree. On a
  // refusal (write protection, size) the block is left as it was.
  virtual void WriteRaw(const void* data, int32_t size);
  // As WriteRaw, with the fill state replaced by fill: PrepareWrite, then the write on
  // the block it made writable.
  void WriteRawState(const void* data, int32_t size, uint8_t fill);
  // Replaces the state byte of the cell at the route; a missing cell is first written as
  // an empty raw cell.
  virtual void SetStateByte(uint8_t state);

  // Clone, then the non-zero steps appended to the copy's route.
  std::unique_ptr<THDSPoint> CloneAt(int32_t step1, int32_t step2) const;

  // --- Cursor ---

  // The current route, borrowed until the point moves.
  PRoute Route() const { return route_; }
  // Saves the route's length, then appends the non-zero steps.
  void Push(int32_t step1, int32_t step2 = 0);
  // Cuts the route back to the last saved length and drops it.
  void Pop();
  // Takes the route over; the old one is freed.
  void SetRoute(PRoute route);
  // Back at the root, with no saved lengths.
  void Reset();
  // Reset, then takes the route over and clears the caller's variable.
  void TakeRoute(PRoute& route);

  // --- Reading ---

  // The children of the container at the route; 0 without one.
  int32_t ChildCount() const { return ChildCountAt(0, 0); }
  int32_t ChildCountAt(int32_t step1, int32_t step2 = 0) const;
  uint8_t GetState() const { return GetStateAt(0, 0); }
  uint8_t GetStateAt(int32_t step1, int32_t step2 = 0) const {
    return StateOfCell(FindCellAt(step1, step2));
  }
  uint8_t GetFill() const { return GetFillAt(0, 0); }
  uint8_t GetFillAt(int32_t step1, int32_t step2 = 0) const {
    return GetStateAt(step1, step2) & vsFillMask;
  }
  bool GetSpareFlagAt(int32_t step1, int32_t step2 = 0) const;
  bool GetValueStateFlagAt(int32_t step1, int32_t step2 = 0) const;
  bool GetRecalcFlagAt(int32_t step1, int32_t step2 = 0) const;
  // The data of the cell at the route and its size; nil and 0 for no cell and for a cell
  // whose fill state is 2, whatever bytes it has. Borrowed until the cell is written.
  const void* ReadRaw(int32_t& size) const { return ReadRawAt(0, 0, size); }
  const void* ReadRawAt(int32_t step1, int32_t& size) const { return ReadRawAt(step1, 0, size); }
  const void* ReadRawAt(int32_t step1, int32_t step2, int32_t& size) const;
  // ReadRawAt and GetFillAt of the same cell, found once.
  const void* ReadRawFillAt(int32_t step1, int32_t step2, int32_t& size, uint8_t& fill) const;
  // The cell at the route, borrowed; nil when there is none.
  // Inline, as are the state and data reads over it: every read and write of a value
  // asks them.
  PCell FindCellAt(int32_t step1, int32_t step2 = 0) const {
    return CellObjFindAt(GetData(), route_, step1, step2);
  }
  // What GetStateAt and ReadRawFillAt answer for the cell FindCellAt found (nil for
  // none), for a caller that reads the state and the data of one cell with one walk.
  static uint8_t StateOfCell(PCell cell) {
    if (cell == nullptr) return vsNeverWritten;
    const uint8_t type = CellGetType(cell);
    return type == CELL_NODE ? vsFilled : type;
  }
  static const void* RawOfCell(PCell cell, int32_t& size, uint8_t& fill) {
    fill = StateOfCell(cell) & vsFillMask;
    if (cell == nullptr || fill == vsEmpty) {
      size = 0;
      return nullptr;
    }
    size = CellGetDataSize(cell);
    return CellGetData(cell);
  }

  // --- Writing ---

  void WriteRawAt(int32_t step1, const void* data, int32_t size);
  void WriteRawAt(int32_t step1, int32_t step2, const void* data, int32_t size);
  void WriteRawStateAt(int32_t step1, const void* data, int32_t size, uint8_t fill);
  void WriteRawStateAt(int32_t step1, int32_t step2, const void* data, int32_t size, uint8_t fill);
  void SetStateByteAt(int32_t step1, uint8_t state) { SetStateByteAt(step1, 0, state); }
  void SetStateByteAt(int32_t step1, int32_t step2, uint8_t state);
  // Each reads the state at the extended route, replaces its part and writes it back.
  void SetFillAt(int32_t step1, int32_t step2, uint8_t fill);
  void SetSpareFlagAt(int32_t step1, int32_t step2, bool on);
  void SetValueStateFlagAt(int32_t step1, int32_t step2, bool on);
  void SetRecalcFlagAt(int32_t step1, int32_t step2, bool on);
  // Removes the cell at the route from its container, the later children moving down one
  // place; at the root the root is cleared.
  void DeleteChild() { DeleteChildAt(0); }
  void DeleteChildAt(int32_t step1);

 private:
  // Runs f with the steps pushed, popping them again however f ends. Reads step too: the
  // route is the same before and after, so they count as not changing the point.
  template <typename F>
  auto AtSteps(int32_t step1, int32_t step2, F f) const;
  // WriteRawState on a block PrepareWrite has made writable already.
  void PutRawState(const void* data, int32_t size, uint8_t fill);
  void PushSteps(int32_t step1, int32_t step2) const;
  void PopSteps() const;
  void SetFlagAt(int32_t step1, int32_t step2, uint8_t flag, bool on);

  // Owned; never nil.
  mutable PRoute route_;
  mutable std::vector<int32_t> savedLengths_;
};

// --- Tree copies ---------------------------------------------------------------------

// dest.PrepareWrite; the cell at dest's route is freed; then the subtree at source's
// route is copied there child by child (cells as bytes, with their state bytes), so the
// copy has the same child positions. Containers without children are not reproduced; a
// source route that holds nothing leaves the place empty.
void CopyTree(const THDSPoint& source, THDSPoint& dest);
// CopyTree into a clone of dest at the steps.
void CopyTreeToAt(const THDSPoint& source, THDSPoint& dest, int32_t step1, int32_t step2);
// CopyTree from a clone of holder at the steps.
void CopyTreeFromAt(const THDSPoint& holder, THDSPoint& dest, int32_t step1, int32_t step2);
// nil for nil; deep: a point over a new owned block holding a copy of the tree at the
// point; otherwise a clone of the point.
std::unique_ptr<THDSPoint> CopyOfPoint(const THDSPoint* point, bool deep);
// The first 32 bytes of the block's record, and its first five words; zeros past what
// the record holds.
void CopyObjRecord(THDSPoint& point, TObjRecordBytes& record);
void CopyHeaderWords(THDSPoint& point, THeaderWords& header);

// --- HDSPPtrImpl ---------------------------------------------------------------------

// A point over a data block in memory. An owning point frees its block when it is given
// another one and when it is destroyed; a borrowing one never does, and clones always
// borrow.
class HDSPPtrImpl final : public HDSPPtr, public THDSPoint {
 public:
  // Over the block (nil allowed).
  HDSPPtrImpl(PCell block, bool owned);
  ~HDSPPtrImpl() override;

  // Over a new block with no record.
  static std::unique_ptr<HDSPPtrImpl> Create(bool owned);
  // Over the given block.
  static std::unique_ptr<HDSPPtrImpl> CreateOver(PCell block, bool owned);
  // Over a new block with a zero-filled 20-byte record (a transaction record's header).
  static std::unique_ptr<HDSPPtrImpl> CreateWithHeader(bool owned);

  // The owned flag stays; an owned block is freed first.
  void SetData(PCell block) override;
  PCell GetData() const override { return block_; }
  // Hands the block to the caller; the point is left without one.
  PCell ExtractData();
  bool IsOwned() const { return owned_; }
  std::unique_ptr<THDSPoint> Clone() const override;

  // The declarations' view of a point: entry i is the cell at the route extended by i,
  // written as a raw cell that keeps its state; item j of entry i the raw data at the
  // route extended by i and j.
  PCell ReadData(int32_t index) const override { return FindCellAt(index); }
  void WriteData(int32_t index, const void* data, int32_t size) override {
    WriteRawAt(index, data, size);
  }
  const void* ReadItem(int32_t index, int32_t item, int32_t& size) const override {
    return ReadRawAt(index, item, size);
  }
  PCell GetCellObj() const override { return block_; }

 private:
  PCell block_;
  bool owned_;
};

}  // namespace zn
