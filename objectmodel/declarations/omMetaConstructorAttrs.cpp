// The attribute operations of the meta constructor: creating attributes with their
// property set, changing single properties, raising an attribute into an ancestor,
// merging two attributes of one hierarchy into one slot, and the class-name attribute of
// a class, which keys every list of the class held through a base reference.
#include <algorithm>
#include <memory>
#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaConstructorSlots.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/omVirtualSources.h"

namespace zn {

namespace {

using metaslots::CollectSubtree;
using metaslots::LiveAttr;
using metaslots::RequireType;

// CanRaiseAttr compares the ancestor's IDT with this number in its last test, so the refusal it
// leads to shows only when no earlier one applies.
constexpr int32_t kStandardClassIDT = 31;

// A refreshed virtual attribute of slot IDA of type IDT.
std::unique_ptr<TVAttr> OpenAttr(TMetaConstructor& mc, int32_t idt, int32_t ida) {
  // Every setter below opens its own virtual attribute here, changes one property and ends with
  // Apply, so two setters in a row mean two separate applications.
  return TVAttr::CreateByAddr(&mc, true, std::make_unique<TAttrAddr>(idt, ida));
}

// The registry number of an incoming functional class; nil gives 0, a class the registry
// does not hold is refused.
int32_t InFuncNumber(const TClassInfo* funcClass) {
  if (funcClass == nullptr) return 0;
  // The registry answers 0 for a class it does not hold, and that raises. A 0 returned from here
  // therefore has one meaning: no functional was asked for.
  const int32_t number = FuncManager().IndexOfClass(funcClass, fkIncoming);
  if (number == 0) RaiseErrorFmt("функционал не зарегистрирован: %s"_cp, {funcClass->Name});
  return number;
}

}  // namespace

// --- Creating and changing -----------------------------------------------------------------

std::unique_ptr<TVAttr> TMetaConstructor::NewAttr(int32_t idt, std::string_view name,
                                                  uint8_t storeKind, int16_t precision,
                                                  std::string_view comment, int32_t units,
                                                  uint8_t keyComplex, const TType* keyType,
                                                  const TClassInfo* calcFunc, uint8_t physics,
                                                  const TType* valueType) {
  auto v = TVAttr::CreateNew(this, false, precision, valueType, physics, name,
                             std::make_unique<TTypeAddr>(idt));
  TAttrProps& p = *v->Props;
  p.Store = storeKind;
  p.ElementCount = units;
  p.KeyComplex = keyComplex;
  // The key type is handed over as an address built from its IDT, not as a pointer. Without a key
  // type the property stays as CreateNew left it.
  if (keyType != nullptr) p.SetKeyType(std::make_unique<TTypeAddr>(keyType->IDT));
  // An unregistered functional raises at this point, before Apply is reached.
  p.CalcFunc->DeclNo = InFuncNumber(calcFunc);
  v->Apply();
  // The record carries no comment: it is written to the new attribute itself.
  if (!comment.empty())
    if (TAttr* attr = v->GetAttr()) attr->AuxText = comment;
  return v;
}

TAttr* TMetaConstructor::NewAttrDecl(int32_t idt, std::string_view name, uint8_t storeKind,
                                     int16_t precision, std::string_view comment, int32_t units,
                                     uint8_t keyComplex, const TType* keyType,
                                     const TClassInfo* calcFunc, uint8_t physics,
                                     const TType* valueType) {
  // The virtual attribute is a temporary that dies at the end of this statement. Only the plain
  // pointer from GetAttr goes out; it can be null, which NewAttr also allows for when it writes
  // the comment.
  return NewAttr(idt, name, storeKind, precision, comment, units, keyComplex, keyType, calcFunc,
                 physics, valueType)
      ->GetAttr();
}

TAttr* TMetaConstructor::NewAttrSimple(int32_t idt, std::string_view name, const TType* valueType,
                                       uint8_t storeKind, int16_t precision) {
  // The value type comes third here but last in NewAttrDecl. The fixed arguments mean no comment,
  // 0 units, key complex 0, no key type, no functional (so DeclNo becomes 0) and physics 0.
  return NewAttrDecl(idt, name, storeKind, precision, "", 0, 0, nullptr, nullptr, 0, valueType);
}

void TMetaConstructor::AddStdAttr(int32_t idt, std::string_view name, int16_t precision,
                                  std::string_view comment, int32_t units, uint8_t keyComplex,
                                  const TType* keyType, const TClassInfo* calcFunc,
                                  uint8_t physics, const TType* valueType) {
  NewAttr(idt, name, sf_std, precision, comment, units, keyComplex, keyType, calcFunc, physics,
          valueType);
}

std::unique_ptr<TAttrAddr> TMetaConstructor::AddAttrFromProps(int32_t idt,
                                                              const TAttrProps& props) {
  std::unique_ptr<TAttrAddr> addr;
  // The new slot is one past the highest that MaxAttrSlot finds for the type: with 12 as the
  // highest, slot 13 is requested. AddAttr reports the resulting address through addr.
  Alteration->AddAttr(idt, props, &addr, MaxAttrSlot(&RequireType(*this, idt)) + 1);
  return addr;
}

void TMetaConstructor::ChangeAttrProps(int32_t idt, int32_t ida, const TAttrProps& props) {
  // The whole property set is passed on, unlike in the setters below, so the caller must fill in
  // the properties it does not mean to change as well.
  Alteration->ChangeAttr(idt, ida, props);
}

void TMetaConstructor::DeleteAttr(int32_t idt, int32_t ida) {
  Alteration->DeleteAttr(RequireType(*this, idt), ida);
}

void TMetaConstructor::SetAttrName(int32_t idt, int32_t ida, std::string_view name) {
  std::unique_ptr<TVAttr> v = OpenAttr(*this, idt, ida);
  v->Props->Name = name;
  v->Apply();
}

void TMetaConstructor::SetAttrStoreKind(int32_t idt, int32_t ida, uint8_t storeKind) {
  std::unique_ptr<TVAttr> v = OpenAttr(*this, idt, ida);
  v->Props->Store = storeKind;
  v->Apply();
}

void TMetaConstructor::SetAttrGuid(int32_t idt, int32_t ida, std::string_view guid) {
  std::unique_ptr<TVAttr> v = OpenAttr(*this, idt, ida);
  v->Props->GUID = guid;
  v->Apply();
}

void TMetaConstructor::SetAttrEntityFlag(int32_t idt, int32_t ida) {
  std::unique_ptr<TVAttr> v = OpenAttr(*this, idt, ida);
  // The value is fixed, so this method can set the flag but not take it back.
  v->Props->EVisibility = 1;
  v->Apply();
}

void TMetaConstructor::SetAttrDerivedByte(int32_t idt, int32_t ida, uint8_t value) {
  std::unique_ptr<TVAttr> v = OpenAttr(*this, idt, ida);
  v->Props->X1.Extra[0] = value;
  v->Apply();
}

void TMetaConstructor::SetAttrFunc(int32_t idt, int32_t ida, int32_t funcKind,
                                   const TClassInfo* funcClass) {
  // The range is checked on the full 32-bit value, before the cast to a byte further down. Checked
  // after it, a kind of 257 would have shrunk to 1 and could pass for a valid one.
  if (funcKind < ifkInit || funcKind > ifkLimit) CaseOutOfRange("AFuncKind");
  // The class is resolved before the attribute is opened, so an unregistered one raises with
  // nothing opened. A null class gives number 0 and sets the declaration of that kind to no
  // functional.
  const int32_t number = InFuncNumber(funcClass);
  std::unique_ptr<TVAttr> v = OpenAttr(*this, idt, ida);
  v->Props->SetFuncDecl(static_cast<uint8_t>(funcKind), number);
  v->Apply();
}

// --- Raising ---------------------------------------------------------------------------------

bool TMetaConstructor::CanRaiseAttr(TType* type, int32_t ida, std::string& message,
                                    TType* ancestor) {
  message.clear();
  TAttr* attr = LiveAttr(type, ida);
  // The order of the chain matters: the first branch rules out null types before the later ones
  // read the ancestor, and the missing attribute is caught before isRefAttr looks at it. The first
  // test that fails supplies the text.
  if (type == nullptr || ancestor == nullptr || !type->HasAncestor(ancestor))
    message = "Переданные типы не находятся в прямородственном отношении"_cp;
  else if (ancestor->isDeleted || LiveAttr(ancestor, ida) != nullptr)
    message = "Невозможно поднять атрибут в предка"_cp;
  else if (attr == nullptr)
    message = "атрибут не передан"_cp;
  else if (isRefAttr(attr))
    message = "Алгоритм для ссылочных атрибутов возможен, но не реализован"_cp;
  else if (ancestor->IDT == kStandardClassIDT)
    message = "Запрещено поднимать атрибуты в стандартный класс."_cp;
  return message.empty();
}

void TMetaConstructor::RaiseAttr(TType* type, int32_t ida, TType* ancestor) {
  std::string message;
  // The check is repeated here, so a caller need not have asked first. It also guarantees that the
  // ancestor is live and that the attribute read below exists.
  if (!CanRaiseAttr(type, ida, message, ancestor)) RaiseError(message);
  TAttrProps props;
  // The properties are copied while the attribute still sits in slot ida; the renumbering below
  // may move it elsewhere.
  props.ReadFrom(*type->Attrs()->GetAttr(ida));
  // The attribute raised is a new one of the ancestor; the type's own gives way to it
  // when the two are alike (the session's inheritance).
  props.UID = 0;
  // The number must be free in the ancestor's whole hierarchy outside the type's branch.
  TTypeList branch;
  CollectSubtree(type, branch);
  TTypeList others;
  CollectSubtree(ancestor, others);
  // With types S and T under the ancestor and U under T, raising from T leaves S to be tested but
  // not U, whose use of the number belongs to the attribute being raised.
  others.RemoveList(&branch);
  bool free = true;
  for (int32_t i = 1; i <= others.Count() && free; ++i)
    free = LiveAttr(others.GetItem(i), ida) == nullptr;
  if (!free) {
    TTypeList family;
    AttrFamily(type, ida, family);
    // The number must be unused in every type of the family as well as in the ancestor and the
    // type. If their highest slots are 14, 9 and 11, the attribute moves to 15.
    const int32_t newIDA =
        1 + std::max({MaxAttrSlotOf(family), MaxAttrSlot(ancestor), MaxAttrSlot(type)});
    TTypeList bases;
    AttrFamilyBases(type, ida, bases);
    MoveAttrSlots(bases, ida, newIDA);
    // The ancestor's attribute must get the number the family has just moved to. With the old one
    // it would collide with the foreign attribute that made the move necessary, and would not meet
    // the type's own.
    ida = newIDA;
  }
  Alteration->AddAttr(ancestor->IDT, props, nullptr, ida);
}

// --- Merging ---------------------------------------------------------------------------------

bool TMetaConstructor::CanMergeAttrs(TType* type, int32_t a, std::string& message, int32_t b) {
  message.clear();
  if (a == b) {
    message = "Передан тот же атрибут"_cp;
    return false;
  }
  // Of the texts that apply to one attribute the last counts; a missing one is only that.
  auto refusalOf = [&](int32_t ida) -> std::string {
    // This returns at once because the lines after it read the type's attribute records, which
    // need an existing type and slot.
    if (type == nullptr || ida <= 0 || !type->HasIDA(ida)) return "атрибут не передан"_cp;
    std::string text;
    if (ida == 3) text = "Недопустимо для SELF атрибута"_cp;
    if (ida == 1) text = "Недопустимо для TYPE атрибута"_cp;
    if (ida == 2) text = "Недопустимо для DELETED атрибута"_cp;
    if (type->Attrs()->isHole(ida)) text = "недопустимое состояние атрибута"_cp;
    return text;
  };
  // The second attribute is examined only when the first passes, so if both are unfit the message
  // speaks of the first.
  message = refusalOf(a);
  if (message.empty()) message = refusalOf(b);
  if (!message.empty()) return false;
  const TAttr* x = type->Attrs()->GetAttr(a);
  const TAttr* y = type->Attrs()->GetAttr(b);
  if (x->Store != y->Store)
    message = "Системы хранения сводимых атрибутов должны совпадать"_cp;
  else if (x->Physic != y->Physic)
    message = "атрибуты несовместимы по физике значения"_cp;
  else if (x->AType != y->AType)
    message = "атрибуты несовместимы по типу значения"_cp;
  else if (!(x->RefDescr == y->RefDescr))
    message = "атрибуты несовместимы свойствам ссылки"_cp;
  else if (x->KeyType != nullptr && y->KeyType != x->KeyType)
    message = "атрибуты несовместимы по типу ключа"_cp;
  else if (x->KeyType != nullptr && x->KeyComplex != y->KeyComplex)
    message = "атрибуты несовместимы по комплексу ключа"_cp;
  if (!message.empty()) return false;
  // Merging gives both families one number, and a type can hold only one attribute under it. Bases
  // in P and in Q may be merged; if Q declares a base of both, the merge is refused.
  TTypeList basesA;
  TTypeList basesB;
  AttrFamilyBases(type, a, basesA);
  AttrFamilyBases(type, b, basesB);
  if (!basesA.Disjoint(basesB))
    message = "атрибуты не могут быть сведены, так как базы обявлены в одном типе"_cp;
  return message.empty();
}

void TMetaConstructor::MergeAttrs(TType* type, int32_t a, int32_t b) {
  std::string message;
  if (!CanMergeAttrs(type, a, message, b)) RaiseError(message);
  TTypeList basesA;
  TTypeList basesB;
  // Both lists are gathered before anything moves, because the families are looked up by their old
  // numbers.
  AttrFamilyBases(type, a, basesA);
  AttrFamilyBases(type, b, basesB);
  // One number serves both moves. With highest slots 8 and 11 in the two lists it is 12, which no
  // base type uses yet, so neither move lands on an occupied slot.
  const int32_t newIDA = 1 + std::max(MaxAttrSlotOf(basesA), MaxAttrSlotOf(basesB));
  MoveAttrSlots(basesA, a, newIDA);
  MoveAttrSlots(basesB, b, newIDA);
}

void TMetaConstructor::MoveAttrSlots(const TTypeList& types, int32_t ida, int32_t newIDA) {
  // Type lists count from 1, and empty entries are passed over.
  for (int32_t i = 1; i <= types.Count(); ++i)
    if (TType* type = types.GetItem(i)) Alteration->MoveAttr(*type, ida, newIDA);
}

// Walks the type and then its children recursively. It goes on below a type that lacks the
// attribute or merely inherits it, since a deeper one may still redefine it. The list is not
// cleared first, so results of several calls can be gathered without duplicates.
void TMetaConstructor::TypesWithAttr(TType* type, int32_t ida, TTypeList& list) const {
  if (type == nullptr) return;
  if (type->HasIDA(ida)) {
    const uint8_t state = type->Attrs()->GetState(ida);
    if (state == amrsBase || state == amrsRedefined) list.AddUnique(type);
  }
  TType* child = nullptr;
  while (type->NextChild(child)) TypesWithAttr(child, ida, list);
}

// --- Class-name attribute --------------------------------------------------------------------

void TMetaConstructor::AssignClassNameAttr(TType* type, int32_t ida) {
  // Number 0 does nothing at all; it does not take an existing class name away.
  if (ida == 0 || type == nullptr) return;
  if (!type->isUserType())
    RaiseError("Назначение атрибута-имени класса доступно только для пользовательских классов"_cp);
  TAttr* nameAttr = LiveAttr(type, ida);
  if (nameAttr == nullptr) RaiseErrorFmt("атрибут не найден: %s(%d).%d"_cp, {type->Name, type->IDT, ida});
  if (nameAttr->isList()) RaiseError("Ошибка: попытка сделать список имененем класса."_cp);
  if (nameAttr->isArray())
    RaiseError("Ошибка: попытка сделать неатомарный атрибут имененем класса."_cp);
  // Every list of the class held through a base reference is keyed by the name.
  for (int32_t xIDA = 1; xIDA <= type->AttrCount(); ++xIDA) {
    TAttr* x = LiveAttr(type, xIDA);
    // What remains is a live, single reference to a class that is neither SELF nor a mount point.
    // The null tests stand first because the later conditions read x and its value type.
    if (x == nullptr || x->isDeleted || x->AType == nullptr || !x->AType->isClass() ||
        !x->isSingle() || x->isSelfAttr() || x->HasOption(TAttr::isMount) || !isRefAttr(x))
      continue;
    // A reference that is not declared in this very type counts only when its value type is a
    // superclass.
    if (type->Attrs()->GetState(xIDA) != amrsBase && !x->AType->isSuperClass()) continue;
    // This test comes before GetOppositeAttr because its result is used below without a null
    // check.
    if (GetOppositeAttrId(type, xIDA) == 0) continue;
    TType* yType = nullptr;
    TAttr* y = GetOppositeAttr(type, xIDA, yType);
    // Only a list declared in yType itself is rewritten; inherited and redefined records are left
    // alone.
    if (!y->isList() || yType->Attrs()->GetState(y->IDA) != amrsBase) continue;
    TSocket* socket = GetRefSocket(yType, y->IDA);
    if (socket == nullptr || y->Sockets()->GetState(socket->IDS) != srsBase) continue;
    const int32_t yIDT = yType->IDT;
    const int32_t yIDA = y->IDA;
    auto connection = TCustomSource::CreateByAddr<TConnection>(
        this, true, std::make_unique<TSocketAddr>(yIDT, yIDA, socket->IDS));
    // A list already keyed by this attribute is skipped entirely, its key type included, so
    // assigning the same name again does not rewrite its connection.
    if (connection->GetSourceParamAttr() == nameAttr) continue;
    // The list's key type is brought in line with the name's value type before the connection that
    // supplies the key is written. A name without a value type clears the key type.
    if (y->KeyType != nameAttr->AType) {
      std::unique_ptr<TVAttr> key = OpenAttr(*this, yIDT, yIDA);
      key->Props->SetKeyType(nameAttr->AType != nullptr
                                 ? std::make_unique<TTypeAddr>(nameAttr->AType->IDT)
                                 : nullptr);
      key->Apply();
    }
    connection->SetSourceParamRoute(TMetaRoute::CreateTo(ida, false, nullptr, 0));
    // The functional is named by identity in the route: it lives until the connection
    // has been written.
    std::unique_ptr<TFuncEx> keyEqual =
        FuncManager().CreateFunc(fkOutgoing, FuncManager().KeyEqualFuncIndex());
    // The route only borrows the functional, and it is placed on the route's last step.
    if (connection->SourceRoute != nullptr) connection->SourceRoute->Last().Func = keyEqual.get();
    connection->Apply();
  }
  for (TType* child : TMetaStructAlteration::DirectDescendants(*type)) {
    // Each descendant is opened and applied on its own. The plain number is enough to name the
    // attribute there, as an attribute keeps its slot number in the types below.
    std::unique_ptr<TVType> v = TVType::CreateById(this, true, child->IDT);
    v->Props->PrimaryAttr = ida;
    v->Apply();
  }
}

}  // namespace zn
