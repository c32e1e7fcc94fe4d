// The guards of the data engine: the value domain of reference attributes, the limit
// violations, and the debug events handed to the object-model debugger.
//
// Each thread fills an event object of its own (made when a handler first gets an event
// in that thread), so two sessions never share one; without a handler none is made.
#include <memory>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omDebugEvent.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

// --- TDEDebugEvent -------------------------------------------------------------------

TDEDebugEvent::TDEDebugEvent(uint8_t kind, uint8_t begin, const TAtomValue* atomA,
                             const TAtomDataAddr* address, int32_t reserved,
                             const TAtomValue* atomB, int32_t idt, const TAtomValue* atomC,
                             std::string text, int32_t ida, int32_t element)
    : kind(kind), begin(begin), reserved(reserved), idt(idt), text(std::move(text)), ida(ida),
      element(element) {
  // The owns flags keep their default of false, so the destructor frees none of these atoms; the
  // caller must keep them alive as long as the event is read.
  atomA_.atom = atomA;
  address_.atom = address;
  atomB_.atom = atomB;
  atomC_.atom = atomC;
}

// Clearing each slot through Set frees just the atoms whose owns flag is set and leaves borrowed
// ones alone.
TDEDebugEvent::~TDEDebugEvent() {
  Set(atomA_, nullptr, false);
  Set(address_, nullptr, false);
  Set(atomB_, nullptr, false);
  Set(atomC_, nullptr, false);
}

void TDEDebugEvent::Set(TSlot& slot, const TAtomValue* atom, bool owns) {
  // Setting the atom already held must not delete it, since the slot would then keep a dangling
  // pointer. Such a call changes the flag alone: passing the same atom with owns false gives up
  // ownership without freeing it.
  if (slot.owns && slot.atom != atom) delete slot.atom;
  slot.atom = atom;
  slot.owns = owns;
}

// Out of the header because converting TAtomDataAddr to its base TAtomValue needs the full class.
void TDEDebugEvent::SetAddress(const TAtomDataAddr* address, bool owns) {
  Set(address_, address, owns);
}

const TAtomDataAddr* TDEDebugEvent::Address() const {
  // The unchecked downcast holds because the address slot is filled only from a TAtomDataAddr or
  // from another event's address slot.
  return static_cast<const TAtomDataAddr*>(address_.atom);
}

std::unique_ptr<TDEDebugEvent> TDEDebugEvent::Clone(const TDEDebugEvent& event, bool deep) {
  // The slots start empty and are filled one by one below. If copying a later atom throws, the
  // destructor of the unfinished event frees the copies already taken.
  auto copy = std::make_unique<TDEDebugEvent>(event.kind, event.begin, nullptr, nullptr,
                                              event.reserved, nullptr, event.idt, nullptr,
                                              event.text, event.ida, event.element);
  const auto take = [deep](TSlot& slot, const TAtomValue* atom) {
    if (deep && atom != nullptr) {
      slot.atom = TAtomValue::Clone(atom).release();
      slot.owns = true;
    } else {
      // A shared atom keeps owns false even when the source event owns it, so a shallow copy must
      // not be read after the source has freed its atoms.
      slot.atom = atom;
    }
  };
  take(copy->atomA_, event.atomA_.atom);
  take(copy->address_, event.address_.atom);
  take(copy->atomB_, event.atomB_.atom);
  take(copy->atomC_, event.atomC_.atom);
  return copy;
}

// --- Domains -------------------------------------------------------------------------

namespace {

// The calling thread's event object; nil until a handler got an event in this thread.
thread_local std::unique_ptr<TDEDebugEvent> tDebugEvent;

// A failed domain: its code text and the reason logged (empty for "код 1").
struct TDomainFailure {
  std::string code;
  std::string reason;
};

}  // namespace

// Only attributes whose type is a class are restricted; self attributes and superclass values are
// exempt. The three checks below pass at once when this is false.
bool TDataEngineImpl::HasValueDomain(const TAttr& attr) {
  return !attr.isSelfAttr() && attr.AType != nullptr && !attr.isSuperClassValue() &&
         attr.AType->isClass();
}

// The tests run in order and the first failure decides the code: 1 for no type or one not derived
// from the attribute's type, 2 for a type outside a non-empty legal list, 3 for a type in the
// taboo list. The nil test has to come first because the list tests call through the type. A type
// that is both outside the legal list and tabooed therefore reports 2.
bool TDataEngineImpl::CheckTypeDomain(TAttr& attr, const TType* type, bool checkOnly) {
  if (!HasValueDomain(attr)) return true;
  TDomainFailure failure;
  if (type == nullptr || !type->GetISA(attr.AType))
    failure = {"код 1"_cp, {}};
  else if (attr.VTL_LEGAL.Count() > 0 && !type->ISAAny(&attr.VTL_LEGAL, true))
    failure = {"код 2"_cp, "Сужение домена"_cp};
  else if (attr.VTL_TABOO.Count() > 0 && type->ISAAny(&attr.VTL_TABOO, false))
    failure = {"код 3"_cp, "Запрет домена"_cp};
  if (failure.code.empty()) return true;
  // Logging comes before the checkOnly return, so a mere probe is logged as well. The reason text
  // goes only to this log; the exception carries just the code and the attribute.
  if (params_->LogDomain) {
    const std::string prefix = "." + ThreadContextImpl().LogIndent();
    gDataEngineLog.Write(prefix + "Тип значения не соответствует типу атрибута! "_cp + failure.reason);
    gDataEngineLog.Write(prefix + "Тип занчения ["_cp + NameOf(type) + "]");
    gDataEngineLog.Write(prefix + "Тип атрибута ["_cp + NameOf(attr.GetRefType()) + "]");
    gDataEngineLog.Write(prefix + "Атрибут: "_cp + NameOf(&attr));
  }
  if (checkOnly) return false;
  throw ETransactValueDomain(failure.code, 0, 0, &attr, nullptr);
}

bool TDataEngineImpl::CheckAtomDomain(TAttr& attr, const TAtomValue* atom, bool checkOnly) {
  if (!HasValueDomain(attr) || atom == nullptr) return true;
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  // Any atom other than a data address raises here even with checkOnly set: the flag softens a
  // domain mismatch, not a wrong kind of value.
  if (address == nullptr)
    throw EZnException("значение домена не является адресом данных: "_cp + std::string(atom->ClassName()));
  // Ido 0 refers to no object, so there is no type to test and the reference passes like a nil
  // atom.
  if (address->GetIdo() == 0) return true;
  // The object is opened only to ask its type and is released on return.
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*address);
  return CheckTypeDomain(attr, object->GetType(), checkOnly);
}

// Sorts the value by its class: a structure is tested by its own type, an atom through the object
// its address refers to. Nil passes, so clearing a reference is not stopped by the domain.
bool TDataEngineImpl::CheckValueDomain(TAttr& attr, const TCustomVal* value, bool checkOnly) {
  if (!HasValueDomain(attr) || value == nullptr) return true;
  if (const auto* structValue = dynamic_cast<const TStructVal*>(value))
    return CheckTypeDomain(attr, structValue->GetType(), checkOnly);
  if (const auto* atomValue = dynamic_cast<const TAtomVal*>(value))
    return CheckAtomDomain(attr, atomValue->GetAtom(), checkOnly);
  AlgorithmicError("AValue is " + std::string(value->ClassName()));
}

// --- Limits --------------------------------------------------------------------------

void TDataEngineImpl::RaiseLimitViolation(const TAtomDataAddr* object, TAttr* attr,
                                          std::string_view text, int32_t element) {
  // The address is cloned so that the error can outlive the object it describes while it travels
  // up the stack.
  ETransactError error("Нарушение ограничения значения: "_cp + std::string(text), 1, element, attr,
                       object != nullptr ? CloneAsDataAddr(object) : nullptr);
  // In re-execution mode the violation is only logged and the method returns. CheckLimit then
  // returns normally and EndModify goes on to propagate and write the value; otherwise the throw
  // makes EndModify restore the element.
  if (ThreadContextImpl().IsReexecMode()) {
    gDataEngineLog.Write(error.Message());
    return;
  }
  throw error;
}

// --- Debug events --------------------------------------------------------------------

void TDataEngineImpl::SetDebugHandler(TDEDebugHandler handler, void* receiver) {
  // The receiver is stored before the handler, whose release store pairs with the acquire load in
  // DebugEvent: a thread that sees the new handler also sees its receiver.
  debugReceiver_.store(receiver, std::memory_order_relaxed);
  debugHandler_.store(handler, std::memory_order_release);
}

void TDataEngineImpl::DebugEvent(uint8_t kind, uint8_t begin, int32_t element, int32_t ida,
                                 int32_t idt, const TAtomDataAddr* address) {
  const TDEDebugHandler handler = debugHandler_.load(std::memory_order_acquire);
  // Without a handler the cost is one atomic load, and no event object is made.
  if (handler == nullptr) return;
  if (!tDebugEvent) tDebugEvent = std::make_unique<TDEDebugEvent>();
  // The object is reused for every event of the thread, so each field is set or cleared to keep
  // values of the previous event out. A handler whose own work reports another event in this
  // thread finds its event refilled.
  TDEDebugEvent& event = *tDebugEvent;
  event.kind = kind;
  event.begin = begin;
  event.element = element;
  event.ida = ida;
  event.idt = idt;
  event.reserved = 0;
  event.text.clear();
  event.SetAtomA(nullptr, false);
  event.SetAtomB(nullptr, false);
  event.SetAtomC(nullptr, false);
  // The address stays the caller's property. A handler that wants to keep the event beyond its
  // call needs a deep Clone.
  event.SetAddress(address, false);
  handler(debugReceiver_.load(std::memory_order_relaxed), event);
}

// Nil until a handler has received an event in the calling thread; afterwards the last event
// filled there, still owned by the thread.
const TDEDebugEvent* TDataEngineImpl::ThreadDebugEvent() { return tDebugEvent.get(); }

}  // namespace zn
