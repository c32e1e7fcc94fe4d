/*
 * Walks chains of sockets from a start object and yields the objects, attributes and values at
 * their far end. The common iterator resolves the start value into referenced objects, filters
 * them, and for a further socket opens a nested iterator on each object; items found at the last
 * socket are handed outward level by level. One derived iterator follows the set route to the
 * targets, another the get route to the sources, reading values and passing them through the
 * outgoing functional. For functionals with iterative memory the second uses the first kind of
 * walk to count targets in order up to the owner. Objects created during a walk live until its
 * next step.
 */
#include "objectmodel/engine/dataengine/omSocketIterators.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"

namespace zn {

namespace {

// A null node gives a null reference and not a reference to nothing, so callers can test the
// result itself.
std::unique_ptr<TValRef> OwningRef(std::unique_ptr<TCustomVal> node) {
  return node != nullptr ? std::make_unique<TValRef>(std::move(node)) : nullptr;
}

// Whether the start socket's filters pass the object over: an address layer that is
// neither 0 nor the socket's relation, a type that does not inherit the socket's Mst.
bool PassedOverBy(const TSocket& socket, TStructValImpl& object) {
  if (socket.RelNum != 0) {
    const int32_t layer = object.Addr().GetLayer();
    // Example: for a socket with RelNum 5, objects of layer 0 or 5 go on to the type test and one
    // of layer 7 is passed over.
    if (layer != 0 && layer != socket.RelNum) return true;
  }
  return socket.Mst != nullptr &&
         (object.GetType() == nullptr || !object.GetType()->GetISA(socket.Mst));
}

// The context that a set chain's start socket gives its items: the value read from the
// start object through its context socket; nil without one.
std::unique_ptr<TValRef> SetContextOf(TStructValImpl* start, int32_t element,
                                      const TSocket* socket, bool& notWorked) {
  if (socket == nullptr || socket->GetCtxS == nullptr || start == nullptr) return nullptr;
  bool failed = false;
  std::unique_ptr<TValRef> context = TDataEngineImpl::GetValueViaSocket(
      *start, socket->GetCtxA, &failed, element, *socket->GetCtxS);
  // The flag is only ever raised here, so a failure noted earlier is not lost when this read
  // succeeds.
  notWorked = notWorked || failed;
  return context;
}

}  // namespace

// --- TCustomIterator -----------------------------------------------------------------

TCustomIterator::TCustomIterator(TStructValImpl* start, int32_t element, const TSocket* startSocket,
                                 const TAttr* startAttr)
    : start_(start),
      element_(element),
      startSocket_(startSocket),
      startAttr_(startAttr),
      chainWatch_(startSocket) {}

TCustomIterator::~TCustomIterator() = default;

// The start socket may map the element to another one; without a socket it is used unchanged.
int32_t TCustomIterator::StartElem() const {
  return startSocket_ != nullptr ? startSocket_->ElementFor(element_) : element_;
}

// Moves to the next item of the whole chain. The first call resolves the start value: a given
// start wins, a main, parameter or absent socket starts from the object itself, any other socket
// reads its attribute. After that nested walks are drained before the next referenced object is
// fetched.
bool TCustomIterator::Next() {
  if (state_ == 0 && !started_) {
    started_ = true;
    if (givenStart_ != nullptr) {
      startValue_.SetVal(givenStart_);
    } else if (startSocket_ == nullptr || startSocket_->isMain() || startSocket_->isParam()) {
      startValue_.SetVal(start_);
    } else if (start_ != nullptr && startAttr_ != nullptr) {
      std::unique_ptr<TCustomVal> read =
          TDataEngineImpl::ReadValue(*start_, *startAttr_, &notWorked_, startSocket_, StartElem());
      // The value read belongs to nobody else, hence the owned mark; the two branches above only
      // borrow theirs.
      startValue_.SetVal(read.release());
      startValue_.SetOwned(true);
    }
  }
  // A walk past its end only lets go of the object it reached last.
  if (state_ == 2 && !nested_) {
    referenced_.reset();
    reached_ = nullptr;
    return false;
  }
  // state_ turns to 2 as soon as a single object is handed out, while its nested walk may still
  // have items. That is why the end test above also asks for nested_, and why the nested walk
  // comes first here.
  for (;;) {
    if (nested_) {
      if (nested_->Next()) {
        // A refused item does not end the walk; the next one is tried.
        if (TakeItem()) return true;
        continue;
      }
      // Dropped before NextReferenced, which destroys the object that the nested iterator started
      // from.
      nested_.reset();
    }
    if (!NextReferenced()) return false;
    if (Filtered(*reached_)) continue;
    const TSocket* next = NextSocket();
    if (next == nullptr) {
      if (TakeItem()) return true;
      continue;
    }
    Nest(*next);
  }
}

// Opens the walk of the next socket on the object just reached. The nested iterator takes over the
// watch with the sockets passed so far, so a chain that comes back to one of them raises an error
// instead of nesting forever.
void TCustomIterator::Nest(const TSocket& next) {
  std::unique_ptr<TCustomIterator> nested = MakeNested();
  nested->chainWatch_ = chainWatch_;
  if (nested->chainWatch_.Revisits(&next)) RaiseSocketChainCycle(NameOf(nested->startAttr_));
  nested_ = std::move(nested);
}

// Yields the next object the start value refers to. state_ is 0 before the value is examined, 1
// inside a list and 2 at the end. A structure or an address gives at most one object and goes
// straight to 2; a list gives one object per usable element.
bool TCustomIterator::NextReferenced() {
  TCustomVal* value = startValue_.GetVal();
  // The object of the previous step dies here, so a pointer taken from it must not be used after
  // the next step.
  referenced_.reset();
  reached_ = nullptr;
  switch (state_) {
    case 0:
      // An attribute without a value refers to nothing, and the walk ends without an error.
      if (value == nullptr) {
        state_ = 2;
        return false;
      }
      // The start object of a main or parameter socket is known without a cast.
      if (auto* structure = start_ != nullptr && value == static_cast<TCustomVal*>(start_)
                                ? start_
                                : dynamic_cast<TStructValImpl*>(value)) {
        state_ = 2;
        if (!structure->HasPoint()) return false;
        // The start object of a main or parameter socket outlives the walk and nothing
        // here changes it: it is walked as it is. Any other structure is walked on a copy.
        if (structure == start_ && givenStart_ == nullptr) {
          reached_ = start_;
        } else {
          referenced_ = structure->Copy();
          reached_ = referenced_.get();
        }
        return true;
      }
      if (const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value))) {
        state_ = 2;
        // An address with Ido 0 refers to no object.
        if (address->GetIdo() == 0) return false;
        referenced_ = TStructValImpl::CreateByAddr(*address);
        reached_ = referenced_.get();
        return true;
      }
      if (dynamic_cast<TListVal*>(value) == nullptr) AlgorithmicError("if EnumedValue.Val is");
      state_ = 1;
      listPosition_ = 0;
      [[fallthrough]];
    case 1: {
      auto* list = dynamic_cast<TListVal*>(value);
      if (list == nullptr)
        RaiseError("Ветка не ожидалась к исполнению {30F9C94E-CA37-4D21-A34E-0C501C6FE254}"_cp);
      // The position is kept here and set on the list anew at each step, so the walk does not
      // depend on where others left it. Elements without an address or with Ido 0 are passed over:
      // of three elements with Ido 11, 0 and 12, the first and third are yielded. For an outer
      // list the gap is also logged.
      while (listPosition_ < list->Count()) {
        list->SetPosition(listPosition_++);
        const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetValueAtom());
        if (address != nullptr && address->GetIdo() != 0) {
          referenced_ = TStructValImpl::CreateByAddr(*address);
          reached_ = referenced_.get();
          return true;
        }
        if (const auto* outer = dynamic_cast<const TOuterListValImpl*>(list))
          gDataEngineLog.Write(Format(
              "IDL = %d Count=%d pos=%d",
              {static_cast<int64_t>(outer->GetListId()), list->Count(), list->GetPosition()}));
      }
      state_ = 2;
      return false;
    }
    case 2:
      return false;
    default:
      CaseOutOfRange("State");
  }
}

// The start socket's own filters come first, then the derived iterator's test, which may have to
// read values.
bool TCustomIterator::Filtered(TStructValImpl& object) {
  if (startSocket_ != nullptr && PassedOverBy(*startSocket_, object)) return true;
  return SkipObject(object);
}

// Publishes the item. Above the last socket it is copied from the nested iterator, so the
// outermost one ends up showing the far end of the chain; at the last socket it is the object just
// reached.
bool TCustomIterator::TakeItem() {
  if (nested_) {
    current_ = nested_->current_;
    currentAttr_ = nested_->currentAttr_;
    currentSocket_ = nested_->currentSocket_;
    notWorked_ = nested_->notWorked_;
  } else {
    current_ = reached_;
    currentAttr_ = startAttr_;
    currentSocket_ = startSocket_;
  }
  return true;
}

// --- TSetIterator --------------------------------------------------------------------

TSetIterator::TSetIterator(TStructValImpl* start, int32_t element, const TSocket* startSocket,
                           const TAttr* startAttr)
    : TCustomIterator(start, element, startSocket, startAttr) {}

int32_t TSetIterator::TargetElem() const { return TargetElemOf(currentSocket_, element_); }

const TSocket* TSetIterator::NextSocket() const {
  // A main socket ends the set chain: its start object is itself the target.
  if (startSocket_ == nullptr || startSocket_->isMain()) return nullptr;
  return startSocket_->SetS;
}

std::unique_ptr<TCustomIterator> TSetIterator::MakeNested() {
  // startSocket_ is not null here, because NextSocket has just returned its SetS.
  auto nested = std::make_unique<TSetIterator>(reached_, element_, startSocket_->SetS,
                                               startSocket_->SetA);
  nested->relationElem_ = relationElem_;
  return nested;
}

bool TSetIterator::TakeItem() {
  auto* nested = dynamic_cast<TSetIterator*>(nested_.get());
  TCustomIterator::TakeItem();
  // The relation element comes from this level's own start socket, not from the nested one, so the
  // outermost value belongs to the first socket of the chain.
  relationElem_ = startSocket_ != nullptr && startSocket_->isSetRelNum ? element_ : 0;
  if (nested != nullptr)
    context_ = TValRef::CloneRef(nested->context_.get());
  else
    context_ = SetContextOf(start_, element_, startSocket_, notWorked_);
  return true;
}

// --- TSetTargets ---------------------------------------------------------------------

void TSetTargets::WalkInGeneral() {
  general_.emplace(start_, element_, startSocket_, startAttr_);
  // Before its first step the iterator answers as for the element alone.
  CopyGeneral();
}

// The accessors answer from this object's own fields, so they are refreshed after construction and
// after each step, including the one that finds the end.
void TSetTargets::CopyGeneral() {
  current_ = general_->CurrentObject();
  currentAttr_ = general_->CurrentAttr();
  currentSocket_ = general_->CurrentSocket();
  notWorked_ = general_->NotWorked();
  targetElem_ = general_->TargetElem();
  relationElem_ = general_->RelationElem();
  contextValue_ = general_->ContextValue();
}

bool TSetTargets::NextInGeneral() {
  const bool next = general_->Next();
  CopyGeneral();
  return next;
}

// Short way for a chain whose only possible target is the start object: checks the filters and
// fills in what the general iterator would have given, without building one. Both start_ and
// startSocket_ must be set.
bool TSetTargets::NextOfFilteredStart() {
  // Set before the tests, so a rejected start object also counts as walked and is not offered
  // again.
  walked_ = true;
  if (!start_->HasPoint()) return false;
  // A socket without a relation or type filter passes every object.
  const bool filters = startSocket_->RelNum != 0 || startSocket_->Mst != nullptr;
  if (filters && PassedOverBy(*startSocket_, *start_)) return false;
  current_ = start_;
  currentAttr_ = startAttr_;
  currentSocket_ = startSocket_;
  targetElem_ = TargetElemOf(startSocket_, element_);
  relationElem_ = startSocket_->isSetRelNum ? element_ : 0;
  if (startSocket_->GetCtxS != nullptr)
    context_ = SetContextOf(start_, element_, startSocket_, notWorked_);
  else
    context_.reset();
  contextValue_ = TValRef::GetVal(context_.get());
  return true;
}

// --- TGetIterator --------------------------------------------------------------------

TGetIterator::TGetIterator(TStructValImpl* start, const TIncomingImpulse* impulse,
                           TCustomVal* context, TStructValImpl* owner, int32_t element,
                           const TSocket* startSocket, const TAttr* startAttr)
    : TCustomIterator(start, element, startSocket, startAttr),
      givenContext_(context),
      owner_(owner),
      impulse_(impulse) {}

const TSocket* TGetIterator::NextSocket() const {
  return startSocket_ != nullptr ? startSocket_->GetS : nullptr;
}

std::unique_ptr<TCustomIterator> TGetIterator::MakeNested() {
  // The reached object becomes the new start, while impulse, context, owner and element stay those
  // of the whole walk. The flags are copied before the first step because they decide what that
  // step reads.
  auto nested = std::make_unique<TGetIterator>(reached_, impulse_, givenContext_, owner_,
                                               element_, startSocket_->GetS, startSocket_->GetA);
  nested->NoValues = NoValues;
  nested->StampRelation = StampRelation;
  nested->RelationElem = RelationElem;
  return nested;
}

bool TGetIterator::SkipObject(TStructValImpl& object) {
  if (impulse_ != nullptr && impulse_->GetObj() != nullptr) {
    const TAtomDataAddr* source = impulse_->GetObj()->GetAddr();
    // Leaves out the object the impulse came from. It is also recognised under a relation layer:
    // if the source has layer 0 and the object is the same place with layer 3, the clone with
    // layer 0 matches and the object is skipped.
    if (SameDataAddrPlace(source, &object.Addr())) return true;
    if (object.Addr().GetLayer() != 0) {
      std::unique_ptr<TAtomDataAddr> plain = CloneAsDataAddr(&object.Addr());
      plain->SetLayer(0);
      if (SameDataAddrPlace(source, plain.get())) return true;
    }
  }
  // For a socket marked on the start attribute whose next socket also has a set route, an object
  // counts just when the value read back along that route is not empty.
  if (startAttr_ != nullptr && startSocket_ != nullptr && startSocket_->GetS != nullptr &&
      startAttr_->HasIDS(startSocket_->IDS) && startAttr_->Sockets()->isMarked(startSocket_->IDS)) {
    const TSocket& further = *startSocket_->GetS;
    if (further.SetA != nullptr && further.SetS != nullptr) {
      std::unique_ptr<TValRef> held = TDataEngineImpl::GetValueViaSocket(
          object, further.SetA, nullptr, element_, *further.SetS);
      if (held == nullptr || held->GetVal() == nullptr || held->GetVal()->IsEmpty()) return true;
    }
  }
  return false;
}

bool TGetIterator::TakeItem() {
  auto* nested = dynamic_cast<TGetIterator*>(nested_.get());
  TCustomIterator::TakeItem();
  if (nested != nullptr) {
    // The inner iterator is finished with this item, so its value and contexts are moved out and
    // not cloned.
    value_ = std::move(nested->value_);
    itemContext_ = std::move(nested->itemContext_);
    context1_ = std::move(nested->context1_);
    context2_ = std::move(nested->context2_);
  } else {
    const TSocket* socket = currentSocket_;
    bool notWorked = false;
    // Both contexts are read even with NoValues, since a caller may need the route's parameter
    // without the value: ReverseCalc takes the source's parameter this way.
    context1_ = socket != nullptr && socket->GetCtxS != nullptr
                    ? TDataEngineImpl::GetValueViaSocket(*current_, socket->GetCtxA, &notWorked,
                                                         element_, *socket->GetCtxS)
                    : nullptr;
    context2_ = socket != nullptr && socket->GetCtxS2 != nullptr
                    ? TDataEngineImpl::GetValueViaSocket(*current_, socket->GetCtxA2, &notWorked,
                                                         element_, *socket->GetCtxS2)
                    : nullptr;
    notWorked_ = notWorked_ || notWorked;
    if (!NoValues && currentAttr_ != nullptr) {
      std::unique_ptr<TCustomVal> read =
          TDataEngineImpl::ReadValue(*current_, *currentAttr_, &notWorked, socket, StartElem());
      notWorked_ = notWorked_ || notWorked;
      TOutgoingFunc* function = socket != nullptr ? OutgoingOf(socket->Func()) : nullptr;
      // Without an outgoing functional the value is passed on as read. One with iterative memory
      // needs the targets before the owner as well and goes through Iterate; any other is
      // calculated by a single call.
      if (function == nullptr) {
        value_ = OwningRef(std::move(read));
        itemContext_.reset();
      } else if (function->GetDecl() != nullptr && function->GetDecl()->IterativeMemory()) {
        TWavePnt point(current_, socket->InFuncKind, StartElem(), currentAttr_->IDA);
        Iterate(*function, point, read.get());
      } else {
        TWavePnt point(current_, socket->InFuncKind, StartElem(), currentAttr_->IDA);
        TOutCallRec call;
        call.Point = &point;
        call.Value = read.get();
        call.SourceValue = TValRef::GetVal(context1_.get());
        call.SourceValue2 = TValRef::GetVal(context2_.get());
        call.TargetValue = givenContext_;
        call.TargetValue2 = owner_;
        call.Socket = const_cast<TSocket*>(socket);
        std::unique_ptr<TOutResult> result = function->Calculate(call);
        // No result means no item: Next goes on to the following object.
        if (result == nullptr) return false;
        value_ = std::move(result->Value);
        itemContext_ = std::move(result->Second);
        // The value outlives the call record it was calculated from, so it must hold its own data.
        if (value_ != nullptr) value_->MakeOwned();
        if (itemContext_ != nullptr) itemContext_->MakeOwned();
      }
    }
  }
  // Runs at each level after the value has come outward, so the outermost stamp is the one that
  // stays. With RelationElem 4 the address gets layer 4; with 0 it gets the layer of the object
  // reached at this level, say 2.
  const bool stamp = StampRelation || (startSocket_ != nullptr && startSocket_->isSetRelNum);
  if (stamp && value_ != nullptr) {
    if (auto* address = dynamic_cast<TAtomDataAddr*>(GetAtomOfOrNil(value_->GetVal())))
      address->SetLayer(RelationElem != 0 ? RelationElem
                                          : (reached_ != nullptr ? reached_->Addr().GetLayer() : 0));
  }
  return true;
}

void TGetIterator::Iterate(TOutgoingFunc& function, TWavePnt& point, const TCustomVal* value) {
  // The targets of the socket's set chain from the start object are counted in their
  // order until the owner is reached; the iteration then holds the owner's result.
  const TSocket& socket = *currentSocket_;
  // Construction already starts the distribution, so the walk must exist before the first target
  // is fetched.
  TMemIteration walk(function, point, value, TValRef::GetVal(context1_.get()),
                     TDataEngineImpl::SetChainPrecision(socket));
  TSetTargets targets(start_, element_, socket.SetS, socket.SetA);
  bool found = false;
  while (!found && targets.Next()) {
    // The functional may end the distribution early; the owner then counts as not found.
    if (!walk.Step(targets.CurrentObject(), targets.ContextValue())) break;
    // If the owner is the third target, three steps are made and the third leaves its result in
    // the walk. With StampRelation the same object may stand under several relation elements, so
    // the element has to match too.
    found = owner_ != nullptr &&
            SameDataAddrPlace(owner_->GetAddr(), &targets.CurrentObject()->Addr()) &&
            (!StampRelation || targets.RelationElem() == RelationElem);
  }
  if (found) {
    value_ = OwningRef(walk.TakeResult());
    itemContext_ = OwningRef(walk.TakeSecond());
  } else {
    // An owner that was not reached gets a fresh value from the functional instead of a null one.
    value_ = OwningRef(function.NewValueFor(point));
    itemContext_.reset();
  }
}

// --- TMemIteration -------------------------------------------------------------------

TMemIteration::TMemIteration(TOutgoingFunc& functional, TWavePnt& point, const TCustomVal* value,
                             TCustomVal* sourceParam, uint16_t farPrecision)
    : functional_(functional) {
  // The functional works on its own copy, so the value read from the source stays unchanged.
  params_.Value1 = TCustomVal::Clone(value, true);
  params_.Point = &point;
  params_.SourceParam = sourceParam;
  params_.FarPrecision = farPrecision;
  // The one call that opens the distribution; the steps rely on it having been made.
  functional_.DistributionFirst(params_);
}

bool TMemIteration::Step(TStructValImpl* target, TCustomVal* targetParam) {
  params_.Target = target;
  params_.TargetParam = targetParam;
  // Raised before the call, so the functional sees a new number for each target, in walk order.
  ++params_.Ordinal;
  return functional_.DistributionNext(params_);
}

}  // namespace zn
