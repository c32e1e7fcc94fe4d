/*
 * Creates, re-reads and edits a relation between two classes, which the metadata holds as two
 * attributes facing each other plus the connections that compute one from the other. The inherited
 * Apply runs Check, WriteToMeta and AfterApply; WriteToMeta resolves the kind to its row in kRows
 * before it branches, so the writers use that row untested. A new relation makes both sides first
 * and joins them afterwards, since a connection needs attributes that already have addresses,
 * while an existing one is changed in place. AttrAddr names the side the object looks from, and
 * the opposite side is found through the constructor. TUniqueRelationClass instead relates two
 * classes through a link class that refers to both and is sorted by one of them.
 */
#include "objectmodel/declarations/omVirtualRelation.h"

#include <memory>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omVirtualSources.h"

namespace zn {

namespace {

// Fixed numbers that the code addresses directly. Attribute numbers (IDA) and type numbers (IDT)
// are separate ranges, so the two values of 4 have nothing to do with each other.
constexpr int32_t kSelfIDA = 3;
constexpr int32_t kSuperObjectIDA = 4;
constexpr int32_t kLogicIDT = 4;
constexpr int32_t kSuperClassIDT = 30;
constexpr int32_t kStandardClassIDT = 31;

// Class names looked up in the functional registry. kDirectFunc is also compared with the class
// name of a stored functional in BuildConnection, so its spelling decides the input parameter
// there.
constexpr std::string_view kDirectFunc = "TInFunc_Direct";
constexpr std::string_view kListOfValuesFunc = "TInFunc_ListOfValues";
constexpr std::string_view kSimpleEqualFunc = "TInFunc_AnySimpleEqualWithoutUnset";

// Rows of kinds 1 .. 9 (see the header's table).
constexpr TRelKindRow kRows[9] = {
    {{PhysOuter, PhysExternalListOuter}, {0, 0}, 1, false},             // rkSingle
    {{PhysArray, PhysOuter}, {-1, 0}, 0, false},                        // rkEmbedding
    {{PhysOuter, PhysOuter}, {0, 0}, 1, true},                          // rkAccordance
    {{PhysOuter, PhysOuter}, {0, 0}, 1, true},                          // rkChain
    {{PhysExternalListOuter, PhysExternalListOuter}, {1, 1}, 1, true},  // rkChaotic
    {{PhysArrayOuter, PhysExternalListOuter}, {-1, 1}, 0, false},       // rkEnumeration
    {{PhysOuter, PhysExternalListOuter}, {0, 0}, 1, false},             // rkInternal
    {{PhysArrayOuter, PhysExternalListOuter}, {2, 1}, 2, false},        // rkTransfer
    {{PhysExternalListOuter, PhysOuter}, {0, 0}, 1, false},             // rkSingleInv
};

// The number of the incoming functional class; 0 when the registry has none.
int32_t InFuncIndex(std::string_view className) {
  return FuncManager().IndexOfClassName(fkIncoming, className);
}

// Compares the exact class name, so a functional of a derived class does not match; a null
// functional gives false.
bool IsFuncClass(const TFunctional* func, std::string_view className) {
  return func != nullptr && func->ClassName() == className;
}

// A negative dimension in the row means "as many as the multiplicity". With RefCount 5 an
// rkEmbedding side gets 5 when direct and 0 when inverse, while rkTransfer gives 2 and 1 whatever
// RefCount is.
int32_t DimensionOf(const TRelKindRow& row, bool inverse, int32_t refCount) {
  const int32_t dim = row.Dimension[inverse ? 1 : 0];
  return dim < 0 ? refCount : dim;
}

// The outgoing functional that passes a reference on with its key and logic locker; the
// routes name it by identity, so it lives while they are applied.
std::unique_ptr<TFuncEx> KeyEqualFunc() {
  return FuncManager().CreateFunc(fkOutgoing, FuncManager().KeyEqualFuncIndex());
}

// Runs f inside a fresh conglomerate of the session, closed also on an exception.
template <typename F>
void InConglomerate(TMetaConstructor& mc, F&& f) {
  // The guard is set up only after the conglomerate has opened, so a failing BeginConglomerate is
  // not followed by an EndConglomerate.
  mc.Alteration->BeginConglomerate(0);
  TScopeExit end([&] { mc.Alteration->EndConglomerate(); });
  f();
}

}  // namespace

// Kinds start at 1 and the array at 0, so kind 1 finds kRows[0] and kind 9 finds kRows[8]. Any
// other value gives null, which WriteToMeta turns into an error before MakeSide, BuildConnection
// or WriteExisting dereference the result.
const TRelKindRow* RelKindRow(uint8_t kind) {
  return kind >= rkSingle && kind <= rkSingleInv ? &kRows[kind - 1] : nullptr;
}

// --- TRelation: access -------------------------------------------------------------------

std::unique_ptr<TRelation> TRelation::CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                                   std::unique_ptr<TAttrAddr> addr) {
  // Without refresh only the address is set; the names, types, kind and condition are not read
  // from the metadata until Refresh is called.
  auto result = std::make_unique<TRelation>(constructor);
  result->SetAttrAddr(std::move(addr));
  if (refresh) result->Refresh();
  return result;
}

// For callers that cannot go on without the type: a type that does not resolve raises here instead
// of returning null.
TType& TRelation::RequireType(const TTypeAddr* addr) const {
  TType* type = TTypeAddr::GetTypeOf(addr, Decl());
  if (type == nullptr) RaiseError("класс отношения не задан"_cp);
  return *type;
}

// Uses GetDeclaration rather than Decl, so an object with no bound declaration or no address
// yields null instead of an error. Callers decide whether null is a failure (ReadFromMeta, Check)
// or a reason to stop quietly (AfterApply).
TAttr* TRelation::GetAttr() const {
  TDeclaration* decl = GetDeclaration();
  return decl != nullptr && AttrAddr != nullptr ? AttrAddr->GetAttr(*decl) : nullptr;
}

// The constructor needs somewhere to put the opposite type, so a local receives it and
// oppositeType may be null. Raises when the relation's own attribute is not found.
TAttr* TRelation::GetOppositeAttr(TType** oppositeType) const {
  TAttr* attr = GetAttr();
  if (attr == nullptr) RaiseNotFound(*this);
  TType* type = nullptr;
  TAttr* result = Constructor->GetOppositeAttr(AttrAddr->GetType(Decl()), attr->IDA, type);
  if (oppositeType != nullptr) *oppositeType = type;
  return result;
}

TType* TRelation::GetValueType() const {
  TAttr* attr = GetAttr();
  return attr != nullptr ? attr->AType : nullptr;
}

// The condition belongs to the first type. Null means either that no condition is set or that its
// number is unknown in that type; Check tells the two apart by testing ConditionAttr for 0 first.
TAttr* TRelation::GetConditionAttr() const {
  if (ConditionAttr == 0) return nullptr;
  TType* type = TTypeAddr::GetTypeOf(GetFirstTypeAddr(), Decl());
  return type != nullptr && type->HasIDA(ConditionAttr) ? type->Attrs()->GetAttr(ConditionAttr)
                                                        : nullptr;
}

// The base attribute is the inverse side: the own attribute when the object looks from there,
// otherwise the opposite one. WriteExisting looks for the base reference connection on it.
TAttr* TRelation::GetBaseAttr() const {
  return Inverse ? GetAttr() : GetOppositeAttr();
}

TType* TRelation::GetFirstType() const {
  return TTypeAddr::GetTypeOf(GetFirstTypeAddr(), Decl());
}

TType* TRelation::GetSecondType() const {
  return TTypeAddr::GetTypeOf(GetSecondTypeAddr(), Decl());
}

// Null stands for "no condition". The writers pass the result on even when it is null, so clearing
// ConditionAttr also reaches a connection that already exists.
std::unique_ptr<TMetaRoute> TRelation::ConditionRoute() const {
  if (ConditionAttr == 0) return nullptr;
  return TMetaRoute::CreateTo(ConditionAttr, false, nullptr, 0);
}

// --- TRelation: reading and checks ---------------------------------------------------------

void TRelation::ReadFromMeta() {
  TAttr* attr = GetAttr();
  if (attr == nullptr) RaiseNotFound(*this);
  TAttr* opposite = GetOppositeAttr();
  Name = attr->Name;
  BackName = opposite->Name;
  // The types follow the side the object looks from, not the direction: TypeA owns the attribute
  // of AttrAddr and TypeB is its value type, for an inverse attribute too. WriteNew rearranges its
  // types to agree with this.
  SetTypeA(std::make_unique<TTypeAddr>(AttrAddr->GetType(Decl())->IDT));
  SetTypeB(std::make_unique<TTypeAddr>(IDTOf(attr->AType)));
  Kind = TMetaConstructor::GetRefKind(attr);
  Inverse = TMetaConstructor::GetRefInverse(attr);
  RefCount = TMetaConstructor::GetRefUnits(attr);
  // The condition is the second context step of the chain's end behind the set
  // transport of the direct side.
  ConditionAttr = 0;
  const TAttr* direct = Inverse ? opposite : attr;
  TSocket* socket = nullptr;
  while (direct->NextSocket(socket, 0)) {
    if (!socket->isOut() || !socket->isTrpSet()) continue;
    if (socket->GetS != nullptr && socket->GetS->GetCtxS2 != nullptr)
      ConditionAttr = IDAOf(socket->GetS->GetCtxA2);
    // Only the first outgoing set socket is examined. If it has no second context step,
    // ConditionAttr stays 0 and later sockets are not searched.
    break;
  }
}

// An existing relation is compared with what is stored, because WriteExisting rewrites only part
// of each side. The condition is checked for new and existing relations alike.
void TRelation::Check() {
  if (!IsNew) {
    TAttr* attr = GetAttr();
    if (attr == nullptr) RaiseNotFound(*this);
    const TRelKind stored = TMetaConstructor::GetRefKind(attr);
    if (stored != Kind) {
      // These two kinds have identical rows in kRows (same physics, dimensions, forced count and
      // symmetry), so switching between them needs no rebuilt attributes. It is still allowed only
      // when the attribute's value type is TypeA, that is, when the class refers to itself.
      auto hierarchyOrSingle = [](TRelKind k) { return k == rkSingle || k == rkInternal; };
      const bool toItself =
          attr->AType != nullptr && attr->AType == TTypeAddr::GetTypeOf(TypeA.get(), Decl());
      if (!hierarchyOrSingle(stored) || !hierarchyOrSingle(Kind) || !toItself)
        RaiseError("запрещено менять вид отношения"_cp);
      MetaConstructorLog("Внимание! Изменение типа отношения."_cp);
    }
    // Physics and dimension are chosen by direction when a side is created, and WriteExisting does
    // not rewrite the physics, so the direction has to stay as stored.
    if (TMetaConstructor::GetRefInverse(attr) != Inverse)
      RaiseError("запрещено менять направление отношения"_cp);
    // The two exempt kinds are those with a ForcedCount of 0. This runs before WriteToMeta forces
    // the count, so changing an rkSingle relation from 1 to 5 is refused here instead of being
    // silently set back to 1.
    if (TMetaConstructor::GetRefUnits(attr) != RefCount && Kind != rkEmbedding &&
        Kind != rkEnumeration)
      RaiseError("кратность отношения можно менять только для перечисления и вложения"_cp);
  } else if (Kind == rkInternal) {
    // A second hierarchy relation is allowed: the finding is only logged, and the two attributes
    // returned are not used.
    TAttr* internal = nullptr;
    TAttr* opposite = nullptr;
    if (Constructor->HasInternalRefAttr(&RequireType(TypeA.get()), internal, opposite))
      MetaConstructorLog("Будет создано второе отношение объектной иерархии"_cp);
  }
  // A number that is not an attribute of the first type comes back as null and gets the same error
  // as a list or an attribute of a non-logical type.
  if (ConditionAttr != 0) {
    const TAttr* condition = GetConditionAttr();
    const TType* logic = Decl().Types().HasIDT(kLogicIDT) ? Decl().GetType(kLogicIDT) : nullptr;
    if (condition == nullptr || condition->isList() || condition->AType == nullptr ||
        !condition->AType->GetISA(logic))
      RaiseError("Условие к ссылке должно быть логическим атрибутом с унитарным элементом"_cp);
  }
}

// --- TRelation: writing ----------------------------------------------------------------------

void TRelation::WriteToMeta() {
  const TRelKindRow* row = RelKindRow(Kind);
  if (row == nullptr) RaiseError("Тип отношения не распознан"_cp);
  // A nonzero forced count overrides the caller's value: rkTransfer always gets 2 and rkSingle 1.
  // rkEmbedding and rkEnumeration have 0 here and keep what was set, which is why the range is
  // tested after this step.
  if (row->ForcedCount != 0) RefCount = row->ForcedCount;
  // The multiplicity is stored in one byte of the reference description.
  if (RefCount < 0 || RefCount > 255)
    RaiseErrorFmt("недопустимая кратность отношения: %d"_cp, {RefCount});
  if (IsNew)
    WriteNew();
  else
    WriteExisting();
}

// Makes the attribute of one side in the given type, with valueType as its value type, and returns
// it already applied, so that it has an address. The exception is a mount point, which is returned
// as read.
std::unique_ptr<TVAttr> TRelation::MakeSide(TType& type, const std::string& name, TType& valueType,
                                            bool inverse, const TElemAddr* key) {
  const TRelKindRow& row = *RelKindRow(Kind);
  // With the new embedding the inverse side is not created: the class's existing mount point
  // serves instead, and the name, value type and key passed in are not used.
  if (Kind == rkEmbedding && inverse && Decl().isNewEmbedding()) {
    TAttr* mount = Constructor->GetMountPointAttr(type.IDT);
    if (mount == nullptr) RaiseErrorFmt("В классе [%s] нет точки подключения"_cp, {type.Name});
    return TVAttr::CreateByAddr(Constructor, true,
                                std::make_unique<TAttrAddr>(type.IDT, mount->IDA));
  }
  const uint8_t physics = row.Physics[inverse ? 1 : 0];
  std::unique_ptr<TVAttr> side = TVAttr::CreateNew(Constructor, false, 0, &valueType, physics, name,
                                                   std::make_unique<TTypeAddr>(type.IDT));
  // WriteToMeta has limited RefCount to 0 .. 255, so the cast loses nothing; without that test 256
  // would be stored as 0.
  side->SetRefCount(static_cast<uint8_t>(RefCount));
  side->SetRefKind(Kind);
  side->SetRefInverse(inverse);
  side->SetRefRole(rrBase);
  TAttrProps& props = *side->Props;
  props.ElementCount = DimensionOf(row, inverse, RefCount);
  // Only a list side takes a key. The key type is the value type of the key attribute, and an
  // interval attribute makes the key complex. Without a key the list is still created, while a key
  // naming an unknown attribute raises before anything is applied.
  if (PhysicsIsList(physics) && key != nullptr) {
    const TType* keyType = key->GetType(Decl());
    const TAttr* keyAttr = keyType != nullptr && keyType->HasIDA(key->IDA)
                               ? keyType->Attrs()->GetAttr(key->IDA)
                               : nullptr;
    if (keyAttr == nullptr) RaiseError("ключевой атрибут отношения не найден"_cp);
    if (keyAttr->AType != nullptr)
      props.SetKeyType(std::make_unique<TTypeAddr>(keyAttr->AType->IDT));
    props.KeyComplex = keyAttr->isInterval() ? 1 : 0;
  }
  // The list test comes first, so the embedding functional is chosen only for an embedding side
  // that is not a list. BuildConnection later reads the functional back from the attribute to pick
  // its input.
  const std::string_view mainFunc = PhysicsIsList(physics) ? kListOfValuesFunc
                                    : Kind == rkEmbedding  ? kSimpleEqualFunc
                                                           : kDirectFunc;
  props.SetFuncDecl(ifkCalculate, InFuncIndex(mainFunc));
  // Must follow SetRefKind and SetRefInverse, since the defaults are looked up by those two
  // values.
  side->SetDefaultTriggers();
  props.isLateFill = Kind == rkAccordance && !inverse;
  side->Apply();
  return side;
}

// Makes the target side calculated from the source side. The route steps over the target
// attribute, with the source attribute as its opposite, and ends at the self attribute of the
// object reached, so the target receives the object whose source attribute refers to it. Both
// sides must have been applied, as their attributes are dereferenced untested.
void TRelation::BuildConnection(const TVAttr& target, const TVAttr& source, const TElemAddr* key) {
  TAttr* targetAttr = target.GetAttr();
  TAttr* sourceAttr = source.GetAttr();
  const int32_t targetIDT = target.AttrAddr->GetType(Decl())->IDT;
  auto connection = std::make_unique<TConnection>(Constructor, true);
  connection->SetTargetElem(std::make_unique<TElemAddr>(targetIDT, targetAttr->IDA, 0));
  connection->InFuncKind = ifkCalculate;
  // Decided by the functional the attribute really has, not by the kind, because MakeSide does not
  // set the functional of a mount point.
  connection->INParam = IsFuncClass(targetAttr->CalcFunc(), kDirectFunc) ? 7 : 1;
  connection->PackageAccess = false;
  connection->ActivityMode = 0;
  // A symmetric kind has a connection in each direction, so a change to one side can come back
  // through the other.
  connection->IgnoreSecondModify = RelKindRow(Kind)->Symmetric;

  std::unique_ptr<TFuncEx> func = KeyEqualFunc();
  auto route = std::make_unique<TMetaRoute>();
  route->ResetCount = 0;
  auto step = std::make_unique<TInterimMetaRouteUnit>();
  step->IDA = targetAttr->IDA;
  step->GetElement = 0;
  // This is not the same as "the direct side is a list": rkSingleInv has an external list there
  // and is still left out.
  step->SPA =
      Kind == rkEmbedding || Kind == rkChaotic || Kind == rkEnumeration || Kind == rkTransfer;
  // A mount point is shared by the classes that embed its class, so the step has to name the first
  // type to tell this relation apart; elsewhere 0 is enough.
  step->GetMstIDT = Kind == rkEmbedding && Decl().isNewEmbedding() ? IDTOf(GetFirstType()) : 0;
  step->OppositeIDA = sourceAttr->IDA;
  route->Path().Add(std::move(step));
  route->Last().IDA = kSelfIDA;
  route->Last().Element = 0;
  route->Last().Func = func.get();
  connection->SetSourceRoute(std::move(route));
  if (key != nullptr)
    connection->SetSourceParamRoute(TMetaRoute::CreateTo(key->IDA, false, nullptr, key->Element));
  connection->SetSourceParam2Route(ConditionRoute());
  connection->Apply();
}

// Gives the first side an initial value through the super-object. The route climbs from the new
// object to its super-object and there reads the attribute opposite to the second type's
// super-object reference, which leads to an object of the second type under the same super-object.
// Only a side that is not a list is accepted.
void TRelation::BuildInitConnection(TVAttr& first, TType& secondType) {
  TAttr* firstAttr = first.GetAttr();
  if (firstAttr == nullptr || firstAttr->isList())
    RaiseError("попытка построения неунитарного отношения с настройкой"_cp);
  // The property record dates from before the connections were built, so it is re-read before
  // Apply writes it again.
  first.Refresh();
  // The connection below feeds the ifkInit functional, so the functional is put on the attribute
  // first.
  first.Props->SetFuncDecl(ifkInit, InFuncIndex(kSimpleEqualFunc));
  first.Apply();

  const int32_t firstIDT = first.AttrAddr->GetType(Decl())->IDT;
  auto connection = std::make_unique<TConnection>(Constructor, true);
  connection->SetTargetElem(std::make_unique<TElemAddr>(firstIDT, firstAttr->IDA, 0));
  connection->InFuncKind = ifkInit;
  connection->INParam = 1;
  connection->ActivityMode = 1;
  auto route = std::make_unique<TMetaRoute>();
  route->Path().AddStep(kSuperObjectIDA, 0, false, 0, 0, false, 0);
  route->Last().IDA = Constructor->GetOppositeAttrId(&secondType, kSuperObjectIDA);
  route->Last().Element = 0;
  route->ResetCount = 1;
  connection->SetSourceRoute(std::move(route));
  connection->Apply();
}

void TRelation::WriteNew() {
  // Both types are resolved before the conglomerate opens, so a missing one raises while nothing
  // has been written.
  TType& typeA = RequireType(TypeA.get());
  TType& typeB = RequireType(TypeB.get());
  std::unique_ptr<TVAttr> first;
  std::unique_ptr<TVAttr> second;
  InConglomerate(*Constructor, [&] {
    // The attribute in TypeA is the direct side, the one in TypeB the inverse side.
    if (Inverse) {
      // The side this object will stand for is made first; with Inverse set that is the attribute
      // in TypeB. A key goes with the values it sorts, not with the owner: a list of TypeA objects
      // takes KeyA.
      first = MakeSide(typeB, BackName, typeA, true, KeyA.get());
      second = MakeSide(typeA, Name, typeB, false, KeyB.get());
    } else {
      first = MakeSide(typeA, Name, typeB, false, KeyB.get());
      second = MakeSide(typeB, BackName, typeA, true, KeyA.get());
    }
    // MakeSide has already created ordinary sides, so these calls rewrite existing attributes now
    // that both are present. For a mount point this is the first write.
    first->Apply();
    second->Apply();
    // The second side is calculated from the first. Only rkAccordance, rkChain and rkChaotic also
    // get the connection back.
    BuildConnection(*second, *first, GetSecondKey());
    if (RelKindRow(Kind)->Symmetric) BuildConnection(*first, *second, GetFirstKey());
    // From here on GetAttr finds the relation's own side, which AfterApply depends on.
    SetAttrAddr(CopyAsAttrAddr(first->AttrAddr.get()));
  });
  // A relation created with Inverse set takes its types as a re-read gives them: TypeA
  // the class of its attribute, TypeB that attribute's value type.
  if (Inverse) {
    SetTypeA(std::make_unique<TTypeAddr>(typeB.IDT));
    SetTypeB(std::make_unique<TTypeAddr>(typeA.IDT));
  }
  // The initialisation from the super-objects, for a second side in a user class that is
  // no standard class and a first side outside the superclass.
  TType& firstType = *first->AttrAddr->GetType(Decl());
  TType& secondType = *second->AttrAddr->GetType(Decl());
  const TType* standard = Decl().Types().StandardClassType();
  if (secondType.isUserClass() && !secondType.GetISA(standard) && firstType.IDT != kSuperClassIDT)
    BuildInitConnection(*first, secondType);
}

// Edits both sides and the base connection in place. Of the reference data only the multiplicity,
// the kind and the element count are written to the sides; names, types and keys are not touched
// here.
void TRelation::WriteExisting() {
  TAttr* attr = GetAttr();
  if (attr == nullptr) RaiseNotFound(*this);
  TType& type = *AttrAddr->GetType(Decl());
  TType* oppositeType = nullptr;
  TAttr* opposite = Constructor->GetOppositeAttr(&type, attr->IDA, oppositeType);
  const TRelKindRow& row = *RelKindRow(Kind);
  // Each side is read afresh, so its other properties survive, and its dimension follows its own
  // stored direction. Raising an rkEnumeration from 5 to 8 gives 8 elements on the direct side and
  // leaves 1 on the inverse side.
  auto update = [&](const TType& owner, const TAttr& side) {
    std::unique_ptr<TVAttr> v =
        TVAttr::CreateByAddr(Constructor, true, std::make_unique<TAttrAddr>(owner.IDT, side.IDA));
    v->SetRefCount(static_cast<uint8_t>(RefCount));
    v->SetRefKind(Kind);
    v->Props->ElementCount = DimensionOf(row, v->GetRefInverse(), RefCount);
    v->Apply();
  };
  update(type, *attr);
  if (!opposite->HasOption(TAttr::isMount)) update(*oppositeType, *opposite);

  // The base reference connection is rewritten in place. An embedding's base attribute is
  // the mount point, which is no reference and carries the back references of every class
  // embedding its class: this relation's is the one the set step of the other side's
  // reference socket leads to.
  TType* second = GetSecondType();
  TAttr* base = GetBaseAttr();
  TSocket* socket = nullptr;
  if (second != nullptr && base != nullptr && base->HasOption(TAttr::isMount)) {
    TType* otherType = Inverse ? oppositeType : &type;
    const TAttr* other = Inverse ? opposite : attr;
    const TSocket* tie = Constructor->GetRefSocket(otherType, other->IDA);
    // The set step returns the type, attribute and socket it leads to. It counts only when it ends
    // at this base attribute in the second type; otherwise the socket stays null and the error
    // below is raised.
    int32_t t = 0, a = 0, s = 0;
    if (tie != nullptr &&
        Constructor->Alteration->SetStep(otherType->IDT, other->IDA, tie->IDS, t, a, s) &&
        t == second->IDT && a == base->IDA)
      socket = Constructor->Alteration->GetSocketByIDs(t, a, s);
  } else if (second != nullptr && base != nullptr) {
    socket = Constructor->GetRefSocket(second, base->IDA);
  }
  // A socket is found only when both the second type and the base attribute exist, so this one
  // test also covers the dereferences that follow.
  if (socket == nullptr) RaiseError("базовое ссылочное соединение отношения не найдено"_cp);
  std::unique_ptr<TConnection> connection = TCustomSource::CreateByAddr<TConnection>(
      Constructor, true, std::make_unique<TSocketAddr>(second->IDT, base->IDA, socket->IDS));
  connection->SetSourceParam2Route(ConditionRoute());
  std::unique_ptr<TFuncEx> func = KeyEqualFunc();
  if (connection->SourceRoute == nullptr)
    connection->SetSourceRoute(std::make_unique<TMetaRoute>());
  connection->SourceRoute->Last().Func = func.get();
  connection->Apply();
}

// Names only the own attribute to the constructor; the opposite side is not addressed here.
void TRelation::RemoveFromMeta() {
  TAttr* attr = GetAttr();
  if (attr == nullptr) RaiseNotFound(*this);
  Constructor->DeleteAttr(AttrAddr->GetType(Decl())->IDT, attr->IDA);
}

void TRelation::AfterApply() {
  TAttr* attr = GetAttr();
  if (attr == nullptr) return;
  // Without a class-name attribute there is nothing to key the lists by.
  auto keyBy = [&](const TTypeAddr* addr) {
    TType* type = TTypeAddr::GetTypeOf(addr, Decl());
    if (type != nullptr && type->PrimaryAttr != nullptr)
      Constructor->AssignClassNameAttr(type, type->PrimaryAttr->IDA);
  };
  // A list is keyed by the class of its elements: the own attribute holds TypeB objects and the
  // opposite one TypeA objects. This holds for a new inverse relation only because WriteNew has
  // exchanged its types by now.
  if (attr->isList()) keyBy(TypeB.get());
  if (GetOppositeAttr()->isList()) keyBy(TypeA.get());
}

// --- TUniqueRelationClass ----------------------------------------------------------------------

TType* TUniqueRelationClass::GetTypeA() const {
  return TTypeAddr::GetTypeOf(TypeA.get(), Decl());
}
TType* TUniqueRelationClass::GetTypeB() const {
  return TTypeAddr::GetTypeOf(TypeB.get(), Decl());
}
TType* TUniqueRelationClass::GetTypeC() const {
  return TTypeAddr::GetTypeOf(TypeC.get(), Decl());
}
TType* TUniqueRelationClass::GetKeyType() const {
  return TTypeAddr::GetTypeOf(KeyType.get(), Decl());
}

void TUniqueRelationClass::ReadFromMeta() {
  // The object describes something to build and keeps no address of a single entity, so re-reading
  // and deleting both raise.
  RaiseError("уникальное отношение не перечитывается"_cp);
}

void TUniqueRelationClass::RemoveFromMeta() {
  RaiseError("уникальное отношение не удаляется"_cp);
}

// Classes A and C are required. A missing key type is only logged, and a missing B is accepted
// because WriteToMeta then creates the link class.
void TUniqueRelationClass::Check() {
  MetaConstructorLog("============= Построение уникального отношения ==================="_cp);
  TType* a = GetTypeA();
  if (a == nullptr) RaiseError("Класс А не получен"_cp);
  TType* c = GetTypeC();
  if (c == nullptr) RaiseError("Класс C не получен"_cp);
  if (GetKeyType() == nullptr) MetaConstructorLog("Тип ключа не задан"_cp);
  MetaConstructorLog("Тип A: "_cp + a->Name);
  if (TType* b = GetTypeB()) MetaConstructorLog("Тип B: "_cp + b->Name);
  MetaConstructorLog("Тип C: "_cp + c->Name);
}

void TUniqueRelationClass::WriteToMeta() {
  TType* a = GetTypeA();
  TType* c = GetTypeC();
  if (a == nullptr) RaiseError("Класс А не получен"_cp);
  if (c == nullptr) RaiseError("Класс C не получен"_cp);
  InConglomerate(*Constructor, [&] {
    // A link class given by the caller is reused. Otherwise a standard class is created, named for
    // example "Order<-- -->Item" for the classes Order and Item, and its address is kept in TypeB.
    if (GetTypeB() == nullptr) {
      std::unique_ptr<TVType> link =
          Constructor->NewType(a->Name + "<-- -->"_cp + c->Name, tkClass, kStandardClassIDT);
      SetTypeB(link->TypeAddr->CopyAsTypeAddr());
    }
    TType* link = GetTypeB();
    // A class related with itself needs both ends in the link: the reference to C is
    // never the one taken for A, or the sorting would key each link by its holder.
    auto referenceTo = [&](TType* target, const TAttr* taken) {
      TAttr* attr = Constructor->FindRefAttrTo(link, target);
      if (attr != nullptr && attr == taken) {
        // The next one after it, in IDA order.
        while (link->NextAttr(attr))
          if (TMetaConstructor::isBaseRefAttr(attr) && IDTOf(attr->AType) == target->IDT) break;
      }
      if (attr == nullptr)
        attr = Constructor->CreateRelationAttr(link, target, 0, 0, 0, 0, 1, false, rkSingle);
      return attr;
    };
    // A is resolved first so that its attribute can be excluded for C. If A and C are the same
    // class and the link has one reference to it, that one becomes AttrA and a second is created
    // for AttrC.
    TAttr* refA = referenceTo(a, nullptr);
    TAttr* refC = referenceTo(c, refA);
    SetAttrA(std::make_unique<TAttrAddr>(link->IDT, refA->IDA));
    SetAttrC(std::make_unique<TAttrAddr>(link->IDT, refC->IDA));
    Constructor->CalcCachedProps(false);
    // The attribute opposite to AttrA is where an object of A holds its links. The sorting is made
    // on it, in class A, by AttrC, so each A object finds its links by the C object they refer to.
    const int32_t links = Constructor->GetOppositeAttrId(link, AttrA->IDA);
    Constructor->NewSortingByIds(false, "сортировка"_cp, 0, 0, 0, 0, AttrC->IDA, true, links,
                                 a->IDT);
  });
}

}  // namespace zn
