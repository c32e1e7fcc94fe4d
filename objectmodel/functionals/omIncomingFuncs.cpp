/*
 * Carries an engine calculation from its execution point to the handler of a functional, and
 * supplies the operations handlers use to read parameters and write the target. The engine entries
 * wrap the point in a frame, and the routing templates then pick a Calc_ handler by mode and by
 * the class of the impulse data. Handlers read sources through a cursor whose values are folded
 * into one, and write through the modifier the frame hands out. A list change has to be followed
 * by PropagateListChange before the next one is made. Engine frames reach the session through the
 * calling thread's context, so a frame belongs to the thread that runs the call.
 */
#include "objectmodel/functionals/omIncomingFuncs.h"

#include <type_traits>
#include <typeinfo>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/SmallBlocks.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDataAction.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

// constinit has the object initialized at compile time, so code running during static
// initialization of other units finds it already constructed.
constinit TUnitLog gIncomingFuncsLog("omIncomingFuncs");

namespace {

// The one metadata whose attribute 56 of type 44 may lose an element it never had.
constexpr std::string_view kMissingElementGUID = "{2FE918CC-6466-4435-A0F5-A45F4434E49C}";

// A nil pointer and a null atom count as the same absence. The list operations below give up when
// key and data are both absent; a key with null data, or data without a key, is still processed.
bool IsAbsentAtom(const TAtomValue* atom) {
  return atom == nullptr || atom->IsNull();
}

std::string AtomText(const TAtomValue* atom) {
  return TAtomValue::GetDebugText(atom, true);
}

// The engine's cursor over one parameter's sources: the value and its context (a list
// element's key).
class TEngineParamCursor final : public TParamCursor {
 public:
  // One is made per parameter read of a calculation: its block is recycled per thread.
  ZN_SMALL_BLOCK_NEW
  explicit TEngineParamCursor(std::unique_ptr<TGetParamDataRec> record)
      : record_(std::move(record)) {}
  // Closing goes through the current thread's engine, so a cursor has to end in the session that
  // opened it. The body runs before record_ is destroyed, and it also runs when a fold throws in
  // the middle of a read.
  ~TEngineParamCursor() override { ThreadContextImpl().Engine().CloseParamData(record_); }
  bool Next() override { return ThreadContextImpl().Engine().NextParamData(*record_); }
  TCustomVal* Value() const override { return record_->Value(); }
  TCustomVal* Key() const override { return record_->Context(); }
  bool SourceActive() const override { return record_->isSourceActive(); }

 private:
  std::unique_ptr<TGetParamDataRec> record_;
};

}  // namespace

// --- TInFrame ------------------------------------------------------------------------

TAttr& TInFrame::Attr() const {
  TAttr* attr = exec_.GetAttr();
  // Raising here is what lets callers use the result as a reference without a check of their own.
  if (attr == nullptr) RaiseError("нет атрибута точки"_cp);
  return *attr;
}

TSingleModifier& TInFrame::Single() const {
  TSingleModifier* modifier = exec_.GetSingleModifier();
  if (modifier == nullptr) RaiseError("нет модификатора"_cp);
  return *modifier;
}

TListModifier& TInFrame::List() const {
  TListModifier* modifier = exec_.GetListModifier();
  // The list itself is checked along with the modifier, which is why the list operations
  // dereference GetList() with no further test.
  if (modifier == nullptr || modifier->GetList() == nullptr) RaiseError("нет модификатора"_cp);
  return *modifier;
}

std::string TInFrame::ObjectPath() const {
  const TStructVal* object = exec_.GetObjPnt();
  // A missing object or address gives an empty path instead of an error, so a failure message can
  // still be put together for an incomplete point.
  const TAtomDataAddr* address = object != nullptr ? object->GetAddr() : nullptr;
  return address != nullptr ? address->GetAsString() : std::string();
}

std::unique_ptr<TAtomDataAddr> TInFrame::ObjectAddr() const {
  const TStructVal* object = exec_.GetObjPnt();
  // The caller owns a separate clone, so an exception can carry the address after the frame is
  // gone.
  return object != nullptr && object->GetAddr() != nullptr ? CloneAsDataAddr(object->GetAddr())
                                                           : nullptr;
}

std::string TInFrame::MetadataGUID() const {
  const TDeclaration* declaration = exec_.Declaration();
  return declaration != nullptr ? declaration->GUID : std::string();
}

TAttr* TInFrame::ParamSourceAttr(int32_t, int32_t& element) const {
  // The out parameter is set even though no attribute is found, so a caller does not read an
  // uninitialized element.
  element = 0;
  return nullptr;
}

void TInFrame::PostAction(std::unique_ptr<TOMDataAction>) {
  RaiseError("нет исполняемого действия"_cp);
}

void TInFrame::ExecuteAction(TOMDataAction&) {
  RaiseError("нет исполняемого действия"_cp);
}

std::unique_ptr<TCustomVal> TInFrame::ObjectValue(const TAtomDataAddr&, const TAttr&, int32_t) const {
  return nullptr;
}

// --- TEngineInFrame ------------------------------------------------------------------

TEngineInFrame::TEngineInFrame(TFullInExec& exec) : TInFrame(exec), exec_(exec) {}

// Builds an execution point that the frame owns. Its impulse is nil, so ImpulseData() answers nil
// and ImpulseParam() answers 0.
TEngineInFrame::TEngineInFrame(TModifyCustom& point)
    : TEngineInFrame(std::make_unique<TFullInExec>(point, ifkCalculate, nullptr)) {}

// The base binds to *exec before the pointer is moved; the move hands over the pointer and leaves
// the object where it is, so that reference stays good. exec_ then binds to *owned_, which
// requires owned_ to be declared before exec_ in the class.
TEngineInFrame::TEngineInFrame(std::unique_ptr<TFullInExec> exec)
    : TInFrame(*exec), owned_(std::move(exec)), exec_(*owned_) {}

// Defined here because the header merely forward-declares TFullInExec, and destroying owned_ needs
// the complete type.
TEngineInFrame::~TEngineInFrame() = default;

const TInImpulseData* TEngineInFrame::ImpulseData() const {
  return exec_.Impulse() != nullptr ? exec_.Impulse()->GetData() : nullptr;
}

int32_t TEngineInFrame::ImpulseParam() const {
  return exec_.Impulse() != nullptr ? exec_.Impulse()->GetParamIndex() : 0;
}

std::unique_ptr<TParamCursor> TEngineInFrame::OpenParam(int32_t n, uint8_t kind, bool onlyTriggering) {
  // ifkNone stands for the kind of the point itself and is resolved here, so the engine receives a
  // concrete kind whenever the point has one.
  if (kind == ifkNone) kind = exec_.GetKind();
  return std::make_unique<TEngineParamCursor>(ThreadContextImpl().Engine().OpenParamData(
      exec_.Point(), n, onlyTriggering, exec_.Impulse(), kind));
}

void TEngineInFrame::PropagateListChange() {
  ThreadContextImpl().Engine().EmitListChange(exec_);
}

bool TEngineInFrame::CheckAtomDomain(const TAtomValue* atom) {
  return ThreadContextImpl().Engine().CheckAtomDomain(Attr(), atom, true);
}

// The point keeps the context of the session that began it (the thread's own), as its
// modifier's creation uses it; only a point never begun asks the thread.
bool TEngineInFrame::Tracing() const {
  TSessionContextImpl* context = exec_.Point().Context();
  return (context != nullptr ? *context : ThreadContextImpl()).Engine().Params().LogsModifications();
}

void TEngineInFrame::TraceEnter(std::string_view line) {
  // Pushes onto a stack of labels in the thread's context, so each call needs its matching
  // TraceLeave, on failure too; CalcResultTraced keeps that pairing.
  ThreadContextImpl().PushLogLabel(line);
}

void TEngineInFrame::TraceLeave() {
  ThreadContextImpl().PopLogLabel();
}

std::string TEngineInFrame::TraceIndent() const {
  return ThreadContextImpl().LogIndent();
}

std::string TEngineInFrame::PointText() const {
  const TModifyCustom& point = exec_.Point();
  const TAttr& attr = point.Attribute();
  const TType* type = point.GetType();
  return Format("Obj: %s, attr: %s.%s, ElemNum=%d, ParamI=%d ",
                {point.Object().Addr().GetAsString(), type != nullptr ? type->Name : std::string(),
                 attr.Name, point.Element(), exec_.GetParamIndex()}) +
         ModifierTraceText(exec_.GetModifier(), attr);
}

TAttr* TEngineInFrame::ParamSourceAttr(int32_t n, int32_t& element) const {
  const TModifyCustom& point = exec_.Point();
  return ThreadContextImpl().Engine().FindParamSourceAttr(n, exec_.GetKind(), point.Element(),
                                                          point.Attribute(), element);
}

bool TEngineInFrame::IsReexecMode() const {
  return ThreadContextImpl().IsReexecMode();
}

void TEngineInFrame::PostAction(std::unique_ptr<TOMDataAction> action) {
  ThreadContextImpl().Engine().QueueAction(std::move(action));
}

void TEngineInFrame::ExecuteAction(TOMDataAction& action) {
  ThreadContextImpl().Engine().ExecuteAction(action, deCollect);
}

void TEngineInFrame::KeepingCurrentObject(const std::function<void()>& steps) {
  TCurrentObjectKeeper keeper(ThreadContextImpl());
  steps();
}

std::unique_ptr<TCustomVal> TEngineInFrame::ObjectValue(const TAtomDataAddr& object, const TAttr& attr,
                                                        int32_t element) const {
  return TStructValImpl::CreateByAddr(object)->GetAttrVal(attr.IDA, element);
}

// --- TCalcFuncBase -------------------------------------------------------------------

void TCalcFuncBase::FillDecl(TInFuncDeclImpl& decl) const {
  TIncomingFuncBase<TCalcIncomingFunc>::FillDecl(decl);
  // Has to come after the parent's fill, which sets FuncClass to the general incoming class and
  // would otherwise overwrite this one.
  decl.Fields.FuncClass = &TCalcIncomingFunc::StaticClass();
}

namespace {

// The class is final: the exact class test answers what a cast would, without the cast's
// walk over the bases on every call.
static_assert(std::is_final_v<TFullInExec>);

// Settles what the quick test in EngineExec did not confirm: typeid decides again, so an exact
// TFullInExec still passes here. Nil is tested first because typeid on a dereferenced null pointer
// would throw std::bad_typeid instead of EInvalidCast.
__attribute__((noinline)) TFullInExec& EngineExecOfOther(TWavePnt* point) {
  if (point == nullptr || typeid(*point) != typeid(TFullInExec)) throw EInvalidCast();
  return static_cast<TFullInExec&>(*point);
}

inline TFullInExec& EngineExec(TWavePnt* point) {
  if (point != nullptr && IsSurelyExactly<TFullInExec>(*point)) return static_cast<TFullInExec&>(*point);
  return EngineExecOfOther(point);
}

}  // namespace

void TCalcFuncBase::CalcResultLogged(TInFrame& frame, int32_t mode) {
  if (frame.Tracing())
    CalcResultTraced(frame, mode);
  else
    CalcResult(frame, mode);
}

void TCalcFuncBase::Execute(TInExec& exec, bool full) {
  TEngineInFrame frame(EngineExec(&exec));
  // full becomes mode 1, which ends in Calc_Again for the atom and list bases; otherwise mode 0
  // applies the impulse of the point.
  CalcResultLogged(frame, full ? 1 : 0);
}

void TCalcFuncBase::CalcResult(TInExec& exec, int32_t mode) {
  TEngineInFrame frame(EngineExec(&exec));
  // Goes straight to the frame overload, so this entry writes no trace line, and it passes the
  // mode on unchanged where Execute can produce just 0 or 1.
  CalcResult(frame, mode);
}

void TCalcFuncBase::CalcResultTraced(TInFrame& frame, int32_t mode) {
  // The text is built and entered outside the try block: if that fails, no label of this call is
  // popped. The indent is read before the push, so it is the one of the enclosing call.
  frame.TraceEnter("." + frame.TraceIndent() + frame.PointText() + " / functional=" + GetText());
  try {
    CalcResult(frame, mode);
  } catch (...) {
    frame.TraceLeave();
    throw;
  }
  frame.TraceLeave();
}

std::unique_ptr<TCustomVal> TCalcFuncBase::ReverseValue(TInExec& exec, int32_t n,
                                                        const std::vector<TCustomVal*>& others) {
  TEngineInFrame frame(EngineExec(&exec));
  // frame.Single() raises for a point without a single modifier, so a list target fails here
  // before GetReverseValue is asked.
  TReverseRec rec{frame, n, frame.Single()};
  std::unique_ptr<TCustomVal> value = GetReverseValue(rec);
  if (!SkipsReverseSourcePass())
    for (TCustomVal* source : others) {
      // The record refers to value itself, not a copy, so a pass may change or replace it and the
      // next source sees the result. With three sources in others there are three passes over the
      // same value, and what the last one leaves is returned. SourceKey is nil on this path.
      TReversePassRec pass{frame, n, value, source, nullptr};
      ReverseSourcePass(pass);
    }
  return value;
}

void TCalcFuncBase::BeginIterativeReverse(TIterativeReverseParams& params) {
  // The frame ends with this call, so state stored in params for later steps must not refer to it.
  TEngineInFrame frame(EngineExec(params.Point));
  BeginIterativeReverse(frame, params);
}

void TCalcFuncBase::CalcParamValue(TParamAccumRec& record) const {
  const TAttr* target = record.Point != nullptr ? record.Point->GetAttr() : nullptr;
  if (target == nullptr) RaiseError("нет атрибута точки"_cp);
  // A record without a source still folds once, with a nil value, so a FoldParamValue override has
  // to accept nil.
  FoldParamValue(*target, record.Accumulated,
                 record.Source != nullptr ? record.Source->Value() : nullptr);
}

std::unique_ptr<TCustomVal> TCalcFuncBase::GetParamValue(TInFrame& frame, int32_t n, uint8_t kind) {
  std::unique_ptr<TCustomVal> accumulated;
  // Folds the sources in cursor order. With no source the loop does not run and the result is nil,
  // which callers must tell apart from a node holding a null atom.
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(n, kind, false);
  while (sources->Next()) FoldParamValue(frame.Attr(), accumulated, sources->Value());
  return accumulated;
}

// A point of an array attribute computes one element: the value is the element's.
std::unique_ptr<TCustomVal> TCalcFuncBase::CreateTargetValue(const TAttr& target) {
  // The physics byte is unpacked into three independent choices: the list kind, outside or inside
  // storage, and interval or simple.
  const uint8_t physics = target.Physic;
  return CreateValByPhysics(target.AType, 0, PhysicsListKind(physics),
                            PhysicsIsOuter(physics) ? vmOutside : vmInside,
                            PhysicsFourth(physics) ? vcInterval : vcSimple);
}

std::unique_ptr<TCustomVal> TCalcFuncBase::CreateTargetAtom(const TAttr& target) {
  std::unique_ptr<TCustomVal> value = CreateTargetValue(target);
  // A node without an atom, such as that of a list attribute, is stopped here. The float, logic
  // and string constructors all come through this check, so their setters have an atom to write
  // to.
  if (GetAtomOfOrNil(value.get()) == nullptr) RaiseError("ожидался атомарный атрибут"_cp);
  return value;
}

std::unique_ptr<TCustomVal> TCalcFuncBase::NewTargetFloat(const TAttr& target, long double value) {
  std::unique_ptr<TCustomVal> node = CreateTargetAtom(target);
  SetNumber(node.get(), value);
  return node;
}

namespace {

// MovedTargetFloat of any other value: a clone with its number set.
__attribute__((noinline)) std::unique_ptr<TCustomVal> MovedOtherFloat(const TInFrame& frame,
                                                                      const TCustomVal* current,
                                                                      long double delta) {
  std::unique_ptr<TCustomVal> value = TCustomVal::Clone(current, true);
  // A nil current, or one without an atom, is replaced by a zero of the target's type before the
  // move: nil with delta 2.5 gives 2.5.
  if (GetAtomOfOrNil(value.get()) == nullptr) value = TCalcFuncBase::NewTargetFloat(frame, 0);
  ValSetFloat(value.get(), NumberOrZero(value.get()) + delta);
  return value;
}

}  // namespace

std::unique_ptr<TCustomVal> TCalcFuncBase::MovedTargetFloat(const TInFrame& frame, const TCustomVal* current,
                                                            long double delta) {
  // An atom node over a float atom, the usual number, gets its new atom at once: the
  // general path clones the atom only to overwrite it. Any other class of node or atom
  // takes the general path.
  // The calls on the exact classes are bound statically (the node class is final, the
  // float class keeps the base's null flag).
  if (current != nullptr && IsSurelyExactly<TAtomValImpl>(*current)) {
    const auto& node = static_cast<const TAtomValImpl&>(*current);
    const TAtomValue* atom = node.GetAtom();
    if (atom != nullptr && IsSurelyExactly<TAtomFloat>(*atom)) {
      const auto& number = static_cast<const TAtomFloat&>(*atom);
      // A null number starts from 0, so null moved by 3 gives 3, and 10 moved by -4 gives 6. The
      // sum goes into a new node and current stays as it was.
      const long double old = number.TAtomFloat::GetIsNull() ? 0 : number.GetValue();
      auto moved = std::make_unique<TAtomValImpl>();
      moved->AssignHeader(node);
      moved->SetAtom(CreateAtomWithValue<TAtomFloat>(old + delta));
      return moved;
    }
  }
  return MovedOtherFloat(frame, current, delta);
}

std::unique_ptr<TCustomVal> TCalcFuncBase::NewTargetLogic(const TInFrame& frame, bool value) {
  std::unique_ptr<TCustomVal> node = CreateTargetAtom(frame.Attr());
  ValSetLogic(node.get(), value);
  return node;
}

std::unique_ptr<TCustomVal> TCalcFuncBase::NewTargetString(const TInFrame& frame, std::string_view value) {
  std::unique_ptr<TCustomVal> node = CreateTargetAtom(frame.Attr());
  ValSetString(node.get(), value);
  return node;
}

// --- Dispatch ------------------------------------------------------------------------

namespace {

// The ShapeSet a parameter accepts for the target's base (0) or complex (1) values.
uint8_t ShapesFor(const TFuncPnt& point, uint8_t base, uint8_t complex) {
  // The condition can yield just 0 or 1, so the default branch is not reached.
  switch (static_cast<uint8_t>(point.isInterval() ? 1 : 0)) {
    case 0:
      return base;
    case 1:
      return complex;
    default:
      CaseOutOfRange("BaseComplex");
  }
}

}  // namespace

void TAtomIncomingFunc::FoldParamValue(const TAttr&, std::unique_ptr<TCustomVal>& accumulated,
                                       const TCustomVal* source) const {
  // Replaces what was accumulated instead of combining with it, so the last source wins: sources 5
  // and then 7 leave 7. A functional that sums or joins its sources has to override this.
  accumulated = TCustomVal::Clone(source, true);
}

uint8_t TAtomIncomingFunc::GetParamShapes(int32_t, const TFuncPnt& point) const {
  // A simple point gets 168 and an interval point 164.
  return ShapesFor(point, 168, 164);
}

namespace {

// Mode 1 recalculates; mode 0 routes the impulse by the class of its data: the three
// kinds of every target, then what listData (a list target's insert and delete) takes;
// another class raises "Data is ...". RouteCalc answers a direct change, the common
// impulse, itself and leaves the rest to RouteOther, out of line, so that the direct
// change's call carries nothing of the other branches.
template <typename F, typename ListData>
__attribute__((noinline)) void RouteOther(F& func, TInFrame& frame, int32_t mode,
                                          const TInImpulseData* data, ListData listData) {
  switch (mode) {
    case 1:
      func.Calc_Again(frame);
      return;
    case 0:
      // Direct data is tested again because the quick test in RouteCalc may fail to confirm an
      // exact class. The tests after it are dynamic casts, which also accept derived classes, and
      // the first match wins. Nil data in mode 0 matches none of them and ends in the "Data is
      // ..." branch.
      if (data != nullptr && typeid(*data) == typeid(TDirectIID))
        func.Calc_Direct(frame, static_cast<const TDirectIID&>(*data));
      else if (const auto* urData = dynamic_cast<const TURDataIID*>(data))
        func.Calc_URData(frame, *urData);
      else if (const auto* urEvent = dynamic_cast<const TUREventIID*>(data))
        func.Calc_UREvent(frame, *urEvent);
      else if (!listData(data))
        IfElseOutOfRange("Data is ...");
      return;
    default:
      CaseOutOfRange("mode");
  }
}

template <typename F, typename ListData>
void RouteCalc(F& func, TInFrame& frame, int32_t mode, ListData listData) {
  // Stays nil unless the mode is 0: a recalculation does not look at the impulse.
  const TInImpulseData* data = nullptr;
  if (mode == 0) {
    data = frame.ImpulseData();
    // Told by its exact class (it is final).
    static_assert(std::is_final_v<TDirectIID>);
    if (data != nullptr && IsSurelyExactly<TDirectIID>(*data)) {
      func.Calc_Direct(frame, static_cast<const TDirectIID&>(*data));
      return;
    }
  }
  RouteOther(func, frame, mode, data, listData);
}

}  // namespace

void TAtomIncomingFunc::CalcResult(TInFrame& frame, int32_t mode) {
  // An atom target takes no further kinds, so a list insert or delete reaching it ends in the
  // "Data is ..." branch.
  RouteCalc(*this, frame, mode, [](const TInImpulseData*) { return false; });
}

void TListIncomingFunc::FoldParamValue(const TAttr&, std::unique_ptr<TCustomVal>& accumulated,
                                       const TCustomVal* source) const {
  accumulated = TCustomVal::Clone(source, true);
}

uint8_t TListIncomingFunc::GetParamShapes(int32_t, const TFuncPnt& point) const {
  return ShapesFor(point, 184, 180);
}

void TListIncomingFunc::CalcResult(TInFrame& frame, int32_t mode) {
  // The result tells RouteOther whether the data was handled; false sends it to the error branch.
  // Capturing by reference is fine because the lambda is used within this call alone.
  RouteCalc(*this, frame, mode, [&](const TInImpulseData* data) {
    if (const auto* insert = dynamic_cast<const TListInsertIID*>(data))
      Calc_ListInsert(frame, *insert);
    else if (const auto* remove = dynamic_cast<const TListDeleteIID*>(data))
      Calc_ListDelete(frame, *remove);
    else
      return false;
    return true;
  });
}

// --- List operations -----------------------------------------------------------------

void TListIncomingFunc::DeleteCurrent(TInFrame& frame) {
  // Acts on the list's current position, which the caller must have set, as RemoveElement does
  // with Find. The deletion comes first because propagation reports the key and data it leaves in
  // the modifier.
  DeleteListCurrent(frame.List());
  frame.PropagateListChange();
}

void TListIncomingFunc::InsertElement(TInFrame& frame, const TAtomValue* key, const TAtomValue* data) {
  if (IsAbsentAtom(key) && IsAbsentAtom(data)) return;
  // The address is passed as a callback, so the object's address is cloned just when
  // InsertListElement asks for it.
  InsertListElement(frame.List(), key, data, &frame.Attr(), [&frame] { return frame.ObjectAddr(); });
  frame.PropagateListChange();
}

void TListIncomingFunc::ClearTarget(TInFrame& frame) {
  TListModifier& modifier = frame.List();
  TListVal& list = *modifier.GetList();
  // The count is read anew on each pass because the deletion shrinks the list; three elements give
  // three deletions and three propagations. DeleteListCurrent is called directly, so an override
  // of the virtual DeleteCurrent does not take part in clearing, while RemoveElement does go
  // through it.
  while (list.Count() > 0) {
    list.First();
    DeleteListCurrent(modifier);
    frame.PropagateListChange();
  }
  list.FreeStorage();
}

void TListIncomingFunc::RemoveElement(TInFrame& frame, const TAtomValue* key, const TAtomValue* data,
                                      bool mustExist) {
  if (IsAbsentAtom(key) && IsAbsentAtom(data)) return;
  // An atom that fails the domain check ends the call quietly, even with mustExist set.
  if (!frame.CheckAtomDomain(data)) return;
  TListModifier& modifier = frame.List();
  TListVal& list = *modifier.GetList();
  // Find does two jobs: it tells whether the pair is there and leaves the list positioned on it,
  // which DeleteCurrent relies on. Nothing may move the list between the two.
  if (list.Find(0, key, data)) {
    DeleteCurrent(frame);
    return;
  }
  if (!mustExist) return;
  const TAttr& attr = frame.Attr();
  const TType* type = frame.Exec().GetType();
  // A point without a type gets 0 here, so it cannot match the exception for type 44 further down.
  const int32_t idt = type != nullptr ? type->IDT : 0;
  const std::string message =
      Format("элемент списка не найден: value=%s/%s"_cp, {AtomText(data), AtomText(key)});
  // Logged before the exception below is considered, so a tolerated miss leaves its two lines in
  // the log as well.
  gIncomingFuncsLog.Write(message);
  gIncomingFuncsLog.Write(Format(" объект: %s(%s/%d), атрибут:%s/%d, элементов:%d"_cp,
                                 {frame.ObjectPath(), type != nullptr ? type->Name : std::string(),
                                  idt, attr.Name, attr.IDA, list.Count()}));
  // All four conditions must hold. For that metadata, attribute 56 and type 44, a miss with empty
  // data returns normally, while a miss with data "A" still raises.
  if (frame.MetadataGUID() == kMissingElementGUID && attr.IDA == 56 && idt == 44 &&
      TAtomValue::IsNullOrEmpty(data))
    return;
  throw ETransactError(message, 1, frame.Exec().GetElem(), &frame.Attr(), frame.ObjectAddr());
}

void TListIncomingFunc::AddElement(TInFrame& frame, const TAtomValue* key, const TAtomValue* data,
                                   bool skipExisting) {
  if (IsAbsentAtom(key) && IsAbsentAtom(data)) return;
  if (!frame.CheckAtomDomain(data)) return;
  // With skipExisting a pair already in the list is left alone and nothing is propagated. Without
  // it the pair goes on to InsertElement, where a uniqueness violation can raise.
  if (skipExisting && frame.List().GetList()->Find(0, key, data)) return;
  InsertElement(frame, key, data);
}

namespace {

// Calls step for every element of a list node (its own key and data), or once for an
// atom node with the key node's atom.
template <typename Step>
void ForEachElement(TCustomVal* key, TCustomVal* data, Step step) {
  if (auto* list = dynamic_cast<TListVal*>(data)) {
    // The count is taken once, so step must not change this list. Passing the target's own list as
    // data to RemoveElements would shrink it during the walk and shift the remaining positions.
    const int32_t count = list->Count();
    for (int32_t i = 0; i < count; ++i) {
      // Moves the node's own current position and does not restore it, which is why the node is
      // taken as non-const.
      list->SetPosition(i);
      // For a list node the key argument of the function is ignored; a simple list has no keys, so
      // step gets nil for it.
      step(list->IsSimple() ? nullptr : list->GetKeyAtom(), list->GetValueAtom());
    }
    return;
  }
  // Nil data still makes one call, so a key can be added or removed without data. A node that is
  // neither a list nor holds an atom is passed over silently.
  if (GetAtomOfOrNil(data) != nullptr || data == nullptr) step(GetAtomOfOrNil(key), GetAtomOfOrNil(data));
}

}  // namespace

void TListIncomingFunc::RemoveElements(TInFrame& frame, TCustomVal* key, TCustomVal* data,
                                       bool mustExist) {
  ForEachElement(key, data, [&](const TAtomValue* k, const TAtomValue* d) {
    // Elements are handled one at a time with no rollback here. If the second of three is missing
    // and mustExist is set, the first is already deleted and propagated, the second raises and the
    // third is not reached.
    RemoveElement(frame, k, d, mustExist);
  });
}

void TListIncomingFunc::AddElements(TInFrame& frame, TCustomVal* key, TCustomVal* data,
                                    bool skipExisting) {
  ForEachElement(key, data, [&](const TAtomValue* k, const TAtomValue* d) {
    // As with removal, elements added before a failing one stay in the list, already propagated.
    AddElement(frame, k, d, skipExisting);
  });
}

bool TListIncomingFunc::HasElement(TInFrame& frame, uint8_t mode, const TAtomValue* key,
                                   const TAtomValue* data) {
  // Matches InsertElement, which refuses such a pair, so the answer is false without a search.
  if (IsAbsentAtom(key) && IsAbsentAtom(data)) return false;
  // A successful Find also moves the target list's current position, so code holding a position
  // across this call must set it again.
  return frame.List().GetList()->Find(mode, key, data);
}

// --- Declarations --------------------------------------------------------------------

std::unique_ptr<TInFuncDeclImpl> CreateBareInDecl() {
  // The bare class overrides nothing, so its declaration keeps the defaults of
  // TIncomingFuncBase::FillDecl: result type 0, target shapes 252 and one text shared by caption,
  // description and symbol.
  return CreateInDecl<TBareIncomingFunc>();
}

}  // namespace zn
