/*
 * Copies, compares and merges chains and trees of route units. Each unit class supplies IsEqual
 * and Assign for its own fields; the clone helpers create an object of the same runtime class and
 * let Assign fill it, and paths, routes and trees build their deep copies on that. Trees grow
 * through AddChild, which sets the parent links; Merge joins branches whose units match, and
 * ToRoute follows the links upwards to turn a node back into a route.
 */
#include "objectmodel/declarations/omMetaRoute.h"

#include "foundation/Errors.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// CloneUnit checked to be a T; nil for nil.
template <typename T>
std::unique_ptr<T> CloneUnitAs(const TMetaRouteUnit* unit) {
  if (unit == nullptr) return nullptr;
  std::unique_ptr<TMetaRouteUnit> clone = NewOfOwnClass(*unit);
  auto* result = dynamic_cast<T*>(clone.get());
  if (result == nullptr) throw EInvalidCast();
  // The clone still owns the object here, so an exception from Assign frees it; ownership moves to
  // the typed pointer only afterwards.
  result->Assign(*unit);
  clone.release();
  return std::unique_ptr<T>(result);
}

}  // namespace

// --- Units -------------------------------------------------------------------------

bool TMetaRouteUnit::IsEqual(const TMetaRouteUnit&, bool) const {
  // True is the neutral start for the overrides, which combine this result with their own field
  // comparisons by &&.
  return true;
}

void TMetaRouteUnit::Assign(const TMetaRouteUnit&) {}

TInterimMetaRouteUnit::TInterimMetaRouteUnit(int32_t ida, bool spa, int32_t setMstIDT,
                                             int32_t setElement, bool gpa, int32_t getMstIDT,
                                             int32_t getElement)
    : IDA(ida),
      GetMstIDT(getMstIDT),
      SetElement(setElement),
      GetElement(getElement),
      SetMstIDT(setMstIDT),
      GPA(gpa),
      SPA(spa) {}

bool TInterimMetaRouteUnit::IsEqual(const TMetaRouteUnit& other, bool ignoreFunc) const {
  const auto* unit = dynamic_cast<const TInterimMetaRouteUnit*>(&other);
  return unit != nullptr && TMetaRouteUnit::IsEqual(other, ignoreFunc) && IDA == unit->IDA &&
         GetMstIDT == unit->GetMstIDT && SetElement == unit->SetElement &&
         GetElement == unit->GetElement && SetMstIDT == unit->SetMstIDT && GPA == unit->GPA &&
         SPA == unit->SPA && OppositeIDA == unit->OppositeIDA;
}

void TInterimMetaRouteUnit::Assign(const TMetaRouteUnit& source) {
  // The cast comes before the first field is written, so a unit of a wrong class raises with this
  // one unchanged.
  const auto& unit = CheckedCast<TInterimMetaRouteUnit>(source);
  TMetaRouteUnit::Assign(source);
  IDA = unit.IDA;
  GetMstIDT = unit.GetMstIDT;
  SetElement = unit.SetElement;
  GetElement = unit.GetElement;
  SetMstIDT = unit.SetMstIDT;
  GPA = unit.GPA;
  SPA = unit.SPA;
  OppositeIDA = unit.OppositeIDA;
}

// Func is compared by address. Two units that differ only in Func are equal with ignoreFunc true
// and unequal with false.
bool TLastMetaRouteUnit::IsEqual(const TMetaRouteUnit& other, bool ignoreFunc) const {
  const auto* unit = dynamic_cast<const TLastMetaRouteUnit*>(&other);
  return unit != nullptr && TMetaRouteUnit::IsEqual(other, ignoreFunc) && PA == unit->PA &&
         IDA == unit->IDA && Element == unit->Element && (ignoreFunc || Func == unit->Func);
}

void TLastMetaRouteUnit::Assign(const TMetaRouteUnit& source) {
  const auto& unit = CheckedCast<TLastMetaRouteUnit>(source);
  TMetaRouteUnit::Assign(source);
  PA = unit.PA;
  IDA = unit.IDA;
  Element = unit.Element;
  Func = unit.Func;
}

bool TEmbedMetaRouteUnit::IsEqual(const TMetaRouteUnit& other, bool ignoreFunc) const {
  const auto* unit = dynamic_cast<const TEmbedMetaRouteUnit*>(&other);
  return unit != nullptr && TMetaRouteUnit::IsEqual(other, ignoreFunc) && IDE == unit->IDE &&
         IDA == unit->IDA && IDT == unit->IDT;
}

void TEmbedMetaRouteUnit::Assign(const TMetaRouteUnit& source) {
  const auto& unit = CheckedCast<TEmbedMetaRouteUnit>(source);
  TMetaRouteUnit::Assign(source);
  IDE = unit.IDE;
  IDA = unit.IDA;
  IDT = unit.IDT;
}

std::unique_ptr<TMetaRouteUnit> CloneUnit(const TMetaRouteUnit* unit) {
  if (unit == nullptr) return nullptr;
  // Creating the unit's runtime class, not the base, makes the virtual Assign below find a
  // matching source and copy all fields.
  std::unique_ptr<TMetaRouteUnit> clone = NewOfOwnClass(*unit);
  clone->Assign(*unit);
  return clone;
}

std::unique_ptr<TInterimMetaRouteUnit> CloneAsInterim(const TMetaRouteUnit* unit) {
  return CloneUnitAs<TInterimMetaRouteUnit>(unit);
}

bool SameUnit(const TMetaRouteUnit* a, const TMetaRouteUnit* b, bool ignoreFunc) {
  // Two nil units also count as different. The exact class test is stricter than the dynamic_cast
  // in IsEqual, which would accept a derived class on one side.
  if (a == nullptr || b == nullptr || a->ClassType() != b->ClassType()) return false;
  return a->IsEqual(*b, ignoreFunc);
}

// --- TMetaRoutePath ----------------------------------------------------------------

int32_t TMetaRoutePath::Add(std::unique_ptr<TInterimMetaRouteUnit> unit) {
  return AddOwned(units_, std::move(unit));
}

// The order of parameters differs from the unit's constructor: getElement is second here and last
// there. Integers and bools convert silently, so a mix-up would compile. AddStep(7, 2, false, 0,
// 5, true, 0) gives IDA 7, GetElement 2, SetElement 5 and GPA true.
int32_t TMetaRoutePath::AddStep(int32_t ida, int32_t getElement, bool spa, int32_t setMstIDT,
                                int32_t setElement, bool gpa, int32_t getMstIDT) {
  return Add(std::make_unique<TInterimMetaRouteUnit>(ida, spa, setMstIDT, setElement, gpa,
                                                     getMstIDT, getElement));
}

void TMetaRoutePath::InsertFirst(std::unique_ptr<TInterimMetaRouteUnit> unit) {
  // The unit is released only after Insert has succeeded, so a failure there does not leak it.
  units_.Insert(1, AsItem(unit.get()));
  unit.release();
}

void TMetaRoutePath::Assign(const TMetaRoutePath& path) {
  // Without this test, Clear would free the very units that are to be cloned.
  if (&path == this) return;
  units_.Clear();
  for (int32_t i = 1; i <= path.Count(); ++i) Add(CloneAsInterim(path.GetUnit(i)));
}

// --- TMetaRoute --------------------------------------------------------------------

std::unique_ptr<TMetaRoute> TMetaRoute::CreateTo(int32_t ida, bool pa, const TFunctional* func,
                                                 int32_t element) {
  auto route = std::make_unique<TMetaRoute>();
  route->last_->IDA = ida;
  route->last_->PA = pa;
  route->last_->Func = func;
  route->last_->Element = element;
  return route;
}

void TMetaRoute::Assign(const TMetaRoute& route) {
  if (&route == this) return;
  ResetCount = route.ResetCount;
  // The last unit and the path are filled in place, so references from Last() and Path() stay
  // valid, while pointers to single path units do not.
  last_->Assign(*route.last_);
  path_->Assign(*route.path_);
}

std::unique_ptr<TMetaRoute> TMetaRoute::Clone(const TMetaRoute* route) {
  if (route == nullptr) return nullptr;
  auto clone = std::make_unique<TMetaRoute>();
  clone->Assign(*route);
  return clone;
}

// --- TMetaRouteTree ----------------------------------------------------------------

int32_t TMetaRouteTree::AddChild(std::unique_ptr<TMetaRouteTree> node) {
  // The raw pointer is taken first because node is empty after the move.
  TMetaRouteTree* child = node.get();
  const int32_t position = AddOwned(children_, std::move(node));
  child->parent_ = this;
  child->position_ = position;
  return position;
}

void TMetaRouteTree::DeleteChild(int32_t n) {
  // Deleting child 2 of 4 leaves three; the loop then renumbers the former 3 and 4 as 2 and 3.
  children_.Delete(n);
  // A node's position stays its place among its parent's children.
  for (int32_t i = n; i <= ChildCount(); ++i) GetChild(i)->position_ = i;
}

// Parent and position are not copied: the node keeps its own place in its tree and takes over only
// the unit and the subtree.
void TMetaRouteTree::Assign(const TMetaRouteTree& tree) {
  if (&tree == this) return;
  unit_ = CloneUnit(tree.unit_.get());
  children_.Clear();
  // CloneTree calls Assign on each new node, so the two recurse down the tree, and AddChild sets
  // the parent links of the copies.
  for (int32_t i = 1; i <= tree.ChildCount(); ++i) AddChild(CloneTree(tree.GetChild(i)));
}

std::unique_ptr<TMetaRouteTree> TMetaRouteTree::CloneTree(const TMetaRouteTree* node) {
  if (node == nullptr) return nullptr;
  std::unique_ptr<TMetaRouteTree> clone = NewOfOwnClass(*node);
  clone->Assign(*node);
  return clone;
}

std::unique_ptr<TMetaRoute> TMetaRouteTree::ToRoute(const TMetaRouteTree* node) {
  if (node == nullptr) return nullptr;
  auto route = std::make_unique<TMetaRoute>();
  const TMetaRouteTree* walk = node;
  if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node->unit_.get())) {
    route->Last().Assign(*last);
    walk = node->parent_;
  }
  // The walk goes from the node upwards, so each unit is put in front of those found before. For
  // top, A, B and a last unit, B goes in first and then A before it, giving the path A, B.
  // ResetCount stays 0, as the tree does not hold it.
  for (; walk != nullptr && !walk->isTop(); walk = walk->parent_)
    route->Path().InsertFirst(CloneAsInterim(walk->unit_.get()));
  return route;
}

bool TMetaRouteTree::Merge(TMetaRouteTree& target, const TMetaRouteTree& source) {
  if (target.isTop() != source.isTop()) RaiseError("ATree.isTop or isTop");
  // Func counts in this comparison, so branches ending in different functionals stay apart.
  // Returning before any change lets the caller below try one child after another.
  if (!target.isTop() && !SameUnit(target.unit_.get(), source.unit_.get(), false)) return false;
  for (int32_t i = 1; i <= source.ChildCount(); ++i) {
    const TMetaRouteTree& child = *source.GetChild(i);
    bool merged = false;
    // The call is both test and merge. Merging A with child C into A with child B gives one A with
    // children B and C. Clones appended in earlier rounds are searched too, so equal siblings in
    // source end up as one child.
    for (int32_t j = 1; j <= target.ChildCount() && !merged; ++j)
      merged = Merge(*target.GetChild(j), child);
    if (!merged) target.AddChild(CloneTree(&child));
  }
  return true;
}

// --- TEmbedPath --------------------------------------------------------------------

int32_t TEmbedPath::Add(std::unique_ptr<TEmbedMetaRouteUnit> unit) {
  return AddOwned(units_, std::move(unit));
}

int32_t TEmbedPath::AddStep(int32_t idt, int32_t ida, int32_t ide) {
  // The constructor takes ide before ida, hence the swap: AddStep(1, 2, 3) gives IDT 1, IDA 2 and
  // IDE 3.
  return Add(std::make_unique<TEmbedMetaRouteUnit>(idt, ide, ida));
}

void TEmbedPath::Assign(const TEmbedPath& path) {
  // Guards against Clear freeing the units before they are cloned.
  if (&path == this) return;
  units_.Clear();
  for (int32_t i = 1; i <= path.Count(); ++i)
    Add(CloneUnitAs<TEmbedMetaRouteUnit>(path.GetUnit(i)));
}

std::unique_ptr<TEmbedPath> TEmbedPath::Clone(const TEmbedPath* path) {
  if (path == nullptr) return nullptr;
  std::unique_ptr<TEmbedPath> clone = NewOfOwnClass(*path);
  clone->Assign(*path);
  return clone;
}

std::string TEmbedPath::Text() const {
  // An empty path gives just this prefix; each step then adds its own trailing separator, the last
  // one included.
  std::string text = std::string(ClassName()) + ": ";
  for (int32_t i = 1; i <= Count(); ++i) {
    const TEmbedMetaRouteUnit& unit = *GetUnit(i);
    text += Format("idt=%d, ida=%d, ide=%d;  ", {unit.IDT, unit.IDA, unit.IDE});
  }
  return text;
}

}  // namespace zn
