/*
 * Computes attribute values of data objects along paths, either many at once into one cell block
 * or one at a time. For blocks, AddFunc grows a tree of the requested paths, Read walks that tree
 * and the object together and writes each value at a route given by its place in the tree, and
 * ReadValue rebuilds the same route to get the value back. Writer and reader of a block therefore
 * need queries with the same functionals in the same order. A reader needs its query and a current
 * block, from Read or SetResult, before ReadValue. Single values bypass the tree and step through
 * copies of the object.
 */
#include "script/omDataReader.h"

#include <exception>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Routes.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

constinit TUnitLog gLog("omDataReader");

[[noreturn]] void RaiseRouteError() {
  RaiseError("некорректный индекс для маршрута (для Route)"_cp);
}

// Appends a route index; 0 (an attribute id 0, a functional not in the query) and
// negative indices name no node.
void RouteAddChecked(std::vector<int32_t>& route, int32_t index) {
  if (index <= 0) RaiseRouteError();
  route.push_back(index);
}

// Enters a node of the point for the scope.
class TEnter {
 public:
  // The one Pop in the destructor undoes the whole Push, whether it took one step or two; a second
  // step of 0 stays on the node of the first. Because the destructor also runs during an
  // exception, the point is back at its former node when a handler further out continues.
  TEnter(THDSPoint& point, int32_t step1, int32_t step2 = 0) : point_(point) {
    point_.Push(step1, step2);
  }
  ~TEnter() { point_.Pop(); }
  TEnter(const TEnter&) = delete;
  TEnter& operator=(const TEnter&) = delete;

 private:
  THDSPoint& point_;
};

// Declared ahead because the walk is recursive: a level reads its elements, an element reads its
// nested block, and that block is a level again.
void ReadCortegeLevel(TStructValImpl& object, const TCAttrs& level, THDSPoint& point,
                      int32_t currentElement);

// The functional values of one element entry, under child 1 of its node.
void ReadElemFuncs(TStructValImpl& object, int32_t ida, const TCElem& entry, int32_t element,
                   THDSPoint& point) {
  TEnter funcs(point, 1);
  for (int32_t j = 1; j <= entry.Funcs().Count(); ++j) {
    const TCFunc& func = entry.Funcs().Get(j);
    // Declared outside the try so that just the computation is covered. A failure in WriteToPoint
    // is not swallowed here: it leaves this element, and ends the whole Read unless an enclosing
    // sub-level catches it.
    std::unique_ptr<TCustomVal> value;
    try {
      value = TDataEngineImpl::GetOutFuncValue(object, ida, func.SourceValue.get(),
                                               func.TargetValue.get(), func.Id, element);
    } catch (const std::exception&) {
      // The column stays without a value; the other columns are read on.
      gLog.WriteOrByName("Ошибка при получении значения"_cp);
    }
    // Skipped before child j is entered, so no node appears for it. The later values keep their
    // own j, which is the position ReadValue looks up.
    if (value == nullptr) continue;
    TEnter child(point, j);
    value->WriteToPoint(point);
  }
}

// The nested block of the object the element refers to, under child 2 of its node.
void ReadElemSubLevel(TStructValImpl& object, int32_t ida, const TCElem& entry, int32_t element,
                      THDSPoint& point, int32_t currentElement) {
  // Entered outside the try, so the handler runs with the point still at child 2, after the deeper
  // scopes have been undone.
  TEnter sub(point, 2);
  try {
    // A reference that leads nowhere is an ordinary case and is not logged.
    if (!object.CanStepInto(ida, element, 0)) return;
    std::unique_ptr<TStructValImpl> stepped = object.CreateStepInto(ida, element);
    ReadCortegeLevel(*stepped, entry.SubLevel(), point, currentElement);
  } catch (const std::exception& e) {
    // A sub-object that cannot be read leaves its node empty; every such failure is
    // logged, so that none goes unseen.
    gLog.WriteOrByName("Ошибка при выборке: "_cp + e.what());
  }
}

void ReadCortegeElem(TStructValImpl& object, int32_t ida, int32_t e, const TCElem& entry,
                     THDSPoint& point, int32_t currentElement) {
  if (!entry.HasData()) return;
  // The flag changes which element is read, not where the result goes. With an entry for element 3
  // and a current element of 7, the values of element 7 are written under [A, 3], so ReadValue
  // finds them by the path of the query. The same current element is passed down to nested levels.
  const int32_t read = entry.CurrentElement ? currentElement : e;
  TEnter node(point, ida, e);
  ReadElemFuncs(object, ida, entry, read, point);
  if (entry.SubLevel().Count() > 0)
    ReadElemSubLevel(object, ida, entry, read, point, currentElement);
}

void ReadCortegeLevel(TStructValImpl& object, const TCAttrs& level, THDSPoint& point,
                      int32_t currentElement) {
  // The attribute entry is itself the entry of element 0 and is not among Elements(), so it is
  // read separately. When just higher elements were asked for, it has no data and is skipped.
  for (const auto& [ida, attr] : level.Entries()) {
    ReadCortegeElem(object, ida, 0, *attr, point, currentElement);
    for (const auto& [e, entry] : attr->Elements())
      ReadCortegeElem(object, ida, e, *entry, point, currentElement);
  }
}

}  // namespace

// --- Query -------------------------------------------------------------------------------

TCAttrs::TCAttrs() = default;
// Defined here because the header knows TCAttr just as a forward declaration at this point, and
// destroying the map needs the complete type.
TCAttrs::~TCAttrs() = default;

// The highest id, not the number of entries: ids 3 and 7 give 7. Since GetOrAdd refuses ids below
// 1, 0 means an empty level, which HasData and CheckLayout rely on.
int32_t TCAttrs::Count() const { return attrs_.empty() ? 0 : attrs_.rbegin()->first; }

TCAttr* TCAttrs::Get(int32_t ida) const {
  auto it = attrs_.find(ida);
  return it != attrs_.end() ? it->second.get() : nullptr;
}

TCAttr& TCAttrs::GetOrAdd(int32_t ida) {
  // Attribute ids are positive; 0 would name the level itself.
  if (ida <= 0) RaiseRouteError();
  std::unique_ptr<TCAttr>& slot = attrs_[ida];
  if (!slot) slot = std::make_unique<TCAttr>();
  return *slot;
}

TCFuncs::TCFuncs() = default;
TCFuncs::~TCFuncs() = default;

// Positions stay fixed, because functionals are appended or changed in place and not removed. They
// are the last step of a value's route, so reordering them would make existing blocks unreadable.
int32_t TCFuncs::IndexOf(int32_t id, int32_t tag) const {
  for (int32_t j = 1; j <= Count(); ++j)
    if (Get(j).Matches(id, tag)) return j;
  return 0;
}

void TCFuncs::AddOrUpdate(int32_t id, std::unique_ptr<TCustomVal> source,
                          std::unique_ptr<TCustomVal> target, int32_t tag) {
  if (const int32_t j = IndexOf(id, tag); j != 0) {
    Get(j).SourceValue = std::move(source);
    Get(j).TargetValue = std::move(target);
    return;
  }
  auto func = std::make_unique<TCFunc>();
  func->Id = id;
  func->Tag = tag;
  func->SourceValue = std::move(source);
  func->TargetValue = std::move(target);
  funcs_.push_back(std::move(func));
}

// Both parts exist from the start, so SubLevel() and Funcs() can dereference them unchecked. The
// new sub-level is empty, which ends the nesting.
TCElem::TCElem() : subLevel_(std::make_unique<TCAttrs>()), funcs_(std::make_unique<TCFuncs>()) {}
TCElem::~TCElem() = default;

TCAttr::TCAttr() = default;
TCAttr::~TCAttr() = default;

int32_t TCAttr::Count() const { return elems_.empty() ? 0 : elems_.rbegin()->first; }

TCElem* TCAttr::GetElem(int32_t element) const {
  if (element == 0) return const_cast<TCAttr*>(this);
  auto it = elems_.find(element);
  return it != elems_.end() ? it->second.get() : nullptr;
}

// Element 0 is answered before the map is touched, so Elements() holds indices above 0 and the
// walk does not read element 0 twice.
TCElem& TCAttr::GetOrAddElem(int32_t element) {
  if (element == 0) return *this;
  if (element < 0) RaiseRouteError();
  std::unique_ptr<TCElem>& slot = elems_[element];
  if (!slot) slot = std::make_unique<TCElem>();
  return *slot;
}

TCQuery::TCQuery() : root_(std::make_unique<TCAttrs>()) {}
TCQuery::~TCQuery() = default;

// For the path (5, 0), (7, 2) this takes attribute 5 at the root, element 0 of it, attribute 7 in
// that entry's sub-level, and finally its element 2. The variable reached trails the walk, so a
// failed step answers the entry before it.
TCElem* TCQuery::FindElem(const TAtomCustomPath& path, bool create) {
  TCAttrs* level = root_.get();
  TCElem* reached = nullptr;
  for (int32_t i = 1; i <= path.GetCount(); ++i) {
    const TPathStep step = path.GetStep(i);
    TCElem* entry = nullptr;
    if (create) {
      entry = &level->GetOrAdd(step.Attr).GetOrAddElem(step.Elem);
    } else {
      TCAttr* attr = level->Get(step.Attr);
      entry = attr != nullptr ? attr->GetElem(step.Elem) : nullptr;
      if (entry == nullptr) return reached;
    }
    reached = entry;
    level = &entry->SubLevel();
  }
  return reached;
}

// Looks entries up without making them, so a refusal leaves the tree untouched. Once the path
// leaves the existing tree the level is nil, and a new attribute with just one element cannot
// collide with itself.
void TCQuery::CheckLayout(const TAtomCustomPath& path) const {
  const int32_t count = path.GetCount();
  const TCAttrs* level = root_.get();
  for (int32_t i = 1; i <= count; ++i) {
    const TPathStep step = path.GetStep(i);
    const bool last = i == count;
    const TCAttr* attr = level != nullptr ? level->Get(step.Attr) : nullptr;
    // What the attribute's entry will hold once the functional is added.
    const bool zeroFuncs = (attr != nullptr && attr->Funcs().Count() > 0) || (last && step.Elem == 0);
    // A step before the last will get a sub-level, just as the last one will get a functional.
    const bool zeroSub = (attr != nullptr && attr->SubLevel().Count() > 0) || (!last && step.Elem == 0);
    const bool hasOne = (attr != nullptr && attr->GetElem(1) != nullptr) || step.Elem == 1;
    const bool hasTwo = (attr != nullptr && attr->GetElem(2) != nullptr) || step.Elem == 2;
    // For attribute 5, the first functional of element 0 is written at 5, 1, 1, while element 1
    // has its node at 5, 1 and its functionals under 5, 1, 1. The sub-level of element 0 and
    // element 2 meet at 5, 2 in the same way. Elements from 3 on cannot clash, since element 0
    // uses just children 1 and 2.
    if ((zeroFuncs && hasOne) || (zeroSub && hasTwo)) {
      RaiseError(Format(
          "Запрос кортежа: элементы атрибута %d занимают одни узлы блока (путь %s)"_cp,
          {static_cast<int32_t>(step.Attr), path.GetAsString()}));
    }
    const TCElem* entry = attr != nullptr ? attr->GetElem(step.Elem) : nullptr;
    level = entry != nullptr ? &entry->SubLevel() : nullptr;
  }
}

void TCQuery::AddFunc(const TAtomCustomPath& path, int32_t funcId,
                      std::unique_ptr<TCustomVal> source, std::unique_ptr<TCustomVal> target,
                      int32_t tag) {
  if (path.GetCount() == 0) RaiseError("пустой путь атрибута"_cp);
  // All steps are checked before anything is created; a bad step found during creation would leave
  // the entries of the steps before it in the query. The empty path is refused first because
  // FindElem answers nil for it, which the last line would dereference.
  for (int32_t i = 1; i <= path.GetCount(); ++i) {
    const TPathStep step = path.GetStep(i);
    if (step.Attr == 0 || step.Elem < 0) RaiseRouteError();
  }
  CheckLayout(path);
  FindElem(path, true)->Funcs().AddOrUpdate(funcId, std::move(source), std::move(target), tag);
}

// Makes no entries, so the path has to be added before it is marked.
void TCQuery::MarkElement(const TAtomCustomPath& path, bool flag) {
  if (TCElem* entry = FindElem(path, false)) entry->CurrentElement = flag;
}

// --- Cortege reader ----------------------------------------------------------------------

TCortegeReader::TCortegeReader() : point_(std::make_unique<HDSPPtrImpl>(nullptr, false)) {}

TCortegeReader::~TCortegeReader() { DropBlock(); }

// The current block stays, but its positions come from the old query. A block made for the new
// query is needed before columns are read again.
void TCortegeReader::SetQuery(std::unique_ptr<TCQuery> query) { query_ = std::move(query); }

// The point lets go first, so that it does not refer to a block being freed. A block set by the
// caller is just forgotten.
void TCortegeReader::DropBlock() {
  point_->SetData(nullptr);
  PCell block = std::exchange(block_, nullptr);
  if (owned_) CellObjFree(block);
  owned_ = false;
}

void TCortegeReader::Read(TStructValImpl& object) {
  // The new block grows in a point of its own, and the current one is dropped after the walk has
  // succeeded; that order keeps the old block intact on failure. Without a query the result is a
  // block without values. CurrentElement must be set before this call.
  std::unique_ptr<HDSPPtrImpl> made = HDSPPtrImpl::Create(true);
  if (query_ != nullptr) ReadCortegeLevel(object, query_->Root(), *made, CurrentElement);
  DropBlock();
  block_ = made->ExtractData();
  owned_ = true;
  point_->SetData(block_);
}

// Clearing the owned flag passes the duty to free a block made by Read to the caller. A block that
// came from SetResult is handed back as it was.
PCell TCortegeReader::TakeResult() {
  point_->SetData(nullptr);
  owned_ = false;
  return std::exchange(block_, nullptr);
}

PCell TCortegeReader::ReadAndTake(TStructValImpl& object) {
  Read(object);
  return TakeResult();
}

void TCortegeReader::SetResult(PCell block) {
  // Without this check, setting the reader's own block again would free it and then make the freed
  // block current.
  if (block == block_) return;
  DropBlock();
  // The owned flag is false after DropBlock, so the caller must keep this block alive for as long
  // as it is current here.
  block_ = block;
  point_->SetData(block_);
}

void TCortegeReader::ReadValue(TType*, TCustomVal& value, int32_t tag, int32_t funcId,
                               const TAtomCustomPath& path) {
  // For the path (5, 3), (7, 0) and the second functional of its entry the route is 5, 3, 2, 7, 1,
  // 2: the 2 in the middle enters the nested block, element 0 adds no step, and 1, 2 selects the
  // functional.
  std::vector<int32_t> route;
  for (int32_t i = 1; i <= path.GetCount(); ++i) {
    const TPathStep step = path.GetStep(i);
    if (i > 1) route.push_back(2);
    RouteAddChecked(route, step.Attr);
    if (step.Elem != 0) RouteAddChecked(route, step.Elem);
  }
  // A path whose first step is not in the query has no entry at all.
  TCElem* entry = query_ != nullptr ? query_->FindElem(path, false) : nullptr;
  if (entry == nullptr) RaiseRouteError();
  route.push_back(1);
  RouteAddChecked(route, entry->Funcs().IndexOf(funcId, tag));
  point_->SetRoute(RouteMake(route));
  value.ReadFromPoint(*point_, nullptr);
}

// --- Single-value reader -----------------------------------------------------------------

TCachedReader::TCachedReader() = default;
TCachedReader::~TCachedReader() { Clear(); }

TSharedObj* TCachedReader::Read(const TAtomDataAddr& address, const TAtomCustomPath& path,
                                TCustomVal* source, TCustomVal* target, int32_t funcId) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  std::unique_ptr<TCustomVal> value =
      ReadStructValueByPath(*object, path, funcId, source, target);
  // A missing value gets a holder as well, so each successful call adds one until Clear. The
  // holders live on the heap, so pointers handed out earlier stay valid when the vector grows.
  kept_.push_back(std::make_unique<TSharedObj>(value.release()));
  return kept_.back().get();
}

void TCachedReader::Clear() { kept_.clear(); }

namespace {

// Whether the first n steps of the path can be walked from the object.
bool PathExists(const TStructValImpl& object, const TAtomCustomPath& path, int32_t n) {
  // Walks a copy, so the caller's object stays where it is. Each step is tested before it is
  // taken.
  std::unique_ptr<TStructValImpl> walker = object.Copy();
  for (int32_t i = 1; i <= n; ++i) {
    const TPathStep step = path.GetStep(i);
    if (!walker->CanStepInto(step.Attr, step.Elem, step.Flag)) return false;
    walker->StepInto(step.Attr, step.Elem, step.Flag);
  }
  return true;
}

std::unique_ptr<TCustomVal> ValueAtPath(TStructValImpl& object, const TAtomCustomPath& path,
                                        int32_t funcId, TCustomVal* source, TCustomVal* target) {
  const int32_t count = path.GetCount();
  // The last step names an attribute to read and not an object to enter, so three steps need two
  // walkable ones and a single step needs none. A broken link gives nil here, whereas a bad last
  // attribute raises below.
  if (count >= 2 && !PathExists(object, path, count - 1)) return nullptr;
  std::unique_ptr<TStructValImpl> owner = object.Copy();
  TAttr* attr = nullptr;
  int32_t element = 0;
  if (count > 0) {
    owner->StepAlong(path, count - 1);
    const TPathStep last = path.GetStep(count);
    // A hole or an id beyond the type's attributes names no attribute.
    const TType* type = owner->GetType();
    // The range test comes first, so isHole and GetAttr are asked just about ids the type has.
    if (type != nullptr && type->HasIDA(last.Attr) && !type->Attrs()->isHole(last.Attr))
      attr = type->Attrs()->GetAttr(last.Attr);
    element = last.Elem;
  }
  // An empty path ends here too, because it leaves the attribute nil.
  if (attr == nullptr) RaiseError("Attr = nil");
  return TDataEngineImpl::GetOutFuncValue(*owner, attr->IDA, source, target, funcId, element);
}

}  // namespace

std::unique_ptr<TCustomVal> ReadStructValueByPath(TStructValImpl& object,
                                                  const TAtomCustomPath& path, int32_t funcId,
                                                  TCustomVal* source, TCustomVal* target) {
  try {
    return ValueAtPath(object, path, funcId, source, target);
  } catch (const std::exception&) {
    // ValueAtPath steps through copies, so the logged text describes the object the path started
    // from. The bare throw passes on the original exception with its type.
    TSysLog::WriteToFmt(" ", "Obj=%s Path=%s", {object.GetText(), path.GetAsString()});
    throw;
  }
}

// --- Start-up ----------------------------------------------------------------------------

void RegisterDataReader() { gLog.Open(); }
void UnregisterDataReader() { gLog.Close(); }

}  // namespace zn
