// Socket-chain iterators: walks from one object along a chain of sockets to every object
// at its end.
//
// A socket names an attribute and a further socket, which names an attribute of the
// referenced object, and so on: the set side (SetA/SetS) for the targets a change must
// reach (TSetIterator), the get side (GetA/GetS) for the values a functional reads
// (TGetIterator). From the start value (the given one, the start object for a main or
// parameter socket, else the start attribute's value read through the start socket) the
// walk takes the referenced objects one by one (a structure, a data address, every
// element of a list); an object whose address layer is neither 0 nor the start socket's
// RelNum, one whose type does not inherit the socket's Mst, and one the iterator skips
// are passed over. Where the chain goes on, a nested iterator of the same class walks on
// from the object; at its end the object is an item, which TakeItem may refuse.
//
// An iterator reuses one struct value for the referenced object and frees it (the start
// object of a main or parameter socket is walked itself, without a copy); nested
// iterators live only while their branch is walked. Iterators belong to the thread that
// runs them.
//
// TSetTargets answers what a TSetIterator over the same start answers. A chain whose start
// socket is a main one ends at the start object itself: its one target is taken here
// without an iterator; any other chain is walked by a TSetIterator it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/SmallBlocks.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/ValueEngine.h"

namespace zn {

class TAttr;
class TIncomingImpulse;
class TOutgoingFunc;
class TWavePnt;

class TCustomIterator {
 public:
  // A parameter's values open a get iterator per feeding socket, nested ones one per
  // step: their blocks are recycled per thread.
  ZN_SMALL_BLOCK_NEW
  TCustomIterator(TStructValImpl* start, int32_t element, const TSocket* startSocket,
                  const TAttr* startAttr);
  virtual ~TCustomIterator();
  TCustomIterator(const TCustomIterator&) = delete;
  TCustomIterator& operator=(const TCustomIterator&) = delete;

  // The next item; afterwards the current object, attribute and socket are valid.
  bool Next();
  TStructValImpl* CurrentObject() const { return current_; }
  const TAttr* CurrentAttr() const { return currentAttr_; }
  const TSocket* CurrentSocket() const { return currentSocket_; }
  bool NotWorked() const { return notWorked_; }
  // The element the start socket addresses.
  int32_t StartElem() const;
  // Gives the walk a start value of the caller's (not owned).
  void SetStartValue(TCustomVal* value) { givenStart_ = value; }

 protected:
  // The socket one step further along the chain; nil at its end.
  virtual const TSocket* NextSocket() const = 0;
  // An iterator of the same class that goes on from the referenced object.
  virtual std::unique_ptr<TCustomIterator> MakeNested() = 0;
  // Receives the item (from the nested iterator, or the referenced object); false
  // refuses it.
  virtual bool TakeItem();
  virtual bool SkipObject(TStructValImpl&) { return false; }

  TStructValImpl* start_;
  int32_t element_;
  const TSocket* startSocket_;
  const TAttr* startAttr_;
  std::unique_ptr<TCustomIterator> nested_;
  // The object reached now: the iterator's own copy (referenced_) or, for the start
  // object of a main or parameter socket, that object itself.
  std::unique_ptr<TStructValImpl> referenced_;
  TStructValImpl* reached_ = nullptr;
  TStructValImpl* current_ = nullptr;
  const TAttr* currentAttr_ = nullptr;
  const TSocket* currentSocket_ = nullptr;
  bool notWorked_ = false;

 private:
  // Makes the nested iterator of the next step and hands it the watch of this chain: a
  // chain that comes back to a socket it passed (damaged metadata) raises the damage
  // error instead of nesting without end.
  void Nest(const TSocket& next);

  // The next referenced object into referenced_; false at the end of the start value.
  bool NextReferenced();
  bool Filtered(TStructValImpl& object);

  TCustomVal* givenStart_ = nullptr;
  // The value the walk starts from: borrowed, or owned when read here.
  TValRef startValue_;
  bool started_ = false;
  uint8_t state_ = 0;  // 0 start, 1 walking a list, 2 done
  int32_t listPosition_ = 0;
  // The sockets this walk and the iterators it nests in have started from.
  TCycleWatch<const TSocket*> chainWatch_;
};

class TSetIterator final : public TCustomIterator {
 public:
  TSetIterator(TStructValImpl* start, int32_t element, const TSocket* startSocket,
               const TAttr* startAttr);

  // The element the current socket addresses.
  int32_t TargetElem() const;
  int32_t RelationElem() const { return relationElem_; }
  TCustomVal* ContextValue() const { return TValRef::GetVal(context_.get()); }

 protected:
  const TSocket* NextSocket() const override;
  std::unique_ptr<TCustomIterator> MakeNested() override;
  bool TakeItem() override;

 private:
  int32_t relationElem_ = 0;
  std::unique_ptr<TValRef> context_;
};

// The element a set chain's end socket addresses for the walk's element (the walk's own
// without a socket, and for a socket with package access).
inline int32_t TargetElemOf(const TSocket* socket, int32_t element) {
  if (socket == nullptr) return element;
  return socket->HasOption(TSocket::PackageAccess) ? element : socket->Element;
}

// Whether a set chain from this start socket ends at the start object with nothing to
// filter or read on the way: a main socket without a relation or type filter and without
// a context socket. Its one target is the start object itself, when the object has a
// point, with the socket's attribute, TargetElemOf as its element, the walk's element as
// the relation element for a socket with isSetRelNum, and no context.
inline bool EndsAtStartObject(const TSocket* startSocket) {
  return startSocket != nullptr && startSocket->isMain() && startSocket->RelNum == 0 &&
         startSocket->Mst == nullptr && startSocket->GetCtxS == nullptr;
}

// The targets of a set chain from an object: what TSetIterator(start, element, startSocket,
// startAttr) gives, item for item, with the same current object, attribute, socket,
// target and relation elements, context value and NotWorked answer.
class TSetTargets {
 public:
  TSetTargets(TStructValImpl* start, int32_t element, const TSocket* startSocket,
              const TAttr* startAttr)
      : start_(start), element_(element), startSocket_(startSocket), startAttr_(startAttr),
        targetElem_(element) {
    if (start == nullptr || startSocket == nullptr || !startSocket->isMain()) WalkInGeneral();
  }
  TSetTargets(const TSetTargets&) = delete;
  TSetTargets& operator=(const TSetTargets&) = delete;

  // The answers are the object's own fields, also for a general walk, whose iterator's
  // answers are copied after each of its steps: a target reads them without a branch.
  bool Next() {
    if (general_) return NextInGeneral();
    return !walked_ && NextOfStart();
  }
  TStructValImpl* CurrentObject() const { return current_; }
  const TAttr* CurrentAttr() const { return currentAttr_; }
  const TSocket* CurrentSocket() const { return currentSocket_; }
  bool NotWorked() const { return notWorked_; }
  int32_t TargetElem() const { return targetElem_; }
  int32_t RelationElem() const { return relationElem_; }
  TCustomVal* ContextValue() const { return contextValue_; }

 private:
  // The first step of the walk of a main start socket: the start object, unless it has no
  // point or the socket's relation or type filter passes it over. A socket without a
  // filter or a context socket, the commonest, is taken here inline.
  bool NextOfStart() {
    if (!EndsAtStartObject(startSocket_)) return NextOfFilteredStart();
    walked_ = true;
    if (!start_->HasPoint()) return false;
    current_ = start_;
    currentAttr_ = startAttr_;
    currentSocket_ = startSocket_;
    targetElem_ = TargetElemOf(startSocket_, element_);
    relationElem_ = startSocket_->isSetRelNum ? element_ : 0;
    context_.reset();
    contextValue_ = nullptr;
    return true;
  }
  // NextOfStart for a socket with a filter or a context socket.
  bool NextOfFilteredStart();
  // A step of the general walk, whose answers it copies.
  bool NextInGeneral();
  void CopyGeneral();
  void WalkInGeneral();

  TStructValImpl* start_;
  int32_t element_;
  const TSocket* startSocket_;
  const TAttr* startAttr_;
  bool walked_ = false;
  TStructValImpl* current_ = nullptr;
  const TAttr* currentAttr_ = nullptr;
  const TSocket* currentSocket_ = nullptr;
  bool notWorked_ = false;
  int32_t targetElem_;  // the element alone before the first target
  int32_t relationElem_ = 0;
  std::unique_ptr<TValRef> context_;
  TCustomVal* contextValue_ = nullptr;  // the value of context_, or of the general walk's
  // Every chain that does not start with a main socket.
  std::optional<TSetIterator> general_;
};

// One walk of an outgoing functional with iterative memory over the targets of a set
// chain: begun with the value it spreads (a copy of it goes into the iteration record),
// the socket's source parameter and the precision of the attribute at the chain's far
// end, then stepped once for each target, in the chain's order, with the target and its
// parameter (the context the chain reads at it). After a step the record holds the
// functional's result for that target. The values handed in are not owned and must
// outlive the walk.
class TMemIteration {
 public:
  TMemIteration(TOutgoingFunc& functional, TWavePnt& point, const TCustomVal* value,
                TCustomVal* sourceParam, uint16_t farPrecision);
  TMemIteration(const TMemIteration&) = delete;
  TMemIteration& operator=(const TMemIteration&) = delete;

  // The next target, counted from 1; false when the functional gives it nothing.
  bool Step(TStructValImpl* target, TCustomVal* targetParam);
  // The result for the last target, and its second value (nil: none).
  TCustomVal* Result() const { return params_.Value1.get(); }
  TCustomVal* Second() const { return params_.Value2.get(); }
  std::unique_ptr<TCustomVal> TakeResult() { return std::move(params_.Value1); }
  std::unique_ptr<TCustomVal> TakeSecond() { return std::move(params_.Value2); }

 private:
  TOutgoingFunc& functional_;
  TMemIterateParams params_;
};

class TGetIterator final : public TCustomIterator {
 public:
  TGetIterator(TStructValImpl* start, const TIncomingImpulse* impulse, TCustomVal* context,
               TStructValImpl* owner, int32_t element, const TSocket* startSocket,
               const TAttr* startAttr);

  // The item's value and context.
  TCustomVal* Value() const { return TValRef::GetVal(value_.get()); }
  TCustomVal* Context() const { return TValRef::GetVal(itemContext_.get()); }
  // Hands the item's value reference to the caller.
  std::unique_ptr<TValRef> TakeValue() { return std::move(value_); }
  // The value of the item socket's source parameter (its context route), nil without.
  TCustomVal* SourceParam() const { return TValRef::GetVal(context1_.get()); }
  bool NoValues = false;
  bool StampRelation = false;
  int32_t RelationElem = 0;

 protected:
  const TSocket* NextSocket() const override;
  std::unique_ptr<TCustomIterator> MakeNested() override;
  bool TakeItem() override;
  bool SkipObject(TStructValImpl& object) override;

 private:
  // The value of a functional with iterative memory spreading the value read: run over
  // the targets of the current socket's set chain until the owner; when the walk does not
  // reach it, the functional's new value.
  void Iterate(TOutgoingFunc& function, TWavePnt& point, const TCustomVal* value);

  TCustomVal* givenContext_;
  std::unique_ptr<TValRef> value_;
  TStructValImpl* owner_;
  std::unique_ptr<TValRef> itemContext_;
  const TIncomingImpulse* impulse_;
  std::unique_ptr<TValRef> context1_;
  std::unique_ptr<TValRef> context2_;
};

}  // namespace zn
