/*
 * Implements the read and write sides of the value tests and conversions. Each FillDecl runs its
 * parent's first and then overwrites the texts, source type and shapes, so the most derived class
 * has the last word. Calculate takes the stored value from the call record, computes a plain bool,
 * number or text, makes an atom of it and wraps that through Own. Negation and the number steps
 * also take writes: Reverse copies the written value, inverts the copy and hands it to the
 * modifier. No result is kept between calls.
 */
#include "objectmodel/functionals/omOutFuncTests.h"

#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"

namespace zn {

namespace {

// Type numbers, used both as SourceType_ and to look up standard types in the declaration. The
// header repeats 4 and 10 as literals in GetResultTypeFor, so kLogicIDT and kStringIDT must stay
// equal to them, or the declared and the calculated types part.
constexpr int32_t kDataTypesIDT = 1;
constexpr int32_t kAtomicIDT = 2;
constexpr int32_t kLogicIDT = 4;
constexpr int32_t kStringIDT = 10;
constexpr int32_t kNumberIDT = 15;
// Shape sets combined as bits: 44 is 40 with 4 added, and 60 is the union of 44 and 28.
constexpr uint8_t kSingleBase = 40;
constexpr uint8_t kSingleBaseOrComplex = 44;
constexpr uint8_t kListBaseOrComplex = 28;
constexpr uint8_t kAnyBaseOrComplex = 60;

// The point's attribute value type; nil without a point.
TType* AttrType(const TOutCallRec& call) {
  // For results that keep the attribute's own type: negation, number steps and string conversions.
  // The tests and ToStr take a standard type instead.
  return call.Point != nullptr ? call.Point->AType() : nullptr;
}

}  // namespace

// --- The shared base -----------------------------------------------------------------

void TOutTestFuncBase::Texts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                             std::string_view description, std::string_view symbol) {
  // Only the address is stored, so the class info must outlive the declaration; callers pass
  // static class info.
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  // An empty text cannot be requested here, since it is replaced by the caption. A class that
  // wants an empty symbol or description has to clear it after this call.
  decl.Fields.Description = description.empty() ? caption : description;
  decl.Fields.Symbol = symbol.empty() ? caption : symbol;
}

TType* TOutTestFuncBase::StandardTypeAt(const TFuncPnt& point, int32_t idt) {
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(idt) : nullptr;
}

TType* TOutTestFuncBase::StandardType(const TOutCallRec& call, int32_t idt) {
  return call.Point != nullptr ? StandardTypeAt(*call.Point, idt) : nullptr;
}

// The result takes the value over, so pass only a node made for this call, never call.Value, which
// the call does not give away.
std::unique_ptr<TOutResult> TOutTestFuncBase::Own(std::unique_ptr<TCustomVal> value) {
  auto result = std::make_unique<TOutResult>();
  result->Value = std::make_unique<TValRef>(std::move(value));
  return result;
}

std::unique_ptr<TOutResult> TOutTestFuncBase::LogicResult(const TOutCallRec& call, bool value) {
  return Own(CreateAtomValOf(StandardType(call, kLogicIDT), TAtomLogic::CreateValue(value), vcSimple));
}

// --- Logic answers -------------------------------------------------------------------

void TOutFunc_AtomStoredValueInitialized::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Texts(decl, StaticClass(), "Инициализированность хранимого значения"_cp,
        "Инициализированность хранимого значения. True, если инициализировано."_cp, "Init");
  decl.SourceType_ = kDataTypesIDT;
  decl.SourceShapes_ = kSingleBaseOrComplex;
  decl.ComparisonKind = 4;
}

std::unique_ptr<TOutResult> TOutFunc_AtomStoredValueInitialized::Calculate(const TOutCallRec& call) {
  // Tests for null only, not for emptiness, so the answer can be true where HasData says false. A
  // value without an atom counts as not initialised.
  const TAtomValue* atom = GetAtomOfOrNil(call.Value);
  return LogicResult(call, atom != nullptr && !atom->IsNull());
}

void TOutFunc_LogicNot::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Texts(decl, StaticClass(), "Логическое отрицание"_cp, "", "NOT");
  decl.SourceType_ = kLogicIDT;
  decl.SourceShapes_ = kSingleBaseOrComplex;
  decl.Reversible_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_LogicNot::Calculate(const TOutCallRec& call) {
  return Own(CreateAtomValOf(AttrType(call), TAtomLogic::CreateValue(!LogicOrFalse(call.Value)), vcSimple));
}

void TOutFunc_LogicNot::Reverse(TOutReverseExec& exec) {
  TSingleModifier* modifier = nullptr;
  // WrittenValue also fills modifier, so it has to run before the last line. The change is made on
  // a clone, which leaves the written value as the writer gave it.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(WrittenValue(exec, modifier), true);
  // Written true is stored as false, which Calculate reads back as true. A written value without
  // an atom is passed on as it is, not turned into true.
  if (GetAtomOfOrNil(copy.get()) != nullptr) ValSetLogic(copy.get(), !LogicOrFalse(copy.get()));
  modifier->SetNewValue(std::move(copy));
}

bool TOutFunc_HaveData::HasData(const TCustomVal* value) {
  if (value == nullptr) return false;
  // Lists are decided first, by count alone: one element is enough, whatever it holds. The null
  // and empty tests below are for the other values.
  if (const auto* list = dynamic_cast<const TListVal*>(value)) return list->Count() > 0;
  return !value->IsNull() && !value->IsEmpty();
}

void TOutFunc_HaveData::FillDecl(TOutFuncDeclImpl& decl) const {
  // Starts from TOutgoingFuncBase, not from TAtomOutgoingFunc as the other functionals do; the
  // three descendants inherit this through their parent calls.
  TOutgoingFuncBase::FillDecl(decl);
  Texts(decl, StaticClass(), "Наличие данных"_cp,
        "Наличие данных в значении. = true, если данные есть. Например, если число <> 0, то результат = true)"_cp,
        "");
  decl.SourceType_ = kDataTypesIDT;
  decl.SourceShapes_ = kSingleBaseOrComplex;
}

std::unique_ptr<TOutResult> TOutFunc_HaveData::Calculate(const TOutCallRec& call) {
  return LogicResult(call, HasData(call.Value));
}

void TOutFunc_NotHaveData::FillDecl(TOutFuncDeclImpl& decl) const {
  // Source type and shapes come from the parent. Texts must follow, because the parent has entered
  // TOutFunc_HaveData as the class.
  TOutFunc_HaveData::FillDecl(decl);
  Texts(decl, StaticClass(), "Отсутствие данных"_cp,
        "Отсутствие данных в значении. = true, если данных нет. Например, если число = 0, то результат = true."_cp,
        "");
}

std::unique_ptr<TOutResult> TOutFunc_NotHaveData::Calculate(const TOutCallRec& call) {
  return LogicResult(call, !HasData(call.Value));
}

void TOutFunc_HaveDataInList::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_HaveData::FillDecl(decl);
  Texts(decl, StaticClass(), "Наличие данных"_cp,
        "Наличие данных в списке. = true, если количество элементов > 0"_cp, "Наличие данных в списке"_cp);
  // Replaces the single shapes set by the parent, so it must come after the parent call. Calculate
  // is inherited and reaches the list branch of HasData.
  decl.SourceShapes_ = kListBaseOrComplex;
  decl.NotActive_ = true;
}

void TOutFunc_NotHaveDataInList::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_NotHaveData::FillDecl(decl);
  Texts(decl, StaticClass(), "Отсутствие данных"_cp,
        "Отсутствие данных в списоке. = true, если количество элементов = 0."_cp, "");
  decl.SourceShapes_ = kListBaseOrComplex;
  decl.NotActive_ = true;
}

// --- Numbers -------------------------------------------------------------------------

void TOutFunc_CustomNumber::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  // Names this class, not the descendant, so each concrete number functional must enter its own
  // class and texts afterwards.
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption.clear();
  decl.Fields.Description.clear();
  decl.Fields.Symbol.clear();
  decl.SourceType_ = kNumberIDT;
  decl.SourceShapes_ = kSingleBase;
}

void TNumberStepFunc::FillStepDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                   std::string_view caption) const {
  // The qualified call is needed: a plain FillDecl would dispatch to the descendant, which calls
  // this method, and never end.
  TOutFunc_CustomNumber::FillDecl(decl);
  Texts(decl, funcClass, caption, caption, caption);
  decl.Reversible_ = true;
}

std::unique_ptr<TOutResult> TNumberStepFunc::Calculate(const TOutCallRec& call) {
  // With Step 1 a stored 5 reads as 6, and an absent value as 1.
  return Own(CreateAtomValOf(AttrType(call), TAtomFloat::CreateValue(NumberOrZero(call.Value) + Step()),
                             vcSimple));
}

void TNumberStepFunc::Reverse(TOutReverseExec& exec) {
  TSingleModifier* modifier = nullptr;
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(WrittenValue(exec, modifier), true);
  // Undoes Calculate: with Step 1 a written 6 is stored as 5, with Step -1 a written 4 is stored
  // as 5. Without an atom nothing is subtracted.
  if (GetAtomOfOrNil(copy.get()) != nullptr) ValSetFloat(copy.get(), NumberOrZero(copy.get()) - Step());
  modifier->SetNewValue(std::move(copy));
}

void TOutFunc_NumberInc::FillDecl(TOutFuncDeclImpl& decl) const {
  FillStepDecl(decl, StaticClass(), "+1");
}

void TOutFunc_NumberDec::FillDecl(TOutFuncDeclImpl& decl) const {
  FillStepDecl(decl, StaticClass(), "-1");
}

std::unique_ptr<TOutResult> TOutFunc_CustomNumberCompareWithZero::Calculate(const TOutCallRec& call) {
  // An absent value is tested as 0, so "=0?" answers true for it.
  return LogicResult(call, TestNumber(NumberOrZero(call.Value)));
}

void TOutFunc_NumberEqualZero::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  Texts(decl, StaticClass(), "Равно ли число нулю?"_cp, "", "=0?");
  decl.ComparisonKind = 4;
}

// --- Text conversions ----------------------------------------------------------------

void TOutFunc_StrToStrCustom::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  // Each descendant names itself.
  decl.Fields.FuncClass = &ClassType();
  decl.Fields.Caption.clear();
  decl.Fields.Description.clear();
  decl.Fields.Symbol.clear();
  decl.SourceType_ = kStringIDT;
  decl.SourceShapes_ = kSingleBaseOrComplex;
  decl.NotActive_ = true;
}

void TOutFunc_StrToStrCustom::FillConvertDecl(TOutFuncDeclImpl& decl, std::string_view caption,
                                              std::string_view description, std::string_view symbol) const {
  // Qualified to avoid endless recursion, since the descendants' FillDecl overrides call this
  // method.
  TOutFunc_StrToStrCustom::FillDecl(decl);
  Texts(decl, ClassType(), caption, description, symbol);
}

std::unique_ptr<TOutResult> TOutFunc_StrToStrCustom::Calculate(const TOutCallRec& call) {
  // An absent value becomes an empty text and still gives a result. ConvertText changes this local
  // string in place, not the stored one.
  std::string text = call.Value != nullptr ? ValAsString(call.Value, "") : std::string();
  ConvertText(text);
  return Own(CreateAtomValOf(AttrType(call), TAtomString::CreateValue(text), vcSimple));
}

void TOutFunc_StrUpperCase::FillDecl(TOutFuncDeclImpl& decl) const {
  FillConvertDecl(decl, "Верхний регистр (аБв->АБВ)"_cp, "Преобразует все символы в верхний регистр."_cp,
                  "UpperCase");
}

void TOutFunc_StrUpperCase::ConvertText(std::string& text) const {
  text = AnsiUpperCase(text);
}

void TOutFunc_StrLowerCase::FillDecl(TOutFuncDeclImpl& decl) const {
  FillConvertDecl(decl, "Нижний регистр (аБв->абв)"_cp,
                  "Преобразует все символы строки в нижний регистр."_cp, "LowerCase");
}

void TOutFunc_StrLowerCase::ConvertText(std::string& text) const {
  text = AnsiLowerCase(text);
}

void TOutFunc_StrAnsiToUtf8::FillDecl(TOutFuncDeclImpl& decl) const {
  FillConvertDecl(decl, "AnsiToUtf8", "Преобразует все символы строки из Windows кодировки в Utf-8."_cp,
                  "AnsiToUtf8");
}

void TOutFunc_StrAnsiToUtf8::ConvertText(std::string& text) const {
  // The text can grow in bytes: a Cyrillic letter takes one byte in Windows-1251 and two in UTF-8.
  text = Cp1251ToUtf8(text);
}

void TOutFunc_StrUtf8ToAnsi::FillDecl(TOutFuncDeclImpl& decl) const {
  FillConvertDecl(decl, "Utf8ToAnsi", "Преобразует все символы строки из Utf-8 в Windows кодировку."_cp,
                  "Utf8ToAnsi");
}

void TOutFunc_StrUtf8ToAnsi::ConvertText(std::string& text) const {
  // Expects the stored text to hold UTF-8 bytes. Neither code page conversion overrides Reverse to
  // undo itself on a write.
  text = Utf8ToCp1251(text);
}

// --- Texts of any value --------------------------------------------------------------

void TOutFunc_ToStr::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Texts(decl, StaticClass(), "В строку (только для отладки)"_cp,
        "Например, можно посмотреть списковые атрибуты."_cp, "");
  // Texts has just copied the caption into the empty symbol, so the clearing must come after it.
  decl.Fields.Symbol.clear();
  decl.SourceType_ = kAtomicIDT;
  decl.SourceShapes_ = kAnyBaseOrComplex;
  decl.NotActive_ = true;
}

std::string TOutFunc_ToStr::TextFor(const TCustomVal* value) const {
  return AsText(value);
}

std::unique_ptr<TOutResult> TOutFunc_ToStr::Calculate(const TOutCallRec& call) {
  // The value may be null and is passed on untested, so an override of TextFor must accept null.
  // The standard string type is used because the attribute itself may be of another type, such as
  // a list.
  return Own(CreateAtomValOf(StandardType(call, kStringIDT), TAtomString::CreateValue(TextFor(call.Value)),
                             vcSimple));
}

void TOutFunc_ToSortingStr::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ToStr::FillDecl(decl);
  // The fields are set directly because Texts would fill the empty description and symbol with the
  // caption. Source type, shapes and NotActive_ stay as the parent set them.
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "В строку для сортировки"_cp;
  decl.Fields.Description.clear();
  decl.Fields.Symbol.clear();
}

std::string TOutFunc_ToSortingStr::TextFor(const TCustomVal* value) const {
  return DisplayTextOf(value);
}

}  // namespace zn
