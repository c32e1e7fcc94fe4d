// The meta constructor's sortings and automatic groupings: creating and finding
// sortings, the key of a sorted list, the unique classes (classes whose objects a unique
// sorting keyed by a reference holds) and the groupings built between related classes.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Lists.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

// Lookups walk a type's attributes and load a TSorting for each sorting attribute; the two public
// finders share that walk and differ only in how they compare routes. CollectSortings goes the
// opposite way, from a class through the sockets of its references to the sortings that consume
// them, and GetUniqueClassInfo takes the first unique one keyed by a reference. The groupings
// build on that result, so the references and the sorting must have been applied before
// AutoCreateGroupings runs. CreateTransferClass shows the whole order: class, relation, sorting,
// second relation, groupings.
constexpr int32_t kStandardClassIDT = 31;

// Returns void, so a caller can write "return GroupingLog(...)" to log the reason and leave in one
// statement.
void GroupingLog(std::string_view text) {
  MetaConstructorLog("autoCreateGroupings: " + std::string(text));
}

// The opposite attribute of a reference; nil when it has none.
TAttr* OppositeOrNil(TMetaConstructor& mc, TType* type, int32_t ida) {
  // Id 0 stands for "no opposite" and is tested first, so GetOppositeAttr is asked only for a pair
  // that exists.
  if (type == nullptr || mc.GetOppositeAttrId(type, ida) == 0) return nullptr;
  TType* oppositeType = nullptr;
  return mc.GetOppositeAttr(type, ida, oppositeType);
}

// The sortings of the type in IDA order, each loaded from its sorting attribute.
template <typename F>
TAttr* FindSorting(TMetaConstructor& mc, TType* type, const TAttr* baseAttr, F matches) {
  // Without this test a nil base would equal the base of a sorting whose GetBaseAttr gives nil,
  // and a false match could come back.
  if (type == nullptr || baseAttr == nullptr) return nullptr;
  TAttr* attr = nullptr;
  // NextAttr moves the cursor it is given: nil starts the walk, and false ends it.
  while (type->NextAttr(attr)) {
    if (!TMetaConstructor::isSortingAttr(attr)) continue;
    std::unique_ptr<TSorting> sorting =
        TSorting::CreateByAddr(&mc, true, std::make_unique<TAttrAddr>(type->IDT, attr->IDA));
    // Bases are compared as pointers, so the caller must pass the declaration's own attribute
    // object, not an equal copy. The cheaper base test also spares the route comparison for
    // sortings of other lists.
    if (sorting->GetBaseAttr() != baseAttr) continue;
    if (matches(*sorting)) return attr;
  }
  return nullptr;
}

// A route ends in the attribute (by IDA); a missing route matches only a missing one.
bool RouteEndsIn(const TMetaRoute* route, TAttr* end, const TAttr* wanted) {
  if (route == nullptr || wanted == nullptr) return route == nullptr && wanted == nullptr;
  // A route that does not resolve to an attribute (end is nil) matches nothing.
  return end != nullptr && end->IDA == wanted->IDA;
}

// Compares whole paths, not just their ends: the route is first turned into an atom path read from
// the start type. A route that gives no path matches nothing, while two missing routes match each
// other.
bool SamePath(const TDeclaration& decl, const TType* start, const TMetaRoute* route,
              const TAtomPath* wanted) {
  if (route == nullptr || wanted == nullptr) return route == nullptr && wanted == nullptr;
  std::unique_ptr<TAtomPath> path = RouteToAtomPath(decl, start, route);
  return path != nullptr && path->IsEqual(wanted);
}

}  // namespace

// --- Creating and finding sortings -----------------------------------------------------------

std::unique_ptr<TSorting> TMetaConstructor::NewSorting(bool keep, std::string_view name,
                                                       int32_t setElem,
                                                       std::unique_ptr<TMetaRoute> filterPath,
                                                       std::unique_ptr<TMetaRoute> keyPath,
                                                       bool flag, int32_t baseIDA,
                                                       int32_t baseIDT) {
  // The parameters take the base as IDA then IDT, but TAttrAddr takes IDT first; swapping them
  // would still compile, as both are int32_t.
  std::unique_ptr<TSorting> sorting =
      TSorting::CreateForBase(this, std::make_unique<TAttrAddr>(baseIDT, baseIDA));
  sorting->Name = std::string(name);
  sorting->SetElem = setElem;
  // The sorting takes over both routes. A nil filterPath leaves it without a filter, which is what
  // the finders later match with a nil filter.
  sorting->SetLockerRoute(std::move(filterPath));
  sorting->SetKeyRoute(std::move(keyPath));
  sorting->KeyUnique = flag;
  // Apply comes last, after the name, element, routes and uniqueness have all been set.
  sorting->Apply();
  // The sorting is applied whatever keep says; keep only decides whether the caller gets the
  // TSorting object or it is freed here.
  if (!keep) return nullptr;
  return sorting;
}

// A filterIDA of 0 means no filter and ignores filterElem. The key has no such marker: a route is
// built for whatever keyIDA is passed.
std::unique_ptr<TSorting> TMetaConstructor::NewSortingByIds(bool keep, std::string_view name,
                                                            int32_t setElem, int32_t filterElem,
                                                            int32_t filterIDA, int32_t keyElem,
                                                            int32_t keyIDA, bool keyUnique,
                                                            int32_t baseIDA, int32_t baseIDT) {
  std::unique_ptr<TMetaRoute> filter =
      filterIDA != 0 ? TMetaRoute::CreateTo(filterIDA, false, nullptr, filterElem) : nullptr;
  return NewSorting(keep, name, setElem, std::move(filter),
                    TMetaRoute::CreateTo(keyIDA, false, nullptr, keyElem), keyUnique, baseIDA,
                    baseIDT);
}

TAttr* TMetaConstructor::FindSortingByAttrs(TType* type, const TAttr* baseAttr,
                                            const TAttr* filterAttr, const TAttr* keyAttr) {
  // One nil is a real condition: a nil filterAttr finds only sortings without a filter. Two nils
  // would ask for a sorting with neither route, so that is refused as a caller's mistake.
  if (keyAttr == nullptr && filterAttr == nullptr)
    RaiseError("(KeyAttr = nil) and (FilterAttr = nil)");
  return FindSorting(*this, type, baseAttr, [&](const TSorting& sorting) {
    return RouteEndsIn(sorting.KeyRoute.get(), sorting.ResolveKey(), keyAttr) &&
           RouteEndsIn(sorting.LockerRoute.get(), sorting.ResolveLocker(), filterAttr);
  });
}

TAttr* TMetaConstructor::FindSortingByPaths(TType* type, const TAttr* baseAttr,
                                            const TAtomPath* filterPath,
                                            const TAtomPath* keyPath) {
  if (keyPath == nullptr && filterPath == nullptr)
    RaiseError("(KeyPath = nil) and (FilterPath = nil)");
  const TDeclaration& decl = *GetDeclaration();
  return FindSorting(*this, type, baseAttr, [&](const TSorting& sorting) {
    // Both routes are read from the sorting's reference type, so the wanted paths must start at
    // that type too.
    const TType* start = sorting.GetRefType();
    return SamePath(decl, start, sorting.KeyRoute.get(), keyPath) &&
           SamePath(decl, start, sorting.LockerRoute.get(), filterPath);
  });
}

std::unique_ptr<TIndexList> TMetaConstructor::GetSortingsOfBase(TType* type,
                                                                const TAttr* baseAttr) {
  if (!isBaseListRefAttr(baseAttr))
    RaiseError("атрибут не является базовым для сортировок"_cp);
  // The items are IDAs packed by IntToItem, not objects, so the list has nothing to free.
  auto list = std::make_unique<TIndexList>(freeKeep);
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    if (!isSortingAttr(attr)) continue;
    // The base of a sorting is the opposite of its opposite.
    TType* oppositeType = nullptr;
    if (GetOppositeAttrId(type, attr->IDA) == 0) continue;
    TAttr* opposite = GetOppositeAttr(type, attr->IDA, oppositeType);
    // For example, sorting attribute 7 has opposite 3 on the other type, and the opposite of 3 is
    // base list 5; then 7 is listed when baseAttr has IDA 5. The trip back leads to the base, not
    // to 7, and no TSorting has to be loaded.
    if (GetOppositeAttrId(oppositeType, opposite->IDA) == baseAttr->IDA)
      list->Add(IntToItem(attr->IDA));
  }
  return list;
}

// Gives the attribute a keyed list is ordered by, or nil if the attribute is not a keyed list
// reference. For a sorting, unit becomes the element of the key route's last step; in the other
// cases it stays 0. A base list is keyed by the primary attribute of its target type.
TAttr* TMetaConstructor::GetSortingKeyTarget(TType* type, int32_t ida, int32_t& unit) {
  unit = 0;
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || !attr->isList() || attr->KeyType == nullptr || !isRefAttr(attr))
    return nullptr;
  if (isSortingAttr(attr)) {
    std::unique_ptr<TSorting> sorting =
        TSorting::CreateByAddr(this, true, std::make_unique<TAttrAddr>(type->IDT, ida));
    if (sorting->KeyRoute == nullptr) return nullptr;
    unit = sorting->KeyRoute->Last().Element;
    return sorting->ResolveKey();
  }
  if (isBaseListRefAttr(attr)) return attr->AType != nullptr ? attr->AType->PrimaryAttr : nullptr;
  IfElseOutOfRange("isSortingAttr(Attr)");
}

// --- Unique classes --------------------------------------------------------------------------

void TMetaConstructor::CollectSortings(TType* type, std::vector<std::unique_ptr<TSorting>>& list,
                                       bool onlyFlagged, bool refKeys, bool otherKeys) {
  // Sortings are appended, so whatever the list already held stays in it.
  if (type == nullptr) return;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    if (!isBaseRefAttr(attr)) continue;
    TSocket* socket = nullptr;
    while (attr->NextSocket(socket, 0)) {
      if (!socket->isTrpSet()) continue;
      // The three outputs start as nil for each socket, so a consumer found for one socket cannot
      // be taken for that of the next.
      TSocket* consumer = nullptr;
      TAttr* consumerAttr = nullptr;
      TType* consumerType = nullptr;
      FollowToConsumer(type->IDT, attr->IDA, socket->IDS, consumer, consumerAttr, consumerType);
      if (consumerType == nullptr || !isSortingAttr(consumerAttr)) continue;
      std::unique_ptr<TSorting> sorting = TSorting::CreateByAddr(
          this, true, std::make_unique<TAttrAddr>(consumerType->IDT, consumerAttr->IDA));
      const TAttr* key = sorting->GetKeyAttr();
      const bool byRef = isRefAttr(key);
      // The two flags choose by kind of key: refKeys true with otherKeys false keeps only sortings
      // whose key is a reference. With both false nothing is collected.
      if (!((byRef && refKeys) || (!byRef && otherKeys))) continue;
      if (onlyFlagged && !sorting->KeyUnique) continue;
      list.push_back(std::move(sorting));
    }
  }
}

bool TMetaConstructor::GetUniqueClassInfo(TType* type, TAttr*& refA,
                                          std::unique_ptr<TAttrAddr>& sortingAddr,
                                          TAttr*& refC) {
  // The outputs are cleared first and filled only after every check, so they are empty both on
  // false and when an error is raised.
  refA = nullptr;
  refC = nullptr;
  sortingAddr.reset();
  std::vector<std::unique_ptr<TSorting>> sortings;
  CollectSortings(type, sortings, true, true, false);
  if (sortings.empty()) return false;
  // If several sortings qualify, the first in attribute and socket order decides.
  const TSorting& sorting = *sortings.front();
  TAttr* base = sorting.GetBaseAttr();
  TType* baseType = sorting.GetBaseType();
  // The base list's opposite is the reference by which an object of the class belongs to that
  // list; together with the sorting's key it identifies the object.
  TAttr* a = base != nullptr ? OppositeOrNil(*this, baseType, base->IDA) : nullptr;
  TAttr* c = sorting.GetKeyAttr();
  if (a == nullptr) RaiseError("ref1 = nil");
  if (c == nullptr) RaiseError("ref2 = nil");
  TType* sourceType = base->AType;
  if (sourceType == nullptr) RaiseError("sourceType = nil");
  // The base list must hold objects of the class that was asked about, otherwise the two
  // references would not describe it.
  if (!sourceType->Compare(type)) RaiseError("not sourceType.Compare(AType)");
  refA = a;
  refC = c;
  // The address is copied because the sorting belongs to the local vector and is freed on return.
  sortingAddr = CopyAsAttrAddr(sorting.SortAttrAddr.get());
  return true;
}

// False means that no qualifying sorting exists; a sorting with a missing or mismatched part
// raises an error instead.
bool TMetaConstructor::IsUniqueClass(TType* type) {
  TAttr* refA = nullptr;
  TAttr* refC = nullptr;
  std::unique_ptr<TAttrAddr> sortingAddr;
  return GetUniqueClassInfo(type, refA, sortingAddr, refC);
}

// --- Automatic groupings ---------------------------------------------------------------------

void TMetaConstructor::AutoCreateGroupings(TType* thisType, TType* oppType) {
  GroupingLog("================== AutoCreateGroupings ===================");
  GroupingLog("AThisType:" + NameOf(thisType));
  GroupingLog("AOppType:" + NameOf(oppType));
  doAutoCreateGroupings(thisType, oppType);
  // The references of this type taken as the attributes are now (the groupings made
  // above add none).
  std::vector<TType*> others;
  // The targets are gathered before any is handled, so the walk is over before a grouping is
  // applied. References to oppType are left out, as that pair has just been done.
  TAttr* attr = nullptr;
  while (thisType->NextAttr(attr))
    if (isBaseRefAttr(attr) && attr->AType != nullptr && !attr->AType->Compare(oppType))
      others.push_back(attr->AType);
  for (TType* other : others) doAutoCreateGroupings(thisType, other);
}

// Say oppType is a stock row, unique by warehouse (refA) and goods (refC), and thisType refers to
// all three. The grouping then targets the stock row reference: the warehouse reference leads to
// the sorted list, and the goods reference gives the key in it. Each unmet condition is logged and
// ends the call with nothing changed, since only the final Apply writes.
void TMetaConstructor::doAutoCreateGroupings(TType* thisType, TType* oppType) {
  GroupingLog("================== doAutoCreateGroupings ===================");
  GroupingLog("AThisType:" + NameOf(thisType));
  GroupingLog("AOppType:" + NameOf(oppType));
  TAttr* rThisOpp = FindRefAttrTo(thisType, oppType);
  if (rThisOpp == nullptr) return GroupingLog("rThisOppType = nil");
  TAttr* refA = nullptr;
  TAttr* refC = nullptr;
  std::unique_ptr<TAttrAddr> sortingAddr;
  if (!GetUniqueClassInfo(oppType, refA, sortingAddr, refC))
    return GroupingLog(NameOf(oppType) + " is not isUniqueClass()");
  auto describe = [](const TAttr* ref) {
    return NameOf(ref->AType) + " / " + IntToStr(ref->IDA) + " / " + ref->Name;
  };
  GroupingLog("refA:" + describe(refA));
  GroupingLog("refC:" + describe(refC));
  if (refA->AType == nullptr || !refA->AType->isUserClass())
    return GroupingLog("not refA.AType.isUserClass: " + NameOf(refA->AType));
  if (refC->AType == nullptr || !refC->AType->isUserClass())
    return GroupingLog("not refC.AType.isUserClass: " + NameOf(refC->AType));
  // Lets the method run again on the same pair without adding a second grouping to the reference.
  if (FindSocket(rThisOpp, skMain, -1, 5, 1) != nullptr) return GroupingLog("grouping already exist");
  TAttr* rThisA = FindRefAttrTo(thisType, refA->AType);
  TAttr* rThisC = FindRefAttrTo(thisType, refC->AType);
  if (rThisA == nullptr || rThisC == nullptr)
    return GroupingLog("((rThisA = nil) or (rThisC = nil))");
  GroupingLog("typeA: " + NameOf(rThisA->AType));
  GroupingLog("typeC: " + NameOf(rThisC->AType));
  // When both references lead to the same class, one two-unit transfer reference has to supply
  // both the list owner and the key.
  const bool transfer = rThisA->AType->Compare(rThisC->AType);
  if (transfer) {
    GroupingLog("assumes transfer grouping...");
    auto needTransfer = [](const TAttr* ref) {
      if (GetRefUnits(ref) != 2) {
        GroupingLog("need 2 units reference");
        return false;
      }
      if (GetRefKind(ref) != rkTransfer) {
        GroupingLog("need rkTransfer reference: " + IntToStr(GetRefKind(ref)));
        return false;
      }
      return true;
    };
    if (!needTransfer(refA)) return;
    // The two units must come from one attribute of thisType; two separate references to the class
    // would not form such a pair.
    if (rThisA != rThisC) return GroupingLog("need equal references");
    if (!needTransfer(rThisA)) return;
  }
  GroupingLog("creating...");
  auto grouping = std::make_unique<TGrouping>(this, true);
  grouping->InFuncKind = ifkCalculate;
  grouping->SetTargetElem(std::make_unique<TElemAddr>(thisType->IDT, rThisOpp->IDA, 0));
  // The route ends in the sorted list, and the interim step through rThisA leads from thisType to
  // the object that owns it.
  auto listRoute = TMetaRoute::CreateTo(sortingAddr->IDA, false, nullptr, 0);
  auto step = std::make_unique<TInterimMetaRouteUnit>();
  step->IDA = rThisA->IDA;
  // In a transfer, unit 1 of the reference picks the list's owner and unit 2, in the key route
  // below, is looked up in that list. Otherwise both are plain references and use element 0.
  step->GetElement = transfer ? 1 : 0;
  listRoute->Path().Add(std::move(step));
  grouping->SetListRoute(std::move(listRoute));
  grouping->SetKeyRoute(TMetaRoute::CreateTo(rThisC->IDA, false, nullptr, transfer ? 2 : 0));
  grouping->AutoCreateConst = true;
  grouping->AutoCreate = true;
  grouping->Apply();
}

TType* TMetaConstructor::CreateTransferClass(TType* type, TType* oppType) {
  std::unique_ptr<TVType> link = NewType("<=Новый класс->"_cp, tkClass, kStandardClassIDT);
  TType* linkType = link->GetType();
  // The relation object is kept because the sorting below needs both of its ends: the reference
  // for the key and its opposite list as the base.
  std::unique_ptr<TRelation> transfer =
      CreateRelation(true, linkType, 0, 0, 0, 0, 2, false, rkTransfer, "", "", oppType);
  TType* listType = nullptr;
  TAttr* list = transfer->GetOppositeAttr(&listType);
  // The key is element 2 of the transfer reference and is unique. This is what makes the new class
  // pass GetUniqueClassInfo, with the transfer reference serving as both refA and refC.
  std::unique_ptr<TSorting> sorting =
      NewSorting(true, "сортировка"_cp, 1, nullptr,
                 TMetaRoute::CreateTo(transfer->GetAttr()->IDA, false, nullptr, 2), true,
                 list->IDA, listType->IDT);
  // This reference must exist before the groupings are made: doAutoCreateGroupings looks for it
  // first and gives up if type has none to the new class.
  std::unique_ptr<TRelation> single =
      CreateRelation(true, type, 0, 0, 0, 0, 1, false, rkSingle, "", "", linkType);
  AutoCreateGroupings(type, linkType);
  return linkType;
}

}  // namespace zn
