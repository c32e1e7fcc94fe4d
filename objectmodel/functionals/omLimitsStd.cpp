/*
 * Implements ready-made limits that accept or refuse a new value, plus one that guards a whole
 * object against modification. FillDecl describes a limit by its texts, target type, shapes and
 * parameters, and GetParamType types the parameters by number. A check opens a parameter through a
 * frame, lets ReadParam fold its sources into one owned value, compares, and answers true to
 * accept. RelativeControl and ListCount send their value check and their condition check through
 * one shared rule, so both routes decide alike. The fold given to ReadParam has to match the one
 * in the limit's CalcParamValue, or two reads of the same parameter would differ.
 */
#include "objectmodel/functionals/omLimitsStd.h"

#include <cmath>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omInFuncSimplest.h"

namespace zn {

namespace {

constexpr uint8_t kNumberShapes = 168;
// Non-array, single or list, base or complex.
constexpr uint8_t kAnyShapes = 188;
// A non-array list.
constexpr uint8_t kListShapes = 156;
// The root type: any value type.
constexpr int32_t kAnyTypeIDT = 1;
constexpr int32_t kNumberIDT = 15;

// How the sources of a parameter fold into its value: the accumulated value (nil before
// the first source) takes the next source.
using TFold = void (*)(std::unique_ptr<TCustomVal>& accumulated, const TCustomVal* source);

// Each source replaces what came before: the newest copy stays.
void FoldNewest(std::unique_ptr<TCustomVal>& accumulated, const TCustomVal* source) {
  // The assignment releases the previous copy, so of three sources 1, 2 and 3 only the copy of 3
  // remains.
  accumulated = TCustomVal::Clone(source, true);
}

// The first source copied, each further one's text appended.
void FoldText(std::unique_ptr<TCustomVal>& accumulated, const TCustomVal* source) {
  if (accumulated == nullptr) {
    // ValSetString below writes into an existing value, so the first source has to supply one. A
    // lone source is therefore kept as it is, without conversion to text.
    accumulated = TCustomVal::Clone(source, true);
    return;
  }
  // Sources "a", "b" and "c" grow to "abc". No separator is put in, so the sources must bring
  // their own spaces.
  ValSetString(accumulated.get(), ValAsString(accumulated.get(), "") + ValAsString(source, ""));
}

// The first source copied, each further one ANDed in.
void FoldAnd(std::unique_ptr<TCustomVal>& accumulated, const TCustomVal* source) {
  if (accumulated == nullptr) {
    accumulated = TCustomVal::Clone(source, true);
    return;
  }
  // Once a source has read false the result stays false: true, false, true gives false. A further
  // source is read with false as its fallback, so one without a usable value also turns the result
  // off.
  ValSetLogic(accumulated.get(), ValAsLogic(accumulated.get(), false) && ValAsLogic(source, false));
}

// Adapts the engine's accumulation record to the folds ReadParam uses, so both paths run the same
// code. A record without a source passes nil, which means a fold may not dereference its source
// unchecked.
void FoldRecord(TParamAccumRec& record, TFold fold) {
  fold(record.Accumulated, record.Source != nullptr ? record.Source->Value() : nullptr);
}

// The value of parameter n over the frame, its sources folded; nil without source.
std::unique_ptr<TCustomVal> ReadParam(TInFrame& frame, int32_t n, TFold fold = FoldNewest) {
  // Starts as nil because the folds recognise the first source by it. Without sources it is
  // returned as nil, and callers tell that apart through IsAbsentValue or a fallback value.
  std::unique_ptr<TCustomVal> accumulated;
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(n, ifkLimit, false);
  while (sources->Next()) fold(accumulated, sources->Value());
  return accumulated;
}

// Adds the next parameter of a limit; the order of the calls fixes the numbers that GetParamType
// and ReadParam use later. Moving a call renumbers the parameters after it. The returned reference
// lets a caller adjust the new parameter further.
TInParamRec& AddFlaggedParam(TInFuncDeclImpl& decl, std::string_view caption, std::string_view hint,
                             bool multiSource, bool handlesReset) {
  TInParamRec& param = decl.Params_.AddParam(caption, hint, multiSource, false);
  param.AllowsSetSource = true;
  param.HandlesUnset = true;
  param.HandlesReset = handlesReset;
  return param;
}

// Overwrites these fields of the declaration, so it has to run after the inherited FillDecl. The
// address of funcClass is stored, not a copy, so the class info must outlive the declaration.
void FillTexts(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
               std::string_view symbol, std::string_view description, uint8_t resultType,
               uint8_t shapes) {
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Symbol = symbol;
  decl.Fields.Description = description;
  decl.ResultType = resultType;
  decl.TargetShapes_ = shapes;
}

// The cast only satisfies the lookup's parameter type; the atom is handed back as const, so
// callers here can read but not change it.
const TAtomValue* AtomOf(const TCustomVal* value) {
  return GetAtomOfOrNil(const_cast<TCustomVal*>(value));
}

// A value with no atom and an atom that is null both give false, so callers need not tell the two
// apart.
bool HasNonNullAtom(const TCustomVal* value) {
  const TAtomValue* atom = AtomOf(value);
  return atom != nullptr && !atom->GetIsNull();
}

// Nil and values that are not lists count as 0 elements, because the cast yields nil for both.
int32_t ListCountOf(const TCustomVal* value) {
  const auto* list = dynamic_cast<const TListVal*>(value);
  return list != nullptr ? list->Count() : 0;
}

}  // namespace

// --- TInLimit_NumMoreEqualZero -------------------------------------------------------

void TInLimit_NumMoreEqualZero::FillDecl(TInFuncDeclImpl& decl) const {
  TLimitFuncBase::FillDecl(decl);
  const std::string caption = "Число > 0"_cp;
  FillTexts(decl, StaticClass(), caption, caption, caption, kNumberIDT, kNumberShapes);
}

bool TInLimit_NumMoreEqualZero::CheckValue(TInExec&, TModifier& modifier, std::string& text) {
  // The fallback 0 lies inside the accepted range, so a new value that reads as the fallback
  // passes. The text is written only on refusal, for -0.5 for example.
  const long double x = ValAsFloat(modifier.GetNewValue(), 0);
  if (x >= 0) return true;
  text = Format("Значение должно быть > 0, текущее значение = %f"_cp, {x});
  return false;
}

// --- TInLimit_NumInterval ------------------------------------------------------------

void TInLimit_NumInterval::FillDecl(TInFuncDeclImpl& decl) const {
  TLimitFuncBase::FillDecl(decl);
  const std::string caption = "Число в интервале"_cp;
  FillTexts(decl, StaticClass(), caption, caption, caption, kNumberIDT, kNumberShapes);
  // Drops the inherited parameters so that the three added below are numbered 1 to 3, as
  // GetParamType and CheckValue count them.
  decl.Params_.Clear();
  AddFlaggedParam(decl, "минимум"_cp, "", false, true);
  AddFlaggedParam(decl, "максимум"_cp, "", false, true);
  AddFlaggedParam(decl, "Строка ошибки"_cp, "", false, true);
}

// Every number other than 3 is typed as numeric; there is no range check on n here.
TType* TInLimit_NumInterval::GetParamType(int32_t n, const TFuncPnt& point) const {
  return n == 3 ? point.StringType() : point.NumericTypes();
}

// Both ends belong to the interval: with bounds 1 and 10, the values 1 and 10 pass and 10.5 is
// refused. An absent bound counts as 0, not as open, so a maximum of 10 alone means 0 to 10. The
// error prefix is read only after a refusal is certain.
bool TInLimit_NumInterval::CheckValue(TInExec& exec, TModifier& modifier, std::string& text) {
  TEngineInFrame frame = LimitValueFrame(exec);
  const std::unique_ptr<TCustomVal> low = ReadParam(frame, 1);
  const std::unique_ptr<TCustomVal> high = ReadParam(frame, 2);
  const long double lo = NumberOrZero(low.get());
  const long double hi = NumberOrZero(high.get());
  const long double x = ValAsFloat(modifier.GetNewValue(), 0);
  if (lo <= x && x <= hi) return true;
  const std::unique_ptr<TCustomVal> prefix = ReadParam(frame, 3);
  text = ValAsString(prefix.get(), "") +
         Format(" Значение должно быть больше %f и меньше %f, текущее значение = %f"_cp, {lo, hi, x});
  return false;
}

// --- TInLimit_ChangePermission -------------------------------------------------------

void TInLimit_ChangePermission::FillDecl(TInFuncDeclImpl& decl) const {
  TLimitFuncBase::FillDecl(decl);
  const std::string caption = "Ограничение модификации значения"_cp;
  FillTexts(decl, StaticClass(), caption, "Can Modify", caption, kAnyTypeIDT, kAnyShapes);
  decl.Params_.Clear();
  AddFlaggedParam(decl, "Разрешение на модификацию"_cp, "По-умолчанию модификация разрешена"_cp, false,
                  true);
  // Declared as multi-source because CheckValue joins all its sources into one message.
  AddFlaggedParam(decl, "Строка для генерации ошибки"_cp, "Можно использовать много источников значения"_cp,
                  true, true);
}

TType* TInLimit_ChangePermission::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
      return point.LogicType();
    case 2:
      return point.StringType();
    default:
      // The inherited parameters were cleared in FillDecl, so there is no base case to fall back
      // on for other numbers.
      return CaseOutOfRangeAs<TType*>("Param");
  }
}

// Uses the same folds as CheckValue below: the newest source for the permission, joined text for
// the message. Change a fold in both places together.
void TInLimit_ChangePermission::CalcParamValue(TParamAccumRec& record) const {
  switch (record.ParamIndex) {
    case 1:
      FoldRecord(record, FoldNewest);
      return;
    case 2:
      FoldRecord(record, FoldText);
      return;
    default:
      CaseOutOfRange("Rec.Param");
  }
}

// Only builds the frame; the overload taking a frame holds the rule and can be called where a
// frame already exists.
bool TInLimit_ChangePermission::CheckValue(TInExec& exec, TModifier& modifier, std::string& text) {
  TEngineInFrame frame = LimitValueFrame(exec);
  return CheckValue(frame, modifier, text);
}

bool TInLimit_ChangePermission::CheckValue(TInFrame& frame, TModifier& modifier, std::string& text) {
  const std::unique_ptr<TCustomVal> permission = ReadParam(frame, 1);
  // The absence test must stay beside the logic test: reading an absent permission alone would
  // give the fallback false and forbid the change, although the default is to allow it.
  if (IsAbsentValue(permission.get()) || ValAsLogic(permission.get(), false)) return true;
  // Writing the same atom again is no change and passes: 5 over 5 is accepted, 6 over 5 refused. A
  // value that is not an atom value fails the cast and skips this shortcut, so it is refused even
  // if its content is the same.
  const auto* newValue = dynamic_cast<const TAtomValImpl*>(modifier.GetNewValue());
  const auto* oldValue = dynamic_cast<const TAtomValImpl*>(modifier.GetOldValue());
  if (newValue != nullptr && oldValue != nullptr && newValue->IsEqual(*oldValue)) return true;
  const std::unique_ptr<TCustomVal> message = ReadParam(frame, 2, FoldText);
  text = ValAsString(message.get(), "");
  return false;
}

// --- TInLimit_RelativeControl --------------------------------------------------------

void TInLimit_RelativeControl::FillDecl(TInFuncDeclImpl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  const std::string caption = "контроль относительно другого значения"_cp;
  FillTexts(decl, StaticClass(), caption, caption,
            "Поддерживаемые операции: =, >, >=, <, <=. Атрибут, на который устанавливается "
            "функционал - A, Второе значение - "_cp +
                "В. Тогда выражение задается: А операция "_cp + "B. Ошибка генерируется, если результат false."_cp,
            kAnyTypeIDT, kAnyShapes);
  // The inherited parameters are kept here, so the operation becomes parameter 2 and B parameter
  // 3. GetParamType passes other numbers on to the base class for the same reason.
  AddFlaggedParam(decl, "Операция сравнения"_cp, "", false, true);
  AddFlaggedParam(decl, "Второе значение"_cp, "Значение В"_cp, false, false);
}

TType* TInLimit_RelativeControl::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 2:
      return point.OperationType();
    case 3:
      return point.AType();
    default:
      return TStdLimitIncomingFunc::GetParamType(n, point);
  }
}

namespace {

// Op of the frame; false when there is none (nothing to check).
bool ReadOperation(TInFrame& frame, uint8_t& operation) {
  const std::unique_ptr<TCustomVal> op = ReadParam(frame, 2);
  const TAtomValue* atom = AtomOf(op.get());
  if (atom == nullptr || atom->GetIsNull() || atom->GetIsEmpty()) return false;
  operation = ValAsOperation(op.get(), coEqual);
  return true;
}

// A Op B when both have atoms (A not null); else no objection.
bool Compares(const TCustomVal* a, uint8_t operation, const TCustomVal* b) {
  const TAtomValue* right = AtomOf(b);
  if (right == nullptr || !HasNonNullAtom(a)) return true;
  return TAtomValue::CompareOp(AtomOf(a), operation, right);
}

}  // namespace

bool TInLimit_RelativeControl::DoCheckValue(TInFrame& frame, TModifier& modifier) {
  uint8_t operation = coEqual;
  if (!ReadOperation(frame, operation)) return true;
  const std::unique_ptr<TCustomVal> b = ReadParam(frame, 3);
  return Compares(modifier.GetNewValue(), operation, b.get());
}

// A is the engine's read of the attribute's current value at the point's element.
bool TInLimit_RelativeControl::DoCheckCondition(TWavePnt& point, const TIncomingImpulse* impulse,
                                                const TCustomVal* value) {
  // The frame is built on condition.exec, so condition has to be declared first and outlive it.
  TLimitConditionExec condition(point, impulse);
  TEngineInFrame frame(condition.exec);
  uint8_t operation = coEqual;
  if (!ReadOperation(frame, operation)) return true;
  const std::unique_ptr<TCustomVal> b = ReadParam(frame, 3);
  if (AtomOf(b.get()) == nullptr) return true;
  return Compares(value, operation, b.get());
}

// --- TInLimit_ListCount --------------------------------------------------------------

void TInLimit_ListCount::FillDecl(TInFuncDeclImpl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  const std::string caption = "Ограничение на количество элементов в списке"_cp;
  FillTexts(decl, StaticClass(), caption, caption, caption, kAnyTypeIDT, kListShapes);
  AddFlaggedParam(decl, "Активность ограничения"_cp, "", false, true);
  AddFlaggedParam(decl, "Максимальное количество элементов"_cp, "", false, true);
}

TType* TInLimit_ListCount::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 2:
      return point.LogicType();
    case 3:
      return point.NumericTypes();
    default:
      return TStdLimitIncomingFunc::GetParamType(n, point);
  }
}

namespace {

// Whether the count passes the frame's limit: off (parameter 2 false) or at most the
// maximum truncated toward zero.
bool CountPasses(TInFrame& frame, int32_t count) {
  const std::unique_ptr<TCustomVal> active = ReadParam(frame, 2);
  if (!IsAbsentValue(active.get()) && !ValAsLogic(active.get(), false)) return true;
  const std::unique_ptr<TCustomVal> maximum = ReadParam(frame, 3);
  return count <= std::trunc(NumberOrZero(maximum.get()));
}

}  // namespace

bool TInLimit_ListCount::DoCheckValue(TInFrame& frame, TModifier& modifier) {
  return CountPasses(frame, ListCountOf(modifier.GetNewValue()));
}

bool TInLimit_ListCount::DoCheckCondition(TWavePnt& point, const TIncomingImpulse* impulse,
                                          const TCustomVal* value) {
  TLimitConditionExec condition(point, impulse);
  TEngineInFrame frame(condition.exec);
  return CountPasses(frame, ListCountOf(value));
}

// --- TInLimit_FixObjectModify --------------------------------------------------------

void TInLimit_FixObjectModify::FillDecl(TInFuncDeclImpl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  FillTexts(decl, StaticClass(), "Запрет модификации объекта"_cp, "Запрет модификации объекта"_cp,
            "Запрещает редакцию/модификацию атрибутов объекта по условию. Значение атрибута true - "
            "редакция разпрещена."_cp,
            kAnyTypeIDT, kNumberShapes);
  AddFlaggedParam(decl, "Активен ли контроль (false)"_cp, "", true, true);
}

// Asks for the event raised before a modification, which is the one HandleObjectEvent takes; a
// later event could not stop the change.
uint32_t TInLimit_FixObjectModify::GetTypeEvents() const {
  return ieTypeEventBeforeModify;
}

TType* TInLimit_FixObjectModify::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 2) return point.LogicType();
  return TStdLimitIncomingFunc::GetParamType(n, point);
}

void TInLimit_FixObjectModify::CalcParamValue(TParamAccumRec& record) const {
  // Must stay the same fold as the one HandleObjectEvent passes to ReadParam for this parameter.
  if (record.ParamIndex == 2) {
    FoldRecord(record, FoldAnd);
    return;
  }
  TStdLimitIncomingFunc::CalcParamValue(record);
}

// Combines two attributes: the current point of the thread's session tells which attribute is
// being modified, while params.Attr is the flag. The change is refused only if parameter 2 and the
// stored flag both read true. The flag gets no exemption of its own, so modifying it is checked
// like any other attribute.
void TInLimit_FixObjectModify::HandleObjectEvent(TEventAttrBeforModifyParams& params) {
  TSessionContextImpl& context = ThreadContextImpl();
  const TModifyCustom* current = context.CurrentPoint();
  auto* object = dynamic_cast<TStructValImpl*>(params.Object);
  if (current == nullptr || object == nullptr || params.Attr == nullptr) return;
  const TAttr& modified = current->Attribute();
  if (modified.isSelfAttr() || modified.isTypeAttr()) return;
  // A struct-typed attribute is exempt only when it is not outer. AType can be nil, so it is
  // tested before use.
  if (!modified.isOuter() && modified.AType != nullptr && modified.AType->isStruct()) return;

  // A point of the flag that is never filled nor attached: through it the parameters'
  // sources are read at the object.
  TModify point(object, *params.Attr, 0, false);
  point.SetKind(ifkLimit);
  TFullInExec exec(point, ifkLimit, nullptr);
  TEngineInFrame frame(exec);
  // Without sources this reads as false and the control stays off, unlike the activity parameter
  // of ListCount, which counts as on when absent.
  const std::unique_ptr<TCustomVal> active = ReadParam(frame, 2, FoldAnd);
  if (!ValAsLogic(active.get(), false)) return;
  std::string message = ErrorText(frame);
  if (message.empty()) message = "Модификация запрещена"_cp;
  // Reads the flag's own value from the object, apart from the frame, which serves only the
  // parameters and the error text.
  const std::unique_ptr<TCustomVal> flag = object->GetAttrVal(params.Attr->IDA, 0);
  if (!ValAsLogic(flag.get(), false)) return;
  if (context.IsReexecMode()) {
    InFuncSimplestLog().Write("Ограничение обнаружено, но проигнорировано: "_cp + message);
    return;
  }
  throw ETransactError(message, 1, 0, params.Attr, CloneAsDataAddr(&object->Addr()));
}

}  // namespace zn
