// The objects of the propagation wave: modification points, execution points of
// incoming and outgoing functionals, impulses and the parameter cursor.
//
// A modification point (TModifyCustom) changes one element of one attribute of one
// object. The data engine opens it (TDataEngineImpl::BeginModify), the caller fills its
// modifier (made lazily, so a point closed unfilled never reads the old value), and
// TDataEngineImpl::EndModify decides whether the element changed, propagates the change
// through the attribute's sockets, writes the new value and frees the point. While the
// wave visits a socket the modifier is attached to the element: the element's cell holds
// the modifier's handle in the session's table of pending modifiers (fill state 3), and
// readers see the old or the new value by the wave's phase. A point's modifier leaves
// that table when the point is freed, whatever the outcome, so no cell refers to a freed
// modifier through a live handle.
//
// Everything here belongs to the thread that runs the wave, on its own session context.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/SmallBlocks.h"
#include "objectmodel/declarations/omDataEngine.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"

namespace zn {

class TDataEngineImpl;
class TGetIterator;
class TSessionContextImpl;

// "dsNormal", "dsHidden"; the number for another value.
std::string DataStateName(uint8_t state);
// The modifier's text of the trace lines (empty for nil), the values of the password
// attribute masked.
std::string ModifierTraceText(const TModifier* modifier, const TAttr& attr);

// The wave kind of a socket: 0 a package start without PackageAccess (every element 1
// .. PackagePower), 1 a package start with it (the point's element), 2 no package start
// (element 0).
uint8_t ChooseWaveKind(const TSocket& socket);
// Whether some socket of the attribute iterates list elements.
bool HasListIterateSockets(const TAttr& attr);

// The functional as a calculating one (dynamic_cast's answer), nil for nil and for
// another kind. The wave asks this at every target for functionals of a few classes, and
// the cast's search compares type names: the thread keeps the answer for the last class
// it was asked about (functionals are shared by every thread; the answer is per thread).
const TCalcIncomingFunc* CalcFuncOf(const TIncomingFunc* functional);

// The target that a main emission leaves out: the socket, element and object a reverse
// write came from.
struct TSkipSource {
  TStructValImpl* Obj = nullptr;  // not owned
  int32_t IDS = 0;
  int32_t Element = 0;
};

// --- Modification points -------------------------------------------------------------

class TModifyCustom : public TWavePnt {
  ZN_CLASS(TModifyCustom, TWavePnt)

 public:
  // One point is made per modified element: its block is recycled per thread.
  ZN_SMALL_BLOCK_NEW
  TModifyCustom(TStructValImpl* obj, TAttr& attr, int32_t element, bool loadOld);
  ~TModifyCustom() override;

  virtual std::unique_ptr<TModifier> MakeModifier() = 0;
  // Writes the point's result into the object.
  virtual void Apply() = 0;

  // Makes the modifier on first use. Asked several times at every target, so inline.
  TModifier& GetModifier() {
    if (!modifier_) modifier_ = MakeModifier();
    return *modifier_;
  }
  bool HasModifier() const { return modifier_ != nullptr; }
  TModifier* Modifier() const { return modifier_.get(); }
  bool HasPrevModifier() const { return prev_ != nullptr; }
  TModifier* PrevModifier() const { return prev_; }
  // The modifier's own answer without a previous modifier (the common case, inline).
  bool IsChanged() const {
    if (!modifier_) return false;
    return prev_ == nullptr ? modifier_->IsChanged() : IsChangedOverPrevious();
  }
  // Writes the modifier into the element once (not for a dynamic attribute); a previous
  // modifier there refuses with the second-modifier error.
  void AttachModifier();
  bool Attached() const { return attached_; }
  // Puts back what the element held before the modifier was attached (a point closed
  // without applying leaves the element as it found it).
  void RestoreElement();

  TStructValImpl& Object() const { return *static_cast<TStructValImpl*>(GetObj()); }
  TAttr& Attribute() const { return *GetAttr(); }
  int32_t Element() const { return GetElem(); }
  bool LoadOld() const { return loadOld_; }
  TSessionContextImpl* Context() const { return context_; }
  void SetContext(TSessionContextImpl* context) { context_ = context; }

 protected:
  TModifier* prev_ = nullptr;

 private:
  TModifyCustom(TStructValImpl* obj, TType* type, int32_t ida, int32_t element, bool loadOld);
  bool IsChangedOverPrevious() const;

  std::unique_ptr<TModifier> modifier_;
  bool attached_ = false;
  bool everAttached_ = false;
  // What the element held when the modifier was attached: its fill state, value state
  // and value.
  uint8_t savedFill_ = 0;
  bool savedHidden_ = false;
  std::unique_ptr<TCustomVal> savedValue_;
  // In place of a copy: the modifier's own old atom (not owned; the modifier outlives
  // every restore).
  TCustomVal* savedOld_ = nullptr;
  bool loadOld_;
  TSessionContextImpl* context_ = nullptr;
};

class TModify final : public TModifyCustom {
  ZN_CLASS(TModify, TModifyCustom)

 public:
  using TModifyCustom::TModifyCustom;
  std::unique_ptr<TModifier> MakeModifier() override;
  void Apply() override;
};

class TStateModify final : public TModifyCustom {
  ZN_CLASS(TStateModify, TModifyCustom)

 public:
  using TModifyCustom::TModifyCustom;
  std::unique_ptr<TModifier> MakeModifier() override;
  void Apply() override;
  void SetNewState(uint8_t state);
  uint8_t NewState() const { return newState_; }
  uint8_t OldState();

 private:
  uint8_t newState_ = dsNormal;
};

// --- Impulses and execution points ---------------------------------------------------

class TFullIncomingImpulse final : public TIncomingImpulse {
  ZN_CLASS(TFullIncomingImpulse, TIncomingImpulse)

 public:
  // Made for every target of a wave, so kept inline.
  TFullIncomingImpulse(TStructValImpl* source, std::unique_ptr<TInImpulseData> data,
                       int32_t element, std::unique_ptr<TValRef> context, int32_t paramIndex,
                       const TSocket* socket)
      : socket_(socket), context_(std::move(context)), element_(element) {
    SetObj(source);
    SetData(std::move(data));
    SetParamIndex(paramIndex);
  }

  const TSocket* Socket() const { return socket_; }
  TCustomVal* Context() const { return TValRef::GetVal(context_.get()); }
  void SetContext(std::unique_ptr<TValRef> context) { context_ = std::move(context); }
  int32_t Element() const { return element_; }
  bool Consumed = false;

 private:
  const TSocket* socket_;
  std::unique_ptr<TValRef> context_;
  int32_t element_;
};

// The point through which an incoming functional executes.
class TFullInExec final : public TInExec {
  ZN_CLASS(TFullInExec, TInExec)

 public:
  TFullInExec(TModifyCustom& point, uint8_t kind, TFullIncomingImpulse* impulse);

  TModifier* GetModifier() const override { return &point_.GetModifier(); }
  TStructVal* GetObjPnt() const override { return &point_.Object(); }
  TAttr* GetAttr() const override { return &point_.Attribute(); }
  int32_t GetElemNum() const override { return point_.Element(); }
  uint8_t GetPhase() const override;
  TListModifier* GetListModifier() const override;
  TSingleModifier* GetSingleModifier() const override;
  int32_t GetParamIndex() const override { return ParamIndex; }

  TModifyCustom& Point() const { return point_; }
  TFullIncomingImpulse* Impulse() const { return impulse_; }
  bool CalcNow = false;
  int32_t ParamIndex = 0;

 private:
  TModifyCustom& point_;
  TFullIncomingImpulse* impulse_;
};

// The parameters of a write back through a socket, as a read through it has them: the
// source parameter read by the route of the source's socket, the target parameter by
// the route of the socket the write came through; whether each is given, and its value
// (nil: none; not owned, the caller's for the write).
struct TReverseParams {
  bool HasSource = false;
  TCustomVal* Source = nullptr;
  bool HasTarget = false;
  TCustomVal* Target = nullptr;
};

// The point through which an outgoing functional writes a value back.
class TFullOutReverseExec final : public TOutReverseExec {
 public:
  TFullOutReverseExec(TModifyCustom& point, const TReverseImpulse& impulse,
                      const TReverseParams& params = {})
      : point_(point), impulse_(impulse), params_(params) {}
  TModifier* GetModifier() const override { return &point_.GetModifier(); }
  bool isReverseAllowed() const override { return HasListIterateSockets(point_.Attribute()); }
  const TReverseImpulse& Impulse() const override { return impulse_; }
  bool HasSourceParam() const override { return params_.HasSource; }
  bool HasTargetParam() const override { return params_.HasTarget; }
  TCustomVal* SourceParamValue() const override { return params_.Source; }
  TCustomVal* TargetParamValue() const override { return params_.Target; }
  TAttr* WrittenAttr() const override { return &point_.Attribute(); }
  TModifyCustom& Point() const { return point_; }

 private:
  TModifyCustom& point_;
  const TReverseImpulse& impulse_;
  TReverseParams params_;
};

// --- Parameter values ----------------------------------------------------------------

// The cursor over the values of one parameter of an incoming functional: the values
// that came with the impulse, those reached along each feeding socket's get chain, and
// constants. Made by TDataEngineImpl::OpenParamData; the caller owns it.
class TGetParamDataRec final : public TGetParamState {
 public:
  ZN_SMALL_BLOCK_NEW  // one is made per parameter a calculation reads
  TGetParamDataRec(TModifyCustom& point, int32_t paramIndex, bool onlyImpulseSocket,
                   TFullIncomingImpulse* impulse, uint8_t kind);
  ~TGetParamDataRec() override;
  TGetParamDataRec(const TGetParamDataRec&) = delete;
  TGetParamDataRec& operator=(const TGetParamDataRec&) = delete;

  bool isSourceActive() const override { return socket_ != nullptr && socket_->isSourceActive; }
  int32_t GetParamIndex() const override { return paramIndex_; }
  bool IsSourceActive() const { return isSourceActive(); }
  // The number of values answered so far.
  int32_t Ordinal() const { return ordinal_; }
  const TSocket* CurrentSocket() const { return socket_; }

 private:
  friend class TDataEngineImpl;

  TModifyCustom& modify_;
  uint8_t kind_;
  std::unique_ptr<TGetIterator> iterator_;
  int32_t paramIndex_;
  const TSocket* socket_ = nullptr;
  uint8_t state_ = 0;  // 0 start, 1 reading the socket, 2 next socket, 3 finished
  bool onlyImpulseSocket_;
  // The context the current socket's chain was started with.
  std::unique_ptr<TValRef> socketContext_;
  int32_t ordinal_ = 0;
  TFullIncomingImpulse* impulse_;
  int32_t skipIds_ = 0;
  int32_t packageElem_ = 0;
  bool impulseConsumed_ = false;
};

}  // namespace zn
