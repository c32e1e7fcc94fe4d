/*
 * Collects the rows shown around the current object of a server list and moves that object by
 * rows, by pages, to an end or with the window. A move sets the current object, the selection's
 * index and scroll map, and notes what it learned about the two edges; BuildWindow later turns
 * this into rows, reusing those of the last window where a scroll map allows it. An edge bit says
 * that rows may lie beyond that side, a known bit that this was settled. StartBuild should come
 * before a build, since it decides whether known bits still count. List positions need an open
 * list, which TOpenList provides for one operation.
 */
#include "session/datasource/SC_SrvListWindow.h"

#include <algorithm>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/SC_SrvList.h"

namespace zn {

namespace {

constexpr int32_t kBefore = 0;
constexpr int32_t kAfter = 1;

// The mask of a side in edge_ and known_: 1 for kBefore, 2 for kAfter.
uint8_t Bit(int32_t side) { return static_cast<uint8_t>(1u << side); }

std::unique_ptr<TOMDObjAddr> CopyOf(const TOMDObjAddr* addr) {
  if (addr == nullptr) return nullptr;
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->Assign(*addr);
  return copy;
}

// Two addresses name the same object when their Ido match; an invalid address, a nil value or a
// value that is no data address matches nothing.
bool SameObject(const TOMDObjAddr* a, const TAtomValue* data) {
  if (!TOMAddr::IsValid(a) || data == nullptr) return false;
  const auto* other = dynamic_cast<const TAtomDataAddr*>(data);
  return other != nullptr && const_cast<TOMDObjAddr*>(a)->GetDataAddr().GetIdo() == other->GetIdo();
}

}  // namespace

// The list opened for one operation and closed again on the way out.
class TSrvListWindow::TOpenList {
 public:
  TOpenList(TSrvList& list, bool position) : list_(list) { list_.OpenList(position); }
  // A failed close is logged and swallowed, since an exception leaving a destructor would end the
  // program.
  ~TOpenList() {
    try {
      list_.CloseList();
    } catch (const std::exception& e) {
      SrvListLog(e.what());
    }
  }
  TOpenList(const TOpenList&) = delete;
  TOpenList& operator=(const TOpenList&) = delete;

 private:
  TSrvList& list_;
};

// Pairs BeginListRead with EndListRead on every way out. Where both scopes are used it is declared
// before TOpenList, so the list is closed before the read ends.
class TSrvListWindow::TReadScope {
 public:
  explicit TReadScope(TSrvListHost& host) : host_(host) { host_.BeginListRead(); }
  ~TReadScope() {
    try {
      host_.EndListRead();
    } catch (const std::exception& e) {
      SrvListLog(e.what());
    }
  }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

 private:
  TSrvListHost& host_;
};

TSrvListWindow::TSrvListWindow(TSrvList& list, TSrvListHost& host) : list_(list), host_(host) {}
TSrvListWindow::~TSrvListWindow() = default;

// --- The cursor -----------------------------------------------------------------------

int32_t TSrvListWindow::DisplayPosition() const {
  TListVal* list = list_.List();
  const int32_t position = list->GetPosition();
  // A negative direction shows the list back to front: with 10 elements, position 2 is displayed
  // at 7.
  return list_.Direction() < 0 ? list->Count() - position - 1 : position;
}

// Moves by display rows, so with direction -1 a delta of 1 goes from position 4 to 3. At the
// list's ends it returns false and leaves the position as it was.
bool TSrvListWindow::Step(int32_t displayDelta) {
  TListVal* list = list_.List();
  const int32_t target = list->GetPosition() + displayDelta * list_.Direction();
  if (target < 0 || target >= list->Count()) return false;
  list->SetPosition(target);
  return true;
}

bool TSrvListWindow::InRange() const {
  TListVal* list = list_.List();
  return list->HasCurrent() && list_.Filters().InKeyRange(list->GetPosition());
}

// Cheapest answers first: no filter passes everything, and key-only filters are asked with nil so
// that the object is not loaded.
bool TSrvListWindow::Passes(bool collecting) {
  TListVal* list = list_.List();
  if (!list->HasCurrent()) return false;
  TSrvListFilters& filters = list_.Filters();
  if (!filters.FiltersActive()) return true;
  // While a window is collected, the object being modified stays in it even if its filters would
  // now reject it. Moves pass false and get no such exception.
  if (collecting && host_.ModificationOpen() &&
      SameObject(host_.ListSource().GetCurrentObject(), list->GetValueAtom()))
    return true;
  if (filters.KeyOnly()) return filters.PassesFilters(nullptr);
  std::unique_ptr<TAtomDataAddr> addr = CloneAsDataAddr(list->GetValueAtom());
  if (addr == nullptr) return false;
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*addr);
  return filters.PassesFilters(object.get());
}

std::unique_ptr<TOMDObjAddr> TSrvListWindow::ElementObject() const {
  return TOMDObjAddr::CreateByAddr(CloneAsDataAddr(list_.List()->GetValueAtom()));
}

// Starts beyond the current element, which is itself not counted, and skips elements the filters
// reject. The result is never negative, whatever the direction, and may be less than asked at the
// end of the list or key range; last then holds the last passing object and is untouched if there
// was none. count must not be INT32_MIN, whose absolute value does not fit.
int32_t TSrvListWindow::StepPassing(int32_t count, std::unique_ptr<TOMDObjAddr>* last) {
  const int32_t direction = count < 0 ? -1 : 1;
  int32_t walked = 0;
  while (walked < std::abs(count) && Step(direction) && InRange()) {
    if (!Passes(false)) continue;
    ++walked;
    if (last != nullptr) *last = ElementObject();
  }
  return walked;
}

// --- Edges ----------------------------------------------------------------------------

void TSrvListWindow::ClearEdge(int32_t side) {
  edge_ = static_cast<uint8_t>(edge_ & ~Bit(side));
  known_ = static_cast<uint8_t>(known_ | Bit(side));
}

// With known false the known bit keeps its value; it is not cleared.
void TSrvListWindow::SetEdge(int32_t side, bool known) {
  edge_ = static_cast<uint8_t>(edge_ | Bit(side));
  if (known) known_ = static_cast<uint8_t>(known_ | Bit(side));
}

// Looks from the current position for one passing element beyond the side, so the list must stand
// on the window's outermost row there. The position is put back afterwards. Without filters it
// does nothing, as BuildWindow then computes the edges from positions.
void TSrvListWindow::CheckEdge(int32_t side) {
  if (!list_.Filters().FiltersActive() || (known_ & Bit(side)) != 0) return;
  TListVal* list = list_.List();
  const int32_t saved = list->GetPosition();
  bool found = false;
  while (!found && Step(side == kBefore ? -1 : 1) && InRange()) found = Passes(collecting_);
  list->SetPosition(saved);
  if (found) {
    SetEdge(side, true);
  } else {
    ClearEdge(side);
  }
}

// --- The window -----------------------------------------------------------------------

std::vector<std::unique_ptr<TOMDObjAddr>> TSrvListWindow::BuildWindow(TDSSelection& selection) {
  std::vector<std::unique_ptr<TOMDObjAddr>> rows;
  TOpenList open(list_, true);
  const bool filtered = list_.Filters().FiltersActive();
  // Provisional: without filters both bits are computed anew after the rows are collected, but
  // PlainBuild needs the one before to fill up a short window.
  if (!filtered) edge_ = static_cast<uint8_t>(edge_ | Bit(kBefore) | Bit(kAfter));
  TListVal* list = list_.List();
  if (list == nullptr || list->Count() == 0) {
    selection.CurrentIndex = 0;
    selection.BlockRowCount = 0;
    selection.ListPosition = 0;
    selection.ListLength = 0;
    edge_ = 0;
    selection.EdgeFlags = edge_;
    return rows;
  }
  if (!list->HasCurrent()) list_.ToFirstInDisplayOrder();
  selection.ListLength = list->Count();
  selection.ListPosition = DisplayPosition();
  collecting_ = true;
  try {
    // MapBuild returns false with rows still empty when it could reuse nothing, so PlainBuild can
    // start from scratch. collecting_ must be reset on an exception too, or later checks would
    // still exempt the object being modified.
    if (selection.ScrollMap() == nullptr || !MapBuild(selection, rows)) PlainBuild(selection, rows);
  } catch (...) {
    collecting_ = false;
    throw;
  }
  collecting_ = false;
  if (!filtered) {
    const bool before = selection.ListPosition != 0;
    // The left side is the display position just past the window: 3 rows with the current one at
    // index 1 and position 4 give 6, and a list of 10 has more. The sum is taken in 64 bits.
    const bool after = static_cast<int64_t>(selection.BlockRowCount) + selection.ListPosition -
                           selection.CurrentIndex <
                       selection.ListLength;
    edge_ = static_cast<uint8_t>((edge_ & ~(Bit(kBefore) | Bit(kAfter))) |
                                 (before ? Bit(kBefore) : 0) | (after ? Bit(kAfter) : 0));
  }
  selection.EdgeFlags = edge_;
  return rows;
}

// Walks up from the current position, not adding the element it starts on, and inserts at the
// front so that rows stay in display order. If the list or key range ends first, the edge is
// cleared; otherwise the position is left on the topmost added row.
int32_t TSrvListWindow::AddBefore(std::vector<std::unique_ptr<TOMDObjAddr>>& rows,
                                  int32_t wanted) {
  int32_t added = 0;
  while (added < wanted) {
    // The range test before the step ends the walk once it has left the key range, instead of
    // running on through the rest of the list.
    if (!InRange() || !Step(-1)) {
      ClearEdge(kBefore);
      break;
    }
    if (InRange() && Passes(collecting_)) {
      rows.insert(rows.begin(), ElementObject());
      ++added;
    }
  }
  return added;
}

// The same walk downwards, appending; on success the list stands on the last added row, where
// CheckEdge can go on.
int32_t TSrvListWindow::AddAfter(std::vector<std::unique_ptr<TOMDObjAddr>>& rows,
                                 int32_t wanted) {
  int32_t added = 0;
  while (added < wanted) {
    if (!InRange() || !Step(1)) {
      ClearEdge(kAfter);
      break;
    }
    if (InRange() && Passes(collecting_)) {
      rows.push_back(ElementObject());
      ++added;
    }
  }
  return added;
}

// Takes up to CurrentIndex rows before the current element, then it and the following ones, and
// fills a remaining gap from before. With 5 rows wanted at index 2 and the list ending at the
// current element, 2 + 1 rows are found and 2 more are fetched from above, which makes the index
// 4.
void TSrvListWindow::PlainBuild(TDSSelection& selection,
                                std::vector<std::unique_ptr<TOMDObjAddr>>& rows) {
  TListVal* list = list_.List();
  const int32_t wanted = std::max(selection.BlockRowCount, 0);
  const int32_t index = std::max(selection.CurrentIndex, 0);
  const int32_t saved = list->GetPosition();
  int32_t before = AddBefore(rows, std::min(index, wanted));
  CheckEdge(kBefore);
  // Where the upward walk ended; filling up resumes here so that no row is taken twice. CheckEdge
  // has restored the position, so it is still valid.
  const int32_t stop = list->GetPosition();
  list->SetPosition(saved);
  // The rows from the current element on.
  while (static_cast<int32_t>(rows.size()) < wanted) {
    if (!InRange()) {
      ClearEdge(kAfter);
      break;
    }
    if (Passes(collecting_)) rows.push_back(ElementObject());
    // No step once the window is full: the list has to stay on the last row for CheckEdge(kAfter)
    // below.
    if (static_cast<int32_t>(rows.size()) < wanted && !Step(1)) {
      ClearEdge(kAfter);
      break;
    }
  }
  CheckEdge(kAfter);
  if (static_cast<int32_t>(rows.size()) < wanted && (edge_ & Bit(kBefore)) != 0) {
    list->SetPosition(stop);
    before += AddBefore(rows, wanted - static_cast<int32_t>(rows.size()));
    CheckEdge(kBefore);
  }
  const int32_t count = static_cast<int32_t>(rows.size());
  selection.BlockRowCount = count;
  // The current row follows the ones before it; the bounds cover a window without a row there, and
  // an empty one gives 0.
  selection.CurrentIndex = std::max(0, std::min(before, count - 1));
}

// Takes over rows of the last window through the scroll map and walks just for the rows the shift
// brings in. CurrentIndex is left alone, since the move has already set it.
bool TSrvListWindow::MapBuild(TDSSelection& selection,
                              std::vector<std::unique_ptr<TOMDObjAddr>>& rows) {
  const TDSScrollMap& map = *selection.ScrollMap();
  const int32_t previous = host_.PreviousRowCount();
  for (int32_t j = 0; j < map.Count(); ++j) {
    const int32_t from = map.MapIndex(j);
    // Map entries that point outside the last window are left out.
    if (from >= 0 && from < previous) rows.push_back(CopyOf(host_.PreviousRow(from)));
  }
  if (rows.empty()) return false;
  const int32_t shift = map.Shift;
  const int32_t s = std::abs(shift);
  const bool filtered = list_.Filters().FiltersActive();
  // A positive shift adds rows in front, a negative one behind: 2 brings up to two rows before the
  // first reused one. If that row can no longer be located, none are added.
  if (shift > 0) {
    if (list_.LocateObject(rows.front().get())) AddBefore(rows, s);
    if (filtered) {
      CheckEdge(kBefore);
      // The opposite edge is searched only while it is set but not settled, and the list must
      // first be moved to the row at that side.
      if ((edge_ & Bit(kAfter)) != 0 && (known_ & Bit(kAfter)) == 0 &&
          list_.LocateObject(rows.back().get()))
        CheckEdge(kAfter);
    }
  } else if (shift < 0) {
    if (list_.LocateObject(rows.back().get())) AddAfter(rows, s);
    if (filtered) {
      CheckEdge(kAfter);
      if ((edge_ & Bit(kBefore)) != 0 && (known_ & Bit(kBefore)) == 0 &&
          list_.LocateObject(rows.front().get()))
        CheckEdge(kBefore);
    }
  } else if (filtered) {
    if ((edge_ & Bit(kBefore)) != 0 && (known_ & Bit(kBefore)) == 0 &&
        list_.LocateObject(rows.front().get()))
      CheckEdge(kBefore);
    if ((edge_ & Bit(kAfter)) != 0 && (known_ & Bit(kAfter)) == 0 &&
        list_.LocateObject(rows.back().get()))
      CheckEdge(kAfter);
  }
  selection.BlockRowCount = static_cast<int32_t>(rows.size());
  return true;
}

// Known edges survive for the one build that follows a move; a build without a move in between
// starts with nothing known, as the list may have changed.
void TSrvListWindow::StartBuild() {
  if (!currentMoved_) known_ = 0;
  currentMoved_ = false;
}

// --- Moves ----------------------------------------------------------------------------

TDSSelection* TSrvListWindow::LastSelection() const { return host_.LastSelection(); }

void TSrvListWindow::SetCurrent(std::unique_ptr<TOMDObjAddr> object) {
  host_.ListSource().SetCurrentObject(std::move(object));
}

// Kinds: 0 rows, 1 pages, 2 an end (the last row for a positive amount, else the first), 3
// scrolling; another kind does nothing. With 20 rows shown, -2 pages are -40 rows. keepRows
// matters for kinds 0 and 1.
void TSrvListWindow::Move(int32_t kind, int32_t amount, bool keepRows) {
  if (host_.ModificationOpen()) RaiseError("Перемещение при модификации недопустимо"_cp);
  switch (kind) {
    case 0:
      MoveRows(amount, keepRows);
      break;
    case 1: {
      // Pages of the last window's rows; a product beyond the int32 range is bounded.
      const int64_t rows = static_cast<int64_t>(amount) * host_.PreviousRowCount();
      MoveRows(static_cast<int32_t>(std::clamp<int64_t>(rows, INT32_MIN, INT32_MAX)), keepRows);
      break;
    }
    case 2:
      MoveToEnd(amount > 0);
      break;
    case 3:
      ScrollWindow(amount);
      break;
    default:
      break;
  }
}

// With a nil start the walk begins wherever the opened list stands.
int32_t TSrvListWindow::MoveWalk(const TOMDObjAddr* start, int32_t count,
                                 std::unique_ptr<TOMDObjAddr>& last) {
  if (list_.List() == nullptr) return 0;
  if (start != nullptr) list_.LocateObject(start);
  return StepPassing(count, &last);
}

// A target inside the last window is copied from its rows without opening the list; one outside is
// reached by walking from the nearest end row. With 10 rows, index 8 and delta 5, t is 13 and the
// walk takes 13 - 10 + 1 = 4 steps from row 9.
void TSrvListWindow::MoveRows(int32_t delta, bool keepRows) {
  TDSSelection* selection = LastSelection();
  if (selection == nullptr) return;
  selection->SetScrollMap(keepRows ? std::make_unique<TDSScrollMap>() : nullptr);
  TReadScope read(host_);
  const int64_t t = static_cast<int64_t>(selection->CurrentIndex) + delta;
  const int32_t rows = host_.PreviousRowCount();
  std::unique_ptr<TOMDObjAddr> target;
  int32_t m = 0;
  if (t < 0 || t >= rows) {
    const bool up = t < 0;
    const TOMDObjAddr* start =
        rows > 0 ? host_.PreviousRow(up ? 0 : rows - 1) : nullptr;
    const int64_t wanted = up ? -t : t - rows + 1;
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
    TOpenList open(list_, false);
    std::unique_ptr<TOMDObjAddr> last;
    const int32_t walked = MoveWalk(start, up ? -count : count, last);
    // If nothing passes beyond the window, its end row becomes the current object.
    target = last != nullptr ? std::move(last) : CopyOf(start);
    if (up) {
      m = walked;
      // After a walk up, rows are taken to lie below, while the upper edge must be looked for
      // again; the other branch mirrors this.
      edge_ = static_cast<uint8_t>(edge_ | Bit(kAfter));
      known_ = static_cast<uint8_t>(known_ & ~Bit(kBefore));
    } else {
      m = -walked;
      edge_ = static_cast<uint8_t>(edge_ | Bit(kBefore));
      known_ = static_cast<uint8_t>(known_ & ~Bit(kAfter));
    }
  } else {
    target = CopyOf(host_.PreviousRow(static_cast<int32_t>(t)));
  }
  selection->CurrentIndex =
      rows > 0 ? static_cast<int32_t>(std::clamp<int64_t>(t, 0, rows - 1)) : 0;
  if (TDSScrollMap* map = selection->ScrollMap()) {
    // m counts the rows really walked, positive upwards, which fits MapBuild adding rows in front
    // for a positive shift.
    map->SetCount(rows);
    map->SetShift(0, m);
    if (rows > 0) map->SetFresh(selection->CurrentIndex);
  }
  if (target != nullptr) SetCurrent(std::move(target));
  currentMoved_ = true;
}

void TSrvListWindow::MoveToEnd(bool toEnd) {
  TReadScope read(host_);
  TOpenList open(list_, false);
  TListVal* list = list_.List();
  if (list == nullptr || list->Count() == 0) return;
  const bool inverted = list_.Direction() < 0;
  // In an inverted list the displayed end is position 0: of 10 elements, toEnd picks 9 normally
  // and 0 when inverted.
  list->SetPosition(toEnd != inverted ? list->Count() - 1 : 0);
  std::unique_ptr<TOMDObjAddr> target;
  if (!list_.Filters().FiltersActive()) {
    target = ElementObject();
  } else {
    // From the end towards the other one, the end's own element first.
    const int32_t back = toEnd ? -1 : 1;
    bool more = true;
    while (target == nullptr && more) {
      // Elements outside the key range are stepped over rather than ending the walk, because the
      // range may begin far from the list's end.
      if (InRange() && Passes(false)) {
        target = ElementObject();
      } else {
        more = Step(back);
      }
    }
  }
  // Nothing lies beyond the end moved to; the other side may have rows and is left for the next
  // build to settle.
  edge_ = static_cast<uint8_t>(edge_ | Bit(kBefore) | Bit(kAfter));
  if (toEnd) {
    edge_ = static_cast<uint8_t>(edge_ & ~Bit(kAfter));
    known_ = static_cast<uint8_t>(known_ & ~Bit(kBefore));
  } else {
    edge_ = static_cast<uint8_t>(edge_ & ~Bit(kBefore));
    known_ = static_cast<uint8_t>(known_ & ~Bit(kAfter));
  }
  currentMoved_ = true;
  // The target is nil when no element passes, and is handed on as such; an empty list returned
  // earlier and left the current object alone.
  SetCurrent(std::move(target));
}

// Shifts the window, down for a positive amount, and keeps the current object unless it would fall
// outside; then the nearest row still shown becomes current.
void TSrvListWindow::ScrollWindow(int32_t amount) {
  if (amount == 0) return;
  TDSSelection& selection = host_.WindowSelection();
  selection.SetScrollMap(std::make_unique<TDSScrollMap>());
  TReadScope read(host_);
  TOpenList open(list_, true);
  TListVal* list = list_.List();
  if (list == nullptr) return;
  const int32_t rows = selection.BlockRowCount;
  const int32_t index = selection.CurrentIndex;
  const int32_t previous = host_.PreviousRowCount();
  if (rows <= 0 || previous <= 0) return;
  int32_t w = 0;
  // With filters, positions do not tell how many rows pass, so the shift is found by walking from
  // the last window's end row.
  if (list_.Filters().FiltersActive()) {
    TSrvWalk walk;
    walk.Flags = TSrvWalk::kWantCount;
    walk.Count = amount;
    walk.Start = host_.PreviousRow(amount > 0 ? previous - 1 : 0);
    Walk(walk);
    const int32_t walked = std::abs(walk.Count);
    // INT32_MIN has no positive counterpart in 32 bits.
    const int32_t asked = amount == INT32_MIN ? INT32_MAX : std::abs(amount);
    // Coming up short means that side is exhausted, and a single row walked pushes one out on the
    // opposite side, so both edges are settled without a search.
    if (walked < asked) ClearEdge(amount > 0 ? kAfter : kBefore);
    if (walked >= 1) SetEdge(amount > 0 ? kBefore : kAfter, true);
    w = amount > 0 ? walked : -walked;
    if (w == 0) return;
    int64_t n = static_cast<int64_t>(index) - w;
    if (n < 0) {
      // At index 1 a shift of 3 gives n = -2, and the object 2 rows further on is the new top row.
      // ObjectAtOffset counts from the selection's CurrentIndex, so that must keep its old value
      // until this is done.
      SetCurrent(ObjectAtOffset(static_cast<int32_t>(-n)));
      n = 0;
    } else if (n >= rows) {
      SetCurrent(ObjectAtOffset(static_cast<int32_t>(rows - n - 1)));
      n = rows - 1;
    }
    selection.CurrentIndex = static_cast<int32_t>(n);
  } else {
    if (!list->HasCurrent()) return;
    const int64_t p = DisplayPosition();
    const int64_t length = selection.ListLength;
    const int64_t oldFirst = p - index;
    // Without filters plain arithmetic does: length 100, 10 rows, position 50 at index 4 and
    // amount 20 move the first row from 46 to 66, and the current object to 66 at index 0. An
    // amount of 100 stops at 90.
    const int64_t first =
        std::clamp<int64_t>(p + amount - index, 0, std::max<int64_t>(length - rows, 0));
    const int64_t moved = std::clamp<int64_t>(p, first, first + rows - 1);
    selection.CurrentIndex = static_cast<int32_t>(moved - first);
    // Back from display position to list position, the reverse of DisplayPosition.
    const int32_t position = static_cast<int32_t>(
        list_.Direction() < 0 ? list->Count() - moved - 1 : moved);
    if (position >= 0 && position < list->Count()) {
      list->SetPosition(position);
      SetCurrent(ElementObject());
    }
    // The window moved by what it could, not by what was asked, so that it stays
    // consistent with the current index at the list's ends.
    w = static_cast<int32_t>(first - oldFirst);
  }
  TDSScrollMap& map = *selection.ScrollMap();
  map.SetCount(previous);
  // The sign turns because scrolling down needs new rows behind, which MapBuild adds for a
  // negative shift.
  map.SetShift(0, -w);
  map.SetFresh(index);
}

// An invalid address changes nothing. Otherwise both edges count as possible but unsettled, so the
// next build searches them around the new object.
void TSrvListWindow::GoTo(const TOMDObjAddr& object) {
  if (!TOMAddr::IsValid(&object)) return;
  SetCurrent(CopyOf(&object));
  known_ = 0;
  edge_ = static_cast<uint8_t>(edge_ | Bit(kBefore) | Bit(kAfter));
  currentMoved_ = true;
}

// An offset inside the last window is answered from its rows; beyond it the walk starts at the
// nearer end row. At index 3, offset -5 gives t = -2, two steps up from row 0. If fewer rows pass,
// the last one reached is returned, and an empty address if none does.
std::unique_ptr<TOMDObjAddr> TSrvListWindow::ObjectAtOffset(int32_t offset) {
  TSrvWalk walk;
  walk.Flags = TSrvWalk::kWantObject | TSrvWalk::kWantCount;
  const int32_t rows = host_.PreviousRowCount();
  TDSSelection* selection = LastSelection();
  if (rows > 0 && selection != nullptr) {
    const int64_t t = static_cast<int64_t>(selection->CurrentIndex) + offset;
    const int32_t count = std::min(selection->BlockRowCount, rows);
    if (t >= 0 && t < count) return CopyOf(host_.PreviousRow(static_cast<int32_t>(t)));
    if (offset <= 0) {
      walk.Start = host_.PreviousRow(0);
      walk.Count = static_cast<int32_t>(std::max<int64_t>(t, INT32_MIN));
    } else {
      walk.Start = host_.PreviousRow(rows - 1);
      walk.Count = static_cast<int32_t>(std::min<int64_t>(t - count + 1, INT32_MAX));
    }
  } else {
    // With no rows to count from, the current object is the start and the offset the full
    // distance.
    walk.Start = host_.ListSource().GetCurrentObject();
    walk.Count = offset;
  }
  if (walk.Count == 0) return CopyOf(walk.Start);
  Walk(walk);
  return walk.Result != nullptr ? std::move(walk.Result) : std::make_unique<TOMDObjAddr>();
}

// Count goes in as the signed distance and, under kWantCount, comes out as the signed number of
// rows walked. A start that cannot be located raises an error, since a count from elsewhere would
// be meaningless.
void TSrvListWindow::Walk(TSrvWalk& walk) {
  if (walk.Count == 0) return;
  TOpenList open(list_, false);
  if (list_.List() == nullptr) return;
  if (!list_.LocateObject(walk.Start))
    RaiseError("Не удалось спозиционироваться на объекте"_cp);
  std::unique_ptr<TOMDObjAddr> last;
  // Raised by one because StepPassing takes the absolute value.
  const int32_t count = walk.Count == INT32_MIN ? INT32_MIN + 1 : walk.Count;
  const int32_t walked = StepPassing(count, &last);
  if ((walk.Flags & TSrvWalk::kWantObject) != 0)
    walk.Result = last != nullptr ? std::move(last) : std::make_unique<TOMDObjAddr>();
  if ((walk.Flags & TSrvWalk::kWantCount) != 0) walk.Count = count < 0 ? -walked : walked;
}

// Asks for a window of one row and so overwrites the selection's size and index; a source that is
// no list raises an error.
bool TSrvListWindow::HasItems() {
  if (!host_.ListSource().GetIsList()) RaiseError("not IsList");
  TReadScope read(host_);
  TDSSelection& selection = host_.WindowSelection();
  selection.BlockRowCount = 1;
  selection.CurrentIndex = 0;
  return !BuildWindow(selection).empty();
}

}  // namespace zn
