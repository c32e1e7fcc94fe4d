/*
 * Decides whether an object or list element passes the source's class, relation, user, dynamic,
 * external and script filters, with shortcuts for conditions on the list's key. The flags say
 * which checks apply; they are computed on first use and kept until InvalidateFilters. On an open
 * list NarrowKeyRange turns key comparisons of the user filter into a position range, and
 * DecideKeyOnly finds whether the formulas can run from the key alone; PassesFilters then uses
 * both. Formula operands get their values from FilterValue, which reads the object in checked_ or
 * the key under the cursor, so both must belong to the element tested.
 */
#include "session/datasource/SC_SrvListFilters.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "script/omDataReader.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_SrvListCursor.h"

namespace zn {

namespace {

// Restores the checked object when a check ends, also by an exception.
class TCheckedScope {
 public:
  // The slot is held by reference and its former value saved, so a check nested in another gives
  // the outer one its object back.
  TCheckedScope(TStructValImpl*& slot, TStructValImpl* object) : slot_(slot), saved_(slot) {
    slot_ = object;
  }
  ~TCheckedScope() { slot_ = saved_; }
  TCheckedScope(const TCheckedScope&) = delete;
  TCheckedScope& operator=(const TCheckedScope&) = delete;

 private:
  TStructValImpl*& slot_;
  TStructValImpl* saved_;
};

// The object's class as stored with it; the struct value's own type otherwise.
const TType* ObjectType(TStructValImpl& object) {
  if (const TType* stored = object.ReadStoredType()) return stored;
  return object.GetType();
}

// An item that is no operation gives the empty name, which matches neither "and" nor a comparison,
// so callers need no separate test of the item's type. The static string keeps the returned
// reference valid.
const std::string& OperationName(const TCustomFormulaItem& item) {
  static const std::string none;
  return item.AType == fiOperation && item.Operation != nullptr ? item.Operation->Name : none;
}

bool IsKeyComparison(const std::string& name) {
  return name == ">" || name == "<" || name == ">=" || name == "<=";
}

// The comparison as seen with the key on the left.
std::string Mirrored(const std::string& name) {
  if (name == ">") return "<";
  if (name == "<") return ">";
  if (name == ">=") return "<=";
  return ">=";
}

// The items of the tree with their chain of ancestors, parents before children.
template <typename Visit>
void VisitWithAncestors(TCustomFormulaItem* item, std::vector<TCustomFormulaItem*>& ancestors,
                        const Visit& visit) {
  if (item == nullptr) return;
  // The item is visited before it joins the chain, so the chain ends with its direct parent and is
  // empty for the root.
  visit(*item, ancestors);
  ancestors.push_back(item);
  VisitWithAncestors(item->Left.get(), ancestors, visit);
  VisitWithAncestors(item->Right.get(), ancestors, visit);
  ancestors.pop_back();
}

template <typename Visit>
void VisitDataItems(TCustomFormulaItem* item, const Visit& visit) {
  if (item == nullptr) return;
  if (auto* data = dynamic_cast<TDataFormulaItem*>(item)) visit(*data);
  VisitDataItems(item->Left.get(), visit);
  VisitDataItems(item->Right.get(), visit);
}

}  // namespace

TSrvListFilters::TSrvListFilters(TSrvFilterHost& host) : host_(host) {}
TSrvListFilters::~TSrvListFilters() = default;

// --- Flags ---------------------------------------------------------------------------

bool TSrvListFilters::FiltersActive() { return Flags() != 0; }

uint32_t TSrvListFilters::Flags() {
  if (!computed_) ComputeFlags();
  return flags_;
}

void TSrvListFilters::InvalidateFilters() {
  flags_ = 0;
  computed_ = false;
  keyOnly_ = false;
  // A filter may have been replaced: no item is known to read the key until the next
  // opening decides it again.
  ForgetKeyItems();
  SwitchComparisonsOn();
}

// A comparison that is off rejects nothing, because the key range stands in for it. Whoever drops
// the range flag must therefore switch the comparisons on again, or the condition would be tested
// nowhere. The user filter's tree is enough, since NarrowKeyRange switches items off in no other.
void TSrvListFilters::SwitchComparisonsOn() {
  if (userFilter_ != nullptr)
    VisitDataItems(userFilter_->Root.get(), [](TDataFormulaItem& item) { item.Active = true; });
}

void TSrvListFilters::ComputeFlags() {
  flags_ = 0;
  classEntity_ = nullptr;
  // Set before the early return, so a source that is no list keeps its zero flags and is not
  // examined again at each call.
  computed_ = true;
  TCustomDataSource& source = host_.FilterSource();
  if (!source.GetIsList()) return;
  if (source.GetUserFilterUsed()) flags_ |= kSrvFilterUser;
  for (int32_t k = 1; k <= host_.DynamicFilterCount(); ++k)
    if (host_.DynamicFilter(k) != nullptr) flags_ |= kSrvFilterDynamic;
  std::shared_ptr<TOMType> classType = source.GetClassType();
  TOMGlobal* global = source.AccessObject();
  if (TDSLink* link = host_.FilterListLink(); link != nullptr && global != nullptr) {
    const TOMAttrAddr* masterRef = link->GetMasterRefAddr();
    std::shared_ptr<TOMAttr> attr =
        TOMAddr::IsValid(masterRef) ? global->GetAttr(*masterRef) : nullptr;
    // The class check is needed only when the link's list is declared for another type than the
    // source's class. When both have the same declaration the flag stays off, and this check alone
    // then gives no reason to load the object.
    if (attr != nullptr && attr->IsObjectList() && classType != nullptr &&
        attr->Target() != nullptr && attr->Target()->Decl() != classType->Decl()) {
      flags_ |= kSrvFilterClass;
      classEntity_ = classType->Decl();
    }
    const TOMAttrAddr* slaveRef = link->GetSlaveRefAddr();
    if (TOMAddr::IsValid(slaveRef) && slaveRef->Elem != 0) flags_ |= kSrvFilterRelation;
  }
  if (host_.HasCheckObjectHandler()) flags_ |= kSrvFilterExternal;
  if (host_.HasScriptFilter() && !source.GetScriptFilter().empty()) flags_ |= kSrvFilterScript;
}

// --- Checks --------------------------------------------------------------------------

bool TSrvListFilters::PassesFilters(TStructValImpl* object) {
  const uint32_t flags = Flags();
  TCheckedScope checked(checked_, object);
  // The range is tested against the cursor's position and not against the object, so the cursor
  // must already stand on the element being checked.
  if ((flags & kSrvFilterKeyRange) != 0) {
    TListVal* list = host_.FilterList();
    if (list != nullptr && !InKeyRange(list->GetPosition())) return false;
  }
  // The relation is looked at only once the class passed: an object of another class may
  // have no such layer.
  if ((flags & kSrvFilterClass) != 0 && object != nullptr && !ClassPasses(*object)) return false;
  if ((flags & kSrvFilterRelation) != 0 && object != nullptr && !RelationPasses(*object))
    return false;
  // The setting is read again here, so a user filter switched off after the flags were computed no
  // longer rejects anything.
  if ((flags & kSrvFilterUser) != 0 && host_.FilterSource().GetUserFilterUsed()) {
    TDSFilter* filter = UserFilter();
    if (filter != nullptr && !CheckFilter(*filter)) return false;
  }
  if ((flags & kSrvFilterDynamic) != 0) {
    TOMGlobal* global = host_.FilterSource().AccessObject();
    for (int32_t k = 1; k <= host_.DynamicFilterCount(); ++k) {
      TDSFilter* filter = BoundDynamicFilter(k);
      if (filter == nullptr) continue;
      if (!keyOnly_ && object != nullptr) {
        const TType* type = ObjectType(*object);
        std::shared_ptr<TOMType> filterClass =
            filter->ClassAddr != nullptr && global != nullptr
                ? global->GetTypeByAddr(*filter->ClassAddr)
                : nullptr;
        // An object outside the filter's class is rejected outright; the filter is not merely
        // passed over for it. A class that cannot be resolved rejects the object too.
        if (type == nullptr || filterClass == nullptr || !type->GetISA(filterClass->Decl()))
          return false;
      }
      if (!CheckFilter(*filter)) return false;
    }
  }
  if ((flags & kSrvFilterExternal) != 0) {
    bool pass = true;
    host_.CheckObject(object, pass);
    if (!pass) return false;
  }
  if ((flags & kSrvFilterScript) != 0) return host_.ScriptFilterPasses(object);
  return true;
}

bool TSrvListFilters::PassesFiltersAt(const TOMDObjAddr& addr) {
  // With the list closed there is no position to test and no key to read. The range and the
  // key-only mode are given up and the comparisons switched on, so that the formulas judge the
  // object itself. Flags not yet computed need none of this.
  if (host_.FilterList() == nullptr && computed_) {
    flags_ &= ~kSrvFilterKeyRange;
    keyOnly_ = false;
    ForgetKeyItems();
    SwitchComparisonsOn();
  }
  // In this mode the address is not used: the answer is for the element under the list's cursor,
  // which the caller must have placed on the same object.
  if (keyOnly_) return PassesFilters(nullptr);
  std::unique_ptr<TStructValImpl> object =
      TStructValImpl::CreateByAddr(const_cast<TOMDObjAddr&>(addr).GetDataAddr());
  return PassesFilters(object.get());
}

bool TSrvListFilters::ClassPasses(TStructValImpl& object) const {
  const TType* type = ObjectType(object);
  return type != nullptr && classEntity_ != nullptr && type->GetISA(classEntity_);
}

// Without a usable slave reference nothing restricts the layer, and the object passes. Otherwise
// the layer in its address must equal the reference's element.
bool TSrvListFilters::RelationPasses(TStructValImpl& object) {
  TDSLink* link = host_.FilterListLink();
  const TOMAttrAddr* slaveRef = link != nullptr ? link->GetSlaveRefAddr() : nullptr;
  if (!TOMAddr::IsValid(slaveRef)) return true;
  return object.Addr().GetLayer() == slaveRef->Elem;
}

bool TSrvListFilters::CheckFilter(TDSFilter& filter) {
  // IsTrue already answers false for a check that raises a zn exception; anything else
  // a formula raises counts the same.
  try {
    return filter.IsTrue();
  } catch (const std::exception&) {
    return false;
  }
}

// --- The value provider --------------------------------------------------------------

std::unique_ptr<TAtomValue> TSrvListFilters::FilterValue(TDataFormulaItem& item) {
  // Key items come first, so they are answered from the list even when no object is loaded. They
  // are known by the address of the item, not by its contents.
  if (keyItems_.contains(&item)) {
    TListVal* list = host_.FilterList();
    return list != nullptr && list->HasCurrent() ? TAtomValue::Clone(list->GetKeyAtom())
                                                 : nullptr;
  }
  if (const auto* attr = dynamic_cast<const TOMAttrAddr*>(item.Addr.get())) {
    // An attribute other than a known key item needs the object; without one its value is null.
    if (checked_ == nullptr) return nullptr;
    std::unique_ptr<TAtomPath> path = AttrAddrToAtomPath(*attr);
    std::unique_ptr<TCustomVal> value =
        ReadStructValueByPath(*checked_, *path, item.OutFunc, nullptr, nullptr);
    return AtomCopyOf(value.get());
  }
  if (const auto* var = dynamic_cast<const TOMVarAddr*>(item.Addr.get())) {
    TOMValue& value = host_.FilterSource().Vars().GetValue(*var);
    return AtomCopyOf(value.Val());
  }
  return nullptr;
}

// --- Filters -------------------------------------------------------------------------

std::unique_ptr<TDSFilter> TSrvListFilters::MakeFilter(PCell block) {
  std::unique_ptr<TDSFilter> filter = host_.FilterSource().CreateFilter(block);
  // The provider captures this object, so the filter may be evaluated only while this object
  // lives.
  filter->OnGetValue = [this](TDataFormulaItem& item) { return FilterValue(item); };
  return filter;
}

TDSFilter* TSrvListFilters::UserFilter() {
  if (userFilter_ == nullptr) {
    PCell block = host_.FilterSource().Tree().GetCell(kDSNodeUserFilter);
    if (block == nullptr) return nullptr;
    userFilter_ = MakeFilter(block);
  }
  return userFilter_.get();
}

void TSrvListFilters::DropUserFilter() {
  // The set holds plain pointers into the filter's tree. It is emptied before the tree is freed,
  // or a later item at the same address could be taken for a key item.
  ForgetKeyItems();
  userFilter_.reset();
}

TDSFilter* TSrvListFilters::BoundDynamicFilter(int32_t k) {
  TDSFilter* filter = host_.DynamicFilter(k);
  // A provider already set is kept, so repeated calls bind a filter once.
  if (filter != nullptr && !filter->OnGetValue)
    filter->OnGetValue = [this](TDataFormulaItem& item) { return FilterValue(item); };
  return filter;
}

// --- Key range and key-only ------------------------------------------------------------

bool TSrvListFilters::IsKeyItem(const TDataFormulaItem& item, const TAtomPath& keyPath) const {
  const auto* attr = dynamic_cast<const TOMAttrAddr*>(item.Addr.get());
  if (attr == nullptr || !TOMAddr::IsValid(attr)) return false;
  std::unique_ptr<TAtomPath> path = AttrAddrToAtomPath(*attr);
  return path->IsEqual(&keyPath);
}

// Each usable comparison moves one end of the range by a binary search. With keys 10, 20, 20, 30,
// 40 and the filter "key > 10 and 30 >= key", the first gives low = 1; the second, mirrored to
// "key <= 30", gives high = 4 - 1 = 3. The stored range is then 1 up to but not including 4, and a
// cursor at 0 moves to 1.
void TSrvListFilters::NarrowKeyRange() {
  // A range is found anew at every first opening: the comparisons an earlier opening
  // switched off count again until this one switches them off, so an opening that finds
  // no range (an empty list, no key) does not let every element pass them.
  flags_ &= ~kSrvFilterKeyRange;
  SwitchComparisonsOn();
  TListVal* list = host_.FilterList();
  const TAtomPath* keyPath = host_.FilterKeyPath();
  if (!FiltersActive() || (flags_ & kSrvFilterUser) == 0 || keyPath == nullptr ||
      list == nullptr || list->Count() == 0)
    return;
  TDSFilter* filter = UserFilter();
  if (filter == nullptr || filter->Root == nullptr) return;

  const int32_t count = list->Count();
  // The bound searches move the cursor, so its place is noted before the walk and restored or
  // clamped after it.
  const int32_t remembered = list->GetPosition();
  // The current element's object, for evaluating operands that read the object; made
  // only when one does.
  std::unique_ptr<TStructValImpl> current;
  auto currentObject = [&]() -> TStructValImpl* {
    if (current == nullptr && list->HasCurrent()) {
      std::unique_ptr<TAtomDataAddr> addr = CloneAsDataAddr(list->GetValueAtom());
      if (addr != nullptr) current = TStructValImpl::CreateByAddr(*addr);
    }
    return current.get();
  };

  int32_t low = 0;
  int32_t high = count - 1;
  bool found = false;
  std::vector<TCustomFormulaItem*> ancestors;
  std::vector<TCustomFormulaItem*> comparisons;
  VisitWithAncestors(filter->Root.get(), ancestors, [&](TCustomFormulaItem& item,
                                                        const std::vector<TCustomFormulaItem*>& up) {
    auto* key = dynamic_cast<TDataFormulaItem*>(&item);
    if (key == nullptr || !IsKeyItem(*key, *keyPath) || up.empty()) return;
    TCustomFormulaItem* comparison = up.back();
    const std::string& name = OperationName(*comparison);
    if (!IsKeyComparison(name)) return;
    // Every operation above the comparison must be "and". Under an "or", an element outside the
    // bound could still satisfy the filter, and cutting it off would lose it.
    for (size_t i = 0; i + 1 < up.size(); ++i)
      if (OperationName(*up[i]) != "and") return;
    const bool keyOnRight = comparison->Right.get() == &item;
    TCustomFormulaItem* otherItem = keyOnRight ? comparison->Left.get() : comparison->Right.get();
    auto* other = dynamic_cast<TDataFormulaItem*>(otherItem);
    if (other == nullptr) return;
    // An operand with an address is evaluated now, because the search needs a value; one without
    // an address already carries its own.
    if (other->Addr != nullptr) {
      TCheckedScope checked(checked_, currentObject());
      other->SetValue(FilterValue(*other));
    }
    const TAtomValue* v = other->Value.get();
    const std::string op = keyOnRight ? Mirrored(name) : name;
    if (op == ">") {
      low = std::max(low, ListKeyBound(*list, v, true));
    } else if (op == ">=") {
      low = std::max(low, ListKeyBound(*list, v, false));
    } else if (op == "<") {
      high = std::min(high, ListKeyBound(*list, v, false) - 1);
    } else {
      high = std::min(high, ListKeyBound(*list, v, true) - 1);
    }
    comparisons.push_back(comparison);
    found = true;
  });
  // The comparisons are switched off only once the walk is over, so that a second key
  // item under the same comparison is not counted twice.
  for (TCustomFormulaItem* comparison : comparisons) AsDataItem(*comparison).SetActive(false);

  const bool restorable = remembered >= 0 && remembered <= count;
  if (!found) {
    if (restorable) list->SetPosition(remembered);
    return;
  }
  keyLow_ = low;
  // The maximum keeps an impossible condition from giving a reversed range. On keys 10, 20, 20,
  // 30, 40, "key > 30 and key < 20" gives low = 4 and high = 0, stored as 4 to 4, which is empty.
  keyHigh_ = std::max(low, high + 1);
  flags_ |= kSrvFilterKeyRange;
  if (keyLow_ < keyHigh_) {
    list->SetPosition(std::clamp(remembered, keyLow_, keyHigh_ - 1));
  } else if (restorable) {
    list->SetPosition(remembered);
  }
}

// Collects the items that can be answered from the list's key and finds whether anything else
// needs the object. It needs an open list that is not empty. FiltersActive stands first in the
// condition because it computes the flags that are then read directly.
void TSrvListFilters::DecideKeyOnly() {
  keyOnly_ = false;
  ForgetKeyItems();
  const TAtomPath* keyPath = host_.FilterKeyPath();
  TListVal* list = host_.FilterList();
  if (!FiltersActive() || (flags_ & (kSrvFilterUser | kSrvFilterDynamic)) == 0 ||
      keyPath == nullptr || list == nullptr || list->Count() == 0)
    return;
  bool keyOnly = true;
  auto judge = [&](TDataFormulaItem& item) {
    if (dynamic_cast<const TOMAttrAddr*>(item.Addr.get()) == nullptr) return;
    // An item with an output function asks for more than the plain key, so it needs the object
    // even when its path is the key path.
    if (item.OutFunc != 0 || !IsKeyItem(item, *keyPath)) {
      keyOnly = false;
      return;
    }
    // The item stays in the set even if another one rules out the key-only mode; its value then
    // still comes from the list while the others read the object.
    keyItems_.insert(&item);
  };
  if ((flags_ & kSrvFilterUser) != 0)
    if (TDSFilter* filter = UserFilter()) VisitDataItems(filter->Root.get(), judge);
  if ((flags_ & kSrvFilterDynamic) != 0)
    for (int32_t k = 1; k <= host_.DynamicFilterCount(); ++k)
      if (TDSFilter* filter = BoundDynamicFilter(k)) VisitDataItems(filter->Root.get(), judge);
  // Class, relation, external and script checks are outside what the key can answer, so any one of
  // their flags rules the mode out. The range flag does not, since it needs only the position.
  keyOnly_ = keyOnly && (flags_ & ~(kSrvFilterUser | kSrvFilterDynamic | kSrvFilterKeyRange)) == 0;
}

}  // namespace zn
