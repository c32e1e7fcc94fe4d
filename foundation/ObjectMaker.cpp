// The value-block cursor (see ObjectMaker.h).
//
// Invariants kept here:
// - route_ and rootRoute_ are always allocated (never nil, never the shared EmptyRoute),
//   so that they can be lengthened in place;
// - every temporary lengthening of the route (TStep) and every Enter of an operation is
//   undone on every way out, also when an error passes;
// - a typed writer makes its cell and frees it again when SetCell refuses it.
#include "foundation/ObjectMaker.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMoves.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// Keeps a position inside a cell object as a route of child numbers and turns reads and writes at
// an index into operations on the cell at that route. An index is appended to the shared current
// route for the length of one call, or of a saved level, so nested calls address deeper places
// simply by stacking. Typed writers build a cell and pass it on to SetCell; subtree copies first
// collect the source leaves and then write them. Sub-object makers are cached per child and item,
// and they borrow the owner's object, so replacing, packing or handing out that object has to drop
// them. The log channel must be opened by RegisterObjectMaker at start-up.
constinit TUnitLog gLog("ObjectMaker");

void LogCacheCorrection() {
  gLog.WriteOrByName("TChildRecords.Clear... метода БЫЛ рассинхронизирован с Get методом"_cp);
}

// Stands in for a nil route wherever a maker needs a route of its own, because the result is later
// lengthened and freed.
PRoute NewEmptyRoute() {
  return RouteAlloc(4);
}

// A route owned for the life of a scope.
struct TRouteHolder {
  PRoute route;
  ~TRouteHolder() { RouteFree(route); }
};

}  // namespace

// Holds a reference to the maker's route pointer, not a copy, since lengthening may move the
// route. The destructor cuts exactly one index, so code inside the scope must leave the route as
// long as it found it. If RouteAdd raises in the constructor, no destructor runs and nothing is
// cut.
class TObjMaker::TStep {
 public:
  TStep(const TObjMaker& maker, int32_t index) : route_(maker.route_), stepped_(index != 0) {
    if (stepped_) RouteAdd(route_, index);
  }
  ~TStep() {
    if (stepped_) RouteTruncate(route_, 1);
  }
  TStep(const TStep&) = delete;
  TStep& operator=(const TStep&) = delete;

 private:
  PRoute& route_;
  bool stepped_;
};

// --- TChildRecords -----------------------------------------------------------------

TChildRecords::TChildRecords(TObjMaker& maker) : maker_(maker) {}

TChildRecords::~TChildRecords() {
  ClearAll();
}

int32_t TChildRecords::FindClass(int32_t index) const {
  for (int32_t i = 0; i < classes_.Count(); ++i)
    if (classes_.ItemAs<TClassRec>(i).Index == index) return i;
  return -1;
}

// Replacing a class affects only makers made afterwards; those already cached for the index keep
// their old class until they are cleared.
void TChildRecords::SetClass(int32_t index, const TClassInfo& makerClass) {
  if (!makerClass.InheritsFrom(TObjMaker::StaticClass()) || makerClass.Factory == nullptr)
    AlgorithmicError("TChildRecords.SetClass: не класс Maker"_cp);
  int32_t i = FindClass(index);
  if (i >= 0) {
    classes_.ItemAs<TClassRec>(i).Class = &makerClass;
    return;
  }
  TClassRec rec{index, &makerClass};
  classes_.Add(&rec);
}

const TClassInfo* TChildRecords::GetClass(int32_t index) const {
  int32_t i = FindClass(index);
  return i >= 0 ? classes_.ItemAs<TClassRec>(i).Class : nullptr;
}

// The cache key is the index and item alone. A cached maker keeps the route it was linked with,
// even if the owner's current route moves later.
TObjMaker* TChildRecords::GetChild(int32_t index, int32_t item) {
  if (index < 0 || item < 1) AlgorithmicError("TChildRecords.GetChild: неверный индекс"_cp);
  TObjList* items = nullptr;
  if (void* list = cache_.ItemOrNil(index)) items = ItemAs<TObjList>(list);
  if (items)
    if (void* cached = items->ItemOrNil(item - 1)) return ItemAs<TObjMaker>(cached);

  const TClassInfo* makerClass = GetClass(index);
  if (!makerClass) RaiseError("Не задан класс для свойства"_cp);
  std::unique_ptr<TObjMaker> child;
  {
    // Entering index here and passing item as the alternative index below builds the child's
    // route. With the owner at route 2, index 3 and item 4, the child is rooted at 2, 3, 4. The
    // level is left before the cache is touched.
    TMakerLevel level(maker_, index);
    child = TObjMaker::CreateLinked(*makerClass, &maker_, 0, item);
  }
  if (!items) {
    // The list stays in a unique_ptr until the cache has accepted it, so a failure while growing
    // the cache frees it.
    auto made = std::make_unique<TObjList>(freeObject);
    cache_.SetItemGrow(index, AsItem(made.get()));
    items = made.release();
  }
  items->SetItemGrow(item - 1, AsItem(child.get()));
  TObjMaker* result = child.release();
  // The hook runs after the cache has taken ownership, so an error raised there leaves the new
  // maker cached and does not leak it.
  maker_.ChildCreated(index, result);
  return result;
}

void TChildRecords::ClearAll() {
  cache_.Clear();
}

void TChildRecords::ClearIndex(int32_t index) {
  // The cache reaches only as far as the highest index requested so far, so an index beyond it has
  // nothing to free.
  if (index >= 0 && index < cache_.Count()) cache_.Put(index, nullptr);
}

void TChildRecords::ClearItem(int32_t index, int32_t item, bool keepPlace) {
  void* list = cache_.ItemOrNil(index);
  if (!list) return;
  TObjList* items = ItemAs<TObjList>(list);
  // Without a cached maker the method stops here, so neither the positions of later items nor the
  // log change.
  if (!items->ItemOrNil(item - 1)) return;
  if (keepPlace)
    items->Put(item - 1, nullptr);
  else
    items->Delete(item - 1);
  LogCacheCorrection();
}

// --- TObjMaker: construction and object --------------------------------------------

TObjMaker::TObjMaker() : route_(NewEmptyRoute()), rootRoute_(NewEmptyRoute()) {}

// Sub-object makers go first because they point into obj_, which is freed next if owned.
TObjMaker::~TObjMaker() {
  childRecords_.reset();
  if (OwnsObj) CellObjFree(obj_);
  RouteFree(route_);
  RouteFree(rootRoute_);
}

std::unique_ptr<TObjMaker> TObjMaker::CreateLinked(const TClassInfo& makerClass, TObjMaker* source,
                                                   int32_t index, int32_t altIndex) {
  std::unique_ptr<TObject> object = makerClass.CreateInstance();
  auto* maker = dynamic_cast<TObjMaker*>(object.get());
  if (!maker) AlgorithmicError("TObjMaker.CreateLinked: не класс Maker"_cp);
  // Ownership passes to result only after the cast has succeeded; until then object frees the
  // instance on an error.
  object.release();
  std::unique_ptr<TObjMaker> result(maker);
  result->LinkTo(source, index, altIndex);
  return result;
}

// The old object is freed according to OwnsObj as it stands now, so a caller changing ownership
// must set the flag after this call if it is meant for the new object. Saved levels are not
// cleared.
void TObjMaker::SetObj(PCell obj) {
  if (obj == obj_) return;
  if (OwnsObj) CellObjFree(obj_);
  obj_ = obj;
  rootRoute_ = RouteSetLength(rootRoute_, 0);
  route_ = RouteSetLength(route_, 0);
  ObjChanged();
}

void TObjMaker::SetObjAt(PCell obj, PRoute rootRoute, bool freeOld) {
  if (freeOld && obj_ && obj_ != obj) {
    // Freed whether owned or not; the cache that viewed it goes with it.
    PCell old = std::exchange(obj_, nullptr);
    CellObjFree(old);
    // Needed here as well as in SetObj: when obj is nil, SetObj sees no difference from the
    // cleared obj_ and returns at once, which would leave cached makers pointing at freed cells.
    ObjChanged();
  }
  SetObj(obj);
  SetRootRoute(rootRoute);
}

void TObjMaker::NewObj(uint8_t objType, int32_t propSize, bool freeOld) {
  SetObjAt(CellObjAlloc(objType, propSize), nullptr, freeOld);
}

// obj_ is already nil when ObjChanged runs, so an override sees a maker without an object. OwnsObj
// is left alone and applies to whatever object is set next.
PCell TObjMaker::ExtractObj(bool pack) {
  if (pack) Pack();
  PCell obj = std::exchange(obj_, nullptr);
  ObjChanged();
  return obj;
}

void TObjMaker::Pack() {
  if (obj_) DoPack();
}

void TObjMaker::LoadFromFile(std::string_view name) {
  SetObj(CellObjLoadFromFile(name));
}

void TObjMaker::SaveToFile(std::string_view name) const {
  CellObjSaveToFile(obj_, name);
}

// Looks at the root route, not the current one, so stepping into a child does not change the
// answer.
bool TObjMaker::IsEmpty() const {
  return CellObjFind(obj_, rootRoute_) == nullptr;
}

// --- Position ----------------------------------------------------------------------

void TObjMaker::SetRootRoute(PRoute r) {
  if (!RouteEqual(r ? r : EmptyRoute, rootRoute_)) {
    // The copy is made before the old route is freed because r may be one of this maker's own
    // routes.
    PRoute copy = r ? RouteCopy(r) : NewEmptyRoute();
    RouteFree(rootRoute_);
    rootRoute_ = copy;
  }
  // Runs even when the root did not change, so setting the same root again returns the cursor to
  // it.
  PRoute copy = RouteCopy(rootRoute_);
  RouteFree(route_);
  route_ = copy;
}

void TObjMaker::SetRoute(PRoute r) {
  if (RouteEqual(r ? r : EmptyRoute, route_)) return;
  PRoute copy = r ? RouteCopy(r) : NewEmptyRoute();
  RouteFree(route_);
  route_ = copy;
}

void TObjMaker::SaveLevel() {
  levelStack_.push_back(RouteLength(route_));
}

void TObjMaker::StepInto(int32_t index) {
  if (index != 0) RouteAdd(route_, index);
}

void TObjMaker::Enter(int32_t index) {
  SaveLevel();
  try {
    StepInto(index);
  } catch (...) {
    // Drops the level just saved. A TMakerLevel whose constructor fails never runs its destructor,
    // so no Leave would follow to pop it.
    levelStack_.pop_back();
    throw;
  }
}

void TObjMaker::LeaveLevels(int32_t count) {
  if (count <= 0) return;
  if (static_cast<std::size_t>(count) > levelStack_.size())
    AlgorithmicError("TObjMaker.LeaveLevels: уровень не сохранен"_cp);
  // With saved lengths 0, 1, 3 and count 2, the target length is 1 and one saved level remains. A
  // current route of length 5 then loses 4 indices.
  int32_t length = levelStack_[levelStack_.size() - static_cast<std::size_t>(count)];
  levelStack_.resize(levelStack_.size() - static_cast<std::size_t>(count));
  int32_t current = RouteLength(route_);
  // The route is only ever shortened; if it was replaced by a shorter one in the meantime, it
  // stays as it is.
  if (current > length) RouteTruncate(route_, current - length);
}

void TObjMaker::EnterRoute(std::span<const int32_t> indices, bool save) {
  if (save) SaveLevel();
  for (int32_t index : indices) RouteAdd(route_, index);
}

// Builds the full route in a private copy, so the current route is untouched and r may have any
// number of indices.
PCell TObjMaker::FindCell(PRoute r) const {
  if (!obj_) return nullptr;
  TRouteHolder full{RouteCopy(route_)};
  RouteAppend(full.route, r);
  return CellObjFind(obj_, full.route);
}

// --- Cells at an index -------------------------------------------------------------

PCell TObjMaker::GetCell(int32_t index) const {
  if (!obj_) return nullptr;
  TStep step(*this, index);
  return CellObjFind(obj_, route_);
}

void TObjMaker::SetCell(int32_t index, PCell cell) {
  TStep step(*this, index);
  CellObjSetCell(obj_, route_, cell);
}

namespace {

// Stores a cell made by the caller through SetCell, freeing it when SetCell refuses.
void StoreNew(TObjMaker& maker, int32_t index, PCell made) {
  TCellPtr cell(made);
  // Goes through the virtual SetCell, so an override sees typed writes too. Ownership is given up
  // only after it returns.
  maker.SetCell(index, cell.get());
  cell.release();
}

}  // namespace

bool TObjMaker::ReadBool(int32_t index) const {
  return CellToBool(GetCell(index), false);
}

void TObjMaker::WriteBool(int32_t index, bool value) {
  StoreNew(*this, index, BoolToCell(value ? -1 : 0));
}

int32_t TObjMaker::ReadInt(int32_t index) const {
  return CellToInt(GetCell(index));
}

void TObjMaker::WriteInt(int32_t index, int32_t value) {
  StoreNew(*this, index, IntToCell(value));
}

double TObjMaker::ReadFloat(int32_t index) const {
  return static_cast<double>(CellToFloat(GetCell(index), 0));
}

void TObjMaker::WriteFloat(int32_t index, double value) {
  StoreNew(*this, index, FloatToCell(-1, static_cast<long double>(value)));
}

std::string TObjMaker::ReadStr(int32_t index) const {
  return CellToStr(GetCell(index));
}

void TObjMaker::WriteStr(int32_t index, std::string_view value) {
  StoreNew(*this, index, StrToCell(value));
}

int32_t TObjMaker::ChildCount(int32_t index) const {
  PCell cell = GetCell(index);
  // A NODE's data takes 4 bytes per child, empty places included, so a data size of 12 means 3
  // children.
  return CellGetType(cell) == CELL_NODE ? CellGetDataSize(cell) / 4 : 0;
}

bool TObjMaker::IsNode(int32_t index) const {
  return CellGetType(GetCell(index)) == CELL_NODE;
}

void TObjMaker::Delete(int32_t index, bool shift) {
  if (!obj_) return;
  TStep step(*this, index);
  if (shift)
    CellObjDeleteAt(obj_, route_);
  else
    CellObjClearAt(obj_, route_);
}

void TObjMaker::Insert(int32_t pos, PCell cell) {
  if (pos == NO_INDEX) RaiseError("Pos = NO_INDEX");
  // With 3 children, pos 5 is written directly by SetCell, while pos 2 first opens an empty place
  // and moves the old children 2 and 3 to 3 and 4.
  if (pos > ChildCount(0)) {
    SetCell(pos, cell);
    return;
  }
  CellObjInsertAt(obj_, route_, pos);
  if (cell) SetCell(pos, cell);
}

void TObjMaker::ClearChild(int32_t index) {
  Delete(index, false);
  if (childRecords_) childRecords_->ClearIndex(index);
}

void TObjMaker::DeleteChildItem(int32_t index, int32_t item, bool keepPlace) {
  {
    TMakerLevel level(*this, index);
    Delete(item, !keepPlace);
  }
  if (childRecords_) {
    childRecords_->ClearItem(index, item, keepPlace);
    // The other makers go too, because their routes contain fixed item numbers. After item 2 is
    // removed with a shift, a maker made for item 3 would still point at 3, which is now the
    // former item 4. The ClearItem call before it matters for the log entry.
    childRecords_->ClearIndex(index);
  }
}

namespace {

// CopyTo and MoveObjTree: take(cell, route) answers the leaf to store for the source's
// cell at the route, which the destination then owns. The source's object and route are
// read after the destination place is emptied: the two may be one maker, whose route
// that may move.
template <class TTake>
void TransferTree(const PCell& obj, const PRoute& route, int32_t srcIndex, TObjMaker& dest,
                  int32_t destIndex, TTake take) {
  dest.Delete(destIndex, false);
  if (!obj) return;

  // The leaves of the source subtree in pre-order, each a copy with its route below the
  // source place; all are collected before anything is written.
  struct TLeaf {
    std::vector<int32_t> path;
    TCellPtr cell;
  };
  std::vector<TLeaf> leaves;
  TRouteHolder at{RouteCopy(route)};
  if (srcIndex != 0) RouteAdd(at.route, srcIndex);
  // Leaf paths are recorded from this length on. For route 2, 5 and srcIndex 3 the base is 3, so a
  // leaf at 2, 5, 3, 1, 4 gets the path 1, 4.
  const int32_t base = RouteLength(at.route);
  auto addLeaf = [&](PCell cell) {
    std::vector<int32_t> path;
    for (int32_t i = base; i < RouteLength(at.route); ++i) path.push_back(RouteAt(at.route, i));
    leaves.push_back({std::move(path), TCellPtr(take(cell, at.route))});
  };
  // One frame per NODE on the way down; `at` is the place of the NODE on top.
  struct TFrame {
    int32_t count;
    int32_t next;
  };
  std::vector<TFrame> frames;
  auto nodeCount = [](PCell cell) { return CellGetDataSize(cell) / 4; };
  PCell top = CellObjFind(obj, at.route);
  if (CellGetType(top) == CELL_NODE)
    frames.push_back({nodeCount(top), 0});
  else if (top)
    addLeaf(top);
  while (!frames.empty()) {
    TFrame& frame = frames.back();
    if (frame.next == frame.count) {
      frames.pop_back();
      // Removes the index that led into the finished NODE. The topmost NODE was reached without
      // such a step, so nothing is cut for it.
      if (!frames.empty()) RouteTruncate(at.route, 1);
      continue;
    }
    // Children count from 1, so next is raised before use and equals count once the last child has
    // been visited. The index stays on the route when the child is a NODE and is cut below
    // otherwise.
    RouteAdd(at.route, ++frame.next);
    PCell cell = CellObjFind(obj, at.route);
    if (CellGetType(cell) == CELL_NODE) {
      // The push may move the frames in memory, so the frame reference must not be used after it.
      frames.push_back({nodeCount(cell), 0});
      continue;
    }
    if (cell) addLeaf(cell);
    RouteTruncate(at.route, 1);
  }

  TRouteHolder place{RouteCopy(dest.Route())};
  if (destIndex != 0) RouteAdd(place.route, destIndex);
  const int32_t destBase = RouteLength(place.route);
  for (TLeaf& leaf : leaves) {
    // Returns to the destination place before each leaf. With the place at 7 and paths 1, 4 and 2,
    // the leaves go to 7, 1, 4 and 7, 2.
    RouteTruncate(place.route, RouteLength(place.route) - destBase);
    for (int32_t p : leaf.path) RouteAdd(place.route, p);
    // Writes straight into the object, so an override of SetCell in dest is not called for these
    // leaves.
    CellObjSetCell(dest.Obj(), place.route, leaf.cell.get());
    leaf.cell.release();
  }
}

}  // namespace

void TObjMaker::CopyTo(int32_t srcIndex, TObjMaker& dest, int32_t destIndex) const {
  TransferTree(obj_, route_, srcIndex, dest, destIndex,
               [](PCell cell, PRoute) { return CellCopy(cell); });
}

void MoveObjTree(TObjMaker& source, int32_t srcIndex, TObjMaker& dest, int32_t destIndex) {
  if (dest.Obj() == source.Obj()) {
    // Within one object the leaves are duplicated instead of taken, and this branch has no step
    // that empties the source place.
    source.CopyTo(srcIndex, dest, destIndex);
    return;
  }
  PCell obj = source.Obj();
  TransferTree(obj, source.Route(), srcIndex, dest, destIndex,
               [obj](PCell, PRoute at) { return CellObjTakeLeaf(obj, at); });
}

// --- Named entries -----------------------------------------------------------------

void TObjMaker::WriteNamed(int32_t index, std::string_view name, PCell cell) {
  TMakerLevel level(*this, index);
  // The name cell is made here and freed if refused, while the value still belongs to the caller
  // until SetCell returns. If storing the value raises, the name is already in place.
  StoreNew(*this, 1, StrToCell(name));
  SetCell(2, cell);
}

void TObjMaker::AddNamed(std::string_view name, PCell cell) {
  WriteNamed(ChildCount(0) + 1, name, cell);
}

int32_t TObjMaker::FindNamed(std::string_view name) const {
  const int32_t count = ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    TStep step(*this, i);
    // The two steps stack: for entry 3 the name is read at the current route followed by 3, 1.
    // Returning from inside the loop still cuts the route back.
    if (CellToStr(GetCell(1)) == name) return i;
  }
  return 0;
}

PCell TObjMaker::ReadNamed(std::string_view name) const {
  int32_t i = FindNamed(name);
  if (i == 0) return nullptr;
  TStep step(*this, i);
  return GetCell(2);
}

// --- Lists -------------------------------------------------------------------------

void TObjMaker::WriteFromArgs(int32_t index, std::span<const TMakerArg> args) {
  std::size_t next = 0;  // the arguments from here on are not handled yet
  try {
    TMakerLevel level(*this, index);
    while (next < args.size()) {
      // next is raised before the argument is handled, so it doubles as the child number: argument
      // 0 goes to child 1. It also marks the current argument as handled, since StoreNew frees a
      // refused cell itself.
      const TMakerArg& arg = args[next++];
      const int32_t at = static_cast<int32_t>(next);
      switch (arg.Kind()) {
        case TMakerArg::TKind::Integer:
          WriteInt(at, arg.Int());
          break;
        case TMakerArg::TKind::Boolean:
          StoreNew(*this, at, BoolToCell(arg.Int()));
          break;
        case TMakerArg::TKind::Text:
          WriteStr(at, arg.Text());
          break;
        case TMakerArg::TKind::Cell:
          StoreNew(*this, at, arg.Cell());
          break;
        case TMakerArg::TKind::Object:
          // CopyTo empties the current node first, so earlier arguments are lost. For 5, a maker,
          // 7 the 5 disappears and the 7 lands at child 3 of the copy. A skipped object still uses
          // up its position.
          if (auto* maker = dynamic_cast<TObjMaker*>(arg.Object())) maker->CopyTo(0, *this, 0);
          break;
        default:
          RaiseError("Неподдерживаемый тип параметра"_cp);
      }
    }
  } catch (...) {
    // Frees only cells not reached yet; freeing from an earlier position would hit cells already
    // stored or already freed. If entering the level failed, next is 0 and every cell argument is
    // freed.
    for (std::size_t i = next; i < args.size(); ++i) {
      if (args[i].Kind() != TMakerArg::TKind::Cell) continue;
      PCell cell = args[i].Cell();
      CellFree(cell);
    }
    throw;
  }
}

std::unique_ptr<TIndexList> TObjMaker::ReadIndexList(int32_t index) const {
  try {
    auto list = std::make_unique<TIndexList>();
    TStep step(*this, index);
    const int32_t count = ChildCount(0);
    // A place that holds no NODE gives a count of 0 and so an empty list, not nullptr.
    for (int32_t i = 1; i <= count; ++i) list->Add(IntToItem(ReadInt(i)));
    return list;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TObjMaker::WriteIndexList(int32_t index, const TIndexList* list) {
  // Emptying first removes surplus items: writing 2 items over a list of 5 leaves 2.
  Delete(index, false);
  if (!list) return;
  TMakerLevel level(*this, index);
  for (int32_t i = 1; i <= list->Count(); ++i) WriteInt(i, ItemToInt(list->GetItem(i)));
}

// --- Sub-object makers and virtual operations --------------------------------------

TChildRecords& TObjMaker::ChildRecords() {
  if (!childRecords_) childRecords_ = std::make_unique<TChildRecords>(*this);
  return *childRecords_;
}

void TObjMaker::ObjChanged() {
  DropChildren();
}

void TObjMaker::DoPack() {
  CellObjPack(obj_);
  // Packing moves the object to a new block, so the cached makers would be left with the old
  // address.
  DropChildren();
}

void TObjMaker::ChildCreated(int32_t, TObjMaker*) {}

void TObjMaker::LinkTo(TObjMaker* source, int32_t index, int32_t altIndex) {
  if (!source) RaiseError("Не передан Maker"_cp);
  {
    // source must stay inside the place while its route is copied; leaving the level restores it
    // afterwards.
    TMakerLevel level(*source, index != 0 ? index : altIndex);
    SetObj(source->obj_);
    SetRootRoute(source->route_);
    SetRoute(source->route_);
  }
  // Cleared only after SetObj, which still needs the old flag to free an object this maker owned
  // before.
  OwnsObj = false;
}

void TObjMaker::Reset() {
  SetObj(nullptr);
  // Empties the routes also when there was no object, a case in which SetObj returns early.
  SetRootRoute(nullptr);
}

void TObjMaker::Show(bool subtreeOnly) {
  if (!subtreeOnly) {
    CellObjShow(obj_, true);
    return;
  }
  // The copy owns its object and lives until the viewer call returns, then both are freed.
  auto copy = CreateNew();
  CopyTo(0, *copy, 0);
  CellObjShow(copy->obj_, true);
}

void TObjMaker::DropChildren() {
  if (childRecords_) childRecords_->ClearAll();
}

// --- Module start-up ---------------------------------------------------------------

void RegisterObjectMaker() {
  gLog.Open();
}

void UnregisterObjectMaker() {
  gLog.Close();
}

}  // namespace zn
