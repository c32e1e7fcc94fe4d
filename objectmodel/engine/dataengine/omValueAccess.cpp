/*
 * Builds value nodes from stored points and reads attribute values, either from the object and its
 * pending modifier or through a chain of sockets. On the storage side the list kind and the outer
 * mode choose the node's class, and plain atoms have a short path of their own. On the reading
 * side ReadValue answers for one attribute element, and the outgoing functional and call point
 * readers rest on it; the two readers via a socket run a TGetIterator from the object instead.
 * Values are handed out as clones or moved references, since the modifiers, iterators and results
 * they come from keep or drop their own.
 */
#include "objectmodel/engine/dataengine/omValueAccess.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omSocketIterators.h"
#include "objectmodel/engine/omTypeAtoms.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"

namespace zn {

// Makes the node of a value held inside its owner. The bytes go into the atom and the fill is
// judged apart from them, so the result is a node even when nothing was written;
// CreateElementValue returns it as it is, with method, type and complexity already set here.
std::unique_ptr<TCustomVal> TDataEngineImpl::CreatePlainElementValue(TType* refType,
                                                                    uint8_t complexity,
                                                                    const void* data, int32_t size,
                                                                    uint8_t fill) {
  // A simple atom is made with its data; a range takes its raw data through SetData, which
  // checks it against the item size.
  std::unique_ptr<TAtomValue> atom;
  if (complexity == 0) {
    // The atom of an atomic type listed at its IDT is made of the type's class at once,
    // as CreateTypeAtom would make it: every old value under a modifier comes here.
    const TAtomClass* atomClass =
        refType != nullptr && (refType->isAtom() || refType->Kind == tkExternal)
            ? ListedAtomClass(*refType)
            : nullptr;
    // A nil type, or one without a listed class, falls back to CreateTypeAtom with the same data.
    atom = atomClass != nullptr ? atomClass->CreateWithData(data, size)
                                : CreateTypeAtom(refType, 0, data, size);
  } else {
    atom = CreateTypeAtom(refType, complexity, nullptr, 0);
    atom->SetData(data, size);
  }
  // The fill decides about null, not the bytes or their size: a written zero stays a value, while
  // a point never written or emptied gives a null atom.
  atom->SetNullFlag(fill == vsNeverWritten || fill == vsEmpty);
  std::unique_ptr<TAtomValImpl> node = TAtomValImpl::Create(std::move(atom), refType);
  node->SetMethod(vmInside);
  node->SetType(refType);
  node->SetComplex(static_cast<TValComplex>(complexity));
  return node;
}

// The list kind is tested before the outer mode, so a list with outer 1 becomes a list node and
// merely carries 1 as its method. Nil comes back for an embedded structure without content; a
// plain value in the same state comes back as a node with the null flag.
std::unique_ptr<TCustomVal> TDataEngineImpl::CreateElementValue(
    const TAtomDataAddr* owner, const THDSPoint& storage, bool keyUnique, uint8_t keyComplex,
    TType* keyType, uint8_t outer, uint8_t complexity, TType* refType, uint8_t listKind,
    int32_t element, int32_t ida) {
  std::unique_ptr<TCustomVal> node;
  bool embedded = false;
  if (listKind == 1) {
    node = TInnerListValImpl::CreateOverClone(storage);
  } else if (listKind == 2) {
    auto list = std::make_unique<TOuterListValImpl>();
    list->ReadFromPoint(const_cast<THDSPoint&>(storage), nullptr);
    node = std::move(list);
  } else if (outer == 1) {
    auto atom = TAtomValImpl::Create(std::make_unique<TAtomDataAddr>(), refType);
    atom->ReadFromPoint(const_cast<THDSPoint&>(storage), nullptr);
    node = std::move(atom);
  } else if (outer == 0 && refType != nullptr && refType->isStruct()) {
    const uint8_t fill = storage.GetFill();
    if (fill == vsNeverWritten || fill == vsEmpty) return nullptr;
    // An embedded structure is addressed through its owner: the owner's address plus one IDA step.
    // With ida 7 and element 2 the step (7, 2, flag 0) is appended; ida 0 leaves the address as
    // cloned, and without an owner address the path starts empty.
    std::unique_ptr<TAtomDataAddr> address = CloneAsDataAddr(owner);
    if (!address) address = std::make_unique<TAtomDataAddr>();
    if (ida != 0) address->AddStepOf(static_cast<uint16_t>(ida), element, 0);
    auto structure = std::make_unique<TStructValImpl>();
    structure->SetAddr(std::move(address));
    structure->ReadFromPoint(const_cast<THDSPoint&>(storage), nullptr);
    // The type is resolved from the address just when reading the point has not set one, so the
    // address must be in place before this.
    if (structure->GetType() == nullptr) structure->ResolveType();
    node = std::move(structure);
    embedded = true;
  } else if (outer == 0) {
    int32_t size = 0;
    const void* data = storage.ReadRaw(size);
    return CreatePlainElementValue(refType, complexity, data, size, storage.GetFill());
  } else {
    // Reached without a list kind when outer is neither 0 nor 1, for example 2.
    CaseOutOfRange("AMethod");
  }
  node->SetMethod(static_cast<TValMethod>(outer));
  // An embedded structure keeps the type found above, which may differ from the declared refType;
  // the other nodes take the declared one.
  if (!embedded) node->SetType(refType);
  node->SetComplex(static_cast<TValComplex>(complexity));
  if (auto* list = dynamic_cast<TListVal*>(node.get())) {
    list->SetKeyType(keyType);
    list->SetKeyComplex(keyComplex);
    list->SetKeyUnique(keyUnique);
  }
  return node;
}

// A pending modifier's new value wins over what the object holds. The socket's refusals come
// first, so a refused read never touches the store. With a pending value and no socket the new
// value is returned whole; with a socket, ValueForSocket decides what the socket sees of it.
std::unique_ptr<TCustomVal> TDataEngineImpl::ReadValue(TStructValImpl& object, const TAttr& attr,
                                                       bool* notWorked, const TSocket* socket,
                                                       int32_t element) {
  if (notWorked != nullptr) *notWorked = false;
  if (socket != nullptr && socket->isSkipNoTop && object.IsHierarchical() &&
      !object.HierAttrEmpty())
    return nullptr;
  // Neither the caller nor the socket names an element of the array, so there is no single value
  // to give. Without a socket the read goes on with element 0.
  if (attr.isArray() && element == 0 && socket != nullptr && socket->Element == 0) return nullptr;
  TStoreFunctional& store = StoreOfAttr(attr);
  // The state is asked for just when the store is a stored one and the object has a point; the
  // order of the tests keeps GetState from being called otherwise.
  if (store.IsStored() && object.HasPoint() &&
      store.GetState(object, attr.IDA, element) == vsPending) {
    TModifier& modifier = store.ReadPendingRef(object, attr.IDA, element);
    if (socket == nullptr) return TCustomVal::Clone(modifier.GetNewValue(), false);
    bool noValue = false;
    std::unique_ptr<TValRef> seen = ValueForSocket(modifier, attr, *socket, &noValue);
    if (notWorked != nullptr) *notWorked = noValue;
    // The clone is made while the reference is still alive; it goes away with this block.
    return TCustomVal::Clone(TValRef::GetVal(seen.get()), false);
  }
  // A hidden value (its value-state flag set) is kept but no transport carries it.
  if (socket != nullptr && socket->isTransport() && object.HasPoint() &&
      store.GetValueStateFlag(object, attr.IDA, element))
    return nullptr;
  return object.GetAttrVal(attr.IDA, element);
}

// Gives the first item of the chain, even when its value is empty, and as a reference instead of a
// clone. FirstValueViaSocket differs in both: it passes over empty items and clones the one it
// finds.
std::unique_ptr<TValRef> TDataEngineImpl::GetValueViaSocket(TStructValImpl& object,
                                                            const TAttr* attr, bool* notWorked,
                                                            int32_t element,
                                                            const TSocket& socket) {
  if (notWorked != nullptr) *notWorked = false;
  if (attr == nullptr) return nullptr;
  if (socket.isDeleted) {
    try {
      gDataEngineLog.Write("Помарка в метаданных! Запрос значения через удаленный сокет: "_cp +
                           NameOf(object.GetType()) + "." + attr->GetFullName() + "." +
                           IntToStr(socket.IDS));
    } catch (const std::exception&) {
      // The line only explains the nil answer.
    }
    return nullptr;
  }
  TGetIterator iterator(&object, nullptr, nullptr, nullptr, element, &socket, attr);
  if (!iterator.Next()) return nullptr;
  // The answer belongs to the step just made, so it is read after Next; a chain without items
  // leaves it false.
  if (notWorked != nullptr) *notWorked = iterator.NotWorked();
  return iterator.TakeValue();
}

std::unique_ptr<TCustomVal> TDataEngineImpl::FirstValueViaSocket(TStructValImpl& object,
                                                                 const TAttr& attr,
                                                                 const TSocket& socket,
                                                                 int32_t element) {
  TGetIterator iterator(&object, nullptr, nullptr, nullptr, element, &socket, &attr);
  while (iterator.Next()) {
    TCustomVal* value = iterator.Value();
    if (value != nullptr && !value->IsEmpty()) return TCustomVal::Clone(value, false);
  }
  return nullptr;
}

// Calculates what an outgoing functional gives for the attribute's present value, with the new and
// old values as its source and target. The attribute must exist in the object's type. With
// outFuncId 0 the equal functional for a list or a single value is used.
std::unique_ptr<TCustomVal> TDataEngineImpl::GetOutFuncValue(TStructValImpl& object, int32_t ida,
                                                             TCustomVal* newValue,
                                                             TCustomVal* oldValue,
                                                             int32_t outFuncId, int32_t element) {
  const TAttr& attr = *object.GetAttr(ida);
  std::unique_ptr<TCustomVal> read = ReadValue(object, attr, nullptr, nullptr, element);
  const int32_t id = outFuncId != 0 ? outFuncId : FuncManager().GetEqualFunc(attr.isList(), false);
  std::unique_ptr<TFuncEx> made = FuncManager().CreateFunc(fkOutgoing, id);
  auto* function = dynamic_cast<TOutgoingFunc*>(made.get());
  // The cast gives nil both for an id that made nothing and for a functional of another class;
  // both raise here.
  if (function == nullptr) RaiseError(Format("нет исходящего функционала %d"_cp, {id}));
  TWavePnt point(&object, ifkNone, element, ida);
  TOutCallRec call;
  call.Point = &point;
  call.Value = read.get();
  call.SourceValue = newValue;
  call.TargetValue = oldValue;
  // The flags tell the functional which of the two values were passed: both bits with both values,
  // 0 with neither.
  function->CallFlags = static_cast<uint8_t>((newValue != nullptr ? ocfNewValue : 0) |
                                             (oldValue != nullptr ? ocfOldValue : 0));
  std::unique_ptr<TOutResult> result = function->Calculate(call);
  if (result == nullptr) return nullptr;
  // The result record dies on return, so its value is cloned out.
  return TCustomVal::Clone(TValRef::GetVal(result->Value.get()), false);
}

// Reads at the object and attribute of the call's point, through the call's socket. The element is
// the caller's and may differ from the point's own. A missing point, an object that is not a
// structure or a missing attribute gives nil.
std::unique_ptr<TCustomVal> TDataEngineImpl::ReadPointValue(const TOutCallRec& call,
                                                            int32_t element) {
  auto* object =
      call.Point != nullptr ? dynamic_cast<TStructValImpl*>(call.Point->GetObj()) : nullptr;
  if (object == nullptr || call.Point->GetAttr() == nullptr) return nullptr;
  return ReadValue(*object, *call.Point->GetAttr(), nullptr, call.Socket, element);
}

// The caller passes an IDA in both modes; the conversion is made here. If IDA 12 has IDV 40,
// element 3 adds (40, 3, 1) with byIdv and (12, 3, 0) without.
void mep_add(TAtomDataAddr& address, bool byIdv, const TType& type, int32_t element, int32_t ida) {
  if (!byIdv) {
    address.AddStepOf(static_cast<uint16_t>(ida), element, 0);
    return;
  }
  // An IDA the type lacks is treated as an IDV of 0, so both cases end in the same error.
  const uint16_t idv = type.HasIDA(ida) ? type.Attrs()->GetIDV(ida) : 0;
  if (idv == 0) RaiseError("mep_add: IDV = ni");
  address.AddStepOf(idv, element, 1);
}

void mep_GetIndexes(const TType& type, int32_t id, bool byIdv, bool mustExist, int32_t& ida,
                    TAttr*& attr) {
  ida = byIdv ? type.IDAByIDV(id) : id;
  attr = nullptr;
  // A hole in the attribute table counts as a missing attribute, though its index is within the
  // type's range.
  if (type.HasIDA(ida) && !type.Attrs()->isHole(ida)) attr = type.Attrs()->GetAttr(ida);
  if (attr == nullptr) {
    ida = 0;
    if (mustExist) RaiseError("mep_GetIndexes: Индекс не получен"_cp);
  }
}

}  // namespace zn
