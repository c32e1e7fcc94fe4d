/*
 * Decides which value a socket sees while a change passes through an attribute's sockets, and
 * holds that change in three modifier classes. ValueForSocket is the centre: it turns the
 * modifier's Phase and Position and the socket's kind into a table code, then asks the modifier
 * for OldValueRef or NewValueRef. Single and value-state modifiers answer with references that
 * borrow their nodes, while a list modifier holds just the current list and rebuilds the old one
 * on request. Phase, Position and OldState steer these answers, so they must be right before a
 * socket is asked about.
 */
#include "objectmodel/declarations/omModifier.h"

#include <atomic>

#include "foundation/Errors.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omEngineFactory.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

// A reference that borrows the node; nil for no node.
std::unique_ptr<TValRef> BorrowRef(TCustomVal* node) {
  return node != nullptr ? std::make_unique<TValRef>(node, false) : nullptr;
}

// False for nil as well, since dynamic_cast of a null pointer gives null.
bool IsNullAtomNode(const TCustomVal* value) {
  const auto* atom = dynamic_cast<const TAtomVal*>(value);
  return atom != nullptr && atom->IsNull();
}

// What a socket sees, by phase, by g (parameter or transport socket) and by r (the wave
// has reached it): 1 nothing, 2 the old value, 3 the new value.
enum : uint8_t { svNone = 1, svOld = 2, svNew = 3 };
// Rows are indexed by the numeric value of TWavePhase, so the two must keep the same order. A
// parameter socket loses the old value when reached in wpUnset and gets the new one when reached
// in wpReset; another socket switches from old to new when reached in wpSet.
constexpr uint8_t kSocketView[5][2][2] = {
    {{svOld, svOld}, {svOld, svNone}},     // wpUnset
    {{svNone, svNone}, {svNone, svNone}},  // wpResetNil
    {{svOld, svNew}, {svNone, svNone}},    // wpSet
    {{svNone, svNone}, {svNone, svNone}},  // wpUnsetNil
    {{svNew, svNew}, {svNone, svNew}},     // wpReset
};

}  // namespace

std::string WavePhaseName(uint8_t phase) {
  switch (phase) {
    case wpUnset:
      return "wpUnset";
    case wpResetNil:
      return "wpResetNil";
    case wpSet:
      return "wpSet";
    case wpUnsetNil:
      return "wpUnsetNil";
    case wpReset:
      return "wpReset";
    default:
      // A bad phase gives its number instead of raising, so a modifier's text can still be made.
      return IntToStr(phase);
  }
}

std::string ModifierValueText(const TCustomVal* value) {
  if (value == nullptr) return "[nil]";
  if (const auto* list = dynamic_cast<const TListVal*>(value))
    return Format("список %d элементов"_cp, {list->Count()});
  if (dynamic_cast<const TStructVal*>(value) != nullptr) return "структурное значение"_cp;
  return value->GetText();
}

// --- TModifier ---------------------------------------------------------------------

namespace {
std::atomic<TModifierGoneHook> gModifierGoneHook{nullptr};
}  // namespace

void SetModifierGoneHook(TModifierGoneHook hook) {
  gModifierGoneHook.store(hook);
}

TModifier::~TModifier() {
  if (pendingHandles_ == 0) return;
  // Loaded once, so the test and the call use the same pointer. The derived part is already
  // destroyed here: the hook may use the modifier's identity and base fields, but not its values
  // or its pure virtual operations.
  if (TModifierGoneHook hook = gModifierGoneHook.load()) hook(*this);
}

std::string TModifier::GetText() const {
  return Format("%s: old=%s new=%s phase=%s",
                {std::string(ClassName()), ModifierValueText(GetOldValue()),
                 ModifierValueText(GetNewValue()), WavePhaseName(Phase)});
}

std::string TModifier::GetText(const TModifier* modifier) {
  return modifier != nullptr ? modifier->GetText() : "nil";
}

// --- TSingleModifier ---------------------------------------------------------------

TSingleModifier::TSingleModifier(std::unique_ptr<TCustomVal> oldValue, std::unique_ptr<TValRef> ref,
                                 std::unique_ptr<TCustomVal> newValue)
    : TModifier(kClassTag), oldValue_(std::move(oldValue)), newValue_(std::move(newValue)) {
  SetRef(std::move(ref));
}

void TSingleModifier::SetRef(std::unique_ptr<TValRef> ref) {
  if (ref == nullptr) {
    // The node goes first, while the ownership flag still describes it; clearing the flag earlier
    // would leave an owned node unfreed.
    ref_.SetVal(nullptr);
    ref_.SetOwned(false);
    hasRef_ = false;
    return;
  }
  // Read before Release, after which the given reference no longer owns the node and the flag
  // would be lost.
  const bool owned = ref->IsOwned();
  // The given reference goes on borrowing the node and frees nothing when it goes.
  SetRefTo(ref->Release(), owned);
}

std::unique_ptr<TValRef> TSingleModifier::NewValueRef(bool trap) const {
  if (trap && OldState == 1) return nullptr;
  return BorrowRef(newValue_.get());
}

std::unique_ptr<TValRef> TSingleModifier::OldValueRef(bool trap) const {
  if (trap && OldState == 1) return nullptr;
  return BorrowRef(oldValue_.get());
}

bool TSingleModifier::IsChanged() const {
  const TCustomVal* oldValue = oldValue_.get();
  const TCustomVal* newValue = newValue_.get();
  if (oldValue == nullptr && newValue == nullptr) return false;
  // A missing value and a null atom count as the same; a lone list or structure is a change.
  if (oldValue == nullptr || newValue == nullptr)
    return !IsNullAtomNode(oldValue != nullptr ? oldValue : newValue);
  const TAtomVal* oldAtom = oldValue->AsAtomNode();
  const TAtomVal* newAtom = newValue->AsAtomNode();
  if (oldAtom == nullptr || newAtom == nullptr) return true;
  switch (oldAtom->CompareEqual(*newAtom)) {
    case aeEqual:
      // Two nulls are unchanged, but a null that compares equal to a non-null atom is still a
      // change.
      return oldAtom->IsNull() != newAtom->IsNull();
    case aeNotEqual:
    default:
      return true;
  }
}

// Alters the held new node, so a later IsChanged compares the adjusted value; the old value stays
// as it was.
void TSingleModifier::ApplyPrecision(uint16_t digits) {
  if (TAtomVal* atom = newValue_ != nullptr ? newValue_->AsAtomNode() : nullptr)
    atom->ApplyPrecision(digits);
}

// --- TValueStateModifier -----------------------------------------------------------

TValueStateModifier::TValueStateModifier(std::unique_ptr<TCustomVal> value, uint8_t newState,
                                         uint8_t oldState)
    : TModifier(kClassTag), NewState(newState), value_(std::move(value)) {
  OldState = oldState;
}

std::unique_ptr<TValRef> TValueStateModifier::NewValueRef(bool trap) const {
  if (!trap) return BorrowRef(value_.get());
  // Only NewState is consulted here, not OldState. With NewState 1 a transport socket gets nil as
  // the new value and the node as the old one.
  switch (NewState) {
    case 0:
      return BorrowRef(value_.get());
    case 1:
      return nullptr;
    default:
      CaseOutOfRange("NewState");
  }
}

std::unique_ptr<TValRef> TValueStateModifier::OldValueRef(bool trap) const {
  if (!trap) return BorrowRef(value_.get());
  switch (NewState) {
    case 0:
      return nullptr;
    case 1:
      return BorrowRef(value_.get());
    default:
      CaseOutOfRange("NewState");
  }
}

TCustomVal* TValueStateModifier::ValueForPhase() const {
  if (OldState == 0 && NewState == 1) {
    switch (Phase) {
      case wpUnset:
        return value_.get();
      case wpReset:
        return nullptr;
      default:
        CaseOutOfRange("Phase 1");
    }
  }
  if (OldState == 1 && NewState == 0) {
    switch (Phase) {
      case wpUnset:
        return nullptr;
      case wpReset:
        return value_.get();
      default:
        CaseOutOfRange("Phase 2");
    }
  }
  IfElseOutOfRange("(OldState = ?) and (NewState = ?)");
}

// --- TListModifier -----------------------------------------------------------------

TListModifier::TListModifier(std::unique_ptr<TListVal> list)
    : TModifier(kClassTag), list_(std::move(list)) {
  // Reads list_, because the parameter has already been moved from. For an inner list or nil the
  // stamp stays 0 and is not used.
  if (const auto* outer = dynamic_cast<const TOuterListVal*>(list_.get()))
    stamp_ = outer->GetChangeStamp();
}

std::unique_ptr<TValRef> TListModifier::NewValueRef(bool trap) const {
  if (trap && OldState == 1) return nullptr;
  return BorrowRef(list_.get());
}

std::unique_ptr<TValRef> TListModifier::OldValueRef(bool trap) const {
  if (trap && OldState == 1) return nullptr;
  // The held list already contains the change, so the old state is made by undoing it on a copy.
  // If C was inserted and the list is now A, B, C, the copy loses C and gives A, B. Each call
  // copies the whole list, and the result does not depend on the modifier's lifetime.
  std::unique_ptr<TInnerListVal> copy = EngineFactory().NewInnerList();
  if (list_ != nullptr) copy->CopyElementsFrom(*list_);
  switch (Kind) {
    case lmkInsert:
      copy->FindAndDelete(key_.get(), data_.get(), true);
      break;
    case lmkDelete:
      copy->Insert(key_.get(), data_.get());
      break;
    // With no operation recorded the old list is a plain copy of the current one.
    default:
      break;
  }
  return std::make_unique<TValRef>(std::move(copy));
}

bool TListModifier::IsOuterChanged() const {
  const auto* outer = dynamic_cast<const TOuterListVal*>(list_.get());
  return outer != nullptr && outer->GetChangeStamp() != stamp_;
}

bool TListModifier::IsInnerList() const {
  // A modifier without a list also answers true.
  return dynamic_cast<const TOuterListVal*>(list_.get()) == nullptr;
}

// --- The wave's view ---------------------------------------------------------------

std::unique_ptr<TValRef> ValueForSocket(const TModifier& modifier, const TAttr& attr,
                                        const TSocket& socket, bool* noValue) {
  const uint8_t phase = modifier.Phase;
  // Must precede the table lookup, which has rows only for phases 0 to 4.
  if (phase > wpReset) CaseOutOfRange("Phase");
  const bool g = socket.isParam() || socket.isTransport();
  // The socket being visited counts as reached: at Position 2, orders 0 to 2 are reached and 3 is
  // not.
  const bool r = attr.SocketOrder(socket) <= modifier.Position;
  const uint8_t code = kSocketView[phase][g ? 1 : 0][r ? 1 : 0];
  if (noValue != nullptr) {
    // For a primary attribute a nil result and noValue are separate answers. In wpSet a parameter
    // socket gets nil with noValue false, so nil there stands for a value, not for its absence.
    if (attr.isPrimary) {
      switch (phase) {
        case wpResetNil:
          *noValue = g && !r;
          break;
        case wpSet:
          *noValue = false;
          break;
        case wpUnsetNil:
          *noValue = g && r;
          break;
        default:
          *noValue = code == svNone;
          break;
      }
    } else {
      // The nil phases raise only when noValue is asked for; without it they simply return nil.
      switch (phase) {
        case wpUnset:
        case wpSet:
        case wpReset:
          *noValue = code == svNone;
          break;
        default:
          CaseOutOfRange("Phase");
      }
    }
  }
  // Parameter sockets share g with transport sockets but not trap, so an OldState of 1 does not
  // hide the value from them.
  const bool trap = socket.isTransport();
  switch (code) {
    case svNone:
      return nullptr;
    case svOld:
      return modifier.OldValueRef(trap);
    case svNew:
      return modifier.NewValueRef(trap);
    default:
      CaseOutOfRange("ResType");
  }
}

uint8_t PhysicsMask(uint8_t physics, bool elementWise) {
  const uint8_t listKind = PhysicsListKind(physics);
  uint8_t mask = 0x80;
  // List kind 1 with PhysicsFourth false gives 0x80 + 0x10 + 0x08 = 0x98 as a whole and 0x80 +
  // 0x20 + 0x08 = 0xA8 element-wise. Another non-zero kind taken as a whole gets neither 0x10 nor
  // 0x20.
  if (!elementWise && (listKind == 1 || listKind == 2)) mask |= 0x10;
  if (elementWise || listKind == 0) mask |= 0x20;
  mask |= PhysicsFourth(physics) ? 0x04 : 0x08;
  return mask;
}

// Yields the same two bits that PhysicsMask takes from PhysicsFourth.
uint8_t ComplexMask(uint8_t complex) {
  switch (complex) {
    case 0:
      return 0x08;
    case 1:
      return 0x04;
    default:
      CaseOutOfRange("AComplex");
  }
}

// --- Impulses ----------------------------------------------------------------------

TUREventIID::TUREventIID(uint8_t phase) : phase_(phase) {
  // Both tests read the argument, not phase_, so neither undoes the other; phases other than the
  // two nil ones are kept as given.
  if (phase == wpResetNil) phase_ = wpReset;
  if (phase == wpUnsetNil) phase_ = wpUnset;
}

TURDataIID::~TURDataIID() {
  // One flag covers both references, so an owning record needs two distinct heap objects; either
  // may be nil.
  if (owns_) {
    delete value_;
    delete second_;
  }
}

// --- TInExec -----------------------------------------------------------------------

std::string TInExec::GetText() const {
  const TStructVal* obj = GetObjPnt();
  // The object, its address and the attribute may each be nil; the text then has an empty part
  // instead of failing.
  const TAtomDataAddr* addr = obj != nullptr ? obj->GetAddr() : nullptr;
  const TAttr* attr = GetAttr();
  return Format("Obj: %s, attr: %s.%s, ElemNum=%d, ParamI=%d ",
                {addr != nullptr ? addr->GetAsString() : std::string(),
                 NameOf(obj != nullptr ? obj->GetType() : nullptr),
                 attr != nullptr ? attr->GetFullName() : std::string(), GetElemNum(),
                 GetParamIndex()}) +
         TModifier::GetText(GetModifier());
}

}  // namespace zn
