// The bases of incoming functionals: what every functional that computes an attribute
// from its parameters' sources shares.
//
// The data engine runs a calculation functional through the interface's Execute (or
// CalcResult) with the engine's execution point; the bases here wrap it into a call
// frame (TInFrame) that carries the point, its impulse and the access to the parameter
// sources, and route it: mode 1 recalculates the target (Calc_Again), mode 0 applies the
// one impulse by the class of its data (a direct change, an unset or reset event with
// or without its value, a list insert or delete). The frame is the one seam between a
// functional and the engine, so a test can drive a functional through a frame of its
// own. A written target goes back to the sources through GetReverseValue and
// ReverseSourcePass (or the iterative reverse, one source at a time).
//
// Nothing of a call is kept in a functional: everything lives in the frame and the
// records of that call, so one instance serves every thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/SysLog.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/functionals/omFuncEx.h"

namespace zn {

class TFullInExec;
class TModifyCustom;
class TOMDataAction;

// The channel of the bases, open between InitializeFunctionals and FinalizeFunctionals.
extern constinit TUnitLog gIncomingFuncsLog;

// --- Call frames ---------------------------------------------------------------------

// The sources of one parameter, one after another.
class TParamCursor {
 public:
  virtual ~TParamCursor() = default;
  // False at the end; else Value and Key are the source's (not owned, nil allowed).
  virtual bool Next() = 0;
  virtual TCustomVal* Value() const = 0;
  virtual TCustomVal* Key() const = 0;
  // Whether the current source's socket is marked active.
  virtual bool SourceActive() const { return false; }
};

// One call of an incoming functional.
class TInFrame {
 public:
  explicit TInFrame(TInExec& exec) : exec_(exec) {}
  virtual ~TInFrame() = default;
  TInFrame(const TInFrame&) = delete;
  TInFrame& operator=(const TInFrame&) = delete;

  TInExec& Exec() const { return exec_; }
  TAttr& Attr() const;
  // The point's modifier of that kind; another one raises "нет модификатора".
  TSingleModifier& Single() const;
  TListModifier& List() const;

  // The impulse's data and the parameter it came to; nil and 0 without impulse.
  virtual const TInImpulseData* ImpulseData() const = 0;
  virtual int32_t ImpulseParam() const = 0;
  // The sources of parameter n read as functionals of the kind read them (ifkNone: the
  // point's own kind); onlyTriggering: the impulse's own socket alone.
  virtual std::unique_ptr<TParamCursor> OpenParam(int32_t n, uint8_t kind, bool onlyTriggering) = 0;
  // The list modifier changed: the engine propagates it.
  virtual void PropagateListChange() = 0;
  // The domain check of an atom for the point's attribute.
  virtual bool CheckAtomDomain(const TAtomValue* atom) = 0;
  // The execution trace: whether it is on, and a line entered (indented) and left.
  virtual bool Tracing() const { return false; }
  virtual void TraceEnter(std::string_view) {}
  virtual void TraceLeave() {}
  // The trace's current indent.
  virtual std::string TraceIndent() const { return std::string(); }
  // "Obj: %s, attr: %s.%s, ElemNum=%d, ParamI=%d " and the modifier's text (a password's
  // values masked).
  virtual std::string PointText() const = 0;
  // The object's path, its type name and IDT, and the metadata's GUID, for messages.
  virtual std::string ObjectPath() const;
  virtual std::unique_ptr<TAtomDataAddr> ObjectAddr() const;
  virtual std::string MetadataGUID() const;
  // The attribute at the far end of parameter n's first source socket, and the element
  // the chain names there; nil (element 0) when the parameter has no source attribute.
  virtual TAttr* ParamSourceAttr(int32_t n, int32_t& element) const;
  // The session re-executes recorded transactions.
  virtual bool IsReexecMode() const { return false; }
  // Appends the action to run after the transaction action now executing; without one
  // it raises, and the action is freed.
  virtual void PostAction(std::unique_ptr<TOMDataAction> action);
  // Executes the action at once through the data engine; the actions it records become
  // its children. Without a data engine it raises, as PostAction does.
  virtual void ExecuteAction(TOMDataAction& action);
  // Runs the steps and gives the session back the current object it had before them,
  // also when a step fails.
  virtual void KeepingCurrentObject(const std::function<void()>& steps) { steps(); }
  // The value of the element of the attribute at another object; nil when none.
  virtual std::unique_ptr<TCustomVal> ObjectValue(const TAtomDataAddr& object, const TAttr& attr,
                                                  int32_t element) const;

 private:
  TInExec& exec_;
};

// The frame of the engine's execution point.
class TEngineInFrame final : public TInFrame {
 public:
  explicit TEngineInFrame(TFullInExec& exec);
  // A frame of a calculation point without impulse (reverse); kind ifkCalculate.
  explicit TEngineInFrame(TModifyCustom& point);
  ~TEngineInFrame() override;

  const TInImpulseData* ImpulseData() const override;
  int32_t ImpulseParam() const override;
  std::unique_ptr<TParamCursor> OpenParam(int32_t n, uint8_t kind, bool onlyTriggering) override;
  void PropagateListChange() override;
  bool CheckAtomDomain(const TAtomValue* atom) override;
  bool Tracing() const override;
  void TraceEnter(std::string_view line) override;
  void TraceLeave() override;
  std::string TraceIndent() const override;
  std::string PointText() const override;
  TAttr* ParamSourceAttr(int32_t n, int32_t& element) const override;
  bool IsReexecMode() const override;
  void PostAction(std::unique_ptr<TOMDataAction> action) override;
  void ExecuteAction(TOMDataAction& action) override;
  void KeepingCurrentObject(const std::function<void()>& steps) override;
  std::unique_ptr<TCustomVal> ObjectValue(const TAtomDataAddr& object, const TAttr& attr,
                                          int32_t element) const override;

 private:
  explicit TEngineInFrame(std::unique_ptr<TFullInExec> exec);

  std::unique_ptr<TFullInExec> owned_;
  TFullInExec& exec_;
};

// --- Records of one call -------------------------------------------------------------

// GetReverseValue: the value a direct write of the target sends to parameter ParamNum.
struct TReverseRec {
  TInFrame& Frame;
  int32_t ParamNum;
  TModifier& Modifier;
};

// ReverseSourcePass: one current source visited with the reverse value.
struct TReversePassRec {
  TInFrame& Frame;
  int32_t ParamNum;
  std::unique_ptr<TCustomVal>& Value;
  TCustomVal* Source;
  TCustomVal* SourceKey;
};

// The state of one iterative reverse, kept in the reverse's parameters.
class TIterateReverseSafe : public TObject {
  ZN_CLASS(TIterateReverseSafe, TObject)
};

// --- The bases -----------------------------------------------------------------------

// What every incoming functional of the library answers, over an interface base of
// omFuncBase.h.
template <typename Base>
class TIncomingFuncBase : public TFuncExCore<Base>, public TInFuncClassOps {
 public:
  // Class-level: whether the class suits the point when the declared result type does
  // not decide it.
  bool AcceptsTarget(const TFuncPnt&) const override { return false; }
  // Class-level: fills the declaration; a class first lets its parent fill.
  void FillDecl(TInFuncDeclImpl& decl) const override {
    decl.Fields.Caption = "Custom входящий функционал"_cp;
    decl.Fields.Description = decl.Fields.Caption;
    decl.Fields.Symbol = decl.Fields.Caption;
    decl.Fields.ImageName.clear();
    decl.Fields.FuncClass = &TIncomingFunc::StaticClass();
    decl.ResultType = 0;
    decl.TargetShapes_ = 252;
    decl.NotifyAfterReverse = false;
  }

  uint32_t GetTypeEvents() const override { return 0; }
  bool IsSingleSource() const override { return false; }
  int32_t GetParamMode(int32_t) const override { return 0; }
  bool ParamAcceptsUnsetSource(int32_t) const override { return false; }
  TType* GetParamType(int32_t, const TFuncPnt&) const override { throw EAbstractError(); }
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { throw EAbstractError(); }
  void BeforeModify(TEventAttrBeforModifyParams& params) override { HandleObjectEvent(params); }
  virtual void HandleObjectEvent(TEventAttrBeforModifyParams&) { throw EAbstractError(); }
  // Only the calculations run on an execution point (TCalcFuncBase); for the bare base
  // and the limits, which the engine asks through their checks, it stays abstract.
  void Execute(TInExec&, bool) override { throw EAbstractError(); }
  bool TakesParam(int32_t n) const override { return ParamIsActualSource(n); }
  virtual bool ParamIsActualSource(int32_t) const { return true; }
  virtual bool ParamIsActualOnReset(int32_t) const { return true; }
  virtual bool IsParamHidden(const TFuncPnt&, int32_t) const { return false; }
  virtual int32_t GetLevel() const { return 1; }
  virtual bool SkipsReverseSourcePass() const { return false; }
  // The IterativeReverse flag of parameter n.
  bool IsIterativeReverse(int32_t n) const {
    const TInParam* param = this->GetParamDecl(n);
    return param != nullptr && param->IterativeReverse();
  }
};

// The bare incoming functional: instantiable, answering the base's class; its abstract
// operations raise EAbstractError.
class TBareIncomingFunc final : public TIncomingFuncBase<TIncomingFunc> {};

// The base of calculation functionals.
class TCalcFuncBase : public TIncomingFuncBase<TCalcIncomingFunc> {
 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;

  // The engine's entries: a frame over its point, then CalcResultLogged.
  void Execute(TInExec& exec, bool full) override;
  void CalcResult(TInExec& exec, int32_t mode) override;
  // With tracing on the trace line "." + indent + the point's text + " / functional=" +
  // class name is entered for the call and left again, also on failure.
  void CalcResultLogged(TInFrame& frame, int32_t mode);
  virtual void CalcResult(TInFrame& frame, int32_t mode) = 0;

  // Folds one source value into the parameter's accumulated value (nil before the
  // first), for the target attribute; the engine's CalcParamValue comes here too.
  virtual void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                              const TCustomVal* source) const = 0;
  void CalcParamValue(TParamAccumRec& record) const override;
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return false; }
  bool ParamJoinsSources(int32_t) const override { return false; }
  bool AcceptsFullRecalc(const TIncomingImpulse* impulse) const override { return ShouldExecute(impulse); }
  virtual bool ShouldExecute(const TIncomingImpulse*) const { return true; }
  bool NeedsNoParamValues() const override { return SkipsReverseSourcePass(); }

  // Reverse: GetReverseValue, then ReverseSourcePass for each other current source.
  std::unique_ptr<TCustomVal> ReverseValue(TInExec& exec, int32_t n,
                                           const std::vector<TCustomVal*>& others) override;
  virtual std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec&) { throw EAbstractError(); }
  virtual void ReverseSourcePass(TReversePassRec&) { throw EAbstractError(); }
  // The iterative reverse over the engine's point (Point), and over a frame.
  bool ParamIsIterative(int32_t n) const override { return IsIterativeReverse(n); }
  void BeginIterativeReverse(TIterativeReverseParams& params) override;
  virtual void BeginIterativeReverse(TInFrame&, TIterativeReverseParams&) { throw EAbstractError(); }
  bool IterativeReverseStep(TIterativeReverseParams&) override { throw EAbstractError(); }

  // --- Parameter access ---
  // The accumulated value of parameter n (nil without source), the caller's: every
  // source folded by CalcParamValue; read as functionals of the kind read it.
  std::unique_ptr<TCustomVal> GetParamValue(TInFrame& frame, int32_t n, uint8_t kind = ifkNone);
  // GetParamValue with the point's impulse as the restriction.
  std::unique_ptr<TCustomVal> GetParamValueAt(TInFrame& frame, int32_t n) { return GetParamValue(frame, n); }
  std::unique_ptr<TCustomVal> GetCalcParamValue(TInFrame& frame, int32_t n) {
    return GetParamValue(frame, n, ifkCalculate);
  }
  std::unique_ptr<TCustomVal> GetReverseParamValue(TInFrame& frame, int32_t n) {
    return GetParamValue(frame, n, ifkCalculate);
  }

  // --- Value constructors ---
  // A new empty value node of the point attribute's type and physics.
  static std::unique_ptr<TCustomVal> CreateTargetValue(const TAttr& target);
  // The same, checked to be an atom node; NewTargetFloat sets its number.
  static std::unique_ptr<TCustomVal> CreateTargetAtom(const TAttr& target);
  static std::unique_ptr<TCustomVal> NewTargetFloat(const TAttr& target, long double value);
  static std::unique_ptr<TCustomVal> NewTargetFloat(const TInFrame& frame, long double value) {
    return NewTargetFloat(frame.Attr(), value);
  }
  // A copy of current with its number moved by delta (a null number counts as 0); when
  // current is no atom node with an atom, a number of the target's type moved from 0.
  // Another kind of atom raises EInvalidCast.
  static std::unique_ptr<TCustomVal> MovedTargetFloat(const TInFrame& frame, const TCustomVal* current,
                                                      long double delta);
  static std::unique_ptr<TCustomVal> NewTargetLogic(const TInFrame& frame, bool value);
  static std::unique_ptr<TCustomVal> NewTargetString(const TInFrame& frame, std::string_view value);

 private:
  // CalcResultLogged with tracing on; apart, so that an untraced call (every call but
  // while modifications are logged) does not carry the trace's strings and handler.
  void CalcResultTraced(TInFrame& frame, int32_t mode);
};

// The base of functionals whose target is an atom.
class TAtomIncomingFunc : public TCalcFuncBase {
  ZN_CLASS(TAtomIncomingFunc, TCalcIncomingFunc)

 public:
  using TCalcFuncBase::CalcResult;
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;

  virtual void Calc_Again(TInFrame&) { throw EAbstractError(); }
  virtual void Calc_Direct(TInFrame&, const TDirectIID&) { throw EAbstractError(); }
  virtual void Calc_UREvent(TInFrame&, const TUREventIID&) { throw EAbstractError(); }
  virtual void Calc_URData(TInFrame&, const TURDataIID&) { throw EAbstractError(); }
};

// The base of functionals whose target is a list.
class TListIncomingFunc : public TCalcFuncBase {
  ZN_CLASS(TListIncomingFunc, TCalcIncomingFunc)

 public:
  using TCalcFuncBase::CalcResult;
  int32_t GetParamMode(int32_t) const override { return 2; }
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;

  virtual void Calc_Again(TInFrame&) { throw EAbstractError(); }
  virtual void Calc_Direct(TInFrame&, const TDirectIID&) { throw EAbstractError(); }
  virtual void Calc_UREvent(TInFrame&, const TUREventIID&) { throw EAbstractError(); }
  virtual void Calc_URData(TInFrame&, const TURDataIID&) { throw EAbstractError(); }
  virtual void Calc_ListInsert(TInFrame&, const TListInsertIID&) { throw EAbstractError(); }
  virtual void Calc_ListDelete(TInFrame&, const TListDeleteIID&) { throw EAbstractError(); }

  // --- List operations on the target ---
  // Deletes the list's current element (the modifier gets its key and data) and
  // propagates.
  virtual void DeleteCurrent(TInFrame& frame);
  // Nothing when both atoms are nil or null; else inserts and propagates. A uniqueness
  // violation gets the attribute and the object's address.
  virtual void InsertElement(TInFrame& frame, const TAtomValue* key, const TAtomValue* data);
  // Deletes every element, propagating each deletion; then lets the list release its
  // storage.
  void ClearTarget(TInFrame& frame);
  // Deletes the element (key, data) when the list has it; a missing one with mustExist
  // is logged and raised (ETransactError, kind 1).
  void RemoveElement(TInFrame& frame, const TAtomValue* key, const TAtomValue* data, bool mustExist);
  void AddElement(TInFrame& frame, const TAtomValue* key, const TAtomValue* data, bool skipExisting);
  // For a list node every element of it, for an atom node once.
  void RemoveElements(TInFrame& frame, TCustomVal* key, TCustomVal* data, bool mustExist);
  void AddElements(TInFrame& frame, TCustomVal* key, TCustomVal* data, bool skipExisting);
  bool HasElement(TInFrame& frame, uint8_t mode, const TAtomValue* key, const TAtomValue* data);
  bool HasKey(TInFrame& frame, const TAtomValue* key, const TAtomValue* data) {
    return HasElement(frame, 0, key, data);
  }
};

// --- Declarations --------------------------------------------------------------------

// The declaration of class T, filled by a prototype of it.
template <typename T>
std::unique_ptr<TInFuncDeclImpl> CreateInDecl() {
  auto decl = std::make_unique<TInFuncDeclImpl>(
      []() -> std::unique_ptr<TIncomingFunc> { return std::make_unique<T>(); });
  decl->ClassOps().FillDecl(*decl);
  return decl;
}

// The declaration of the bare incoming functional.
std::unique_ptr<TInFuncDeclImpl> CreateBareInDecl();

}  // namespace zn
