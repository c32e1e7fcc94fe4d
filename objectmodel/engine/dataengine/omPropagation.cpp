// The propagation wave: five passes over the outgoing sockets of a changed attribute,
// in the socket order that the meta constructor precomputed. A dependent first loses the
// old contribution (unset), then gains the new one (reset), or is set directly (set);
// the two nil passes run only for the primary attribute of a type. Every filter is a
// byte test made before any value is read.
#include <iterator>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/dataengine/omSocketIterators.h"
#include "objectmodel/engine/dataengine/omValueAccess.h"

namespace zn {

namespace {

struct TPass {
  uint8_t Phase;
  uint8_t Option;
  bool NilOnly;  // only for the primary attribute
};

constexpr TPass kPasses[] = {
    {wpUnset, TSocket::UNSET, false},   {wpResetNil, TSocket::RESET, true},
    {wpSet, TSocket::SET, false},       {wpUnsetNil, TSocket::UNSET, true},
    {wpReset, TSocket::RESET, false},
};

// The passes (bits by their index in kPasses) that run over the sockets with the option.
constexpr uint8_t PassesWith(uint8_t option) {
  uint8_t bits = 0;
  for (std::size_t p = 0; p < std::size(kPasses); ++p)
    if (kPasses[p].Option == option) bits |= static_cast<uint8_t>(1u << p);
  return bits;
}

// The passes a socket takes part in, by the three options the passes ask for.
uint8_t PassesOf(const TSocket& socket) {
  static_assert((PassesWith(TSocket::UNSET) | PassesWith(TSocket::RESET) |
                 PassesWith(TSocket::SET)) == (1u << std::size(kPasses)) - 1,
                "every pass asks for one of the three options");
  return (socket.HasOption(TSocket::UNSET) ? PassesWith(TSocket::UNSET) : 0) |
         (socket.HasOption(TSocket::RESET) ? PassesWith(TSocket::RESET) : 0) |
         (socket.HasOption(TSocket::SET) ? PassesWith(TSocket::SET) : 0);
}

// Which list operations a pass carries: the removal of a deleted element before the
// set pass, the addition of an inserted one after it.
bool PassHandles(const TListModifier* list, uint8_t phase) {
  if (list == nullptr) return true;
  switch (phase) {
    case wpUnset:
    case wpResetNil:
      return list->Kind == lmkDelete;
    case wpSet:
      return true;
    default:
      return list->Kind == lmkNone || list->Kind == lmkInsert;
  }
}

// Whether the pass runs for the attribute's modifier at all.
bool PassRuns(const TPass& pass, const TAttr& attr, const TListModifier* list) {
  return (!pass.NilOnly || attr.isPrimary) && PassHandles(list, pass.Phase);
}

// Leaves the modifier in the phase of the last pass that runs for it, as the passes
// leave it when no socket takes part in any.
inline void LeavePhase(TModifier& modifier, const TAttr& attr, const TListModifier* list) {
  // Without a list modifier the last pass runs for every attribute.
  static_assert(!kPasses[std::size(kPasses) - 1].NilOnly, "the last pass runs for every attribute");
  if (list == nullptr) {
    modifier.Phase = kPasses[std::size(kPasses) - 1].Phase;
    return;
  }
  for (std::size_t p = std::size(kPasses); p-- > 0;) {
    if (!PassRuns(kPasses[p], attr, list)) continue;
    modifier.Phase = kPasses[p].Phase;
    return;
  }
}

bool AtTopOfHierarchy(TStructValImpl& object) {
  return !object.IsHierarchical() || object.HierAttrEmpty();
}

// A wave over many sockets waits on memory: each socket, its target socket, its target
// attribute with the attribute's socket map and functional lie apart, and one target's
// handling is too long for the processor to overlap it with the next. So the lines are
// asked for ahead, each level once the level it is reached through has arrived: a
// socket the candidates are made of eight sockets ahead; in the passes, the target
// socket and attribute eight candidates ahead, the attribute's socket map and
// functional four ahead (and a socket that is no plain set eight ahead). The helpers
// are always inlined: a call of its own whose only effect is a prefetch counts as having
// none and is dropped.
constexpr std::size_t kAheadSockets = 8;
constexpr std::size_t kAheadTargets = 8;
constexpr std::size_t kAheadDepends = 4;

[[gnu::always_inline]] inline void PrefetchSocket(const TSocket* socket) {
  __builtin_prefetch(&socket->IDS);
  __builtin_prefetch(&socket->Mst);
}

// The attribute's fields that a target's handling reads lie in its first three lines.
[[gnu::always_inline]] inline void PrefetchAttr(const TAttr* attr) {
  const char* bytes = reinterpret_cast<const char*>(attr);
  __builtin_prefetch(bytes);
  __builtin_prefetch(bytes + 64);
  __builtin_prefetch(bytes + 128);
}

[[gnu::always_inline]] inline void PrefetchTargets(const TSocket* setS, const TAttr* setA) {
  if (setS != nullptr) PrefetchSocket(setS);
  if (setA != nullptr) PrefetchAttr(setA);
}

[[gnu::always_inline]] inline void PrefetchDepends(const TAttr* attr) {
  if (attr == nullptr) return;
  if (const TSockets* sockets = attr->Sockets()) __builtin_prefetch(sockets);
  if (const TFunctional* functional = attr->CalcFunc()) __builtin_prefetch(functional);
}

// The tests of the filter that depend only on the socket and the emission (the same in
// every pass but for the option): made once per socket and emission. isState: the
// modifier is a value-state modifier.
bool PassesFixedTests(const TSocket& socket, bool listIterate, int32_t element, bool isState) {
  if (!socket.isOut()) return false;
  if (socket.isListIterate != listIterate) return false;
  if (socket.Element != 0 && socket.Element != element) return false;
  if (isState && !socket.isTransport()) return false;
  if (socket.isSkipBug1) return false;
  return true;
}

// The rest of the filter, made in the pass itself: the functional's answer and the
// object's place in its hierarchy may change while earlier passes run.
// The socket is given by its outgoing functional (nil for none) and its isSkipNoTop.
bool PassesPassTests(const TOutgoingFunc* functional, bool skipNoTop, TModifyCustom& point,
                     const TModifier& modifier) {
  if (functional != nullptr) {
    if (!functional->ClassAccepts(modifier)) return false;
  } else if (modifier.Restricted) {
    return false;
  }
  if (skipNoTop && !AtTopOfHierarchy(point.Object())) return false;
  return true;
}

bool PassesPassTests(const TSocket& socket, TModifyCustom& point, const TModifier& modifier) {
  return PassesPassTests(OutgoingOf(socket.Func()), socket.isSkipNoTop, point, modifier);
}

// The elements a socket's emission runs for: a run of element numbers, without a list
// of its own (an emission runs for every target of every socket).
struct TElementRun {
  int32_t First;
  int32_t Last;
  struct TIter {
    int32_t Value;
    int32_t operator*() const { return Value; }
    TIter& operator++() {
      ++Value;
      return *this;
    }
    bool operator!=(const TIter& other) const { return Value != other.Value; }
  };
  TIter begin() const { return {First}; }
  TIter end() const { return {Last + 1}; }
};

TElementRun WaveElements(const TSocket& socket, int32_t pointElement) {
  switch (ChooseWaveKind(socket)) {
    case 0:
      return {1, socket.PackagePower};  // empty for a power of 0
    case 1:
      return {pointElement, pointElement};
    default:
      return {0, 0};
  }
}

std::unique_ptr<TValRef> Borrow(TCustomVal* value) {
  return std::make_unique<TValRef>(value, false);
}

// The direct record of a plain set, borrowing the two values. A record comes back from
// its target's handling when nothing replaced it; the thread keeps one such record
// between targets, so that a wave of many targets does not make a record and its two
// references for each. A record kept borrows nothing.
thread_local std::unique_ptr<TDirectIID> tSpareDirect;

std::unique_ptr<TInImpulseData> BorrowingDirect(TCustomVal* oldValue, TCustomVal* newValue) {
  std::unique_ptr<TDirectIID> record = std::move(tSpareDirect);
  if (record == nullptr) return std::make_unique<TDirectIID>(Borrow(oldValue), nullptr, Borrow(newValue));
  record->OldValue->SetVal(oldValue);
  record->NewValue->SetVal(newValue);
  return record;
}

// Whether the record is one that BorrowingDirect gives, as it gave it: of its class, with
// its two references borrowing and no second value.
inline bool IsLentDirect(const TInImpulseData* data) {
  if (data == nullptr || typeid(*data) != typeid(TDirectIID)) return false;
  const auto* record = static_cast<const TDirectIID*>(data);
  return record->OldValue != nullptr && record->NewValue != nullptr && record->Second == nullptr &&
         !record->OldValue->IsOwned() && !record->NewValue->IsOwned();
}

// Takes back a record that BorrowingDirect gave, when it came back as it was given.
void KeepSpareDirect(std::unique_ptr<TInImpulseData> data) {
  if (tSpareDirect != nullptr || !IsLentDirect(data.get())) return;
  auto* record = static_cast<TDirectIID*>(data.get());
  record->OldValue->SetVal(nullptr);
  record->NewValue->SetVal(nullptr);
  data.release();
  tSpareDirect.reset(record);
}

// The outgoing functional's result on a value, or the value itself without one.
std::unique_ptr<TOutResult> OutResult(TOutgoingFunc* functional, TStructValImpl& object,
                                      const TAttr& attr, const TSocket& socket, int32_t element,
                                      TCustomVal* value, TCustomVal* context1,
                                      TCustomVal* context2) {
  if (functional == nullptr) {
    auto result = std::make_unique<TOutResult>();
    result->Value = Borrow(value);
    return result;
  }
  TWavePnt wavePoint(&object, socket.InFuncKind, element, attr.IDA);
  TOutCallRec call;
  call.Point = &wavePoint;
  call.Value = value;
  call.SourceValue = context1;
  call.SourceValue2 = context2;
  call.Socket = const_cast<TSocket*>(&socket);
  return functional->Calculate(call);
}

// A copy of the referenced value whose data address carries the relation element in its
// layer word; a value that is no data address is referenced as it is. The functional's
// result is left untouched: it serves the other targets too.
std::unique_ptr<TValRef> StampedRef(const TValRef* ref, int32_t relation) {
  TCustomVal* value = TValRef::GetVal(ref);
  if (dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value)) == nullptr)
    return TValRef::CloneRef(ref);
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(value, true);
  static_cast<TAtomDataAddr*>(GetAtomOfOrNil(copy.get()))->SetLayer(relation);
  return std::make_unique<TValRef>(std::move(copy));
}

// The impulse data with its values stamped with the relation element that the set chain
// carries (a set transport with isSetRelNum): the target tells the relation apart by it.
// A list element's change borrows its atoms from the list modifier and goes on as it is.
std::unique_ptr<TInImpulseData> StampRelation(std::unique_ptr<TInImpulseData> data,
                                              int32_t relation) {
  if (const auto* direct = dynamic_cast<const TDirectIID*>(data.get()))
    return std::make_unique<TDirectIID>(StampedRef(direct->OldValue.get(), relation),
                                        TValRef::CloneRef(direct->Second.get()),
                                        StampedRef(direct->NewValue.get(), relation));
  const auto* ur = dynamic_cast<const TURDataIID*>(data.get());
  if (ur == nullptr) return data;
  return std::make_unique<TURDataIID>(ur->GetPhase(), true,
                                      StampedRef(ur->GetValue(), relation).release(),
                                      TValRef::CloneRef(ur->GetSecond()).release());
}

bool IsSkipped(const TSkipSource* skip, const TSocket* socket, int32_t element,
               const TStructValImpl& object) {
  return skip != nullptr && socket != nullptr && skip->Obj != nullptr && socket->IDS == skip->IDS &&
         element == skip->Element && SameDataAddrPlace(&skip->Obj->Addr(), &object.Addr());
}

// Hands a target its impulse from the source object, with the chain's context when it
// has one. data: in, the record; out, the record the target's handling leaves.
__attribute__((always_inline)) inline void HandTo(TDataEngineImpl& engine, TStructValImpl& source, TStructValImpl& object, TAttr& attr,
            const TSocket& target, int32_t targetElem, TCustomVal* context,
            std::unique_ptr<TInImpulseData>& data) {
  TFullIncomingImpulse impulse(&source, std::move(data), targetElem, nullptr, target.INParam,
                               &target);
  if (context != nullptr) impulse.SetContext(std::make_unique<TValRef>(context, false));
  engine.HandleIncoming(object, attr, impulse, targetElem);
  data = impulse.TakeData();
}

// Hands a set chain's current target its impulse from the source object: the record
// stamped with the chain's relation element when it carries one, the chain's context
// with it; nothing for a target the chain could not work out. Answers the record the
// target's handling leaves (nil when nothing was handed).
std::unique_ptr<TInImpulseData> DeliverToTarget(TDataEngineImpl& engine, TStructValImpl& source,
                                                const TSetTargets& targets,
                                                std::unique_ptr<TInImpulseData> data) {
  if (targets.RelationElem() != 0) data = StampRelation(std::move(data), targets.RelationElem());
  if (targets.NotWorked()) return nullptr;
  HandTo(engine, source, *targets.CurrentObject(), *const_cast<TAttr*>(targets.CurrentAttr()),
         *targets.CurrentSocket(), targets.TargetElem(), targets.ContextValue(), data);
  return data;
}

// The direct records of the plain sets of one emission. The record that comes back from
// a target's handling as it was lent serves the next target, borrowing that target's
// values; the emission's last one goes to the thread's spare when the emission ends.
class TDirectLender {
 public:
  TDirectLender() = default;
  TDirectLender(const TDirectLender&) = delete;
  TDirectLender& operator=(const TDirectLender&) = delete;
  ~TDirectLender() {
    if (record_ != nullptr) KeepSpareDirect(std::move(record_));
  }

  // DeliverToTarget for a target the chain worked out, with a direct record borrowing the
  // two values. Inline at both of its callers: it runs for every target of a plain set.
  __attribute__((always_inline)) void Deliver(TDataEngineImpl& engine, TStructValImpl& source, TStructValImpl& object,
               TAttr& attr, const TSocket& target, int32_t targetElem, int32_t relation,
               TCustomVal* context, TCustomVal* oldValue, TCustomVal* newValue) {
    if (record_ == nullptr) {
      record_ = BorrowingDirect(oldValue, newValue);
    } else {
      auto* record = static_cast<TDirectIID*>(record_.get());
      record->OldValue->SetVal(oldValue);
      record->NewValue->SetVal(newValue);
    }
    if (relation != 0) record_ = StampRelation(std::move(record_), relation);
    HandTo(engine, source, object, attr, target, targetElem, context, record_);
    if (!IsLentDirect(record_.get())) record_.reset();
  }

 private:
  std::unique_ptr<TInImpulseData> record_;  // nil or a record as lent
};

// Whether a main socket's set emission is a plain set: no outgoing functional, no
// context socket and no list handed on element by element, so that every target gets the
// modifier's own old and new values.
bool IsPlainSet(const TSocket& socket) {
  return OutgoingOf(socket.Func()) == nullptr && socket.GetCtxS == nullptr &&
         socket.GetCtxS2 == nullptr && !socket.isListIterate;
}

// The plain set from the object's modifier through the main socket: each target of each
// element gets a direct record borrowing the modifier's new and old values, read afresh
// for each element. A chain that ends at the object itself is not walked: its one target
// is taken as TSetTargets takes it.
// The socket's start socket and attribute (its SetS and SetA) come with the call.
__attribute__((always_inline)) inline void EmitPlainSet(TDataEngineImpl& engine, TStructValImpl& object, TModifier& modifier,
                  const TSocket* start, TAttr* setA, const TSkipSource* skip,
                  TElementRun elements, TDirectLender& lender) {
  const bool atObject = EndsAtStartObject(start);
  for (int32_t e : elements) {
    TCustomVal* newValue = modifier.GetNewValue();
    TCustomVal* oldValue = modifier.GetOldValue();
    if (atObject) {
      if (!object.HasPoint() || setA == nullptr) continue;
      const int32_t targetElem = TargetElemOf(start, e);
      if (skip != nullptr && IsSkipped(skip, start, targetElem, object)) continue;
      lender.Deliver(engine, object, object, *setA, *start, targetElem,
                     start->isSetRelNum ? e : 0, nullptr, oldValue, newValue);
      continue;
    }
    TSetTargets targets(&object, e, start, setA);
    while (targets.Next()) {
      TStructValImpl* targetObject = targets.CurrentObject();
      const TSocket* target = targets.CurrentSocket();
      if (targetObject == nullptr || target == nullptr || targets.CurrentAttr() == nullptr) continue;
      if (skip != nullptr && IsSkipped(skip, target, targets.TargetElem(), *targetObject)) continue;
      if (targets.NotWorked()) continue;
      lender.Deliver(engine, object, *targetObject, *const_cast<TAttr*>(targets.CurrentAttr()),
                     *target, targets.TargetElem(), targets.RelationElem(), targets.ContextValue(),
                     oldValue, newValue);
    }
  }
}

// The impulse of the element change a list modifier holds: the socket's functional makes
// it; a socket without one hands the element on as the list functionals do, the key and
// data borrowed from the modifier.
std::unique_ptr<TInImpulseData> ListChangeImpulse(const TOutgoingFunc* functional,
                                                  const TListModifier& list) {
  if (functional != nullptr) return functional->CreateListImpulse(&list);
  std::unique_ptr<TListInsDelIID> impulse;
  switch (list.Kind) {
    case lmkInsert:
      impulse = std::make_unique<TListInsertIID>();
      break;
    case lmkDelete:
      impulse = std::make_unique<TListDeleteIID>();
      break;
    default:
      CaseOutOfRange("Rec.ListModifier.Kind");
  }
  impulse->SetList(list.GetList());
  impulse->SetKey(list.GetKey());
  impulse->SetData(list.GetData());
  return impulse;
}

// Hands the list modifier's element change to every target of the socket's set chain.
void EmitListElement(TDataEngineImpl& engine, TStructValImpl& object, const TListModifier& list,
                     const TOutgoingFunc* functional, const TSocket& socket,
                     const TSkipSource* skip, int32_t element) {
  TSetTargets targets(&object, element, socket.SetS, socket.SetA);
  while (targets.Next()) {
    TStructValImpl* targetObject = targets.CurrentObject();
    const TSocket* target = targets.CurrentSocket();
    if (targetObject == nullptr || target == nullptr || targets.CurrentAttr() == nullptr) continue;
    if (skip != nullptr && IsSkipped(skip, target, targets.TargetElem(), *targetObject)) continue;
    DeliverToTarget(engine, object, targets, ListChangeImpulse(functional, list));
  }
}

// Hands every target of the socket's set chain its share of what a functional with
// iterative memory spreads over them, the targets counted in the chain's order (a target
// the chain cannot work out is counted but gets nothing): in the set phase a direct record
// of its shares of the new and of the old value, each walk begun with its own value;
// else an unset or reset record of its share of the current value.
void EmitIterated(TDataEngineImpl& engine, TStructValImpl& object, const TAttr& attr,
                  TOutgoingFunc& functional, const TSocket& socket, uint8_t phase,
                  TCustomVal* newValue, TCustomVal* oldValue, TCustomVal* sourceParam,
                  const TSkipSource* skip, int32_t element) {
  TWavePnt point(&object, socket.InFuncKind, element, attr.IDA);
  const uint16_t precision = TDataEngineImpl::SetChainPrecision(socket);
  TMemIteration current(functional, point, newValue, sourceParam, precision);
  std::optional<TMemIteration> former;
  if (phase == wpSet) former.emplace(functional, point, oldValue, sourceParam, precision);
  TSetTargets targets(&object, element, socket.SetS, socket.SetA);
  while (targets.Next()) {
    TStructValImpl* targetObject = targets.CurrentObject();
    const TSocket* target = targets.CurrentSocket();
    if (targetObject == nullptr || target == nullptr || targets.CurrentAttr() == nullptr) continue;
    if (skip != nullptr && IsSkipped(skip, target, targets.TargetElem(), *targetObject)) continue;
    // Both walks step at every target, so that each keeps its own remainders.
    const bool gives = current.Step(targetObject, targets.ContextValue());
    const bool gave = !former || former->Step(targetObject, targets.ContextValue());
    if (!gives || !gave) continue;
    TValRef share(current.Result(), false);
    TValRef second(current.Second(), false);
    TValRef* secondRef = current.Second() != nullptr ? &second : nullptr;
    std::unique_ptr<TInImpulseData> data;
    if (former)
      data = std::make_unique<TDirectIID>(Borrow(former->Result()),
                                          secondRef != nullptr ? Borrow(current.Second()) : nullptr,
                                          Borrow(current.Result()));
    else
      data = std::make_unique<TURDataIID>(phase, false, &share, secondRef);
    DeliverToTarget(engine, object, targets, std::move(data));
  }
}

}  // namespace

void TDataEngineImpl::ReturnLentRecord(TFullIncomingImpulse& impulse) {
  if (tSpareDirect != nullptr || !IsLentDirect(impulse.GetData())) return;
  KeepSpareDirect(impulse.TakeData());
}

bool HasListIterateSockets(const TAttr& attr) {
  for (const TSocket* socket : attr.OrderedSockets())
    if (socket->isListIterate) return true;
  return false;
}

uint8_t ChooseWaveKind(const TSocket& socket) {
  if (!socket.isPkgStart) return 2;
  return socket.HasOption(TSocket::PackageAccess) ? 1 : 0;
}

void TDataEngineImpl::Emit(TModifyCustom& point, bool listIterate, const TSkipSource* skip) {
  TModifier& modifier = point.GetModifier();
  // The end of most waves, an attribute that feeds nothing, is kept small: the passes
  // would only set the modifier's phase.
  if (point.Attribute().OrderedOutSockets().empty()) {
    LeavePhase(modifier, point.Attribute(), ModifierAs<TListModifier>(&modifier));
    return;
  }
  EmitThroughSockets(point, modifier, listIterate, skip);
}

void TDataEngineImpl::EmitThroughSockets(TModifyCustom& point, TModifier& modifier,
                                         bool listIterate, const TSkipSource* skip) {
  TAttr& attr = point.Attribute();
  const auto* list = ModifierAs<TListModifier>(&modifier);
  const bool isState = list == nullptr && ModifierAs<TValueStateModifier>(&modifier) != nullptr;
  // Only outgoing sockets emit: an attribute fed by many sources pays nothing for them.
  // Each socket is read once for the tests that do not change between the passes; the
  // passes then walk the sockets that passed them, in the same order, with the bit of
  // each pass whose option the socket has.
  // A plain set's candidate carries what its pass reads of the socket, which does not
  // change during the wave: the pass then does not go back to the socket itself, a line
  // of memory each of a wave's many sockets would otherwise be read from twice.
  struct TCandidate {
    TSocket* Socket;
    TSocket* SetS;
    TAttr* SetA;
    TElementRun Elements;
    uint16_t Position;
    uint8_t Passes;
    bool PlainSet;  // a main socket whose set emission is a plain set
    bool SkipNoTop;
  };
  // A few candidates, as in a chain of single dependents, are kept on the stack; more go
  // to a vector sized for all the sockets.
  constexpr std::size_t kFew = 4;
  TCandidate few[kFew];
  std::vector<TCandidate> many;
  std::size_t count = 0;
  uint8_t anyPass = 0;
  const std::vector<TSocket*>& outSockets = attr.OrderedOutSockets();
  for (std::size_t i = 0; i < outSockets.size(); ++i) {
    TSocket* socket = outSockets[i];
    if (i + kAheadSockets < outSockets.size()) PrefetchSocket(outSockets[i + kAheadSockets]);
    if (!PassesFixedTests(*socket, listIterate, point.Element(), isState)) continue;
    const uint8_t passes = PassesOf(*socket);
    if (passes == 0) continue;
    const bool plainSet = socket->isMain() && IsPlainSet(*socket);
    const TCandidate candidate{socket,
                               socket->SetS,
                               socket->SetA,
                               plainSet ? WaveElements(*socket, point.Element()) : TElementRun{0, -1},
                               attr.SocketOrder(*socket),
                               passes,
                               plainSet,
                               socket->isSkipNoTop};
    if (count < kFew) {
      few[count] = candidate;
    } else {
      if (count == kFew) {
        many.reserve(attr.OrderedOutSockets().size());
        many.assign(few, few + kFew);
      }
      many.push_back(candidate);
    }
    ++count;
    anyPass |= passes;
  }
  const TCandidate* const candidates = count <= kFew ? few : many.data();
  // No socket takes part in any pass: the phase is left as the passes would leave it.
  if (anyPass == 0) {
    LeavePhase(modifier, attr, list);
    return;
  }
  // The set pass's plain sets share their direct records.
  TDirectLender lender;
  for (std::size_t p = 0; p < std::size(kPasses); ++p) {
    const TPass& pass = kPasses[p];
    if (!PassRuns(pass, attr, list)) continue;
    modifier.Phase = pass.Phase;
    const uint8_t bit = static_cast<uint8_t>(1u << p);
    if ((anyPass & bit) == 0) continue;
    for (std::size_t c = 0; c < count; ++c) {
      const TCandidate& candidate = candidates[c];
      if (c + kAheadTargets < count)
        PrefetchTargets(candidates[c + kAheadTargets].SetS, candidates[c + kAheadTargets].SetA);
      if (c + kAheadDepends < count) PrefetchDepends(candidates[c + kAheadDepends].SetA);
      if ((candidate.Passes & bit) == 0) continue;
      if (candidate.PlainSet) {
        // A plain set has no outgoing functional.
        if (!PassesPassTests(nullptr, candidate.SkipNoTop, point, modifier)) continue;
      } else {
        if (c + kAheadSockets < count) PrefetchSocket(candidates[c + kAheadSockets].Socket);
        if (!PassesPassTests(*candidate.Socket, point, modifier)) continue;
      }
      TSocket* socket = candidate.Socket;
      modifier.Position = candidate.Position;
      point.AttachModifier();
      if (pass.Phase == wpSet) {
        if (candidate.PlainSet)
          EmitPlainSet(*this, point.Object(), modifier, candidate.SetS, candidate.SetA, skip,
                       candidate.Elements, lender);
        else if (!socket->isMain())
          CaseOutOfRange("Socket.Kind");
        else
          EmitMain(point.Object(), attr, &modifier, *socket, wpSet, nullptr, nullptr, skip, 0,
                   point.Element());
        continue;
      }
      if (socket->isParam()) {
        TCustomVal* value = pass.Phase == wpUnset   ? modifier.GetOldValue()
                            : pass.Phase == wpReset ? modifier.GetNewValue()
                                                    : nullptr;
        EmitParam(point, *socket, pass.Phase, value);
      } else if (socket->isTransport()) {
        EmitTransport(point, pass.Phase, *socket);
      } else {
        CaseOutOfRange(pass.Phase == wpUnset || pass.Phase == wpResetNil
                           ? "Socket.Kind {11859E3F-8BFE-49CC-8D20-2139D224E3AF}"
                           : "Socket.Kind");
      }
    }
  }
}

void TDataEngineImpl::EmitParam(TModifyCustom& point, const TSocket& socket, uint8_t phase,
                                TCustomVal* value) {
  TStructValImpl& object = point.Object();
  TAttr& attr = point.Attribute();
  TOutgoingFunc* functional = OutgoingOf(socket.Func());
  for (int32_t element : WaveElements(socket, point.Element())) {
    std::unique_ptr<TOutResult> result =
        OutResult(functional, object, attr, socket, element, value, nullptr, nullptr);
    TCustomVal* computed = result != nullptr ? TValRef::GetVal(result->Value.get()) : nullptr;
    TSetIterator targets(&object, element, &socket, &attr);
    while (targets.Next()) {
      const TSocket* target = targets.CurrentSocket();
      TStructValImpl* targetObject = targets.CurrentObject();
      auto* targetAttr = const_cast<TAttr*>(targets.CurrentAttr());
      if (target == nullptr || targetObject == nullptr || targetAttr == nullptr) continue;
      if (target->isOut()) {
        EmitMain(*targetObject, *targetAttr, nullptr, *target, phase,
                 socket.isCtx2Way ? nullptr : computed, socket.isCtx2Way ? computed : nullptr,
                 nullptr, targets.TargetElem(), targets.TargetElem());
      } else {
        DeliverEvent(*targetObject, *targetAttr, computed, *target, phase, targets.TargetElem());
      }
    }
  }
}

// The value that a transport socket carries for the point in the phase; nil with
// nothing to carry.
std::unique_ptr<TValRef> TDataEngineImpl::TransportValue(TModifyCustom& point, uint8_t phase,
                                                         const TSocket& socket) {
  if (!point.HasModifier())
    return std::make_unique<TValRef>(
        ReadValue(point.Object(), point.Attribute(), nullptr, &socket, point.Element()));
  TModifier& modifier = point.GetModifier();
  if (auto* state = ModifierAs<TValueStateModifier>(&modifier))
    return Borrow(state->ValueForPhase());
  if (modifier.OldState == dsHidden) return nullptr;
  if (auto* list = ModifierAs<TListModifier>(&modifier))
    return list->Kind == lmkNone ? list->NewValueRef(true) : list->OldValueRef(true);
  switch (phase) {
    case wpUnset:
      return Borrow(modifier.GetOldValue());
    case wpReset:
      return Borrow(modifier.GetNewValue());
    default:
      CaseOutOfRange("APhase");
  }
}

void TDataEngineImpl::EmitTransport(TModifyCustom& point, uint8_t phase, const TSocket& socket) {
  std::unique_ptr<TValRef> carried = TransportValue(point, phase, socket);
  if (!carried) return;
  TStructValImpl& object = point.Object();
  TAttr& attr = point.Attribute();
  for (int32_t element : WaveElements(socket, point.Element())) {
    std::unique_ptr<TSetIterator> targets =
        socket.isTrpGet() ? std::make_unique<TSetIterator>(&object, element, socket.SetS, socket.SetA)
                          : std::make_unique<TSetIterator>(&object, element, &socket, &attr);
    if (socket.isTrpSet()) targets->SetStartValue(carried->GetVal());
    while (targets->Next()) {
      if (targets->NotWorked()) continue;
      const TSocket* target = targets->CurrentSocket();
      TStructValImpl* targetObject = targets->CurrentObject();
      auto* targetAttr = const_cast<TAttr*>(targets->CurrentAttr());
      if (target == nullptr || targetObject == nullptr || targetAttr == nullptr) continue;
      const int32_t targetElem = targets->TargetElem();
      if (target->InFuncKind == ifkInit &&
          !NeedsCalc(*targetObject, *targetAttr, target->INParam, ifkInit, targetElem))
        continue;
      std::unique_ptr<TGetIterator> items =
          socket.isTrpGet()
              ? std::make_unique<TGetIterator>(&object, nullptr, targets->ContextValue(),
                                               targetObject, element, &socket, &attr)
              : std::make_unique<TGetIterator>(&object, nullptr, targets->ContextValue(),
                                               targetObject, element, socket.GetS, socket.GetA);
      if (socket.isTrpGet()) items->SetStartValue(carried->GetVal());
      // A set chain that carries a relation element (an element of an array reference
      // written into the list of its inverse) stamps it into the addresses it carries to
      // a list: the list then tells apart the elements through which one object is listed.
      // A single target (a value read along the same element) takes its value unstamped.
      if (targets->RelationElem() != 0 && targetAttr->isList()) {
        items->StampRelation = true;
        items->RelationElem = targets->RelationElem();
      }
      while (items->Next()) {
        if (items->NotWorked()) continue;
        const TSocket* end = items->CurrentSocket();
        if (end != nullptr && end->isParam()) {
          if (target->isOut())
            EmitMain(*targetObject, *targetAttr, nullptr, *target, phase,
                     socket.isCtx2Way ? nullptr : items->Value(),
                     socket.isCtx2Way ? items->Value() : nullptr, nullptr, targetElem, targetElem);
          else
            DeliverEvent(*targetObject, *targetAttr, items->Value(), *target, phase, targetElem);
          continue;
        }
        // The item's context (a key the chain's functional gave) goes with its value: a
        // keyed list finds the element it must remove by both.
        TValRef* key = items->Context() != nullptr
                           ? std::make_unique<TValRef>(items->Context(), false).release()
                           : nullptr;
        auto data = std::make_unique<TURDataIID>(phase, true, items->TakeValue().release(), key);
        TFullIncomingImpulse impulse(items->CurrentObject(), std::move(data), targetElem,
                                     TValRef::CloneRef(nullptr), target->INParam, target);
        if (targets->ContextValue() != nullptr)
          impulse.SetContext(std::make_unique<TValRef>(targets->ContextValue(), false));
        HandleIncoming(*targetObject, *targetAttr, impulse, targetElem);
      }
    }
  }
}

void TDataEngineImpl::EmitMain(TStructValImpl& object, TAttr& attr, TModifier* modifier,
                               const TSocket& socket, uint8_t phase, TCustomVal* context1,
                               TCustomVal* context2, const TSkipSource* skip, int32_t element,
                               int32_t pointElement) {
  TOutgoingFunc* functional = OutgoingOf(socket.Func());
  const TOutFuncDecl* declaration = functional != nullptr ? functional->GetDecl() : nullptr;
  const bool iterative = declaration != nullptr && declaration->IterativeMemory();
  const TElementRun elements =
      element != 0 ? TElementRun{element, element} : WaveElements(socket, pointElement);
  // The commonest emission, a plain set: the loop below would only make empty contexts,
  // results and iteration state around the direct records.
  if (phase == wpSet && modifier != nullptr && IsPlainSet(socket)) {
    TDirectLender lender;
    EmitPlainSet(*this, object, *modifier, socket.SetS, socket.SetA, skip, elements, lender);
    return;
  }
  // A socket that hands its list on element by element carries, in the set pass of a
  // list emission, the element change the list modifier holds.
  const TListModifier* listChange =
      socket.isListIterate && phase == wpSet ? ModifierAs<TListModifier>(modifier) : nullptr;
  for (int32_t e : elements) {
    // The contexts: read afresh in the set phase, else the given ones or read.
    std::unique_ptr<TValRef> read1;
    std::unique_ptr<TValRef> read2;
    bool notWorked = false;
    TCustomVal* ctx1 = phase == wpSet ? nullptr : context1;
    TCustomVal* ctx2 = phase == wpSet ? nullptr : context2;
    if (ctx1 == nullptr && socket.GetCtxS != nullptr) {
      read1 = GetValueViaSocket(object, socket.GetCtxA, &notWorked, e, *socket.GetCtxS);
      ctx1 = TValRef::GetVal(read1.get());
    }
    if (ctx2 == nullptr && socket.GetCtxS2 != nullptr) {
      read2 = GetValueViaSocket(object, socket.GetCtxA2, &notWorked, e, *socket.GetCtxS2);
      ctx2 = TValRef::GetVal(read2.get());
    }
    if (notWorked) continue;
    if (listChange != nullptr) {
      EmitListElement(*this, object, *listChange, functional, socket, skip, e);
      continue;
    }
    // The values the functional computes from.
    std::unique_ptr<TCustomVal> current;
    TCustomVal* newValue = nullptr;
    TCustomVal* oldValue = nullptr;
    if (phase == wpSet && modifier != nullptr) {
      newValue = modifier->GetNewValue();
      oldValue = modifier->GetOldValue();
    } else {
      current = ReadValue(object, attr, nullptr, &socket, e);
      newValue = current.get();
    }
    if (iterative) {
      // The first context is the socket's source parameter.
      EmitIterated(*this, object, attr, *functional, socket, phase, newValue, oldValue, ctx1, skip,
                   e);
      continue;
    }
    std::unique_ptr<TOutResult> newResult;
    std::unique_ptr<TOutResult> oldResult;
    // Without a functional the values go on as they are, borrowed: no result is made (the
    // unset and reset phases hand on a borrowing reference to the current value).
    const bool plain = functional == nullptr;
    std::optional<TValRef> plainNew;
    if (plain && phase != wpSet) plainNew.emplace(newValue, false);
    if (!plain) {
      newResult = OutResult(functional, object, attr, socket, e, newValue, ctx1, ctx2);
      if (phase == wpSet)
        oldResult = OutResult(functional, object, attr, socket, e, oldValue, ctx1, ctx2);
    }
    TSetTargets targets(&object, e, socket.SetS, socket.SetA);
    while (targets.Next()) {
      TStructValImpl* targetObject = targets.CurrentObject();
      const TSocket* target = targets.CurrentSocket();
      if (targetObject == nullptr || target == nullptr || targets.CurrentAttr() == nullptr) continue;
      if (skip != nullptr && IsSkipped(skip, target, targets.TargetElem(), *targetObject)) continue;
      std::unique_ptr<TInImpulseData> data;
      if (plain) {
        if (phase == wpSet)
          data = BorrowingDirect(oldValue, newValue);
        else
          data = std::make_unique<TURDataIID>(phase, false, &*plainNew, nullptr);
      } else {
        if (newResult == nullptr && oldResult == nullptr) continue;
        TCustomVal* newComputed = newResult ? TValRef::GetVal(newResult->Value.get()) : nullptr;
        TCustomVal* oldComputed = oldResult ? TValRef::GetVal(oldResult->Value.get()) : nullptr;
        if (phase == wpSet)
          data = std::make_unique<TDirectIID>(
              Borrow(oldComputed),
              newResult ? TValRef::CloneRef(newResult->Second.get()) : nullptr,
              Borrow(newComputed));
        else
          data = std::make_unique<TURDataIID>(
              phase, false, newResult ? newResult->Value.get() : nullptr,
              newResult ? newResult->Second.get() : nullptr);
      }
      std::unique_ptr<TInImpulseData> back = DeliverToTarget(*this, object, targets, std::move(data));
      if (plain && phase == wpSet) KeepSpareDirect(std::move(back));
    }
  }
}

void TDataEngineImpl::DeliverEvent(TStructValImpl& object, TAttr& attr, TCustomVal* value,
                                   const TSocket& socket, uint8_t phase, int32_t element) {
  if (socket.isIn() && attr.HasIDS(socket.IDS) && attr.Sockets()->isPassive(socket.IDS) != 0)
    return;
  TFullIncomingImpulse impulse(nullptr, std::make_unique<TUREventIID>(phase), element,
                               value != nullptr ? std::make_unique<TValRef>(value, false) : nullptr,
                               socket.INParam, &socket);
  HandleIncoming(object, attr, impulse, element);
}

void TDataEngineImpl::EmitListChange(TFullInExec& exec) {
  if (exec.CalcNow) return;
  EmitListModifier(exec.Point());
}

void TDataEngineImpl::EmitListReverse(TFullOutReverseExec& exec) {
  EmitListModifier(exec.Point());
}

void TDataEngineImpl::EmitListModifier(TModifyCustom& point) {
  auto* list = ModifierAs<TListModifier>(&point.GetModifier());
  if (list == nullptr) RaiseError("нет модификатора списка"_cp);
  list->Changed = true;
  CheckLimit(point);
  if (HasListIterateSockets(point.Attribute())) Emit(point, true, nullptr);
}

}  // namespace zn
