// The object lifecycle: creating, initialising, deleting, restoring, destroying and
// dropping data objects, and the referential triggers that keep references consistent.
//
// Deleting is only the write of the DELETED attribute (IDA 2) through the normal write
// path. Its change records an object-state action in the list of the innermost executing
// action (a delete and a restore inside one action cancel out), and that action runs,
// right after the one that changed DELETED, the delete triggers or the restore checks of
// every reference attribute of the object. The triggers never change data themselves:
// what they need is queued as further actions, which run inside the same user action, so
// a refusal of any of them rolls the whole user action back.
//
// Only a top-level object has a record of its own (deleted, auto-deleted, in-bin and
// destroyed flags); for an embedded object the record work is skipped. A destroyed object
// stays as a tombstone: it cannot be restored, and references to it are told apart from
// references to merely deleted objects.
//
// The super-object (IDO 1) lists the objects of every type in the reverse attribute of the
// type's super-object reference (IDA 4). Where no calculation of the model fills that list
// (no active source feeds it), the lifecycle keeps it: a new object is added, a dropped one
// taken out; deleted objects stay listed, as they stay in the store.
//
// Everything here works on the calling thread's session context; the engine's own state
// touched is its atomic counters and the bin, which is set while the data layer is set up.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omValueIterators.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

constexpr int32_t kTypeIda = 1;
constexpr int32_t kDeletedIda = 2;

// The elements of an attribute: 1 .. ElementCount of an array, else 0.
std::pair<int32_t, int32_t> ElementRange(const TAttr& attr) {
  return attr.isArray() ? std::pair<int32_t, int32_t>{1, attr.ElementCount}
                        : std::pair<int32_t, int32_t>{0, 0};
}

// A reference: its values are addresses of stored objects.
bool IsReference(const TAttr& attr) {
  return attr.AType != nullptr && attr.AType->isClass() && attr.isOuter();
}

// An embedded object: a structure kept inside the owner's block.
bool IsEmbedded(const TAttr& attr) {
  return attr.AType != nullptr && attr.AType->isStruct() && !attr.isOuter();
}

// The attributes whose values the object keeps (dynamic ones compute theirs).
bool IsKept(const TAttr& attr) {
  const TStoreFunctional& store = StoreOfAttr(attr);
  return store.IsStored() && !store.IsDynamic();
}

// One reference an attribute holds: the element, the list entry's key and data (for a
// single attribute no key and the reference itself) and the referenced object.
struct TReference {
  int32_t Element = 0;
  std::unique_ptr<TAtomValue> Key;
  std::unique_ptr<TAtomValue> Data;
  std::unique_ptr<TAtomDataAddr> Target;
};

// Every non-empty reference of every element, in element and list order.
std::vector<TReference> ReferencesOf(TStructValImpl& object, const TAttr& attr) {
  std::vector<TReference> references;
  TAttrElmValsIterator elements(object, attr.IDA);
  while (elements.Next()) {
    TCustomVal* value = elements.Value();
    if (value == nullptr) continue;
    auto* list = dynamic_cast<TListVal*>(value);
    TValueValsIterator values(value);
    while (values.Next()) {
      const auto* target = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(values.Current()));
      if (target == nullptr || target->IsNull() || target->GetIdo() == 0) continue;
      TReference reference;
      reference.Element = elements.Element();
      if (list != nullptr) {
        reference.Key = TAtomValue::Clone(list->GetKeyAtom());
        reference.Data = TAtomValue::Clone(list->GetValueAtom());
      } else {
        reference.Data = TAtomValue::Clone(target);
      }
      reference.Target = CloneAsDataAddr(target);
      references.push_back(std::move(reference));
    }
  }
  return references;
}

// A flag of the object's record; false for an object without a record of its own.
bool RecordFlag(const TStructValImpl& object, int32_t offset) {
  if (object.HasSteps() || !object.HasPoint() || object.Point()->GetData() == nullptr)
    return false;
  return TObjRecord(object.GetRecordPtr()).Flag(offset) != 0;
}

// The writable record of a top-level object; nil for an embedded one.
HDSPServiceImpl* RecordPoint(TStructValImpl& object) {
  if (object.HasSteps()) return nullptr;
  return dynamic_cast<HDSPServiceImpl*>(object.Point());
}

enum class TTargetState { Normal, Deleted, Destroyed };

// What became of a referenced object: one that is no longer in the session's state
// counts as destroyed.
TTargetState StateOfTarget(TSessionContextImpl& context, const TAtomDataAddr& target) {
  if (!context.IsObjectAlive(target.GetIdo())) return TTargetState::Destroyed;
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(target.GetIdo());
  if (RecordFlag(*object, kObjRecDestroyed)) return TTargetState::Destroyed;
  if (object->IsDeleted() || RecordFlag(*object, kObjRecDeleted)) return TTargetState::Deleted;
  return TTargetState::Normal;
}

[[noreturn]] void RaiseReferenceError(std::string_view message, const TReference& reference,
                                      TAttr& attr) {
  throw ETransactError(message, 1, reference.Element, &attr, CloneAsDataAddr(reference.Target.get()));
}

// --- Queued actions ------------------------------------------------------------------

std::unique_ptr<TOMDataAction> SetCurrentAction(const TAtomDataAddr& address) {
  auto action = std::make_unique<TActionDObjSetCurrent>();
  action->SetObjAddr(CloneAsDataAddr(&address));
  return action;
}

std::unique_ptr<TOMDataAction> ValClearingAction(const TAttr& attr, const TReference& reference) {
  auto action = std::make_unique<TActionValClearing>();
  action->Ida = static_cast<uint32_t>(attr.IDA);
  action->Element = reference.Element;
  action->SetKey(TAtomValue::Clone(reference.Key.get()));
  action->SetData(TAtomValue::Clone(reference.Data.get()));
  return action;
}

std::unique_ptr<TOMDataAction> ValSetStateAction(const TAttr& attr, int32_t element, uint8_t state) {
  auto action = std::make_unique<TActionValSetState>();
  action->Ida = static_cast<uint32_t>(attr.IDA);
  action->Element = element;
  action->State = state;
  return action;
}

std::unique_ptr<TAtomPath> StepPath(const TAttr& attr, int32_t element) {
  return TAtomPath::CreateSteps({static_cast<uint16_t>(attr.IDA)}, {element});
}

// Clears the element of the current object.
std::unique_ptr<TOMDataAction> ClearElementAction(const TAttr& attr, int32_t element) {
  auto action = std::make_unique<TActionSetAtomValue>();
  action->SetPath(StepPath(attr, element));
  return action;
}

std::unique_ptr<TOMDataAction> DeleteExAction(const TAtomDataAddr& target, const TAttr& attr,
                                              const TAtomDataAddr* source) {
  auto action = std::make_unique<TActionDObjDeleteEx>();
  action->SetObjAddr(CloneAsDataAddr(&target));
  action->SetIda(attr.OppositeAttr != nullptr ? static_cast<uint32_t>(attr.OppositeAttr->IDA) : 0);
  action->SetRefAddr(CloneAsDataAddr(source));
  return action;
}

std::unique_ptr<TOMDataAction> RestoreAction(const TAtomDataAddr& target) {
  auto action = std::make_unique<TActionDObjRestore>();
  action->SetObjAddr(CloneAsDataAddr(&target));
  return action;
}

}  // namespace

// --- Creation and initialisation -------------------------------------------------------

namespace {

// Every element never written of every attribute but an embedded one becomes empty, so
// that the initialisation sees what it has to fill.
void EmptyNeverWritten(TStructValImpl& object) {
  const TType* type = object.GetType();
  if (type == nullptr) return;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    if (IsEmbedded(*attr) || !StoreOfAttr(*attr).IsStored()) continue;
    const auto [first, last] = ElementRange(*attr);
    for (int32_t element = first; element <= last; ++element)
      if (object.GetState(attr->IDA, element) == vsNeverWritten)
        object.SetState(attr->IDA, element, vsEmpty);
  }
}

}  // namespace

std::unique_ptr<TStructValImpl> TDataEngineImpl::CreateObject(TType& type, uint32_t ido) {
  TSessionContextImpl& context = ThreadContextImpl();
  if (params_->LogDataModify)
    gDataEngineLog.Write(Format(".%s СОЗДАНИЕ ОБЪЕКТА: Тип=%s"_cp, {context.LogIndent(), type.Name}));
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(type, ido);
  InitObject(*object);
  KeepTypeList(*object, true);
  objCreatedCounter_.Inc();
  type.IncCreatedCount();
  return object;
}

uint32_t TDataEngineImpl::CreateNewObject(int32_t idt, uint32_t ido) {
  TDeclaration* declaration = GetDeclaration();
  if (declaration == nullptr || !declaration->Types().HasIDT(idt) ||
      declaration->GetType(idt) == nullptr)
    RaiseError("тип не найден: idt="_cp + IntToStr(idt));
  std::unique_ptr<TStructValImpl> object = CreateObject(*declaration->GetType(idt), ido);
  const uint32_t created = object->GetIdo();
  SetCurrentObject(std::move(object));
  return created;
}

void TDataEngineImpl::InitObject(TStructValImpl& object) {
  EmptyNeverWritten(object);
  InitObjectAttrs(object, false);
}

void TDataEngineImpl::LateFillObject(const TAtomDataAddr& address) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  InitObjectAttrs(*object, true);
}

void TDataEngineImpl::SetTypeAttr(TStructValImpl& object, TType& type) {
  std::unique_ptr<TAtomFloat> atom = TAtomFloat::CreateValue(type.IDT);
  SetValue(object, *object.GetAttr(kTypeIda), nullptr, 0, 0, nullptr, atom.get(), 0);
  object.SetType(&type);
}

void TDataEngineImpl::AfterNewMetadata() {
  TSessionContextImpl& context = ThreadContextImpl();
  if (!context.IsObjectAlive(kRootObjectIdo)) return;
  std::unique_ptr<TStructValImpl> root = GetRootObject();
  const TType* type = root->GetType();
  if (type == nullptr) return;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr))
    if (attr->AType != nullptr && attr->AType->isClass() && attr->OppositeAttr != nullptr &&
        attr->HasOption(TAttr::isLateFill))
      InitAttrElem(*root, *attr, false, nullptr, 0);
}

void TDataEngineImpl::KeepTypeList(TStructValImpl& object, bool add) {
  const TType* type = object.GetType();
  if (type == nullptr || object.HasSteps() || object.GetIdo() == kRootObjectIdo) return;
  const TAttr* super = type->SuperObjectAttr();
  TAttr* list = super != nullptr ? super->OppositeAttr : nullptr;
  if (list == nullptr || !list->isList() || !IsReference(*list) ||
      HasActiveSource(nullptr, *list, ifkCalculate, 0))
    return;
  if (!ThreadContextImpl().IsObjectAlive(kRootObjectIdo)) return;
  std::unique_ptr<TStructValImpl> root = GetRootObject();
  if (root->GetType() == nullptr || !root->GetType()->HasIDA(list->IDA)) return;
  std::unique_ptr<TCustomVal> node = root->GetAttrVal(list->IDA, 0);
  auto* values = dynamic_cast<TListVal*>(node.get());
  if (values == nullptr) return;
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(object.GetIdo());
  if (add)
    values->Add(nullptr, address.get());
  else
    values->Remove(nullptr, address.get(), false);
  root->WriteValue(list->IDA, 0, values);
}

// --- Deleting and restoring --------------------------------------------------------------

void TDataEngineImpl::DeleteObject(const TAtomDataAddr& address, uint8_t) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  MarkDeleted(*object);
}

void TDataEngineImpl::RestoreObject(const TAtomDataAddr& address) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  MarkRestored(*object);
}

namespace {

void SetDeletedAttr(TDataEngineImpl& engine, TStructValImpl& object, bool deleted) {
  std::unique_ptr<TAtomLogic> atom = TAtomLogic::CreateValue(deleted);
  engine.SetValue(object, *object.GetAttr(kDeletedIda), nullptr, 0, 0, nullptr, atom.get(), 0);
}

}  // namespace

void TDataEngineImpl::MarkDeleted(TStructValImpl& object) {
  SetDeletedAttr(*this, object, true);
}

void TDataEngineImpl::MarkRestored(TStructValImpl& object) {
  SetDeletedAttr(*this, object, false);
}

void TDataEngineImpl::AddObjectStateChangeAction(TStructValImpl& object, bool deleted) {
  TDataActionStack& stack = ThreadContextImpl().CurrentBlock().ActionStack();
  if (TOMDataActionList* list = stack.TopList()) {
    for (int32_t i = list->Count(); i >= 1; --i) {
      const auto* earlier = dynamic_cast<const TActionNewObjState*>(list->Get(i));
      if (earlier == nullptr || !SameDataAddrPlace(earlier->ObjAddr(), &object.Addr())) continue;
      // The change back cancels the recorded one; the same change twice cannot be.
      if (earlier->State() == deleted) AlgorithmicError("AddObjectStateChangeAction");
      list->Delete(i);
      return;
    }
  }
  auto action = std::make_unique<TActionNewObjState>();
  action->SetObjAddr(CloneAsDataAddr(&object.Addr()));
  action->SetState(deleted);
  if (const auto* extended = dynamic_cast<const TActionDObjDeleteEx*>(stack.Top())) {
    action->SetIda(extended->Ida());
    action->SetRefAddr(CloneAsDataAddr(extended->RefAddr()));
  }
  stack.AddToTop(std::move(action));
}

void TDataEngineImpl::ApplyObjectState(const TAtomDataAddr& address, bool deleted) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  ObjectStateChanged(*object, deleted);
}

void TDataEngineImpl::ObjectStateChanged(TStructValImpl& object, bool deleted) {
  const bool topLevel = !object.HasSteps();
  if (topLevel && !deleted && RecordFlag(object, kObjRecDestroyed))
    throw ETransactError("попытка восстановления уничтоженного объекта"_cp, 1, 0,
                         object.GetAttr(kDeletedIda), CloneAsDataAddr(&object.Addr()));
  QueueAction(SetCurrentAction(object.Addr()));
  const TType* type = object.GetType();
  if (type != nullptr) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      if (attr->isSelfAttr() || !IsKept(*attr)) continue;
      if (!deleted) {
        if (!IsReference(*attr)) continue;
        RestoreChecks(object, *attr);
        const auto [first, last] = ElementRange(*attr);
        for (int32_t element = first; element <= last; ++element)
          if (object.GetValueStateFlag(attr->IDA, element))
            QueueAction(ValSetStateAction(*attr, element, dsNormal));
      } else {
        if (attr->DelTrigger > dtUnhooking) CaseOutOfRange("Attr.DelTrigger");
        if (IsReference(*attr)) RunDeleteTrigger(object, *attr);
      }
    }
  }
  if (topLevel) MarkRecordDeleted(object, deleted);
}

void TDataEngineImpl::MarkRecordDeleted(TStructValImpl& object, bool deleted) {
  HDSPServiceImpl* point = RecordPoint(object);
  if (point == nullptr) return;
  bool inBin = false;
  bool destroyed = false;
  {
    TObjRecord record = point->RecordForWrite();
    inBin = record.Flag(kObjRecInRecycleBin) != 0;
    destroyed = record.Flag(kObjRecDestroyed) != 0;
    record.SetFlag(kObjRecDeleted, deleted ? 1 : 0);
    // Deleted by the triggers of another deletion: the user's delete and its state
    // action are the two actions below.
    const bool automatic =
        deleted && ThreadContextImpl().CurrentBlock().ActionStack().Count() > 2;
    record.SetFlag(kObjRecAutoDeleted, automatic ? 1 : 0);
    if (!bin_ && !deleted) record.SetFlag(kObjRecInRecycleBin, 0);
  }
  if (!bin_) return;
  // A destroyed object is a tombstone, not a candidate for the bin's clean-up.
  if (deleted && !inBin && !destroyed) bin_->Put(object);
  if (!deleted && inBin) bin_->TakeOut(object);
}

// --- Restore checks and delete triggers ------------------------------------------------

namespace {

// Queues the clearing of every element of the target's inverse attribute that refers to
// the object.
void QueueClearBackReferences(TDataEngineImpl& engine, const TAtomDataAddr& target,
                              const TAttr& inverse, const TAtomDataAddr& object) {
  std::unique_ptr<TStructValImpl> referenced = TStructValImpl::CreateByAddr(target);
  const TAttr* attr = referenced->AttrOfSameIda(&inverse);
  if (attr == nullptr) return;
  const auto [first, last] = ElementRange(*attr);
  for (int32_t element = first; element <= last; ++element) {
    std::unique_ptr<TCustomVal> value = referenced->GetAttrVal(attr->IDA, element);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value.get()));
    if (address == nullptr || !SameDataAddrPlace(address, &object)) continue;
    auto action = std::make_unique<TActionSetAtomValue2>();
    action->SetAddr(CloneAsDataAddr(&target));
    action->SetPath(StepPath(*attr, element));
    engine.QueueAction(std::move(action));
  }
}

bool HasSingleInverse(const TAttr& attr) {
  return attr.OppositeAttr != nullptr && attr.OppositeAttr->isSingle();
}

}  // namespace

void TDataEngineImpl::RestoreChecks(TStructValImpl& object, TAttr& attr) {
  TSessionContextImpl& context = ThreadContextImpl();
  for (const TReference& reference : ReferencesOf(object, attr)) {
    switch (StateOfTarget(context, *reference.Target)) {
      case TTargetState::Normal:
        break;
      case TTargetState::Destroyed:
        switch (attr.RstrLackTrgr) {
          case 0:
            RaiseReferenceError(
                "объект по ссылке уничтожен, заданный триггер (Nothing) не обеспечивает ссылочной "
                "целостности => восстановление прервано"_cp,
                reference, attr);
          case 1:
            RaiseReferenceError(
                "объект по ссылке уничтожен => восстановление прервано в соответствии с триггером"_cp,
                reference, attr);
          case 2:
            QueueAction(ValClearingAction(attr, reference));
            break;
          case 3:
            RaiseReferenceError(
                "объект по ссылке уничтожен, заданный триггер (Restore) некорректен впринципе для "
                "данной ситуации => восстановление прервано"_cp,
                reference, attr);
          default:
            CaseOutOfRange("Attr.RstrLackTrigger");
        }
        break;
      case TTargetState::Deleted:
        switch (attr.RstrDelTrgr) {
          case 0:
            break;
          case 1:
            RaiseReferenceError(
                "объект по ссылке удален, восстановление прервано в соответствии с триггером"_cp,
                reference, attr);
          case 2:
            if (object.GetValueStateFlag(attr.IDA, reference.Element))
              QueueAction(ValClearingAction(attr, reference));
            else if (attr.isSingle())
              QueueAction(ClearElementAction(attr, reference.Element));
            else if (HasSingleInverse(attr))
              QueueClearBackReferences(*this, *reference.Target, *attr.OppositeAttr, object.Addr());
            break;
          case 3:
            QueueAction(RestoreAction(*reference.Target));
            break;
          default:
            CaseOutOfRange("Attr.RstrLackTrigger");
        }
        break;
    }
  }
}

void TDataEngineImpl::RunDeleteTrigger(TStructValImpl& object, TAttr& attr) {
  const uint8_t trigger = attr.DelTrigger;
  if (trigger == dtNothing || trigger == dtRestrict) return;
  // The object that deleted this one through this attribute is not deleted back.
  const auto* cause = dynamic_cast<const TActionDObjDeleteEx*>(ThreadContextImpl().TopAction());
  std::vector<TReference> references = ReferencesOf(object, attr);
  std::erase_if(references, [&](const TReference& reference) {
    return cause != nullptr && cause->Ida() == static_cast<uint32_t>(attr.IDA) &&
           cause->RefAddr() != nullptr && SameDataAddrPlace(cause->RefAddr(), reference.Target.get());
  });
  switch (trigger) {
    case dtDelete:
    case dtDeleteOwned:
      for (const TReference& reference : references)
        QueueAction(DeleteExAction(*reference.Target, attr,
                                   trigger == dtDeleteOwned ? &object.Addr() : nullptr));
      break;
    case dtUndoing:
      if (attr.isSingle()) {
        const auto [first, last] = ElementRange(attr);
        for (int32_t element = first; element <= last; ++element)
          QueueAction(ClearElementAction(attr, element));
      } else if (HasSingleInverse(attr)) {
        for (const TReference& reference : references)
          QueueClearBackReferences(*this, *reference.Target, *attr.OppositeAttr, object.Addr());
      }
      break;
    case dtUnhooking: {
      int32_t last = -1;
      for (const TReference& reference : references) {
        if (reference.Element == last) continue;
        last = reference.Element;
        QueueAction(ValSetStateAction(attr, reference.Element, dsHidden));
      }
      break;
    }
    default:
      CaseOutOfRange("Attr.DelTrigger");
  }
}

// --- Destroying and dropping -------------------------------------------------------------

void TDataEngineImpl::DestroyObject(const TAtomDataAddr& address) {
  if (address.GetCount() > 0)
    RaiseError("попытка перевести в состояние \"уничтожен\" вложенный объект"_cp);
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  if (RecordFlag(*object, kObjRecDestroyed)) return;
  if (!object->IsDeleted()) MarkDeleted(*object);
  if (RecordFlag(*object, kObjRecInRecycleBin)) {
    if (bin_)
      bin_->TakeOut(*object);
    else
      RecordPoint(*object)->RecordForWrite().SetFlag(kObjRecInRecycleBin, 0);
  }
  RecordPoint(*object)->RecordForWrite().SetFlag(kObjRecDestroyed, 1);
}

void TDataEngineImpl::DisappearObject(uint32_t ido) {
  TSessionContextImpl& context = ThreadContextImpl();
  if (!context.IsObjectAlive(ido)) {
    gDataEngineLog.Write("WARNING! Повторная команда на уничтожение объекта IDO = "_cp +
                         UIntToStr(ido));
    return;
  }
  {
    // The lists and embedded objects go while the object can still be read.
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
    DropObjectStorage(*object);
    KeepTypeList(*object, false);
  }
  context.MarkObjectGone(ido);
}

void TDataEngineImpl::DropObjectStorage(TStructValImpl& object) {
  const TType* type = object.GetType();
  if (type == nullptr) return;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    const bool outerList = attr->ListKind() == 2;
    const bool embedded = attr->isSingle() && IsEmbedded(*attr);
    if ((!outerList && !embedded) || !StoreOfAttr(*attr).IsStored()) continue;
    const auto [first, last] = ElementRange(*attr);
    for (int32_t element = first; element <= last; ++element) {
      const uint8_t fill = object.GetState(attr->IDA, element);
      if (fill == vsPending) {
        gDataEngineLog.Write("WARNING! В объекте засел модификатор"_cp);
        continue;
      }
      if (outerList) {
        std::unique_ptr<TCustomVal> value = object.GetAttrVal(attr->IDA, element);
        if (auto* list = dynamic_cast<TOuterListValImpl*>(value.get())) list->DropStorage();
      } else if (fill == vsFilled) {
        DropObjectStorage(*object.CreateStepInto(attr->IDA, element));
      }
    }
  }
}

// --- Element clearing and filling ---------------------------------------------------------

void TDataEngineImpl::ValClearing(int32_t ida, int32_t element, const TAtomValue* key,
                                  const TAtomValue* data) {
  TStructValImpl* current = ThreadContextImpl().GetCurrentObject();
  if (current == nullptr) RaiseTransactError("нет текущего объекта"_cp);
  const TAttr& attr = *current->GetAttr(ida);
  if (!attr.isList()) {
    current->WriteValue(ida, element, nullptr);
    return;
  }
  std::unique_ptr<TCustomVal> value = current->GetAttrVal(ida, element);
  auto* list = dynamic_cast<TListVal*>(value.get());
  if (list == nullptr) return;
  list->Remove(key, data, false);
  current->WriteValue(ida, element, list);
}

bool TDataEngineImpl::FillEmpty(const TAtomDataAddr& address, const TAtomPath& path) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValImpl> owner = object->CreatePathOwner(path, attr, element);
  const uint8_t fill = owner->GetState(attr->IDA, element);
  if (fill != vsNeverWritten && fill != vsEmpty) return false;
  TType* type = attr->GetRefType();
  if (type == nullptr) RaiseTransactError("нет типа объекта для заполнения"_cp);
  // A replay runs the recorded creation and link instead.
  if (!ThreadContextImpl().IsReexecMode()) CreateAndLink(address, path, *type);
  return true;
}

void TDataEngineImpl::CreateAndLink(const TAtomDataAddr& address, const TAtomPath& path,
                                    TType& type) {
  TActionCreateNewObject create;
  create.SetTypeId(type.IDT);
  ExecuteAction(create, deCollect);
  std::unique_ptr<TOMDataAction> current = SetCurrentAction(address);
  ExecuteAction(*current, deCollect);
  TActionSetAtomValue link;
  link.SetPath(CloneAsPath(&path));
  std::unique_ptr<TAtomDataAddr> created = TAtomDataAddr::CreateIdo(create.Ido());
  link.SetData(TAtomValue::SafeData(created.get()), TAtomValue::SafeDataSize(created.get()));
  ExecuteAction(link, deCollect);
}

}  // namespace zn
