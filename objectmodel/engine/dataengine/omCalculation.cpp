// The receiving end of the wave and the engine's calculation services: whether an
// impulse runs the target's incoming functional and with which execution point; the
// recalculation, clearing and re-sending of values; and the functionals' queries about
// sources and editability.
#include <chrono>
#include <exception>
#include <cstddef>
#include <memory>
#include <typeinfo>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/dataengine/omValueAccess.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

void WriteExceptOnModifyEnd(const TModifyCustom& point);

namespace {

bool IsTransactErrorNow() {
  try {
    throw;
  } catch (const ETransactError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A single attribute of a structure type kept in the object itself.
bool HoldsEmbeddedObject(const TAttr& attr) {
  return attr.isSingle() && attr.AType != nullptr && attr.AType->isStruct() && !attr.isOuter();
}

std::string FuncName(const TFunctional* functional) {
  const auto* func = dynamic_cast<const TFuncEx*>(functional);
  const TFuncDecl* declaration = func != nullptr ? func->GetDecl() : nullptr;
  return declaration != nullptr ? declaration->Caption() : std::string();
}

// A copy of the value holding no value of the same kind; nil for nil.
std::unique_ptr<TCustomVal> EmptyOfKind(const TCustomVal* value) {
  std::unique_ptr<TCustomVal> empty = TCustomVal::Clone(value, true);
  if (TAtomValue* atom = GetAtomOfOrNil(empty.get())) TAtomValue::SetNull(atom);
  return empty;
}

// Whether an element that holds its value runs its functional in full: only a list may
// still want a full run, and its functional decides.
bool FilledNeedsCalc(TStructValImpl& object, TAttr& attr, int32_t paramIndex, uint8_t kind,
                     int32_t element) {
  if (!attr.isList() || kind == ifkNone) return false;
  const TCalcIncomingFunc* calc = CalcFuncOf(IncomingOf(attr.GetInFunc(kind)));
  return calc != nullptr && calc->NeedsRecalculation(object, attr, element, paramIndex);
}

// Whether the element of the given fill runs its functional in full (NeedsCalc with the
// fill already read). Inline, with FilledNeedsCalc's list test: every target of a wave
// asks it.
inline bool NeedsCalcOfFill(uint8_t fill, TStructValImpl& object, TAttr& attr,
                            int32_t paramIndex, uint8_t kind, int32_t element) {
  return fill == 0 || fill == 2 ||
         (attr.isList() && FilledNeedsCalc(object, attr, paramIndex, kind, element));
}

}  // namespace

const TCalcIncomingFunc* CalcFuncOf(const TIncomingFunc* functional) {
  if (functional == nullptr) return nullptr;
  // The answer depends on the functional's class and on which of its incoming base
  // subobjects the pointer designates (its offset in the whole object), nothing else.
  struct TLastAnswer {
    const std::type_info* Type = nullptr;
    std::ptrdiff_t BaseOffset = 0;
    bool IsCalc = false;
    std::ptrdiff_t CalcOffset = 0;
  };
  static thread_local TLastAnswer last;
  const auto* self = reinterpret_cast<const char*>(functional);
  const std::type_info* type = &typeid(*functional);
  const std::ptrdiff_t baseOffset = self - static_cast<const char*>(dynamic_cast<const void*>(functional));
  if (type != last.Type || baseOffset != last.BaseOffset) {
    const auto* calc = dynamic_cast<const TCalcIncomingFunc*>(functional);
    last.Type = type;
    last.BaseOffset = baseOffset;
    last.IsCalc = calc != nullptr;
    last.CalcOffset = calc != nullptr ? reinterpret_cast<const char*>(calc) - self : 0;
  }
  return last.IsCalc ? reinterpret_cast<const TCalcIncomingFunc*>(self + last.CalcOffset) : nullptr;
}

// --- Impulses and execution points ---------------------------------------------------

namespace {

// The attribute of the object's type with the point's IDA: the point's own while the
// object's type is the one the point was made for.
TAttr* AttrForExec(const TModifyCustom& point) {
  TType* type = point.Object().GetType();
  return type == point.GetType() ? point.GetAttr() : AttrOfType(type, point.Attribute().IDA);
}

}  // namespace

TFullInExec::TFullInExec(TModifyCustom& point, uint8_t kind, TFullIncomingImpulse* impulse)
    : TInExec(&point.Object(), kind, point.Element(), point.Object().GetType(),
              AttrForExec(point)),
      point_(point),
      impulse_(impulse) {
  if (impulse != nullptr) ParamIndex = impulse->GetParamIndex();
}

uint8_t TFullInExec::GetPhase() const {
  return point_.HasModifier() ? point_.Modifier()->Phase : static_cast<uint8_t>(wpSet);
}

TListModifier* TFullInExec::GetListModifier() const {
  return ModifierAs<TListModifier>(&point_.GetModifier());
}

TSingleModifier* TFullInExec::GetSingleModifier() const {
  return ModifierAs<TSingleModifier>(&point_.GetModifier());
}

// --- Impulses ------------------------------------------------------------------------

void TDataEngineImpl::HandleIncoming(TStructValImpl& object, TAttr& attr,
                                     TFullIncomingImpulse& impulse, int32_t element) {
  const TSocket& socket = *impulse.Socket();
  if (attr.HasIDS(socket.IDS) && attr.Sockets()->isPassive(socket.IDS) != 0) return;
  if (socket.InFuncKind != ifkLimit && socket.InFuncKind != ifkInit && !socket.isCalcAgain &&
      MoveNumberInPlace(object, attr, socket, impulse, element))
    return;
  // The element's fill is read once: for this test, and then for the full run's test.
  const bool ignores2d = socket.HasOption(TSocket::Ignore2dModify);
  uint8_t fill = 0;
  if (ignores2d) {
    fill = object.GetState(attr.IDA, element);
    if (fill == 3) return;
  }
  if (socket.InFuncKind == ifkLimit) {
    auto* limit = dynamic_cast<TLimitIncomingFunc*>(attr.LimitFunc());
    if (limit == nullptr) return;
    // A modify point that is never filled nor attached: through it the limit reads its
    // parameters' sources, as in the value check.
    TModify point(&object, attr, element, false);
    point.SetKind(ifkLimit);
    std::unique_ptr<TCustomVal> current = ReadValue(object, attr, nullptr, nullptr, element);
    std::string text;
    if (!limit->CheckCondition(point, &impulse, current.get(), text))
      RaiseLimitViolation(&object.Addr(), &attr, text, element);
    return;
  }
  if (!ignores2d) fill = object.GetState(attr.IDA, element);
  const bool needs =
      NeedsCalcOfFill(fill, object, attr, socket.INParam, socket.InFuncKind, element);
  TIncomingFunc* functional = IncomingOf(attr.GetInFunc(socket.InFuncKind));
  if (socket.InFuncKind == ifkInit) {
    if (needs) InitAttrElem(object, attr, false, &impulse, element);
    return;
  }
  if (functional == nullptr) return;
  const bool full = socket.isCalcAgain || needs || StoreOfAttr(attr).IsDynamic();
  if (full) {
    const TCalcIncomingFunc* calc = CalcFuncOf(functional);
    if (calc != nullptr && !calc->AcceptsFullRecalc(&impulse)) return;
  }
  std::unique_ptr<TModifyCustom> point = BeginModify(object, attr, false, element);
  try {
    // The clock is read only when slow functionals are logged.
    const bool timed = params_->LogInFuncCalcTime > 0;
    const auto started = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    {
      TFullInExec exec(*point, socket.InFuncKind, &impulse);
      functional->Execute(exec, full);
    }
    // The impulse has served: a target that emits in turn, a link of a chain, lends its
    // record to its own targets rather than have a new one made at every link.
    if (!attr.OrderedOutSockets().empty()) ReturnLentRecord(impulse);
    const auto elapsed =
        timed ? std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count()
              : 0;
    if (timed && elapsed > params_->LogInFuncCalcTime)
      gDataEngineLog.Write(". " + ThreadContextImpl().LogIndent() + " Функционал исполнялся "_cp +
                           IntToStr(elapsed) + " ms. Obj: " + object.Addr().GetAsString() +
                           ";   Type: " + (object.GetType() ? object.GetType()->Name : "") +
                           ";  Attr: " + attr.GetFullName() + "  Func:" + FuncName(functional));
  } catch (...) {
    if (!IsTransactErrorNow()) WriteExceptOnModifyEnd(*point);
    EndModify(point, false, nullptr, nullptr, false);
    throw;
  }
  EndModify(point, true, nullptr, nullptr, false);
}

bool TDataEngineImpl::NeedsCalc(TStructValImpl& object, TAttr& attr, int32_t paramIndex,
                                uint8_t kind, int32_t element) {
  return NeedsCalcOfFill(object.GetState(attr.IDA, element), object, attr, paramIndex, kind,
                         element);
}

// --- Initialisation ------------------------------------------------------------------

void TDataEngineImpl::InitAttrElem(TStructValImpl& object, TAttr& attr, bool lateFill,
                                   TFullIncomingImpulse* impulse, int32_t element) {
  if (!StoreOfAttr(attr).IsStored()) return;
  const int32_t paramIndex = impulse != nullptr ? impulse->GetParamIndex() : 0;
  const uint8_t kind = impulse != nullptr ? impulse->Socket()->InFuncKind : static_cast<uint8_t>(ifkNone);
  if (!NeedsCalc(object, attr, paramIndex, kind, element)) return;
  if (attr.isUnit()) element = 0;
  const int32_t idt = IDTOf(object.GetType());
  DebugEvent(5, 1, element, attr.IDA, idt, &object.Addr());
  try {
    if (!lateFill) InitByRules(object, attr, impulse, paramIndex, kind, element);
    QueueLateFill(object, attr, element);
  } catch (...) {
    DebugEvent(5, 0, element, attr.IDA, idt, &object.Addr());
    throw;
  }
  DebugEvent(5, 0, element, attr.IDA, idt, &object.Addr());
}

namespace {

// Whether the functional is a script functional (of the script class or derived from it).
bool IsScriptFunctional(const TFunctional* functional) {
  if (functional == nullptr) return false;
  for (const TClassInfo* info = &functional->ClassType(); info != nullptr; info = info->Parent)
    if (info->Name == "TInFunc_Script") return true;
  return false;
}

}  // namespace

// The first rule that fits the element gives it its first value.
void TDataEngineImpl::InitByRules(TStructValImpl& object, TAttr& attr,
                                  TFullIncomingImpulse* impulse, int32_t paramIndex, uint8_t kind,
                                  int32_t element) {
  if (attr.isTypeAttr()) {
    const std::unique_ptr<TAtomValue> idt = TAtomFloat::CreateValue(IDTOf(object.GetType()));
    SetValue(object, attr, nullptr, 0, 0, nullptr, idt.get(), element);
    object.ResolveType();
    return;
  }
  if (HoldsEmbeddedObject(attr)) {
    CreateEmbeddedObject(object, attr, element);
    return;
  }
  if (attr.isSingle() && attr.isSuperClassValue() && !object.HasSteps()) {
    SetValue(object, attr, nullptr, 0, 0, nullptr, ReservedObjectAddr(kRootObjectIdo), element);
    return;
  }
  const bool skipCalc = params_->SkipScriptInitCalc && IsScriptFunctional(attr.CalcFunc());
  for (uint8_t functionalKind : {uint8_t{ifkCalculate}, uint8_t{ifkInit}}) {
    if (functionalKind == ifkCalculate && skipCalc) continue;
    if (!HasActiveSource(&object, attr, functionalKind, element)) continue;
    if (impulse != nullptr && kind == functionalKind) impulse->Consumed = true;
    CalcAttr(object, attr, true, impulse, functionalKind, attr.GetInFunc(functionalKind), element);
    if (!NeedsCalc(object, attr, paramIndex, kind, element)) {
      if (impulse != nullptr) impulse->Consumed = true;
      return;
    }
  }
  if (attr.isSelfAttr()) SetValue(object, attr, nullptr, 0, 0, nullptr, &object.Addr(), element);
}

// The element holds an embedded object of the attribute's object type, initialised while
// a single modifier holding it stands in the element (so that its own attributes see
// their owner under modification), then set through the default outgoing functional.
void TDataEngineImpl::CreateEmbeddedObject(TStructValImpl& object, TAttr& attr, int32_t element) {
  TType* type = attr.GetRefType();
  if (type == nullptr || object.GetType() == nullptr) return;
  std::unique_ptr<TAtomDataAddr> address = CloneAsDataAddr(&object.Addr());
  mep_add(*address, params_->IDVAddressing, *object.GetType(), element, attr.IDA);
  TSingleModifier holder(nullptr, nullptr, TStructValImpl::CreateEmpty(std::move(address), type));
  auto& embedded = static_cast<TStructValImpl&>(*holder.GetNewValue());
  TSessionContextImpl& context = ThreadContextImpl();
  const uint8_t fill = object.GetState(attr.IDA, element);
  object.WritePending(attr.IDA, element, holder);
  // The element is given back before anything else happens, also on a failure.
  auto release = [&] {
    context.PendingModifiers().Forget(holder);
    object.SetState(attr.IDA, element, fill);
  };
  try {
    TActionObjInit init;
    init.Object = &embedded;
    ExecuteAction(init, 0);
  } catch (...) {
    release();
    throw;
  }
  release();
  SetStructValue(object, attr, nullptr, 0, embedded, element);
}

// A late-filled attribute gets its fill-empty action when the block commits, unless the
// transaction is re-executed (the action is replayed from the journal) or the object is
// being created by an action that forbids it.
void TDataEngineImpl::QueueLateFill(TStructValImpl& object, TAttr& attr, int32_t element) {
  if (!attr.HasOption(TAttr::isLateFill)) return;
  TSessionContextImpl& context = ThreadContextImpl();
  if (context.IsReexecMode()) return;
  if (const auto* create = dynamic_cast<const TActionCreateNewObject*>(context.TopAction()))
    if (create->NoLateFill != 0) return;
  std::unique_ptr<TActionFillEmpty> fill = TCustomTransactionAction::CreateRecorded<TActionFillEmpty>();
  fill->SetObjAddr(CloneAsDataAddr(&object.Addr()));
  fill->SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(attr.IDA)}, {element}));
  context.QueuePostAction(std::move(fill));
}

void TDataEngineImpl::InitAttr(TStructValImpl& object, TAttr& attr, bool lateFill) {
  if (!attr.isArray()) {
    InitAttrElem(object, attr, lateFill, nullptr, 0);
    return;
  }
  for (int32_t element = 1; element <= attr.ElementCount; ++element)
    InitAttrElem(object, attr, lateFill, nullptr, element);
}

void TDataEngineImpl::InitObjectAttrs(TStructValImpl& object, bool lateFill) {
  TType* type = object.GetType();
  if (type == nullptr) return;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) InitAttr(object, *attr, lateFill);
}

// --- Calculation ---------------------------------------------------------------------

void TDataEngineImpl::CalcAttr(TStructValImpl& object, TAttr& attr, bool force,
                               TFullIncomingImpulse* impulse, uint8_t kind,
                               TFunctional* functional, int32_t element) {
  if (impulse != nullptr && impulse->Socket()->InFuncKind != kind) impulse = nullptr;
  auto* incoming = dynamic_cast<TIncomingFunc*>(functional);
  if (incoming == nullptr) return;
  if (force && !HasActiveSource(&object, attr, kind, element)) return;
  const uint8_t fill = object.GetState(attr.IDA, element);
  const bool direct = impulse == nullptr && attr.isSingle() &&
                      !(attr.AType != nullptr && attr.AType->isClass()) && fill == 1 &&
                      attr.Store == sf_std;
  if (fill == 0) object.SetState(attr.IDA, element, 2);
  auto compute = [&](std::unique_ptr<TModifyCustom>& point) {
    try {
      TFullInExec exec(*point, kind, impulse);
      incoming->Execute(exec, true);
    } catch (...) {
      EndModify(point, false, nullptr, nullptr, false);
      throw;
    }
  };
  std::unique_ptr<TModifyCustom> point = BeginModify(object, attr, false, element);
  compute(point);
  if (!direct) {
    EndModify(point, true, nullptr, nullptr, false);
    return;
  }
  point->GetModifier().ApplyPrecision(attr.Exactness);
  if (!point->IsChanged()) {
    EndModify(point, false, nullptr, nullptr, false);
    return;
  }
  // A changed result reaches the dependents as the removal of the old value followed by
  // the addition of the new one.
  EndModify(point, false, nullptr, nullptr, false);
  const uint8_t now = object.GetState(attr.IDA, element);
  if (now != 0 && now != 2) {
    std::unique_ptr<TModifyCustom> empty = BeginModify(object, attr, false, element);
    try {
      auto& single = dynamic_cast<TSingleModifier&>(empty->GetModifier());
      single.SetNewValue(EmptyOfKind(single.GetOldValue()));
    } catch (...) {
      EndModify(empty, false, nullptr, nullptr, false);
      throw;
    }
    EndModify(empty, true, nullptr, nullptr, false);
  }
  point = BeginModify(object, attr, false, element);
  compute(point);
  EndModify(point, true, nullptr, nullptr, false);
}

bool TDataEngineImpl::HasActiveSource(TStructValImpl* object, TAttr& attr, uint8_t kind,
                                      int32_t element) {
  auto* functional = dynamic_cast<TIncomingFunc*>(attr.GetInFunc(kind));
  if (functional == nullptr) return false;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 1)) {
    if (!socket->isIn() || !(socket->isMain() || socket->isConstant())) continue;
    if (socket->Element != 0 && socket->Element != element) continue;
    if (socket->InFuncKind != kind || !functional->TakesParam(socket->INParam)) continue;
    if (object != nullptr && !Source_isActual(*object, *socket, element)) continue;
    return true;
  }
  return false;
}

namespace {

// One hierarchy entry a socket reads: filled, and with a layer asked for, a list holding a
// reference of that layer.
bool HierEntryHolds(TStructValImpl& object, const TSocket& socket, int32_t element) {
  std::unique_ptr<TCustomVal> value =
      TDataEngineImpl::ReadValue(object, *socket.GetA, nullptr, &socket, element);
  if (value == nullptr || value->IsEmpty()) return false;
  if (socket.GetS->RelNum == 0) return true;
  auto* list = dynamic_cast<TListVal*>(value.get());
  if (list == nullptr) {
    gDataEngineLog.Write(
        "WARNING: TDataEngine.Source_isActual._ObjHierWorking_Do_Elem.ожидался список"_cp);
    return false;
  }
  for (int32_t i = 0; i < list->Count(); ++i) {
    list->SetPosition(i);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetValueAtom());
    if (address != nullptr && address->GetLayer() == socket.GetS->RelNum) return true;
  }
  return false;
}

// A get step that goes up through a reference: a mount attribute of a class value type,
// or a class-valued one whose inverse is not outer.
bool IsReferenceStep(const TAttr& attr) {
  if (attr.AType == nullptr || !attr.AType->isClass()) return false;
  if (attr.HasOption(TAttr::isMount)) return true;
  return attr.OppositeAttr != nullptr && !attr.OppositeAttr->isOuter();
}

}  // namespace

bool TDataEngineImpl::Source_isActual(TStructValImpl& object, const TSocket& socket,
                                      int32_t element) {
  if (socket.isObjHierWorking && socket.GetA != nullptr && socket.GetS != nullptr) {
    if (!socket.GetS->HasOption(TSocket::PackageAccess)) {
      if (!HierEntryHolds(object, socket, socket.GetS->Element)) return false;
    } else if (socket.HasOption(TSocket::PackageAccess)) {
      if (!HierEntryHolds(object, socket, element)) return false;
    } else {
      for (int32_t e = 1; e <= socket.GetA->ElementCount; ++e)
        if (!HierEntryHolds(object, socket, e)) return false;
    }
  }
  if (!object.HasSteps() || socket.isConstant()) return true;
  // An embedded object: every reference on the way up must lead somewhere that fits.
  std::unique_ptr<TStructValImpl> held;
  TStructValImpl* current = &object;
  for (const TSocket* step = &socket;
       step->GetS != nullptr && step->GetS->isTransport() && step->GetA != nullptr &&
       IsReferenceStep(*step->GetA);
       step = step->GetS) {
    std::unique_ptr<TCustomVal> value = ReadValue(*current, *step->GetA, nullptr, step->GetS,
                                                  step->GetS->ElementFor(element));
    const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value.get()));
    if (address == nullptr || address->GetIdo() == 0) return false;
    const TSocket& link = *step->GetS;
    if (link.RelNum != 0 && address->GetLayer() != link.RelNum) return false;
    std::unique_ptr<TStructValImpl> next = TStructValImpl::CreateByAddr(*address);
    if (link.Mst != nullptr && (next->GetType() == nullptr || !next->GetType()->GetISA(link.Mst)))
      return false;
    held = std::move(next);
    current = held.get();
  }
  return true;
}

bool TDataEngineImpl::IsEditable(TStructValImpl* object, TAttr& attr, int32_t mode,
                                 int32_t element) {
  auto* functional = dynamic_cast<TIncomingFunc*>(attr.CalcFunc());
  if (functional == nullptr) return true;
  if (object != nullptr && attr.HasOption(TAttr::isObjHEntry) && object->IsHierarchical() &&
      !object->HierAttrEmpty())
    return false;
  bool counted = false;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 1)) {
    if (!socket->isIn() || !socket->isMain()) continue;
    if (socket->Element != 0 && socket->Element != element) continue;
    if (socket->InFuncKind != ifkCalculate || !functional->TakesParam(socket->INParam)) continue;
    if (mode == 0 || mode == 1) {
      if (!socket->isSourceActive || !functional->ParamEditable(socket->INParam)) continue;
    } else if (mode == 2) {
      if (!functional->ParamEditable(socket->INParam)) continue;
    }
    if (object != nullptr && !Source_isActual(*object, *socket, element)) continue;
    if (socket->HasOption(TSocket::REVERSE)) return true;
    counted = true;
  }
  return !counted;
}

bool TDataEngineImpl::Recalc(TStructValImpl& object, TAttr& attr, int32_t element) {
  if (element == 0 && attr.isArray()) {
    bool any = false;
    for (int32_t e = 1; e <= attr.ElementCount; ++e) any = Recalc(object, attr, e) || any;
    return any;
  }
  // Their values come from initialisation: the late-filled reference's fill, the embedded
  // object's creation.
  const bool lateRef = attr.isLateFilledRef();
  if (lateRef || HoldsEmbeddedObject(attr)) {
    if (lateRef && object.GetState(attr.IDA, element) == 0) object.SetState(attr.IDA, element, 2);
    InitAttrElem(object, attr, false, nullptr, element);
    return true;
  }
  if (attr.CalcFunc() != nullptr) {
    if (attr.InitFunc() != nullptr)
      CalcAttr(object, attr, false, nullptr, ifkInit, attr.InitFunc(), element);
    CalcAttr(object, attr, false, nullptr, ifkCalculate, attr.CalcFunc(), element);
    return true;
  }
  if (attr.InitFunc() != nullptr) {
    CalcAttr(object, attr, false, nullptr, ifkInit, attr.InitFunc(), element);
    return true;
  }
  return false;
}

bool TDataEngineImpl::ClearValue(TStructValImpl& object, TAttr& attr, int32_t mode,
                                 int32_t element) {
  if (!IsEditable(&object, attr, mode, element)) return false;
  const uint8_t fill = object.GetState(attr.IDA, element);
  if (fill == 0 || fill == 2) return false;
  SetValue(object, attr, nullptr, 0, 0, nullptr, nullptr, element);
  return true;
}

bool TDataEngineImpl::BlinkElement(TStructValImpl& object, TAttr& attr, int32_t element) {
  const uint8_t fill = object.GetState(attr.IDA, element);
  if (fill == 0 || fill == 2) return false;
  if (fill == 3)
    throw ETransactError("Реинициализация над модификатором"_cp, 0, element, &attr,
                         CloneAsDataAddr(&object.Addr()));
  std::unique_ptr<TCustomVal> kept = object.GetAttrVal(attr.IDA, element);
  ClearValue(object, attr, 2, element);
  SetValue(object, attr, nullptr, 0, 0, nullptr, GetAtomOfOrNil(kept.get()), element);
  return true;
}

std::unique_ptr<TCustomVal> TDataEngineImpl::CalcValueNow(TStructValImpl& object, TAttr& attr,
                                                          int32_t element) {
  uint8_t kind = ifkCalculate;
  if (!HasActiveSource(&object, attr, ifkCalculate, element)) {
    if (!HasActiveSource(&object, attr, ifkInit, element)) return nullptr;
    kind = ifkInit;
  }
  auto* functional = dynamic_cast<TIncomingFunc*>(attr.GetInFunc(kind));
  std::unique_ptr<TModifyCustom> point = BeginModify(object, attr, false, element);
  std::unique_ptr<TCustomVal> result;
  try {
    TFullInExec exec(*point, kind, nullptr);
    exec.CalcNow = true;
    functional->Execute(exec, true);
    TModifier& modifier = point->GetModifier();
    modifier.ApplyPrecision(attr.Exactness);
    result = TCustomVal::Clone(modifier.GetNewValue(), true);
  } catch (...) {
    EndModify(point, false, nullptr, nullptr, false);
    throw;
  }
  EndModify(point, false, nullptr, nullptr, false);
  return result;
}

// --- By path -------------------------------------------------------------------------

std::unique_ptr<TStructValImpl> TDataEngineImpl::CurrentPathOwner(const TAtomPath& path,
                                                                  TAttr*& attr,
                                                                  int32_t& element) {
  TStructValImpl* current = ThreadContextImpl().GetCurrentObject();
  if (current == nullptr) RaiseTransactError("нет текущего объекта"_cp);
  return current->CreatePathOwner(path, attr, element);
}

bool TDataEngineImpl::RecalcByPath(const TAtomPath& path) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValImpl> owner = CurrentPathOwner(path, attr, element);
  return Recalc(*owner, *attr, element);
}

bool TDataEngineImpl::RecalcByAddr(const TAtomDataAddr& address, const TAtomPath& path) {
  std::unique_ptr<TStructValImpl> object;
  if (!TryCreateByAddr(address, object)) return false;
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValImpl> owner;
  try {
    owner = object->CreatePathOwner(path, attr, element);
  } catch (const EZnException&) {
    // An owner that cannot be reached is no error for a path of several steps.
    if (path.GetCount() >= 2) return false;
    throw;
  }
  return Recalc(*owner, *attr, element);
}

bool TDataEngineImpl::ClearByPath(const TAtomPath& path, int32_t mode) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValImpl> owner = CurrentPathOwner(path, attr, element);
  return ClearValue(*owner, *attr, mode, element);
}

bool TDataEngineImpl::BlinkValue(const TAtomDataAddr& address, const TAtomPath& path) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructValImpl> owner = object->CreatePathOwner(path, attr, element);
  return BlinkElement(*owner, *attr, element);
}

}  // namespace zn
