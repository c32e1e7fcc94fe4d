// Modification points: opening, the change test, the checks, the propagation call, the
// write, and the log and trace lines with the diagnostic block of a failed close.
//
// Secrets: the value texts of the user type's password attribute never reach a log or
// trace line, nor the diagnostic block; "***" stands in their place.
#include <exception>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/dataengine/omValueAccess.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"

namespace zn {

namespace {

constexpr const char* kPasswordAttrGUID = "{169C5EE2-E754-4627-BFAA-C38835546F40}";
constexpr const char* kMask = "***";
// The one attribute whose second change inside a wave counts as none.
constexpr const char* kStickyDeclarationGUID = "{5FBB8780-3911-4FB3-A760-3F8066015B5A}";

bool SameGUID(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsSecretAttr(const TAttr& attr) {
  return SameGUID(attr.GUID, kPasswordAttrGUID);
}

std::string ValueText(const TCustomVal* value, bool secret) {
  return secret ? std::string(kMask) : ModifierValueText(value);
}

std::string AtomTextOf(const TAtomValue* atom, bool secret) {
  if (secret) return kMask;
  return atom != nullptr ? atom->GetAsString() : std::string("nil");
}

// The modifier's text of the log and trace lines.
std::string ModifierLineText(const TModifier* modifier, bool secret) {
  try {
    if (const auto* state = ModifierAs<TValueStateModifier>(modifier))
      return "состояние значения ["_cp + ValueText(state->GetNewValue(), secret) + "]: " +
             DataStateName(state->NewState) + " <- " + DataStateName(state->OldState);
    if (const auto* single = ModifierAs<TSingleModifier>(modifier))
      return ValueText(single->GetNewValue(), secret) + " <- " +
             ValueText(single->GetOldValue(), secret);
    if (const auto* list = ModifierAs<TListModifier>(modifier)) {
      static const char* const kKinds[] = {"lmkNone", "lmkInsert", "lmkDelete"};
      const std::string kind = list->Kind <= lmkDelete ? kKinds[list->Kind] : IntToStr(list->Kind);
      return "Kind=" + kind + " key=" + AtomTextOf(list->GetKey(), secret) +
             ", data=" + AtomTextOf(list->GetData(), secret);
    }
    return "! Модификатор неизвестного типа"_cp;
  } catch (const std::exception& e) {
    return "Ошибка при получении информации о модификаторе: "_cp + e.what();
  }
}

// The modifier's debug text ("class: old=... new=... phase=...") with the values masked.
std::string ModifierDebugText(const TModifier* modifier, bool secret) {
  if (modifier == nullptr || !secret) return TModifier::GetText(modifier);
  return std::string(modifier->ClassName()) + ": old=" + kMask + " new=" + kMask +
         " phase=" + WavePhaseName(modifier->Phase);
}

std::string TypeName(const TModifyCustom& point) {
  return point.GetType() != nullptr ? point.GetType()->Name : std::string();
}

// ".%s%s: %s.(%s)%s: " and the modifier's text; begin lines start with "b".
std::string PointLine(const TModifyCustom& point, const std::string& indent, bool begin) {
  const TAttr& attr = point.Attribute();
  std::string line = std::string(begin ? "b." : ".") + indent + point.Object().Addr().GetAsString() +
                     ": " + TypeName(point) + ".(" + attr.PhysicsCaption(point.Element()) + ")" +
                     attr.GetFullName() + ": ";
  if (point.HasModifier()) line += ModifierLineText(point.Modifier(), IsSecretAttr(attr));
  return line;
}

std::string WrapWithPrevious(const TModifyCustom& point, std::string line) {
  if (!point.HasPrevModifier()) return line;
  return line + " Предыдущий модификатор: "_cp +
         ModifierLineText(point.PrevModifier(), IsSecretAttr(point.Attribute())) + " ";
}

bool SkipsNumeric(const TDataEngineParams& params, const TAttr& attr) {
  return params.LogDataModifySkipNum && attr.isNumeric();
}

bool IsTransactError(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ETransactError&) {
    return true;
  } catch (...) {
    return false;
  }
}

ETransactError PointError(std::string_view message, uint8_t code, const TModifyCustom& point) {
  return ETransactError(message, code, point.Element(), &point.Attribute(),
                        CloneAsDataAddr(&point.Object().Addr()));
}

bool IsNilOrEmpty(const TCustomVal* value) {
  return value == nullptr || value->IsEmpty();
}

// Nil and an empty value count as equal.
bool SameValues(const TCustomVal* a, const TCustomVal* b) {
  if (IsNilOrEmpty(a) || IsNilOrEmpty(b)) return IsNilOrEmpty(a) && IsNilOrEmpty(b);
  const auto* atomA = dynamic_cast<const TAtomVal*>(a);
  const auto* atomB = dynamic_cast<const TAtomVal*>(b);
  if (atomA != nullptr && atomB != nullptr) return atomA->CompareEqual(*atomB) == aeEqual;
  return a == b;
}

// Makes the point the session's current point and puts the previous one back on leaving,
// whatever the outcome.
class TCurrentPointScope {
 public:
  TCurrentPointScope(TSessionContextImpl& context, TModifyCustom& point)
      : context_(context), previous_(context.CurrentPoint()) {
    context.SetCurrentPoint(&point);
  }
  ~TCurrentPointScope() { context_.SetCurrentPoint(previous_); }
  TCurrentPointScope(const TCurrentPointScope&) = delete;
  TCurrentPointScope& operator=(const TCurrentPointScope&) = delete;

 private:
  TSessionContextImpl& context_;
  TModifyCustom* previous_;
};

}  // namespace

// Written on every error that is not a transaction error; whatever the log switches,
// the password attribute's values are masked. Errors while writing are swallowed: the
// original error is what the caller must see.
void WriteExceptOnModifyEnd(const TModifyCustom& point) {
  try {
    const TAttr& attr = point.Attribute();
    const bool secret = IsSecretAttr(attr);
    gDataEngineLog.Write("Except_OnModifyEnd" + std::string(47, '.'));
    gDataEngineLog.Write("addr=" + point.Object().Addr().GetAsString() + " type=" + TypeName(point));
    std::string attrLine = "attr=" + attr.GetFullName() + " Elem=" + IntToStr(point.Element());
    if (attr.isList()) attrLine += " / список"_cp;
    if (attr.AType != nullptr && attr.AType->isClass()) attrLine += " / ссылка"_cp;
    gDataEngineLog.Write(attrLine);
    if (point.HasPrevModifier())
      gDataEngineLog.Write("Первичный модификатор"_cp + " / " +
                           ModifierDebugText(point.PrevModifier(), secret));
    if (const auto* state = dynamic_cast<const TStateModify*>(&point)) {
      const auto* modifier = ModifierAs<TValueStateModifier>(state->Modifier());
      gDataEngineLog.Write(DataStateName(modifier != nullptr ? modifier->OldState : static_cast<uint8_t>(dsNormal)) +
                           " > " + DataStateName(state->NewState()));
    } else {
      gDataEngineLog.Write("Текущий модификатор"_cp + " / " +
                           ModifierDebugText(point.Modifier(), secret));
    }
  } catch (...) {
  }
}

std::string ModifierTraceText(const TModifier* modifier, const TAttr& attr) {
  return modifier != nullptr ? ModifierLineText(modifier, IsSecretAttr(attr)) : std::string();
}

std::string DataStateName(uint8_t state) {
  switch (state) {
    case dsNormal:
      return "dsNormal";
    case dsHidden:
      return "dsHidden";
    default:
      return IntToStr(state);
  }
}

// --- TModifyCustom -------------------------------------------------------------------

namespace {

TType* TypeOfObj(TStructValImpl* obj) {
  return obj != nullptr ? obj->GetType() : nullptr;
}

}  // namespace

// The object's type is asked once (the type and attribute the short form of the base
// asks for, each its own call).
TModifyCustom::TModifyCustom(TStructValImpl* obj, TAttr& attr, int32_t element, bool loadOld)
    : TModifyCustom(obj, TypeOfObj(obj), attr.IDA, element, loadOld) {}

TModifyCustom::TModifyCustom(TStructValImpl* obj, TType* type, int32_t ida, int32_t element,
                             bool loadOld)
    : TWavePnt(obj, ifkNone, element, type, obj != nullptr ? AttrOfType(type, ida) : nullptr),
      loadOld_(loadOld) {}

// Only a modifier that was attached has handles in the session's table.
TModifyCustom::~TModifyCustom() {
  if (everAttached_ && context_ != nullptr) context_->PendingModifiers().Forget(*modifier_);
}

bool TModifyCustom::IsChangedOverPrevious() const {
  if (SameValues(prev_->GetNewValue(), modifier_->GetNewValue())) return false;
  const TAttr& attr = Attribute();
  if (attr.AType != nullptr && attr.AType->isClass()) {
    const auto* single = ModifierAs<TSingleModifier>(modifier_.get());
    if (single != nullptr && IsNilOrEmpty(single->GetNewValue())) {
      if (const auto* state = ModifierAs<TValueStateModifier>(prev_))
        if (state->NewState == dsHidden) return false;
      if (ModifierAs<TSingleModifier>(prev_) != nullptr &&
          (prev_->Phase == wpUnset || prev_->Phase == wpResetNil))
        return false;
    }
  }
  const TDeclaration* declaration = attr.Declaration();
  if (declaration != nullptr && SameGUID(declaration->GUID, kStickyDeclarationGUID) &&
      attr.IDA == 93 && GetType() != nullptr && GetType()->IDT == 40)
    return false;
  return true;
}

void TModifyCustom::AttachModifier() {
  if (attached_ || StoreOfAttr(Attribute()).IsDynamic()) return;
  TModifier& modifier = GetModifier();
  if (prev_ != nullptr) {
    const bool secret = IsSecretAttr(Attribute());
    throw PointError("попытка записи второго модификатора... OLDM: "_cp +
                         ModifierDebugText(prev_, secret) + "    / NEWM:" +
                         ModifierDebugText(&modifier, secret),
                     0, *this);
  }
  TStructValImpl& object = Object();
  const int32_t ida = Attribute().IDA;
  savedFill_ = object.GetState(ida, Element());
  // What a restore puts back is taken afresh at every attach: nothing of an earlier one.
  savedValue_.reset();
  savedOld_ = nullptr;
  // The modifier took the element's value state when it was made.
  savedHidden_ = modifier.OldState == dsHidden;
  if (savedFill_ == 1) {
    // A single modifier of a value that is not hidden read its old value from this
    // element when it was made: that atom is what a second read would give. The
    // modifier lives as long as the point and keeps its old value unchanged, so the
    // point borrows it and makes no copy.
    const auto* single = ModifierAs<TSingleModifier>(&modifier);
    TCustomVal* old = single != nullptr && !savedHidden_ ? single->GetOldValue() : nullptr;
    if (old != nullptr && old->AsAtomNode() != nullptr) {
      savedOld_ = old;
    } else {
      // An atom read from the object holds its own data; a list or a structure read from
      // it stands over the cell about to change, so it is kept as a copy of its own.
      savedValue_ = object.GetAttrVal(ida, Element());
      if (savedValue_ != nullptr && savedValue_->AsAtomNode() == nullptr)
        savedValue_ = TCustomVal::Clone(savedValue_.get(), true);
    }
  }
  object.WritePending(ida, Element(), modifier);
  attached_ = true;
  everAttached_ = true;
}

void TModifyCustom::RestoreElement() {
  if (!attached_) return;
  TStructValImpl& object = Object();
  const int32_t ida = Attribute().IDA;
  object.WriteValue(ida, Element(), savedValue_ != nullptr ? savedValue_.get() : savedOld_);
  object.SetState(ida, Element(), savedFill_);
  object.SetValueStateFlag(ida, Element(), savedHidden_);
  attached_ = false;
}

// --- TModify, TStateModify -----------------------------------------------------------

// Made once for every target of a wave: the engine's making of the modifier is inlined.
[[gnu::flatten]] std::unique_ptr<TModifier> TModify::MakeModifier() {
  TSessionContextImpl& context = Context() != nullptr ? *Context() : ThreadContextImpl();
  return context.Engine().CreateModifier(Object(), Attribute(), prev_, LoadOld(),
                                                     false, Element());
}

void TModify::Apply() {
  TModifier& modifier = GetModifier();
  if (const auto* list = ModifierAs<TListModifier>(&modifier))
    if (!list->IsInnerList() && !list->IsOuterChanged() && !Attached()) return;
  TCustomVal* value = modifier.GetNewValue();
  Object().WriteValue(Attribute().IDA, Element(), value);
  // The standard store writes the fill of an atom or of nil with it, so such an element
  // is under modification no more.
  if (Attribute().Store == sf_std && (value == nullptr || value->AsAtomNode() != nullptr)) return;
  // A list's tree is written below its cell, whose state byte stays: the element is no
  // longer under modification.
  if (Object().GetState(Attribute().IDA, Element()) == 3)
    Object().SetState(Attribute().IDA, Element(), 1);
}

std::unique_ptr<TModifier> TStateModify::MakeModifier() {
  std::unique_ptr<TModifier> modifier = ThreadContextImpl().Engine().CreateModifier(
      Object(), Attribute(), prev_, LoadOld(), true, Element());
  static_cast<TValueStateModifier&>(*modifier).NewState = newState_;
  return modifier;
}

void TStateModify::Apply() {
  TModifier& modifier = GetModifier();
  Object().WriteValue(Attribute().IDA, Element(), modifier.GetNewValue());
  Object().SetValueStateFlag(Attribute().IDA, Element(), newState_ == dsHidden);
}

void TStateModify::SetNewState(uint8_t state) {
  newState_ = state;
  if (HasModifier()) static_cast<TValueStateModifier*>(Modifier())->NewState = state;
}

uint8_t TStateModify::OldState() {
  return static_cast<TValueStateModifier&>(GetModifier()).OldState;
}

// --- The engine's operations ---------------------------------------------------------

std::unique_ptr<TModifier> TDataEngineImpl::CreateModifier(TStructValImpl& object, TAttr& attr,
                                                           TModifier*& prev, bool loadOld,
                                                           bool state, int32_t element) {
  const int32_t ida = attr.IDA;
  // The standard store keeps the fill and the value-state flag in one state byte: it is
  // read once, not walked to twice, and the old value is read from the same cell.
  bool hidden = false;
  uint8_t fill = 0;
  const TStoreFunctional& store = StoreOfAttr(attr);
  const bool stored = store.IsStored() && object.HasPoint();
  PCell cell = nullptr;
  if (stored) {
    cell = object.Point()->FindCellAt(AttrPosition(object, ida), element);
    const uint8_t stateByte = THDSPoint::StateOfCell(cell);
    hidden = (stateByte & vsValueStateFlag) != 0;
    fill = stateByte & vsFillMask;
  } else {
    hidden = object.GetValueStateFlag(ida, element);
    fill = object.GetState(ida, element);
  }
  const uint8_t valueState = hidden ? dsHidden : dsNormal;
  prev = nullptr;
  if (fill == 3) {
    prev = &object.GetModifier(ida, element);
    if (state)
      throw ETransactError(
          "попытка создать модификатор смены состояния значения над модификатором, что не "
          "поддерживается"_cp,
          0, element, &attr, CloneAsDataAddr(&object.Addr()));
  }
  std::unique_ptr<TModifier> modifier;
  if (state) {
    modifier = std::make_unique<TValueStateModifier>(object.GetAttrVal(ida, element), dsNormal,
                                                     valueState);
  } else {
    const bool dynamic = store.IsDynamic();
    std::unique_ptr<TCustomVal> old;
    if (prev != nullptr)
      old = TCustomVal::Clone(prev->GetNewValue(), true);
    else if (dynamic)
      old = loadOld ? GetOutFuncValue(object, ida, nullptr, nullptr, 0, element) : nullptr;
    else if (valueState != dsHidden)
      old = stored ? object.GetAttrValOfCell(ida, element, cell) : object.GetAttrVal(ida, element);
    if (attr.isList()) {
      if (attr.ListKind() != 1 && attr.ListKind() != 2) CaseOutOfRange("AAttr.Elem");
      // An inner list read from the object stands over the element's cell, which the
      // modifier's handle replaces while it is attached: the modifier keeps a copy of
      // its own.
      if (attr.ListKind() == 1 && prev == nullptr) old = TCustomVal::Clone(old.get(), true);
      auto* list = dynamic_cast<TListVal*>(old.get());
      if (list == nullptr) RaiseTransactError("нет значения списка"_cp);
      old.release();
      modifier = std::make_unique<TListModifier>(std::unique_ptr<TListVal>(list));
    } else {
      // The reference to the start node: none for a dynamic attribute, an owning one to
      // the value read for a hidden value, else one borrowing the old value.
      // The modifier holds the reference in place.
      const bool ownsRef = !dynamic && valueState == dsHidden;
      std::unique_ptr<TCustomVal> hiddenValue;
      if (ownsRef) hiddenValue = object.GetAttrVal(ida, element);
      TCustomVal* refNode = ownsRef ? hiddenValue.get() : dynamic ? nullptr : old.get();
      auto single = std::make_unique<TSingleModifier>(std::move(old), nullptr);
      hiddenValue.release();
      single->SetRefTo(refNode, ownsRef);
      modifier = std::move(single);
    }
  }
  modifier->OldState = valueState;
  return modifier;
}

namespace {

// The rare ways of opening a point, out of the opening's line so that its common way
// stays short enough to be inlined into the opening of a new plain point.
[[gnu::noinline, gnu::cold]] void LogModifyBegin(const TModifyCustom& point,
                                                 TSessionContextImpl& context) {
  gDataEngineLog.Write(WrapWithPrevious(point, PointLine(point, context.LogIndent(), true)));
}

}  // namespace

// Also raised for a number moved in place, which opens no point object.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseWaveTooDeep(int32_t depth, int32_t maxDepth,
                                                              TStructValImpl& object,
                                                              TAttr& attr, int32_t element) {
  throw ETransactError("превышена глубина волны изменений: "_cp + IntToStr(depth + 1) + " > " +
                           IntToStr(maxDepth),
                       0, element, &attr, CloneAsDataAddr(&object.Addr()));
}

std::unique_ptr<TModifyCustom> TDataEngineImpl::BeginModify(std::unique_ptr<TModifyCustom> point) {
  TSessionContextImpl& context = ThreadContextImpl();
  point->SetContext(&context);
  // A cycle of sockets whose functionals keep producing new values would otherwise nest
  // until the thread's stack is gone.
  const int32_t depth = context.CurrentBlock().ModifyWaveCount();
  if (depth >= params_->MaxWaveDepth)
    RaiseWaveTooDeep(depth, params_->MaxWaveDepth, point->Object(), point->Attribute(),
                     point->Element());
  context.EnterLoopTrap();
  context.WaveEnter();
  if (!context.IsTempState()) point->Attribute().IncModifyCount();  // StatisticsEnabled
  if (params_->LogModifyBegin && !SkipsNumeric(*params_, point->Attribute()))
    LogModifyBegin(*point, context);
  if (HasDebugHandler())
    DebugEvent(4, 1, point->Element(), point->Attribute().IDA, IDTOf(point->GetType()),
               &point->Object().Addr());
  return point;
}

// Every target of a wave opens its point here: the point's constructor and the opening
// are inlined into it (the rare ways of the opening stay calls).
[[gnu::flatten]] std::unique_ptr<TModifyCustom> TDataEngineImpl::BeginModify(
    TStructValImpl& object, TAttr& attr, bool loadOld, int32_t element) {
  return BeginModify(std::make_unique<TModify>(&object, attr, element, loadOld));
}

void TDataEngineImpl::EndModify(std::unique_ptr<TModifyCustom>& pointVar, bool apply,
                                bool* changedOut, const TSkipSource* skip, bool reverse) {
  std::unique_ptr<TModifyCustom> point = std::move(pointVar);
  TSessionContextImpl& context = *point->Context();
  TAttr& attr = point->Attribute();
  const bool trace = modifyLog_;
  if (trace) context.PushLogLabel(PointLine(*point, context.LogIndent(), false));
  context.LeaveLoopTrap();
  bool changed = false;
  std::exception_ptr failure;
  if (apply && !point->HasModifier()) {
    emptyModifyCounter_.Inc();
  } else if (apply) {
    try {
      modifyCounter_.Inc();
      // The point has its modifier here (a point without one is the empty case above).
      TModifier& modifier = *point->Modifier();
      modifier.ApplyPrecision(attr.Exactness);
      changed = point->IsChanged();
      if (changed && changedOut != nullptr) *changedOut = true;
      const bool isState = ModifierAs<TValueStateModifier>(&modifier) != nullptr;
      const bool dynamic = StoreOfAttr(attr).IsDynamic();
      if (changed || dynamic) {
        if ((params_->LogDataModify || params_->LogListDataModify) &&
            (ModifierAs<TListModifier>(&modifier) != nullptr ? params_->LogListDataModify
                                                                 : params_->LogDataModify) &&
            !SkipsNumeric(*params_, attr))
          gDataEngineLog.Write(
              WrapWithPrevious(*point, PointLine(*point, context.LogIndent(), false)));
        if (!modifyLocker_.NothingToCheck(GetDeclaration(), MetadataStamp()))
          modifyLocker_.CheckModify(*this, *point);
        if (!isState && attr.AType != nullptr && attr.AType->isClass() &&
            dynamic_cast<TListVal*>(modifier.GetNewValue()) == nullptr)
          CheckValueDomain(attr, modifier.GetNewValue(), false);
        // From here on the point is the one the session works on: the handlers, the
        // limit and the functionals of the wave find it there.
        TCurrentPointScope current(context, *point);
        // Most attributes have neither handlers nor a limit: the calls are left out then.
        if (const TType* type = point->GetType();
            type != nullptr && type->EventHandlers() != nullptr)
          RunBeforeModifyHandlers(*point);
        if (attr.LimitFunc() != nullptr) CheckLimit(*point);
        Emit(*point, false, skip);
        if (changed && !isState && attr.isSingle() && attr.isInternalRef) CopyInternalRelation(*point);
        if (reverse && attr.HasReverse) ReverseCalc(*point, changedOut);
        if (!context.IsTempState()) attr.IncApplyCount();  // StatisticsEnabled
      }
      if (!(!changed && point->HasPrevModifier()) && !dynamic) point->Apply();
      if (changed && attr.isDeletedAttr())
        AddObjectStateChangeAction(point->Object(), ValAsLogic(modifier.GetNewValue(), false));
    } catch (...) {
      failure = std::current_exception();
      if (!IsTransactError(failure)) WriteExceptOnModifyEnd(*point);
    }
  }
  if (trace) context.PopLogLabel();
  if (!apply || failure) {
    try {
      point->RestoreElement();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (!failure && changed && attr.HasOption(TAttr::isObjHEntry)) {
    try {
      PropagateToHierarchy(*point);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The end of the point is reported after its whole wave, however it ended.
  try {
    if (HasDebugHandler())
      DebugEvent(4, 0, point->Element(), attr.IDA, IDTOf(point->GetType()), &point->Object().Addr());
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  point.reset();
  context.WaveLeave();
  if (failure) std::rethrow_exception(failure);
}

void TDataEngineImpl::RunBeforeModifyHandlers(TModifyCustom& point) {
  TType* type = point.GetType();
  if (type == nullptr || type->EventHandlers() == nullptr ||
      type->EventHandlers()->Count() < kEventBeforeModify)
    return;
  TTypeEventHandler* handler = nullptr;
  while (type->NextEventHandler(kEventBeforeModify, handler)) {
    auto* functional = dynamic_cast<TIncomingFunc*>(handler->GetInFunc(*type));
    TAttr* handlerAttr = AttrOfType(type, handler->IDA);
    if (functional == nullptr || handlerAttr == nullptr) continue;
    TEventAttrBeforModifyParams params(&point.Object(), handler->Kind, handlerAttr);
    functional->BeforeModify(params);
  }
}

void TDataEngineImpl::CheckLimit(TModifyCustom& point) {
  auto* limit = dynamic_cast<TLimitIncomingFunc*>(point.Attribute().LimitFunc());
  if (limit == nullptr) return;
  TFullInExec exec(point, ifkLimit, nullptr);
  std::string text;
  if (!limit->CheckValue(exec, point.GetModifier(), text))
    RaiseLimitViolation(&point.Object().Addr(), &point.Attribute(), text, point.Element());
}

// A reference whose relation is internal carries the hierarchy's attributes of the newly
// referenced object over into this one.
void TDataEngineImpl::CopyInternalRelation(TModifyCustom& point) {
  TStructValImpl& object = point.Object();
  TType* type = object.GetType();
  if (type == nullptr) return;
  const auto* address =
      dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(point.GetModifier().GetNewValue()));
  std::unique_ptr<TStructValImpl> referenced;
  if (address != nullptr && address->GetIdo() != 0) referenced = TStructValImpl::CreateByAddr(*address);
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    if (!attr->HasOption(TAttr::isObjHEntry)) continue;
    if (!referenced) {
      SetValue(object, *attr, nullptr, 0, 0, nullptr, nullptr, 0);
      continue;
    }
    std::unique_ptr<TCustomVal> value = referenced->GetAttrVal(attr->IDA, 0);
    SetValue(object, *attr, nullptr, 0, 0, nullptr, GetAtomOfOrNil(value.get()), 0);
  }
}

// The children of an object of a hierarchy take the new value of its hierarchy
// attributes.
void TDataEngineImpl::PropagateToHierarchy(TModifyCustom& point) {
  TStructValImpl& object = point.Object();
  if (!object.IsHierarchical()) return;
  const TAttr* children = object.GetType()->ObjHierAttr->OppositeAttr;
  if (children == nullptr) return;
  std::unique_ptr<TCustomVal> list = object.GetAttrVal(children->IDA, 0);
  auto* items = dynamic_cast<TListVal*>(list.get());
  if (items == nullptr) return;
  const TAtomValue* atom = GetAtomOfOrNil(point.Modifier()->GetNewValue());
  for (int32_t i = 0; i < items->Count(); ++i) {
    items->SetPosition(i);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(items->GetValueAtom());
    if (address == nullptr || address->GetIdo() == 0) continue;
    std::unique_ptr<TStructValImpl> child = TStructValImpl::CreateByAddr(*address);
    TAttr* same = child->AttrOfSameIda(&point.Attribute());
    if (same != nullptr) SetValue(*child, *same, nullptr, 0, 0, nullptr, atom, point.Element());
  }
}

void TDataEngineImpl::SetValueState(TStructValImpl& object, int32_t ida, uint8_t state,
                                    int32_t element) {
  TAttr& attr = *object.GetAttr(ida);
  try {
    const uint8_t current = object.GetValueStateFlag(ida, element) ? dsHidden : dsNormal;
    if (current == state) return;
    auto stateModify = std::make_unique<TStateModify>(&object, attr, element, false);
    stateModify->SetNewState(state);
    std::unique_ptr<TModifyCustom> point = BeginModify(std::move(stateModify));
    try {
      point->GetModifier();
    } catch (...) {
      EndModify(point, false, nullptr, nullptr, false);
      throw;
    }
    EndModify(point, true, nullptr, nullptr, false);
    if (object.GetRecalcFlag(ida, element)) {
      gDataEngineLog.Write("Внимание! Пересчет ссылки по флагу [drNeed]"_cp);
      object.SetRecalcFlag(ida, element, false);
      CalcAttr(object, attr, true, nullptr, ifkCalculate, attr.CalcFunc(), element);
    }
  } catch (...) {
    gDataEngineLog.Write(object.Addr().GetAsString() + " " + attr.Name);
    throw;
  }
}

void TDataEngineImpl::SetValueStateOfCurrent(int32_t ida, int32_t element, uint8_t state) {
  TStructValImpl* current = ThreadContextImpl().GetCurrentObject();
  if (current == nullptr) RaiseTransactError("нет текущего объекта"_cp);
  SetValueState(*current, ida, state, element);
}

}  // namespace zn
