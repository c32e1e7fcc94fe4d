/*
 * Edits the types, attributes, sockets and roles of a declaration through working objects that
 * hold a set of properties and an address in the metadata. Refresh copies the stored entity into
 * the properties. Apply checks them, writes them through the constructor and runs the follow-up
 * work; for a new entity it also keeps the address that creation returns. Delete removes the
 * stored entity. Addresses are resolved again when a step needs the entity, so one that has gone
 * ends in RaiseNotFound. Attributes also rely on a trigger table, which gives the permitted and
 * default delete and restore triggers by relation kind and direction.
 */
#include "objectmodel/declarations/omVirtualMeta.h"

#include <initializer_list>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

namespace {

// The standard types the checks name by IDT.
constexpr int32_t kAtomicTypesIDT = 2;
// CheckAncestor refuses this type itself as the direct ancestor of a new type; a type below it is
// not refused by that test.
constexpr int32_t kUnboundedTypesIDT = 9;
// Date, time, event and numeric types each have their own precision range in CheckPrecision, which
// matches them and their descendants.
constexpr int32_t kDateIDT = 11;
constexpr int32_t kTimeIDT = 12;
constexpr int32_t kEventIDT = 13;
constexpr int32_t kNumericTypesIDT = 14;
// Refused as an ancestor together with its whole subtree, while kTimeDiscretesIDT is refused only
// as the type itself.
constexpr int32_t kModelEntityIDT = 16;
constexpr int32_t kTimeDiscretesIDT = 20;
constexpr int32_t kClassRootIDT = 29;

// CheckAncestor applies only once the standard types exist.
constexpr int32_t kStandardTypesPresent = 30;

// The standard attribute "текущий пользователь", whose values are always per user.
constexpr std::string_view kCurrentUserAttrGUID = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";

// Joins the bits of the listed trigger numbers, so their order does not matter and a repeated
// number changes nothing. Being constexpr, it lets the cells below be built from readable lists.
constexpr TDelTriggerSet Set(std::initializer_list<uint8_t> values) {
  TDelTriggerSet set = 0;
  for (uint8_t v : values) set = static_cast<TDelTriggerSet>(set | DelTriggerBit(v));
  return set;
}

constexpr TDelTriggerSet kAll = Set({0, 1, 2, 3, 4, 5});
// An empty set: no trigger passes against it, not even 0. This differs from kOnlyNothing, which
// accepts trigger 0 and refuses the others.
constexpr TTriggerCell kNone{0, dtNothing};
constexpr TTriggerCell kOnlyNothing{Set({0}), dtNothing};

// The table index is 0 for deletion, 1 for restoring when the target is deleted and 2 for
// restoring when it is destroyed; it is not checked here. The kind is checked, because it comes
// from attribute properties: one past the last row gets kNone, so nothing is allowed for it
// instead of the table being read out of bounds.
const TTriggerCell& CellOf(int32_t table, uint8_t kind, bool inverse) {
  if (kind >= kRelKindCount) return kNone;
  return TriggerTable[table][kind][inverse ? 1 : 0];
}

// The type with the IDT is the type or one of its ancestors; false when the declaration
// has no such slot.
bool IsaIDT(const TType& type, int32_t idt) {
  const TDeclaration* decl = type.Declaration();
  if (decl == nullptr || !decl->Types().HasIDT(idt)) return false;
  return type.GetISA(decl->GetType(idt));
}

TType* ResolveType(const TTypeAddr* addr, const TDeclaration& decl) {
  return TTypeAddr::GetTypeOf(addr, decl);
}

// A class whose SELF attribute does not hold the class itself as its actual value type.
bool NeedsSelfValueTypeFix(const TType& type) {
  if (!IsaIDT(type, kClassRootIDT)) return false;
  // A class without a SELF attribute needs no fix. The comparison is by pointer, so a SELF that
  // refers to an ancestor of the class counts as needing one.
  const TAttr* self = type.SelfAttr();
  return self != nullptr && self->GetRefType() != &type;
}

}  // namespace

// --- Trigger table -----------------------------------------------------------------

// Rows by relation kind, each {direct, inverse}.
const TTriggerCell TriggerTable[3][kRelKindCount][2] = {
    // DelTrigger
    {
        {kNone, kNone},                                          // rkBUNG
        {{Set({0, 1, 3, 4, 5}), 5}, {Set({0, 1, 2, 3, 4}), 3}},  // rkSingle
        {{Set({1, 2}), 2}, {Set({0, 1, 2}), 0}},                 // rkEmbedding
        {{kAll, 5}, {kAll, 3}},                                  // rkAccordance
        {{kAll, 4}, {kAll, 4}},                                  // rkChain
        {{kAll, 5}, {kAll, 5}},                                  // rkChaotic
        {{Set({0, 1, 3, 4, 5}), 5}, {Set({0, 1, 2, 3, 4}), 3}},  // rkEnumeration
        {{Set({0, 1, 3, 4, 5}), 5}, {Set({0, 1, 2, 3, 4}), 2}},  // rkInternal
        {{Set({0, 1, 3, 4, 5}), 5}, {Set({0, 1, 2, 3, 4}), 3}},  // rkTransfer
        {{Set({0, 3}), 0}, {Set({0, 3}), 0}},                    // rkSingleInv
        {kOnlyNothing, kOnlyNothing},                            // rkUnique
        {kOnlyNothing, kOnlyNothing},                            // rkProjection
        {kOnlyNothing, kOnlyNothing},                            // rkGroupByRef
        {kOnlyNothing, kOnlyNothing},                            // rkGroupByKey
    },
    // RstrDelTrgr
    {
        {kNone, kNone},
        {{Set({0, 1, 2, 3}), 2}, {Set({0, 1, 2, 3}), 2}},
        {{Set({3}), 3}, {Set({0, 3}), 0}},
        {{Set({0, 1, 3}), 3}, {Set({0, 1, 2, 3}), 3}},
        {{Set({0, 1, 2, 3}), 2}, {Set({0, 1, 2, 3}), 2}},
        {{Set({0, 1, 2, 3}), 2}, {Set({0, 1, 2, 3}), 2}},
        {{Set({0, 1, 2, 3}), 2}, {Set({0, 1, 2, 3}), 2}},
        {{Set({0, 1, 2, 3}), 2}, {Set({0, 1, 2, 3}), 3}},
        {{Set({0, 1, 2, 3}), 2}, {Set({0, 1, 2, 3}), 2}},
        {{Set({0}), 0}, {Set({0}), 0}},
        {kOnlyNothing, kOnlyNothing},
        {kOnlyNothing, kOnlyNothing},
        {kOnlyNothing, kOnlyNothing},
        {kOnlyNothing, kOnlyNothing},
    },
    // RstrLackTrgr
    {
        {kNone, kNone},
        {{Set({1, 2}), 2}, {Set({1, 2}), 2}},
        {{Set({1, 2}), 2}, {Set({1}), 1}},
        {{Set({1}), 1}, {Set({1, 2}), 2}},
        {{Set({1, 2}), 2}, {Set({1, 2}), 2}},
        {{Set({1, 2}), 2}, {Set({1, 2}), 2}},
        {{Set({1, 2}), 2}, {Set({1, 2}), 2}},
        {{Set({1, 2}), 2}, {Set({1, 2}), 2}},
        {{Set({1, 2}), 2}, {Set({1, 2}), 2}},
        {{Set({0}), 0}, {Set({0}), 0}},
        {kOnlyNothing, kOnlyNothing},
        {kOnlyNothing, kOnlyNothing},
        {kOnlyNothing, kOnlyNothing},
        {kOnlyNothing, kOnlyNothing},
    },
};

// For example, rkSingle allows 0, 1, 3, 4 and 5 on the direct side but 0 to 4 on the inverse side,
// so trigger 5 is valid only when inverse is false and trigger 2 only when it is true.
TDelTriggerSet AllowedDeleteTriggers(uint8_t kind, bool inverse) {
  return CellOf(0, kind, inverse).Allowed;
}
TDelTriggerSet AllowedRestoreOnDeletedTriggers(uint8_t kind, bool inverse) {
  return CellOf(1, kind, inverse).Allowed;
}
TDelTriggerSet AllowedRestoreOnDestroyedTriggers(uint8_t kind, bool inverse) {
  return CellOf(2, kind, inverse).Allowed;
}
// The default is kept next to the allowed set in the same cell and has to be a member of it, or
// SetDefaultTriggers would give values that CheckTriggers refuses. rkSingle gives 5 direct and 3
// inverse.
uint8_t DefaultDeleteTrigger(uint8_t kind, bool inverse) {
  return CellOf(0, kind, inverse).Default;
}
uint8_t DefaultRestoreOnDeletedTrigger(uint8_t kind, bool inverse) {
  return CellOf(1, kind, inverse).Default;
}
uint8_t DefaultRestoreOnDestroyedTrigger(uint8_t kind, bool inverse) {
  return CellOf(2, kind, inverse).Default;
}

// --- Precision ---------------------------------------------------------------------

bool CheckPrecision(const TType* type, int32_t precision, std::string& message) {
  // A null type and types of other kinds pass with any precision. So does a type outside a
  // declaration, because IsaIDT is false for it and none of the ranges below is chosen.
  if (type == nullptr || (type->Kind != tkEnum && type->Kind != tkUnbounded)) return true;
  // Dates, times and events keep their precision in one byte.
  const uint8_t byte = static_cast<uint8_t>(precision);
  // Numeric types are tested on the full integer, since negative precisions down to -10 are valid
  // for them. The branches below test the byte instead: there -1 becomes 255 and is refused.
  if (IsaIDT(*type, kNumericTypesIDT)) {
    if (precision < -10 || precision > 10) {
      message = "указана недопустимая точность значения для числового типа"_cp;
      return false;
    }
  } else if (IsaIDT(*type, kDateIDT)) {
    if (byte > 3) {
      message = "указана недопустимая точность значения для даты"_cp;
      return false;
    }
  } else if (IsaIDT(*type, kTimeIDT)) {
    // Times take 4 to 6 where dates take 0 to 3; events, which take 0 to 6, cover both ranges. So
    // 3 is valid for a date and an event but not for a time.
    if (byte < 4 || byte > 6) {
      message = "указана недопустимая точность значения для времени"_cp;
      return false;
    }
  } else if (IsaIDT(*type, kEventIDT)) {
    if (byte >= 7) {
      message = "указана недопустимая точность значения для события"_cp;
      return false;
    }
  }
  return true;
}

// --- TVirtualMeta ------------------------------------------------------------------

std::string TVirtualMeta::GetDescription() const {
  std::string text(ClassName());
  if (IsNew) text += " isNew";
  return text;
}

// Check and AfterApply do nothing here, so an entity that overrides neither goes straight from
// Apply to its write.
void TVirtualMeta::Check() {}

void TVirtualMeta::AfterApply() {}

// The order matters: Check may still correct the properties (names, kind, GUID, storage), and the
// write must take the corrected ones. AfterApply runs on the stored entity. IsNew is cleared last,
// so the three steps can still tell a creation from a change; if one of them raises, the flag
// stays as it was.
void TVirtualMeta::Apply() {
  Check();
  WriteToMeta();
  AfterApply();
  IsNew = false;
}

// A new object has nothing stored under an address yet, so there is nothing to remove.
void TVirtualMeta::Delete() {
  if (IsNew) RaiseError("попытка удаления новой сущности (еще не примененной)"_cp);
  RemoveFromMeta();
}

// Reading overwrites the properties with the stored ones, so edits that were not applied are lost.
void TVirtualMeta::Refresh() {
  if (IsNew)
    RaiseError("виртуальная сущность не может быть обновлена, так как она не применена"_cp);
  ReadFromMeta();
}

// Uses the safe description so that a failure while describing the object cannot replace the error
// about the missing entity.
void TVirtualMeta::RaiseNotFound(const TVirtualMeta& object) {
  RaiseError("виртуальная сущность не найдена в метаданных: "_cp + object.GetDescriptionSafe());
}

// An exception of the Exception family becomes part of the text; others still pass through.
std::string TVirtualMeta::GetDescriptionSafe() const {
  try {
    return GetDescription();
  } catch (const Exception& e) {
    return "Ошибка при получении описания: "_cp + e.Message();
  }
}

// Null without a constructor. The getters that may answer null use this one, while steps that
// cannot go on without metadata use Decl, which raises.
TDeclaration* TVirtualMeta::GetDeclaration() const {
  return Constructor != nullptr ? Constructor->GetDeclaration() : nullptr;
}

TDeclaration& TVirtualMeta::Decl() const {
  TDeclaration* decl = GetDeclaration();
  if (decl == nullptr) RaiseError("конструктор метаданных не связан с метаданными"_cp);
  return *decl;
}

// --- TVType ------------------------------------------------------------------------

TVType::TVType(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}

TVType::TVType(TMetaConstructor* constructor, bool isNew) : TVirtualMeta(constructor, isNew) {}

// Without refresh the object is only bound to the address: its properties are not loaded, and
// whether the type exists is not tested. With refresh a missing type raises and the new object is
// freed.
std::unique_ptr<TVType> TVType::CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                             std::unique_ptr<TTypeAddr> addr) {
  auto result = std::make_unique<TVType>(constructor);
  result->SetTypeAddr(std::move(addr));
  if (refresh) result->Refresh();
  return result;
}

std::unique_ptr<TVType> TVType::CreateById(TMetaConstructor* constructor, bool refresh,
                                           int32_t idt) {
  return CreateByAddr(constructor, refresh, std::make_unique<TTypeAddr>(idt));
}

// With applyNow the type already exists in the metadata when this returns, and a failed check
// raises instead of giving an object. Without it only the properties are filled, and the caller
// can go on editing them before Apply.
std::unique_ptr<TVType> TVType::CreateNew(TMetaConstructor* constructor, bool applyNow,
                                          int16_t precision, const TType* ancestor, uint8_t kind,
                                          std::string_view name) {
  auto result = std::make_unique<TVType>(constructor, true);
  result->Props->SetMain(name, kind, ancestor, precision, 0);
  if (applyNow) result->Apply();
  return result;
}

// Missing properties are a programming error, not a wrong input, so they are reported apart from
// the messages meant for the user.
TTypeProps& TVType::RequireProps() const {
  if (Props == nullptr) AlgorithmicError("TVType.Props = nil");
  return *Props;
}

// Answers null for a type that cannot be found, where the read, write and remove steps raise.
TType* TVType::GetType() const {
  TDeclaration* decl = GetDeclaration();
  return decl != nullptr ? TTypeAddr::GetTypeOf(TypeAddr.get(), *decl) : nullptr;
}

void TVType::ReadFromMeta() {
  TTypeProps& props = RequireProps();
  TType* type = ResolveType(TypeAddr.get(), Decl());
  if (type == nullptr) RaiseNotFound(*this);
  props.ReadFrom(*type);
}

void TVType::WriteToMeta() {
  TTypeProps& props = RequireProps();
  // The address returned by the creation replaces the old one. AfterApply resolves the type
  // through it, so it has to be set here and not after Apply.
  if (IsNew) {
    SetTypeAddr(Constructor->CreateType(props));
    return;
  }
  // Here 0 stands for a type that cannot be resolved; it must not reach ChangeTypeProps as an IDT.
  const int32_t idt = TypeAddr != nullptr ? TypeAddr->ResolveIDT(Decl()) : 0;
  if (idt == 0) RaiseNotFound(*this);
  Constructor->ChangeTypeProps(idt, props);
}

void TVType::RemoveFromMeta() {
  TType* type = ResolveType(TypeAddr.get(), Decl());
  if (type == nullptr) RaiseNotFound(*this);
  Constructor->Alteration->DeleteType(*type);
}

// Judges the first ancestor only and sets the kind from it, so it has to run before the checks in
// Check that depend on the kind.
void TVType::CheckAncestor(TTypeProps& props) const {
  const TDeclaration& decl = Decl();
  // With 30 types or fewer the standard set is still being built and the ancestors named below may
  // not exist yet; the check starts from the 31st type on.
  if (decl.Types().Count() <= kStandardTypesPresent) return;
  TType* ancestor = ResolveType(props.Ancestors->First(), decl);
  if (ancestor == nullptr) RaiseError("недопустим такой предок"_cp);
  // Kind 6 (external data) is kept under the atomic group and under a type of that kind:
  // the system type under IDT 2 and the plug-in types under it. Otherwise the kind is
  // the ancestor's.
  if (props.Kind != tkExternal || (ancestor->Kind != tkAtomic && ancestor->Kind != tkExternal))
    props.Kind = ancestor->Kind;
  // After the step above the kind is normally the ancestor's: asking for tkClass under an atomic
  // type gives tkAtomic. An ancestor of another kind, such as tkEnum, is therefore refused here.
  if (props.Kind != tkAtomic && props.Kind != tkUnbounded && props.Kind != tkClass &&
      props.Kind != tkExternal)
    RaiseError("недопустим такой предок"_cp);
  if (decl.isCreatingStandard) return;
  if (ancestor->IDT == kTimeDiscretesIDT || IsaIDT(*ancestor, kModelEntityIDT))
    RaiseError("недопустим такой предок (2)"_cp);
  if (ancestor->IDT == kUnboundedTypesIDT) RaiseError("недопустим такой предок (3)"_cp);
}

// Depth first over the type and its descendants; the first one whose class-name
// attribute is set and is not the new one conflicts.
void TVType::CheckClassNameAttrConflict(const TType& type, int32_t newAttr) const {
  // The lambda receives itself as a parameter because it cannot name itself in its own body. The
  // error names the starting type and the descendant in conflict; the exception ends the walk at
  // once.
  auto visit = [&](const TType& t, auto& self) -> void {
    if (t.PrimaryAttr != nullptr && IDAOf(t.PrimaryAttr) != newAttr)
      RaiseErrorFmt(
          "Ограничение строительства: конфликт атрибутов-имен классов: класс1=%s(%d) класс2=%s(%d)"_cp,
          {type.Name, type.IDT, t.Name, t.IDT});
    // NextChild moves on from the child it is given, so the walk starts with null.
    TType* child = nullptr;
    while (t.NextChild(child)) self(*child, self);
  };
  visit(type, visit);
}

void TVType::Check() {
  TTypeProps& props = RequireProps();
  TDeclaration& decl = Decl();
  TType* type = nullptr;
  if (!IsNew) {
    type = ResolveType(TypeAddr.get(), decl);
    if (type == nullptr) RaiseNotFound(*this);
  }
  // Only a new type has its ancestor judged and its kind derived; for an existing type the kind is
  // compared with the stored one further down.
  if (IsNew) CheckAncestor(props);
  // The result goes back into the properties, so the name that is written can differ from the one
  // asked for. For a new type there is no existing type to pass and the pointer is null.
  props.Name = decl.Types().MakeUniqueName(props.Name, type);
  // For a new type this sees the kind that CheckAncestor derived, not the one the caller asked
  // for.
  if ((props.Kind == tkEnum || props.Kind == tkUnbounded) && props.Ancestors->Count() > 1)
    RaiseError("запрещено иметь более одного предка для атомарных типов"_cp);
  if (type != nullptr) {
    // A standard type made without ancestors gets its first one (the standard types
    // are built that way); an ancestor list it has may not change.
    if (!type->isUserClass() && type->Ancestors().Count() > 0 &&
        !props.Ancestors->SameAs(type->Ancestors()))
      RaiseError("запрещено менять список предков для стандартных типов"_cp);
    if (props.Kind != type->Kind) RaiseError("запрещено менять свойтсво Kind"_cp);
  }
  // Remembered before the write, because AfterApply compares against it to see whether the
  // class-name attribute has to be assigned. It is 0 for a new type and for a class without such
  // an attribute.
  OldClassNameAttr = type != nullptr ? IDAOf(type->PrimaryAttr) : 0;
  // The class-name attribute can be set once: going from 0 to 15 is allowed if no descendant has a
  // different one, while going from 15 to 16 or back to 0 raises.
  if (type != nullptr && props.PrimaryAttr != OldClassNameAttr) {
    if (OldClassNameAttr != 0)
      RaiseError("Строительное ограничение: запрещено менять атрибут-имя класса."_cp);
    CheckClassNameAttrConflict(*type, props.PrimaryAttr);
  }
  // Filled before the write so that the GUID is stored with the other properties; an existing type
  // with an empty GUID gets one too.
  if (props.GUID.empty()) props.GUID = NewGUIDString();
}

void TVType::AfterApply() {
  const TTypeProps& props = RequireProps();
  TDeclaration& decl = Decl();
  TType* type = ResolveType(TypeAddr.get(), decl);
  if (type == nullptr) RaiseNotFound(*this);
  // Precision is tested on the stored type, because IsaIDT needs its place among the ancestors and
  // a new type has none before the write. The cast to int16_t keeps the sign that numeric
  // precisions need. Building the standard types skips the test.
  if (!decl.isCreatingStandard) {
    std::string message;
    if (!CheckPrecision(type, static_cast<int16_t>(type->Exactness), message)) RaiseError(message);
  }
  if (NeedsSelfValueTypeFix(*type)) Constructor->FixSelfValueTypesOf(type);
  // For a new type the remembered value is 0, so a class-name attribute given at creation is
  // assigned here, once the type exists.
  if (props.PrimaryAttr != OldClassNameAttr)
    Constructor->AssignClassNameAttr(type, props.PrimaryAttr);
}

// --- TVAttr ------------------------------------------------------------------------

TVAttr::TVAttr(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}

TVAttr::TVAttr(TMetaConstructor* constructor, bool isNew) : TVirtualMeta(constructor, isNew) {}

std::unique_ptr<TVAttr> TVAttr::CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                             std::unique_ptr<TAttrAddr> addr) {
  auto result = std::make_unique<TVAttr>(constructor);
  // The owner address has to be copied out before the next line moves the attribute address away.
  if (addr != nullptr) result->SetTypeAddr(addr->CopyAsTypeAddr());
  result->SetAttrAddr(std::move(addr));
  if (refresh) result->Refresh();
  return result;
}

// The owner type's address is taken over and is what OwnerType resolves later; valueType is the
// type of the attribute's values. With applyNow the attribute is created at once and a failed
// check raises.
std::unique_ptr<TVAttr> TVAttr::CreateNew(TMetaConstructor* constructor, bool applyNow,
                                          int16_t precision, const TType* valueType, uint8_t physic,
                                          std::string_view name,
                                          std::unique_ptr<TTypeAddr> ownerType) {
  auto result = std::make_unique<TVAttr>(constructor, true);
  result->SetTypeAddr(std::move(ownerType));
  result->Props->SetMain(name, physic, valueType, precision);
  if (applyNow) result->Apply();
  return result;
}

TAttrProps& TVAttr::RequireProps() const {
  if (Props == nullptr) AlgorithmicError("TVAttr.Props = nil");
  return *Props;
}

// TypeAddr here is the class that holds the attribute, not the type of its values, which is in
// Props->AType.
TType& TVAttr::OwnerType() const {
  TType* type = ResolveType(TypeAddr.get(), Decl());
  if (type == nullptr) RaiseNotFound(*this);
  return *type;
}

TAttr* TVAttr::GetAttr() const {
  TDeclaration* decl = GetDeclaration();
  return decl != nullptr && AttrAddr != nullptr ? AttrAddr->GetAttr(*decl) : nullptr;
}

// Judged from the edited properties, not from the stored attribute. One non-zero field or extra
// byte of the relation descriptor is enough.
bool TVAttr::IsReference() const {
  const TRefDescr& x = RequireProps().X1;
  if (x.RefCount != 0 || x.RefKind != 0 || x.RefInverse != 0 || x.RefRole != 0) return true;
  for (uint8_t b : x.Extra)
    if (b != 0) return true;
  return false;
}

// A direct rkSingle gets 5, 2 and 2, an inverse one 3, 2 and 2. Only kind and direction are looked
// at, not the role, while CheckTriggers wants all three to be 0 for a sorting. Call it again after
// changing the kind or direction, since the old values may not be allowed for the new cell.
void TVAttr::SetDefaultTriggers() {
  TAttrProps& props = RequireProps();
  const uint8_t kind = props.X1.RefKind;
  const bool inverse = props.X1.RefInverse != 0;
  props.DelTrigger = DefaultDeleteTrigger(kind, inverse);
  props.RstrDelTrgr = DefaultRestoreOnDeletedTrigger(kind, inverse);
  props.RstrLackTrgr = DefaultRestoreOnDestroyedTrigger(kind, inverse);
}

void TVAttr::ReadFromMeta() {
  TAttrProps& props = RequireProps();
  TAttr* attr = GetAttr();
  if (attr == nullptr) RaiseNotFound(*this);
  props.ReadFrom(*attr);
}

void TVAttr::CheckTriggers(const TAttrProps& props) const {
  const bool sorting = props.X1.RefRole == rrSorting;
  // Kind 0 allows nothing, so a descriptor with other fields set but no kind fails here with any
  // trigger. Attributes that are neither references nor sortings are not checked.
  if (IsReference() && !sorting) {
    const uint8_t kind = props.X1.RefKind;
    const bool inverse = props.X1.RefInverse != 0;
    if (!InDelTriggerSet(AllowedDeleteTriggers(kind, inverse), props.DelTrigger))
      RaiseError("задано недопустимое значение триггера удаления"_cp);
    if (!InDelTriggerSet(AllowedRestoreOnDeletedTriggers(kind, inverse), props.RstrDelTrgr))
      RaiseError(
          "задано недопустимое значение триггера восстановления для случая, когда объект по ссылке удален"_cp);
    if (!InDelTriggerSet(AllowedRestoreOnDestroyedTriggers(kind, inverse), props.RstrLackTrgr))
      RaiseError(
          "задано недопустимое значение триггера восстановления для случая, когда объект по ссылке уничтожен"_cp);
  }
  if (sorting && (props.DelTrigger != 0 || props.RstrDelTrgr != 0 || props.RstrLackTrgr != 0))
    RaiseError("для сортировки запрещены триггера"_cp);
}

void TVAttr::WriteToMeta() {
  TAttrProps& props = RequireProps();
  // Triggers are tested here and not in Check, but still before the first change to the metadata.
  CheckTriggers(props);
  TType& owner = OwnerType();
  if (IsNew) {
    SetAttrAddr(Constructor->AddAttrFromProps(owner.IDT, props));
    return;
  }
  TAttr* attr = GetAttr();
  if (attr == nullptr) RaiseNotFound(*this);
  // The IDA is copied before the change, and the attribute is looked up again by it afterwards, so
  // the old pointer is not used once the properties have been replaced.
  const int32_t ida = attr->IDA;
  Constructor->ChangeAttrProps(owner.IDT, ida, props);
  // Sortings are built on base list references only.
  if (TMetaConstructor::isBaseListRefAttr(AttrOfType(&owner, ida)))
    Constructor->SyncSortingValueTypesOf(&owner, ida);
}

void TVAttr::RemoveFromMeta() {
  TType& owner = OwnerType();
  TAttr* attr = GetAttr();
  if (attr == nullptr) RaiseNotFound(*this);
  // Classes without a primary attribute pass. The pointers can be compared because both come from
  // the same declaration.
  if (owner.PrimaryAttr != nullptr && owner.PrimaryAttr == attr)
    RaiseError("Первичный атрибут класса можно удалить только вместе с классом."_cp);
  Constructor->Alteration->DeleteAttr(owner, attr->IDA);
}

// Compares the edited properties with the stored attribute. Changes of physics, value type, key
// type and relation kind are only logged and still go through; changes of key complex, direction
// and role raise.
void TVAttr::CheckAgainstStored(const TType& owner, const TAttr& attr,
                                const TAttrProps& props) const {
  const TDeclaration& decl = Decl();
  if (props.Physic != attr.Physic)
    MetaConstructorLog(
        "Внимание! Изменена физика значения атрибута. Если есть данные, будут проблемы!"_cp);
  if (ResolveType(props.AType.get(), decl) != attr.AType)
    MetaConstructorLog("Запрещено менять тип атрибута, но можно"_cp);
  // The types are compared as resolved pointers, so an address in another form that leads to the
  // same type is no change. Null on both sides, as for an attribute without a key, is equal too.
  const TType* newKey = ResolveType(props.KeyType.get(), decl);
  if (newKey != attr.KeyType)
    MetaConstructorLogFmt(
        "Внимание! Меняется тип ключа спискового атрибута: %s(%d).%s(%d) Старый тип=%s(%d) Новый тип=%s(%d)"_cp,
        {owner.Name, owner.IDT, attr.GetFullName(), attr.IDA, NameOf(attr.KeyType),
         IDTOf(attr.KeyType), NameOf(newKey), IDTOf(newKey)});
  if (props.KeyComplex != attr.KeyComplex)
    RaiseError("запрещено менять комплекс ключа атрибута"_cp);
  if (props.X1.RefKind != TMetaConstructor::GetRefKind(&attr))
    MetaConstructorLog("Внимание! Изменение типа отношения."_cp);
  if ((props.X1.RefInverse != 0) != TMetaConstructor::GetRefInverse(&attr))
    RaiseError("запрещено менять направление отношения"_cp);
  if (props.X1.RefRole != TMetaConstructor::GetRefRole(&attr))
    RaiseError("запрещено менять роль атрибута в отношении"_cp);
  // A functional "changes" when its declaration in the registry does; parameters may.
  const bool calcChanged = GetFuncDeclIndex(attr.CalcFunc()) != props.CalcFunc->DeclNo;
  const bool initChanged = GetFuncDeclIndex(attr.InitFunc()) != props.InitFunc->DeclNo;
  if (owner.isStandardAttr(attr.IDA) && (calcChanged || initChanged))
    RaiseError("Недопустима смена функциональности стандартным атрибутам"_cp);
  // The calculating functional of a reference may only move along one line of inheritance: to a
  // descendant class (first message) or to an ancestor (second). Unrelated classes raise, and so
  // does a missing class on either side, so such a functional cannot be added or taken away here.
  if (IsReference() && calcChanged) {
    const TClassInfo* newClass = props.CalcFunc->GetFuncClass();
    const TClassInfo* oldClass =
        attr.CalcFunc() != nullptr ? &attr.CalcFunc()->ClassType() : nullptr;
    if (newClass != nullptr && oldClass != nullptr && newClass->InheritsFrom(*oldClass))
      MetaConstructorLog("Внимание! Переопределение ссылочного функционала."_cp);
    else if (newClass != nullptr && oldClass != nullptr && oldClass->InheritsFrom(*newClass))
      MetaConstructorLog("Внимание! Переопределение ссылочного функционала 2."_cp);
    else
      RaiseError("Недопустима смена основного функционала для ссылочных атрибутов"_cp);
  }
}

// Besides testing, this corrects the properties: the name is completed and made unique, and the
// storage of one standard attribute is reset. The corrected properties are what WriteToMeta
// stores.
void TVAttr::Check() {
  TAttrProps& props = RequireProps();
  const TDeclaration& decl = Decl();
  TType& owner = OwnerType();
  TAttr* attr = nullptr;
  if (!IsNew) {
    attr = GetAttr();
    if (attr == nullptr) RaiseNotFound(*this);
  }
  TType* valueType = ResolveType(props.AType.get(), decl);

  // 1. The name.
  if (props.Name.empty() && valueType != nullptr && !valueType->isClass())
    props.Name = valueType->Name;
  // A name is still empty here when the value type is a class or cannot be resolved; it is then
  // left empty and not made unique.
  if (!props.Name.empty()) props.Name = owner.MakeUniqueAttrName(props.Name, attr);

  // 2. What an existing attribute may not change.
  if (attr != nullptr) CheckAgainstStored(owner, *attr, props);

  // 3. Precisions.
  std::string message;
  if (!CheckPrecision(valueType, props.Exactness, message)) RaiseError(message);
  if (props.KeyType != nullptr &&
      !CheckPrecision(ResolveType(props.KeyType.get(), decl), props.KeyEtn, message))
    RaiseError("ключ"_cp + message);

  // 4. Multiplicity.
  if (props.X1.RefKind == rkSingle && props.X1.RefCount != 1)
    RaiseError("для унитарной ссылки кратность должна быть = 1"_cp);
  // Both sides of a transfer need a multiplicity of 2, but only the direct side (RefInverse 0)
  // also needs an array of 2 elements.
  if (props.X1.RefKind == rkTransfer) {
    if (props.X1.RefCount != 2) RaiseError("для передаточной ссылки кратность должна быть = 2"_cp);
    if (props.X1.RefInverse == 0 && props.ElementCount != 2)
      RaiseError("для передаточной ссылки размерность массива должна быть равна 2"_cp);
  }

  // 5. The restriction lists hold value types only.
  auto compatible = [&](const TTypeAddrL& list) {
    // List items count from 1. An empty list is compatible, and one address that does not resolve
    // fails the whole list.
    for (int32_t i = 1; i <= list.Count(); ++i) {
      const TType* t = ResolveType(list.GetItem(i), decl);
      if (t == nullptr || !t->GetISA(valueType)) return false;
    }
    return true;
  };
  if (!compatible(*props.VTL_LEGAL)) RaiseError("VTL_LEGAL содержит несовместмый тип данных"_cp);
  if (!compatible(*props.VTL_TABOO)) RaiseError("VTL_TABOO содержит несовместмый тип данных"_cp);

  // 6. The functionals must fit the attribute.
  if (attr != nullptr) {
    // A functional is tested against a stored attribute, so a new one skips this step. One point
    // serves all three tests, with only its kind switched between them.
    TFuncPnt point(&owner, attr, ifkNone, 0);
    auto fits = [&](const TFuncProps& func, uint8_t kind) {
      // Declaration number 0 means that no functional is set, which fits anywhere.
      if (func.DeclNo == 0) return true;
      point.SetKind(kind);
      return Constructor->InFuncFits(point, func.DeclNo, true, false);
    };
    if (!fits(*props.InitFunc, ifkInit))
      RaiseError("инициализационный функционал несовместим с атрибутом"_cp);
    if (!fits(*props.CalcFunc, ifkCalculate))
      RaiseError("основной функционал несовместим с атрибутом"_cp);
    if (!fits(*props.LimitFunc, ifkLimit))
      RaiseError("ограничивающий функционал несовместим с атрибутом"_cp);
  }

  // 7 .. 11. Physics, owner and store.
  if (valueType != nullptr && valueType->isClass() && PhysicsIsList(props.Physic) &&
      !PhysicsIsOuter(props.Physic))
    RaiseError("запрещено строить списки вложенных объектов"_cp);
  if (props.isInterval()) {
    if (valueType == nullptr || !IsaIDT(*valueType, kAtomicTypesIDT))
      RaiseError("интервал допустим только для атомарных типов"_cp);
    // The cached class, or for a type made in this session the class it will get.
    const TAtomClass* atomClass = valueType->AtomClass();
    if (atomClass == nullptr)
      atomClass = TMetaStructAlteration::AtomClassOfType(decl, valueType->IDT);
    // An interval needs values of a fixed size, so a type whose class is unknown even after the
    // second lookup is refused like one of variable size.
    if (atomClass == nullptr || !atomClass->IsFixedSize())
      RaiseError("тип не поддерживает работу с интервалами"_cp);
  }
  if (!owner.isClass()) RaiseError("атрибут может быть создан только в классе"_cp);
  // Existing attributes of other classes can still be changed; only adding is limited, and not
  // while the standard types are being built.
  if (IsNew && !decl.isCreatingStandard && !owner.isUserClass() && !owner.isSuperClass())
    RaiseError("атрибуты можно создавать только в суперклассе и пользовательском классе"_cp);
  if (props.ListKind() == 2 && props.Store == sf_dynamic)
    RaiseError("внешний список не может быть динамическим"_cp);

  // 12. The current user is always kept per user.
  if (props.GUID == kCurrentUserAttrGUID && props.Store != sf_user) {
    MetaConstructorLog(
        "Попытка присвоить недопустимый метод хранения указателю на текущего пользователя. Автоматически исправлено."_cp);
    // Corrected with a log entry instead of an error, so Apply goes on with sf_user.
    props.Store = sf_user;
  }
}

// --- TVSocket ----------------------------------------------------------------------

TVSocket::TVSocket(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}

TVSocket::TVSocket(TMetaConstructor* constructor, bool isNew) : TVirtualMeta(constructor, isNew) {}

std::unique_ptr<TVSocket> TVSocket::CreateByAddr(TMetaConstructor* constructor, bool refresh,
                                                 std::unique_ptr<TSocketAddr> addr) {
  auto result = std::make_unique<TVSocket>(constructor);
  result->Bind(std::move(addr), refresh);
  return result;
}

TSocketProps& TVSocket::RequireProps() const {
  if (Props == nullptr) AlgorithmicError("TVSocket.Props = nil");
  return *Props;
}

const TAttrAddr& TVSocket::RequireAttrAddr() const {
  if (AttrAddr == nullptr) RaiseNotFound(*this);
  return *AttrAddr;
}

// The object is existing before the refresh, which a new object refuses.
void TVSocket::Bind(std::unique_ptr<TSocketAddr> addr, bool refresh) {
  // The attribute address is derived from the socket address, so this must come before the move,
  // which leaves addr empty.
  SetAttrAddr(CopyAsAttrAddr(addr.get()));
  SetSocketAddr(std::move(addr));
  IsNew = false;
  if (refresh) Refresh();
}

TSocket* TVSocket::GetSocket() const {
  // A new socket has nothing stored yet, so the address is not even looked at.
  if (IsNew) return nullptr;
  TDeclaration* decl = GetDeclaration();
  return decl != nullptr && SocketAddr != nullptr ? SocketAddr->GetSocket(*decl) : nullptr;
}

void TVSocket::ReadFromMeta() {
  TSocketProps& props = RequireProps();
  TSocket* socket = GetSocket();
  if (socket == nullptr) RaiseNotFound(*this);
  props.ReadFrom(*socket);
}

void TVSocket::WriteToMeta() {
  TSocketProps& props = RequireProps();
  const TAttrAddr& attrAddr = RequireAttrAddr();
  // The type is found through the attribute address, which a new socket also needs: it says where
  // the socket is added. The IDS comes only from the socket address, which creation supplies.
  const int32_t idt = attrAddr.ResolveIDT(Decl());
  if (idt == 0) RaiseNotFound(*this);
  if (IsNew) {
    SetSocketAddr(Constructor->AddSocket(idt, attrAddr.IDA, props));
    return;
  }
  if (SocketAddr == nullptr) RaiseNotFound(*this);
  Constructor->ChangeSocket(idt, attrAddr.IDA, props, SocketAddr->IDS);
}

void TVSocket::RemoveFromMeta() {
  if (SocketAddr == nullptr) RaiseNotFound(*this);
  // Removal takes the type, IDA and IDS all from the socket address and does not need AttrAddr.
  TType* type = ResolveType(SocketAddr.get(), Decl());
  if (type == nullptr) RaiseNotFound(*this);
  Constructor->Alteration->DeleteSocket(*type, SocketAddr->IDA, SocketAddr->IDS, false);
}

// --- TVRole ------------------------------------------------------------------------

TVRole::TVRole(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}

TVRole::TVRole(TMetaConstructor* constructor, bool isNew) : TVirtualMeta(constructor, isNew) {}

TRoleProps& TVRole::RequireProps() const {
  if (Props == nullptr) AlgorithmicError("TVRole.Props = nil");
  return *Props;
}

TRoleEntity* TVRole::GetRole() const {
  TDeclaration* decl = GetDeclaration();
  return decl != nullptr && RoleAddr != nullptr ? RoleAddr->GetRole(*decl) : nullptr;
}

// The index is read from the live role each time and not kept in the object, so a role that has
// gone raises instead of leading to a stale index.
int32_t TVRole::RoleID() const {
  TRoleEntity* role = GetRole();
  if (role == nullptr) RaiseNotFound(*this);
  return role->RoleIndex;
}

void TVRole::ReadFromMeta() {
  TRoleProps& props = RequireProps();
  TRoleEntity* role = GetRole();
  if (role == nullptr) RaiseNotFound(*this);
  props.ReadFrom(*role);
}

void TVRole::Check() {
  TRoleProps& props = RequireProps();
  TRoleEntity* role = nullptr;
  if (!IsNew) {
    role = GetRole();
    if (role == nullptr) RaiseNotFound(*this);
  }
  // The unique name goes back into the properties before WriteToMeta stores them, so the role may
  // get another name than the one asked for.
  props.Name = Decl().Roles().MakeUniqueName(props.Name, role);
}

void TVRole::WriteToMeta() {
  TRoleProps& props = RequireProps();
  if (IsNew) {
    // Only a new role gets a GUID here, before AddRole receives the properties; changing an
    // existing role leaves an empty GUID empty.
    if (props.GUID.empty()) props.GUID = NewGUIDString();
    SetRoleAddr(Constructor->AddRole(props));
    return;
  }
  Constructor->ChangeRole(RoleID(), props);
}

void TVRole::RemoveFromMeta() {
  Constructor->DeleteRole(RoleID());
}

}  // namespace zn
