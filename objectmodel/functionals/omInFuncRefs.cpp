/*
 * Calculates reference attributes, the deletion flag of an object, and a counter that makes
 * objects on a flag. The reference functional gathers its sources into one call record, settles
 * conflicts between them, and may fall back to the current value or make a new object when nothing
 * names one. The deletion functional builds one state from its flags and the object's bound
 * attributes, and uses it both when calculating and when a written value is checked. New objects
 * are made at once, because their number is needed straight away, while most writes that follow
 * from a calculation are posted behind the running action. The numbers tested throughout are
 * positions in each functional's parameter declarations.
 */
#include "objectmodel/functionals/omInFuncRefs.h"

#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omInFuncAssign.h"
#include "objectmodel/functionals/omInFuncSimplest.h"

namespace zn {

namespace {

// Standard types the declarations name: "Логика", "Число", "Структура".
constexpr uint8_t kLogicIDT = 4;
constexpr uint8_t kNumberIDT = 15;
constexpr uint8_t kStructureIDT = 28;
// Non-array, single and base; the same with lists.
constexpr uint8_t kPlainShapes = 168;
constexpr uint8_t kAnyListShapes = 184;
// The relation kind of the attributes whose bound values forbid a deletion.
constexpr uint8_t kAccordanceRelation = 3;

// A parameter with its flags: S AllowsSetSource, U HandlesUnset, R HandlesReset, B
// AllowsReverseSource.
TInParamRec& AddParam(TInFuncDeclImpl& decl, std::string_view caption, std::string_view hint,
                      bool multiSource, std::string_view flags) {
  // All four flags are assigned from the string, so a letter left out switches its flag off and ""
  // switches off all four. The order of letters does not matter: "SUR" and "URS" give the same
  // record.
  TInParamRec& param = decl.Params_.AddParam(caption, hint, multiSource, false);
  param.AllowsSetSource = flags.find('S') != std::string_view::npos;
  param.HandlesUnset = flags.find('U') != std::string_view::npos;
  param.HandlesReset = flags.find('R') != std::string_view::npos;
  param.AllowsReverseSource = flags.find('B') != std::string_view::npos;
  return param;
}

// The object a reference value names; nil for a missing value and for object 0.
const TAtomDataAddr* RefAddr(const TCustomVal* value) {
  const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value));
  return address != nullptr && !address->IsNull() && address->GetIdo() != 0 ? address : nullptr;
}

// A missing value, a value that is no object address, a null address and object 0 all count as
// empty.
bool IsEmptyRef(const TCustomVal* value) {
  return RefAddr(value) == nullptr;
}

// Two empty references are not the same object: both sides must name one.
bool SameObject(const TCustomVal* a, const TCustomVal* b) {
  const TAtomDataAddr* x = RefAddr(a);
  const TAtomDataAddr* y = RefAddr(b);
  return x != nullptr && y != nullptr && x->GetIdo() == y->GetIdo();
}

// The class of the object a reference names; the value's own type for an empty one.
TType* ReferencedType(const TCustomVal* value) {
  // The type is read from the object itself, so it may be narrower than the type the reference is
  // declared with.
  if (const TAtomDataAddr* address = RefAddr(value)) return TStructValImpl::CreateByAddr(*address)->GetType();
  return value != nullptr ? value->GetType() : nullptr;
}

std::string TypeName(const TType* type) {
  return type != nullptr ? type->Name : std::string("[nil]");
}

// Raises instead of answering nil, so callers use the result without a check.
TStructValImpl& PointObject(const TInFrame& frame) {
  auto* object = dynamic_cast<TStructValImpl*>(frame.Exec().GetObjPnt());
  if (object == nullptr) RaiseError("нет объекта точки"_cp);
  return *object;
}

// The action that writes the atom (nil: nothing) into the attribute element of the object.
std::unique_ptr<TActionSetAtomValue2> SetValueAction(const TAtomDataAddr& object, const TAttr& attr,
                                                     int32_t element, const TAtomValue* value) {
  auto action = TCustomTransactionAction::CreateRecorded<TActionSetAtomValue2>();
  action->SetAddr(CloneAsDataAddr(&object));
  action->SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(attr.IDA)}, {element}));
  // For a nil or null atom no data is set on the action, which is how an empty value is written.
  if (value != nullptr && !value->IsNull())
    action->SetData(TAtomValue::SafeData(value), TAtomValue::SafeDataSize(value));
  return action;
}

// Posts the write behind the current action; a posting that fails is logged and the
// calculation goes on.
void PostSetValue(TInFrame& frame, const TAtomDataAddr& object, const TAttr& attr, int32_t element,
                  const TAtomValue* value) {
  // Only exceptions derived from std::exception are logged here; anything else still leaves the
  // calculation.
  try {
    frame.PostAction(SetValueAction(object, attr, element, value));
  } catch (const std::exception& e) {
    InFuncSimplestLog().Write(Format("значение [%s] объекта %s не записано: %s"_cp,
                                     {attr.Name, object.GetAsString(), std::string(e.what())}));
  }
}

// Executes the write at once, recorded with the action now running.
void ExecuteSetValue(const TAtomDataAddr& object, const TAttr& attr, int32_t element,
                     const TAtomValue* value) {
  std::unique_ptr<TActionSetAtomValue2> action = SetValueAction(object, attr, element, value);
  ThreadContextImpl().Engine().ExecuteAction(*action, deCollect);
}

// A new object of the type, made at once and recorded with the action now running; the
// session's current object is put back afterwards, also on failure. Answers its IDO.
uint32_t CreateObjectOf(const TType& type) {
  TSessionContextImpl& context = ThreadContextImpl();
  TCurrentObjectKeeper keeper(context);
  TActionCreateNewObject action;
  action.SetTypeId(type.IDT);
  context.Engine().ExecuteAction(action, deCollect);
  // The number is read from the action after it has run, so the execution above must come first.
  return action.Ido();
}

// The sources of parameter n one by one, each with whether it is active.
template <typename Step>
void ForEachSource(TInFrame& frame, int32_t n, Step step) {
  // The step answers whether to go on; false ends the walk before the remaining sources are read.
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(n, ifkNone, false);
  while (sources->Next())
    if (!step(sources->Value(), sources->SourceActive())) return;
}

// Stops at the first active source; a parameter without sources answers false.
bool AnySourceActive(TInFrame& frame, int32_t n) {
  bool active = false;
  ForEachSource(frame, n, [&](const TCustomVal*, bool sourceActive) {
    active = sourceActive;
    return !active;
  });
  return active;
}

}  // namespace

// --- TInFunc_Direct ------------------------------------------------------------------

// One calculation: C the current value, V the new one (nil: missing), whether an
// active source set V so far, and whether parameter 10 has an active source.
struct TDirectCall {
  TInFrame& Frame;
  // Borrowed from the modifier, not owned: it is cloned whenever it has to become the new value.
  const TCustomVal* Current;
  std::unique_ptr<TCustomVal> V;
  bool ActiveSeen = false;
  bool CreateByTrueActive = false;
};

// The order of the AddParam calls gives the parameters their numbers 1 to 10, on which the type
// and shape tables and every test of the impulse parameter depend. A parameter inserted in the
// middle would shift all later ones.
void TInFunc_Direct::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Declare(StaticClass(), "Ссылка"_cp, "Direct", "ref16", "Функция прямой ссылки (Direct)"_cp, kStructureIDT,
               kPlainShapes);
  AddParam(decl, "=*", "мульти равно"_cp, true, "S");
  AddParam(decl, "зависисмость(direct)"_cp, "direct", true, "S");
  AddParam(decl, "back", "инициализация"_cp, true, "SUB");
  AddParam(decl, "сценарные правила(far rules)"_cp, "правила для сценария"_cp, true, "S");
  AddParam(decl, "группировка(far)"_cp, "автоматический выбор и автоматическое создание объекта"_cp, true, "");
  AddParam(decl, "разрешение на автоматическое создание объекта"_cp,
           "разрешение на автоматическое создание объекта (def = true)"_cp, false, "SUR");
  AddParam(decl, "Ref Source", "источник ссылочного значения"_cp, false, "S");
  AddParam(decl, "RelNum", "номер реляции для извлечения значения из списка FAR"_cp, false, "SUR");
  AddParam(decl, "MustDel", "необходимость удаления объекта группировки"_cp, false, "SUR");
  AddParam(decl, "CreateByTrue", "создание объекта, если передать true"_cp, false, "SU");
}

TType* TInFunc_Direct::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
      return point.AType();
    case 6:
    case 9:
    case 10:
      return point.LogicType();
    case 8:
      return point.NumericTypes();
    default:
      CaseOutOfRange("Param");
  }
}

uint8_t TInFunc_Direct::GetParamShapes(int32_t n, const TFuncPnt&) const {
  if (n == 4 || n == 5) return kAnyListShapes;
  if (n >= 1 && n <= 10) return kPlainShapes;
  CaseOutOfRange("Param");
}

// Lets several sources through only if they agree. Absent values and those outside the attribute's
// domain are skipped, the first remaining one is cloned, and each later one must equal it. Sources
// naming objects 7 and 7 pass with a log line; 7 and 9 raise. Atoms that are missing or of
// different classes are equal only when both pointers are the same, as when both are nil.
void TInFunc_Direct::FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                                    const TCustomVal* source) const {
  if (IsAbsentValue(source) || !AssignDomainAccepts(target, source)) return;
  if (accumulated == nullptr) {
    accumulated = TCustomVal::Clone(source, true);
    return;
  }
  const TAtomValue* held = GetAtomOfOrNil(accumulated.get());
  const TAtomValue* given = GetAtomOfOrNil(source);
  const bool equal = held != nullptr && given != nullptr && TAtomValue::CheckSameClass(held, given, false)
                         ? TAtomValue::Compare(held, given) == 1
                         : held == given;
  if (!equal) RaiseError("второе значение не ожидалось"_cp);
  InFuncSimplestLog().Write("TInFunc_Direct.CalcParamValue: WARNING 1");
}

// Merges one candidate into V. An active source beats inactive ones, and two different active ones
// are refused. Say an inactive source gives 7 and an active one then gives 9: V becomes 9. A later
// inactive 12 is ignored, while an active 12 throws. As long as no active source was seen, the
// later candidate replaces the earlier.
void TInFunc_Direct::AssignRef(TDirectCall& call, const TCustomVal* source, bool active) {
  if (!AssignDomainAccepts(call.Frame.Attr(), source)) return;
  if (call.V == nullptr) {
    call.V = TCustomVal::Clone(source, true);
    return;
  }
  // An empty V falls through to the replacement below, whatever active sources came before.
  if (!IsEmptyRef(call.V.get())) {
    if (IsEmptyRef(source) || SameObject(call.V.get(), source)) return;
    if (active && call.ActiveSeen)
      throw ETransactError("Значение не может быть присвоено (Нарушение ссылочной целостности)"_cp, 0,
                           call.Frame.Exec().GetElemNum(), &call.Frame.Attr(), call.Frame.ObjectAddr());
    if (call.ActiveSeen) return;
  }
  TAtomValue* target = GetAtomOfOrNil(call.V.get());
  const TAtomValue* given = GetAtomOfOrNil(source);
  // Atoms of the same class are assigned in place, keeping the value object V holds; otherwise V
  // is replaced by a clone.
  if (target != nullptr && given != nullptr && TAtomValue::CheckSameClass(target, given, false))
    target->Assign(given);
  else
    call.V = TCustomVal::Clone(source, true);
}

// Works out the reference in order of priority: parameters 1 and 2, then grouping (5), then the
// reference source (7). With allowCreate an object may be made when all of them leave it empty.
// With leaveEmpty a reference that lost its sources becomes missing; without it the current value
// stays.
void TInFunc_Direct::CalcRef(TInFrame& frame, bool allowCreate, bool leaveEmpty) {
  TSingleModifier& modifier = frame.Single();
  TDirectCall call{frame, modifier.GetOldValue(), nullptr};
  for (int32_t n : {1, 2})
    ForEachSource(frame, n, [&](const TCustomVal* value, bool active) {
      // Empty sources are skipped, so one of them cannot wipe out what another has set.
      if (value != nullptr && !IsAbsentValue(value) && !IsEmptyRef(value)) AssignRef(call, value, active);
      // Set only after AssignRef: if it were raised first, an active source that differs from an
      // earlier inactive value would be refused as a second active one.
      call.ActiveSeen = call.ActiveSeen || active;
      return true;
    });
  std::unique_ptr<TCustomVal> refSource = GetParamValueAt(frame, 7);
  std::unique_ptr<TCustomVal> grouping = GetParamValueAt(frame, 5);
  // Passed as inactive, so grouping replaces a value from inactive sources but gives way to one
  // set after an active source was seen.
  if (grouping != nullptr) AssignRef(call, grouping.get(), false);
  // The reference source only fills a gap; it does not compete with a reference already found.
  if (refSource != nullptr && !IsEmptyRef(refSource.get()) && IsEmptyRef(call.V.get()))
    AssignRef(call, refSource.get(), false);

  // A grouping object chosen for the reference is stored with it.
  const TAttr& attr = frame.Attr();
  // The write is posted only for a real change: not in re-execution mode, not when the object is
  // already the current one, and not for an attribute stored as sf_dynamic.
  if (!frame.IsReexecMode() && !IsEmptyRef(grouping.get()) && !IsEmptyRef(call.V.get()) &&
      !SameObject(call.V.get(), call.Current) && SameObject(call.V.get(), grouping.get()) &&
      attr.Store != sf_dynamic)
    if (std::unique_ptr<TAtomDataAddr> object = frame.ObjectAddr())
      PostSetValue(frame, *object, attr, frame.Exec().GetElemNum(), GetAtomOfOrNil(call.V.get()));

  // With nothing found there are three ways on. A true parameter 10 keeps a current reference that
  // is not empty. Without that true and without any grouping value, the current value stays unless
  // leaveEmpty is set. Otherwise, with a true parameter 10 and no current object, or with a
  // grouping value that gave no reference, a new object is made if allowed.
  if (IsEmptyRef(call.V.get())) {
    // A true value in parameter 10 counts only if one of its sources is active; a resting true
    // does not ask for an object.
    call.CreateByTrueActive = AnySourceActive(frame, 10);
    const bool byTrue = call.CreateByTrueActive && LogicOrFalse(GetParamValueAt(frame, 10).get());
    if (byTrue && !IsEmptyRef(call.Current)) {
      call.V = TCustomVal::Clone(call.Current, true);
    } else if (!byTrue && grouping == nullptr) {
      if (!leaveEmpty) call.V = TCustomVal::Clone(call.Current, true);
    } else if (allowCreate && CreateRef(call, grouping.get())) {
      DeleteGroupObject(frame, TValRef::GetVal(modifier.GetRef()));
    }
  }
  // V may still be nil here, which makes the new value missing.
  modifier.SetNewValue(std::move(call.V));
}

// Starts from the type the attribute refers to and only ever narrows it: first by the grouping
// value, then, for a type with a grouping mark, by the marks read from the group objects. The
// result can be nil, and the caller then creates nothing.
TType* TInFunc_Direct::TypeToCreate(TDirectCall& call, const TCustomVal* grouping) const {
  const TAttr& attr = call.Frame.Attr();
  TType* type = attr.GetRefType();
  const auto narrow = [&](TType* other) {
    if (other == nullptr) return;
    // Of two related types the more specific is kept whichever side it stands on, so the order of
    // the narrowing steps does not change the result.
    TType* narrower = TType::MoreSpecific(type, other);
    // Unrelated types name no class to create: the change is refused rather than a
    // half-made reference left behind.
    if (narrower == nullptr)
      throw ETransactError(Format("Тип создаваемого объекта не определен: типы [%s] и [%s] не связаны"_cp,
                                  {TypeName(type), TypeName(other)}),
                           0, call.Frame.Exec().GetElemNum(), &call.Frame.Attr(), call.Frame.ObjectAddr());
    type = narrower;
  };
  if (grouping != nullptr) narrow(ReferencedType(grouping));
  const TDirectGroupingData& data = DirectGrouping;
  // Without a grouping mark or a last grouping attribute there are no group objects to consult,
  // and the type found so far is final.
  if (type == nullptr || type->GroupingMark == 0 || data.LastAttr == nullptr) return type;
  TStructValImpl& object = PointObject(call.Frame);
  const TSocket* socket = SocketOfAttr(data.LastAttr, data.LastIDS);
  const int32_t outFunc = socket != nullptr ? GetFuncDeclIndex(socket->Func()) : 0;
  const auto visit = [&](int32_t element) {
    std::unique_ptr<TCustomVal> value =
        TDataEngineImpl::GetOutFuncValue(object, data.LastAttr->IDA, nullptr, nullptr, outFunc, element);
    // Narrows by one group object: its attribute OppositeIDA is read, and if that names an object,
    // the class of that object is applied. Empty addresses, a zero OppositeIDA and group types
    // lacking the attribute are passed over.
    const auto byObject = [&](const TAtomValue* atom) {
      const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
      if (address == nullptr || address->IsNull() || address->GetIdo() == 0 || data.OppositeIDA == 0) return;
      std::unique_ptr<TStructValImpl> group = TStructValImpl::CreateByAddr(*address);
      if (group->GetType() == nullptr || !group->GetType()->HasIDADeep(data.OppositeIDA)) return;
      std::unique_ptr<TCustomVal> mark = group->GetAttrVal(data.OppositeIDA, 0);
      if (!IsEmptyRef(mark.get())) narrow(ReferencedType(mark.get()));
    };
    // The value may be a list, in which case each of its elements is treated as a group object of
    // its own.
    if (auto* list = dynamic_cast<TListVal*>(value.get())) {
      for (int32_t i = 0; i < list->Count(); ++i) {
        list->SetPosition(i);
        byObject(list->GetValueAtom());
      }
    } else {
      byObject(GetAtomOfOrNil(value.get()));
    }
  };
  // Chooses the elements of the grouping attribute to read: the configured one, the element of the
  // point being calculated, or all of them. Elements count from 1, so an ElementCount of 3 visits
  // 1, 2 and 3.
  if (!data.GroupAllElems)
    visit(data.GroupElem);
  else if (data.GroupByPointElem)
    visit(call.Frame.Exec().GetElemNum());
  else
    for (int32_t element = 1; element <= data.LastAttr->ElementCount; ++element) visit(element);
  return type;
}

// Answers true only when an object was made and V names it; on false V is left as it was.
bool TInFunc_Direct::CreateRef(TDirectCall& call, const TCustomVal* grouping) {
  TInFrame& frame = call.Frame;
  if (!ThreadContextImpl().IsWriteState()) return false;
  std::unique_ptr<TCustomVal> permission = GetParamValueAt(frame, 6);
  // A missing permission allows creation; only a value that is present and not true forbids it.
  if (!IsAbsentValue(permission.get()) && !LogicOrFalse(permission.get())) return false;
  TType* type = TypeToCreate(call, grouping);
  // The type is worked out before this test, so unrelated types raise in re-execution mode as
  // well, though no object is made there.
  if (type == nullptr || frame.IsReexecMode()) return false;
  std::unique_ptr<TAtomDataAddr> object = frame.ObjectAddr();
  if (object == nullptr) RaiseError("нет объекта точки"_cp);
  std::unique_ptr<TAtomDataAddr> created = TAtomDataAddr::CreateIdo(CreateObjectOf(*type));
  // The object already exists at this point, but the reference to it is posted and is written
  // after the current action. V carries it for the present calculation.
  PostSetValue(frame, *object, frame.Attr(), frame.Exec().GetElemNum(), created.get());
  call.V = CreateAtomValOf(type, std::move(created), vcSimple);
  return true;
}

// Does nothing unless the value names an object and parameter 9 is true. The deletion is posted,
// so it does not happen in the middle of the calculation.
void TInFunc_Direct::DeleteGroupObject(TInFrame& frame, const TCustomVal* value) {
  const TAtomDataAddr* group = RefAddr(value);
  if (group == nullptr || !LogicOrFalse(GetParamValueAt(frame, 9).get())) return;
  auto action = TCustomTransactionAction::CreateRecorded<TActionDObjDeleteOptional>();
  action->SetObjAddr(CloneAsDataAddr(group));
  frame.PostAction(std::move(action));
}

// In a full recalculation parameter 3 is the last resort. CalcRef keeps a current reference when
// no source gives one, so the initial value is taken only if that was empty too and no object was
// made.
void TInFunc_Direct::Calc_Again(TInFrame& frame) {
  if (frame.ImpulseParam() == 3) {
    TAtomIncomingFunc::CalcResult(frame, 0);
    return;
  }
  CalcRef(frame, true, false);
  TSingleModifier& modifier = frame.Single();
  if (IsEmptyRef(modifier.GetNewValue())) {
    std::unique_ptr<TCustomVal> back = GetParamValueAt(frame, 3);
    if (back != nullptr) modifier.SetNewValue(std::move(back));
  }
}

namespace {

// Sets the old value as the new one through a clone, leaving the modifier's old value intact for
// later reads.
void KeepCurrent(TInFrame& frame) {
  TSingleModifier& modifier = frame.Single();
  modifier.SetNewValue(TCustomVal::Clone(modifier.GetOldValue(), true));
}

}  // namespace

// Parameters 6 and 9 only steer creation and deletion, so a change in them leaves the reference
// alone. Parameter 3 initialises: it fills an empty reference and does not replace one already
// set.
void TInFunc_Direct::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  const int32_t k = frame.ImpulseParam();
  if (k == 6 || k == 9) {
    KeepCurrent(frame);
  } else if (k == 3) {
    const TCustomVal* value = TValRef::GetVal(data.NewValue.get());
    if (IsEmptyRef(frame.Single().GetOldValue()) && AssignDomainAccepts(frame.Attr(), value))
      frame.Single().SetNewValue(TCustomVal::Clone(value, true));
    else
      KeepCurrent(frame);
  } else {
    // Parameters 1, 2 and 7 supply the reference itself, so when they no longer name an object it
    // may become empty. An impulse from 4, 5, 8 or 10 keeps the current value instead.
    CalcRef(frame, true, k == 1 || k == 2 || k == 7);
  }
}

void TInFunc_Direct::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  CalcIncremental(frame, frame.ImpulseParam(), data.GetPhase(), TValRef::GetVal(data.GetValue()));
}

// The event brings no value, so whatever is needed is read from the parameters again. A reset of
// parameter 3 would need that value and is therefore reported as an algorithmic error.
void TInFunc_Direct::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  const int32_t k = frame.ImpulseParam();
  const uint8_t phase = data.GetPhase();
  if (phase == wpReset && k == 3)
    AlgorithmicError("TInFunc_Direct.Calc_UREvent: ARec.InImpulse.ParamIndex = _pif_Direct_BACK");
  // Creation is off here: a change in a direct source may clear the reference but does not make an
  // object in its place.
  if ((phase == wpUnset && k == 4) || k == 1 || k == 2 || k == 7) {
    CalcRef(frame, false, true);
  } else if (phase == wpUnset && k == 5) {
    if (GetParamValueAt(frame, 5) != nullptr) {
      KeepCurrent(frame);
      DeleteGroupObject(frame, TValRef::GetVal(frame.Single().GetRef()));
    } else {
      KeepCurrent(frame);
    }
  } else if (phase == wpReset && k != 6 && k != 9) {
    // Reached by a reset of 4, 5, 8 or 10, which may create an object and otherwise keeps the
    // current reference.
    CalcRef(frame, true, false);
  } else {
    KeepCurrent(frame);
  }
}

// The same choice by parameter and phase as for events, but with the changed value at hand. Two
// cases differ: a reset of parameter 4 recalculates without creating, and a reset of parameter 3
// can be carried out from the value given.
void TInFunc_Direct::CalcIncremental(TInFrame& frame, int32_t k, uint8_t phase, const TCustomVal* data) {
  if ((k == 4 && (phase == wpReset || phase == wpUnset)) || k == 1 || k == 2 || k == 7) {
    CalcRef(frame, false, true);
  } else if (phase == wpUnset && k == 5 && data != nullptr) {
    KeepCurrent(frame);
    // When a grouping value is withdrawn the reference stays, and the object it names is posted
    // for deletion if parameter 9 asks for it.
    DeleteGroupObject(frame, frame.Single().GetOldValue());
  } else if (phase == wpReset && k == 3) {
    if (IsEmptyRef(frame.Single().GetOldValue()) && data != nullptr &&
        AssignDomainAccepts(frame.Attr(), data))
      frame.Single().SetNewValue(TCustomVal::Clone(data, true));
    else
      KeepCurrent(frame);
  } else if (phase == wpReset && k != 3 && k != 6 && k != 9) {
    CalcRef(frame, true, false);
  } else {
    KeepCurrent(frame);
  }
}

// --- TInFunc_Deleted -----------------------------------------------------------------

void TInFunc_Deleted::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Declare(StaticClass(), "Инициирование и запрет удаления"_cp, "Deleted", "trash",
               "Инициирование и запрет удаления (Deleted)"_cp, kLogicIDT, kPlainShapes);
  decl.NotifyAfterReverse = true;
  AddParam(decl, "автоудаление"_cp, "автоудаление"_cp, true, "S");
  AddParam(decl, "запрет удаления"_cp, "запрет удаления"_cp, true, "SUR");
}

TType* TInFunc_Deleted::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 1 || n == 2) return point.LogicType();
  CaseOutOfRange("Param");
}

// Collects whether the object should be deleted and whether something forbids it. Automatic
// deletion needs a source that is both active and true, while for the prohibition any true source
// is enough. BoundBy stays nil when parameter 2 forbids, since the search through the attributes
// is then skipped.
TDeletionState TInFunc_Deleted::DeletionState(TInFrame& frame) const {
  TDeletionState state;
  ForEachSource(frame, 1, [&](const TCustomVal* value, bool active) {
    state.AutoDel = active && LogicOrFalse(value);
    return state.AutoDel;
  });
  ForEachSource(frame, 2, [&](const TCustomVal* value, bool) {
    state.Forbid = LogicOrFalse(value);
    return !state.Forbid;
  });
  if (state.Forbid) return state;
  TStructValImpl& object = PointObject(frame);
  const TType* type = object.GetType();
  if (type == nullptr) return state;
  // The attribute through which a referring object deletes this one does not bind it.
  int32_t deleting = 0;
  // Without this exception a deletion started from a referring object would be blocked by the very
  // link it came through. It applies only if the running action deletes this same object and is
  // not a TActionNewObjState.
  const auto* deleteEx = dynamic_cast<const TActionDObjDeleteEx*>(ThreadContextImpl().TopAction());
  if (deleteEx != nullptr && dynamic_cast<const TActionNewObjState*>(deleteEx) == nullptr &&
      deleteEx->ObjAddr() != nullptr && deleteEx->ObjAddr()->GetIdo() == object.GetIdo())
    deleting = static_cast<int32_t>(deleteEx->Ida());
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    if (attr->RefDescr.RefKind != kAccordanceRelation || attr->IDA == deleting) continue;
    // Arrays are walked from 1 to ElementCount; any other attribute gets a single pass with
    // element 0.
    const int32_t last = attr->isArray() ? attr->ElementCount : 0;
    for (int32_t element = attr->isArray() ? 1 : 0; element <= last; ++element) {
      std::unique_ptr<TCustomVal> value = object.GetAttrVal(attr->IDA, element);
      if (value == nullptr || IsAbsentValue(value.get()) || value->IsEmpty()) continue;
      state.Forbid = true;
      state.BoundBy = attr;
      // Leaves only the loop over elements. The walk over attributes goes on, so with several
      // binding attributes BoundBy is the last one found.
      break;
    }
  }
  return state;
}

// A deleted owner decides first: its part counts as deleted whatever the flags or bindings say. An
// impulse from parameter 2 changes nothing, because the prohibition is there to stop a deletion,
// not to start or undo one.
void TInFunc_Deleted::CalcResult(TInFrame& frame, int32_t) {
  TStructValImpl& object = PointObject(frame);
  if (std::unique_ptr<TStructValImpl> owner = object.CreateOwnerOf(); owner != nullptr && owner->IsDeleted()) {
    frame.Single().SetNewValue(NewTargetLogic(frame, true));
    return;
  }
  if (frame.ImpulseParam() == 2) {
    KeepCurrent(frame);
    return;
  }
  const TDeletionState state = DeletionState(frame);
  frame.Single().SetNewValue(NewTargetLogic(frame, state.AutoDel && !state.Forbid));
}

// Checks a value written to the flag against the deletion state. Writing true is refused while
// something forbids it. Writing false is refused while automatic deletion is active, except inside
// a nested action, where the flag is quietly set back to true.
void TInFunc_Deleted::AfterReverse(TWavePnt& point, const TCustomVal* value) {
  auto* modify = dynamic_cast<TModifyCustom*>(&point);
  if (modify == nullptr) return;
  TEngineInFrame frame(*modify);
  const bool written = LogicOrFalse(value);
  const TDeletionState state = DeletionState(frame);
  TAttr& deleted = frame.Attr();
  if (written && state.Forbid) {
    // The name is empty when the prohibition came from parameter 2 and not from an attribute.
    const std::string boundBy = state.BoundBy != nullptr ? state.BoundBy->GetFullName() : std::string();
    const TType* type = modify->GetType();
    InFuncSimplestLog().Write("Объект не может быть удален..."_cp);
    InFuncSimplestLog().Write("Тип объекта: "_cp + TypeName(type));
    InFuncSimplestLog().Write("Атрибут: "_cp + boundBy + " IDA=" + IntToStr(IDAOf(state.BoundBy)));
    throw ETransactError(Format("Объект не может быть удален, так как связан значением: %s"_cp, {boundBy}), 1,
                         modify->Element(), &deleted, frame.ObjectAddr());
  }
  // Past this line the write tries to restore an object that an active source still wants deleted.
  if (written || !state.AutoDel) return;
  if (!ThreadContextImpl().IsInNestedAction())
    throw ETransactError("Объект не может быть восстановлен"_cp, 1, modify->Element(), &deleted,
                         frame.ObjectAddr());
  frame.Single().SetNewValue(NewTargetLogic(frame, true));
}

// --- TInFunc_RefAutoFill -------------------------------------------------------------

void TInFunc_RefAutoFill::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Declare(StaticClass(), "Заполнение ссылочного значения по флагу"_cp, "[ ] -> Val", "list:new",
               "Когда значение управляющей логики становится равным True, то создается новый объект и ссылка на енго помещается в целевой атрибут."_cp,
               kNumberIDT, kPlainShapes);
  AddParam(decl, "Целевой атрибут"_cp, "Целевой атрибут"_cp, false, "URS");
  AddParam(decl, "Флаг управления"_cp, "Флаг управления"_cp, false, "");
  AddParam(decl, "Блокировать отработку"_cp, "Блокировать отработку"_cp, false, "");
}

TType* TInFunc_RefAutoFill::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 1) return point.StandardClassType();
  if (n == 2 || n == 3) return point.LogicType();
  CaseOutOfRange("Param");
}

uint8_t TInFunc_RefAutoFill::GetParamShapes(int32_t n, const TFuncPnt&) const {
  if (n == 1) return kAnyListShapes;
  if (n == 2 || n == 3) return kPlainShapes;
  CaseOutOfRange("Param");
}

// The functional's own value is a counter of the objects it made; the object itself goes into the
// attribute connected to parameter 1. The current count is set as the result first, so each early
// return leaves it unchanged.
void TInFunc_RefAutoFill::Calc_Again(TInFrame& frame) {
  KeepCurrent(frame);
  if (LogicOrFalse(GetParamValueAt(frame, 3).get()) || frame.IsReexecMode()) return;
  int32_t element = 0;
  // Parameter 1 is used for the attribute behind it, not for its value; the call also fills in the
  // element to write to.
  TAttr* target = frame.ParamSourceAttr(1, element);
  if (target == nullptr) return;
  TStructValImpl& object = PointObject(frame);
  const uint8_t fill = object.GetState(target->IDA, element);
  // State 3 stops the filling for any target, state 1 only for a single one, so a list in state 1
  // can still grow.
  if (fill == 3 || (target->isSingle() && fill == 1)) return;
  if (!LogicOrFalse(GetParamValueAt(frame, 2).get())) return;
  const TCustomVal* counter = frame.Single().GetOldValue();
  // A single target is filled once: any counter value already present prevents a second object,
  // even if the target has been emptied since.
  if (target->isSingle() && !IsAbsentValue(counter)) return;
  TType* type = target->GetRefType();
  if (type == nullptr) RaiseError("нет типа создаваемого объекта"_cp);
  std::unique_ptr<TAtomDataAddr> self = frame.ObjectAddr();
  if (self == nullptr) RaiseError("нет объекта точки"_cp);
  std::unique_ptr<TAtomDataAddr> created = TAtomDataAddr::CreateIdo(CreateObjectOf(*type));
  // A single target receives the new object directly. For a list the link is made from the other
  // end: the owner is written into the paired attribute of the new object, which is why a pair is
  // required.
  if (target->isSingle()) {
    ExecuteSetValue(*self, *target, element, created.get());
  } else {
    if (target->OppositeAttr == nullptr) RaiseError("нет парного атрибута: "_cp + target->GetFullName());
    ExecuteSetValue(*created, *target->OppositeAttr, 0, self.get());
  }
  // A missing counter reads as 0, so the first object gives 1 and a count of 3 becomes 4. The
  // write is posted, and until it runs this calculation's result is still the old count.
  std::unique_ptr<TAtomFloat> count = TAtomFloat::CreateValue(NumberOrZero(counter) + 1);
  PostSetValue(frame, *self, frame.Attr(), frame.Exec().GetElemNum(), count.get());
}

}  // namespace zn
