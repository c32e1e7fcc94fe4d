// The window of a server list source: the rows around its current object that it sends,
// whether more objects lie before or after them, and the moves of the current object
// and the window (rows, pages, ends, scrolling, going to an object, asking for objects).
//
// Display order is list order times the list's direction; "before", "up", "first" are in
// display order. A passing element is one whose object passes the filters (with key-only
// filters the list key is read instead of the object); without active filters every
// element passes, and while the window is collected the modified object of an open
// modification passes unchecked. A cursor outside the key range counts as the end.
//
// Edge byte: bit 0 objects before the window, bit 1 objects after it (bits 2 and 3 are
// the selection build's). Known marks: bit 0 and bit 1 say that edge bit 0 and 1 were
// verified by a scan. Without filters the edges follow from list positions alone; with
// filters an edge check scans only to the first passing element, and a known mark spares
// it. A move that keeps rows leaves a scroll map on the selection, from which the next
// window takes the rows it maps.
//
// Invariants: every operation closes what it opened (the list, a read scope) on the way
// out; the edge byte starts with all four bits set.
//
// The window belongs to the thread of its source's session and takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objectmodel/access/omAddrs.h"

namespace zn {

class TDSSelection;
class TSrvList;
class TSrvListHost;

// The record of a walk over passing elements.
struct TSrvWalk {
  static constexpr uint8_t kWantObject = 1;
  static constexpr uint8_t kWantCount = 2;
  uint8_t Flags = 0;
  // Signed: a negative count walks up. Never 0. With kWantCount it becomes the number of
  // passing elements walked, with its sign.
  int32_t Count = 0;
  const TOMDObjAddr* Start = nullptr;
  // With kWantObject: the last passing element reached (an invalid address when none).
  std::unique_ptr<TOMDObjAddr> Result;
};

class TSrvListWindow {
 public:
  TSrvListWindow(TSrvList& list, TSrvListHost& host);
  ~TSrvListWindow();
  TSrvListWindow(const TSrvListWindow&) = delete;
  TSrvListWindow& operator=(const TSrvListWindow&) = delete;

  // The rows around the current object, in display order, for the selection's
  // BlockRowCount and CurrentIndex; sets CurrentIndex, BlockRowCount, ListPosition,
  // ListLength and the edge bits 0 and 1. Runs inside the caller's read scope.
  std::vector<std::unique_ptr<TOMDObjAddr>> BuildWindow(TDSSelection& selection);

  // Command 7: kind 0 rows, 1 pages, 2 an end (amount > 0: the end), 3 scrolling. During
  // a modification: "Перемещение при модификации недопустимо".
  void Move(int32_t kind, int32_t amount, bool keepRows);
  void MoveRows(int32_t delta, bool keepRows);
  void MoveToEnd(bool toEnd);
  void ScrollWindow(int32_t amount);
  // Command 10: a valid address becomes the current object and the edges are unknown.
  void GoTo(const TOMDObjAddr& object);
  // The object k rows from the current row of the last window.
  std::unique_ptr<TOMDObjAddr> ObjectAtOffset(int32_t offset);
  // A start object that is not in the list raises "Не удалось спозиционироваться на
  // объекте".
  void Walk(TSrvWalk& walk);
  // Command 29: whether the list has a passing element; "not IsList" for a single-object
  // source.
  bool HasItems();

  // The selection build's step: the known marks survive one build after a move of the
  // current object and are cleared at every other one.
  void StartBuild();

  uint8_t EdgeFlags() const { return edge_; }
  void SetEdgeFlags(uint8_t flags) { edge_ = flags; }
  uint8_t KnownMarks() const { return known_; }
  bool CurrentMoved() const { return currentMoved_; }

 private:
  class TOpenList;
  class TReadScope;

  // --- The cursor in display order ---
  int32_t DisplayPosition() const;
  // One display step; false (the cursor unchanged) at an end of the list.
  bool Step(int32_t displayDelta);
  bool InRange() const;
  bool Passes(bool collecting);
  std::unique_ptr<TOMDObjAddr> ElementObject() const;
  // Steps |count| passing elements from where the cursor stands; the number walked, the
  // last reached in last (nil when none).
  int32_t StepPassing(int32_t count, std::unique_ptr<TOMDObjAddr>* last);

  // --- Edges ---
  void ClearEdge(int32_t side);
  void SetEdge(int32_t side, bool known);
  void CheckEdge(int32_t side);

  // --- The window builds ---
  void PlainBuild(TDSSelection& selection, std::vector<std::unique_ptr<TOMDObjAddr>>& rows);
  bool MapBuild(TDSSelection& selection, std::vector<std::unique_ptr<TOMDObjAddr>>& rows);
  // Adds passing rows before (up) the cursor until the count is reached; answers how many.
  int32_t AddBefore(std::vector<std::unique_ptr<TOMDObjAddr>>& rows, int32_t wanted);
  int32_t AddAfter(std::vector<std::unique_ptr<TOMDObjAddr>>& rows, int32_t wanted);

  // The walk of MoveRows: from the start object when it is listed, else from where the
  // cursor stands.
  int32_t MoveWalk(const TOMDObjAddr* start, int32_t count, std::unique_ptr<TOMDObjAddr>& last);
  void SetCurrent(std::unique_ptr<TOMDObjAddr> object);
  TDSSelection* LastSelection() const;

  TSrvList& list_;
  TSrvListHost& host_;
  uint8_t edge_ = 0x0F;
  uint8_t known_ = 0;
  bool currentMoved_ = false;
  bool collecting_ = false;
};

}  // namespace zn
