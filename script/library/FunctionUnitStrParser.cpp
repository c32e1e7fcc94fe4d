/*
 * Lets a script scan a text step by step. MAKE puts the text into a scanner atom; the other
 * commands take that atom as PARSER, and their shared Execute finds the scanner and passes it to
 * the command's ExecuteOn. Progress is kept in the atom between calls, so the order of calls
 * matters: DONUMBER comes before the LASTNUMBER that reads its result, and BLOCKBEGIN before the
 * BLOCKEND that keeps or undoes the progress. The registration pair at the end makes the unit
 * known to the root context and the script functional.
 */
#include "script/library/FunctionUnitStrParser.h"

#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

namespace {

// Like the two helpers below, hands out a raw new value that nothing here keeps or frees, so the
// caller has to take it over.
TValue* NewLogic(bool value) {
  return new TValueAtom(TAtomLogic::CreateValue(value));
}

TValue* NewFloat(long double value) {
  return new TValueAtom(TAtomFloat::CreateValue(value));
}

TValue* NewString(std::string_view text) {
  return new TValueAtom(TAtomString::CreateValue(text));
}

}  // namespace

// --- The scanner atom ------------------------------------------------------------------------

uint8_t TStrParserAtomValue::CompareData(const TAtomValue& other) const {
  // Equality is identity: two scanners over the same text still differ. There is no order between
  // scanners, so cmpLess here means no more than "not equal".
  return &other == this ? cmpEqual : cmpLess;
}

void TStrParserAtomValue::WriteData(const void*, int32_t) {
  RaiseError("Недопустимое действие"_cp);
}

void TStrParserAtomValue::SetAsString(std::string_view) {
  RaiseError("Недопустимое действие"_cp);
}

// Built on the first call and shared from then on. MAKE declares it as its result and the commands
// as the type of PARSER, so the two stay in agreement.
const TValuePhys& StrParserPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, TStrParserAtomValue::StaticClass().Name);
  return phys;
}

// --- Declarations ------------------------------------------------------------------------------

TStrParser_Make::TStrParser_Make() {
  Declare("MAKE", "Создать парсер. TEXT - текст для разбора."_cp, {{"TEXT", StringPhys()}}, StrParserPhys());
}

// Every call builds a separate scanner, so two scanners made from the same text advance
// independently.
TValue* TStrParser_Make::Execute(TContext& context, TParams& params) {
  return new TValueAtom(std::make_unique<TStrParserAtomValue>(GetParamAsString(params, context, "TEXT")));
}

// Puts PARSER in front of the command's own parameters, so DOSTR ends up with PARSER, STR,
// CASESENS. Both lists must be filled in step, because a name without its kind would leave that
// parameter undeclared in one of them.
void TStrParser_ParserCmdCustom::DeclareCmd(std::string_view name, std::string_view help,
                                            std::initializer_list<TParamDecl> own, const TValuePhys& result) {
  std::vector<std::string> names{"PARSER"};
  std::vector<std::pair<std::string, TValuePhys>> kinds{{"PARSER", StrParserPhys()}};
  for (const TParamDecl& param : own) {
    names.emplace_back(param.Name);
    kinds.emplace_back(std::string(param.Name), param.Phys);
  }
  SetDecl(name, help, names);
  SetTypes(UncheckedPhys(), result, std::move(kinds));
}

TValue* TStrParser_ParserCmdCustom::Execute(TContext& context, TParams& params) {
  // The reference keeps the scanner alive for the call, also when the call's own
  // arguments drop the variable that held it.
  TValueRef value(EvaluateParam(params, "PARSER", context));
  // Tested before the casts, so that an absent PARSER is reported by name and not as a wrong type.
  if (!value) RaiseMissingParam("STRPARSER::" + Name(), "PARSER");
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.Get());
  // Two steps, since the value must first hold an atom and that atom must then be a scanner. A
  // list or a plain string atom fails one of them and ends in EInvalidCast.
  auto* parser = atomValue != nullptr ? dynamic_cast<TStrParserAtomValue*>(atomValue->GetAtom()) : nullptr;
  if (parser == nullptr) throw EInvalidCast();
  return ExecuteOn(*parser, context, params);
}

TStrParser_Skipchars::TStrParser_Skipchars() {
  DeclareCmd("SKIPCHARS", "SkipChars", {{"CHARS", StringPhys()}}, FloatPhys());
}

TValue* TStrParser_Skipchars::ExecuteOn(TStrParserAtomValue& parser, TContext& context, TParams& params) {
  const TCharSet chars(GetParamAsString(params, context, "CHARS"));
  return NewFloat(parser.Parser.SkipChars(chars, 0));
}

TStrParser_DoStr::TStrParser_DoStr() {
  DeclareCmd("DOSTR", "проверить строку STR, CASESENS - чуствительность к регистру символов)"_cp,
             {{"STR", StringPhys()}, {"CASESENS", LogicPhys()}}, LogicPhys());
}

TValue* TStrParser_DoStr::ExecuteOn(TStrParserAtomValue& parser, TContext& context, TParams& params) {
  const std::string word = GetParamAsString(params, context, "STR");
  // With the default false, STR "and" also matches "AND" in the text, while Cyrillic letters still
  // have to agree in case.
  const bool caseSensitive = GetParamAsBool(params, context, "CASESENS", false);
  // Only A to Z fold without CASESENS; the scanner compares every other byte exactly.
  return NewLogic(parser.Parser.Accept(word, caseSensitive));
}

TStrParser_GetWord::TStrParser_GetWord() {
  DeclareCmd("GETWORD", "получение слова (от A -...)"_cp, {}, StringPhys());
}

TValue* TStrParser_GetWord::ExecuteOn(TStrParserAtomValue& parser, TContext&, TParams&) {
  return NewString(parser.Parser.ReadLetters());
}

TStrParser_DoNumber::TStrParser_DoNumber() {
  DeclareCmd("DONUMBER",
             "получение числа, IsInt = true - целочисленное значение иначе с плавающей точкой. Само число в "
             "LastNumber"_cp,
             {{"ISINT", LogicPhys()}}, LogicPhys());
}

TValue* TStrParser_DoNumber::ExecuteOn(TStrParserAtomValue& parser, TContext& context, TParams& params) {
  const bool integerOnly = GetParamAsBool(params, context, "ISINT", false);
  long double number = 0;
  const bool read = parser.Parser.ReadNumber(integerOnly, number);
  // A failed read resets the stored number, so LASTNUMBER cannot return a stale one. On "12 x" the
  // first DONUMBER stores 12 and the second fails at the x and stores 0. Only DONUMBER's logical
  // result tells a failure from a number 0 that was read.
  parser.LastNumber = read ? number : 0;
  return NewLogic(read);
}

TStrParser_LastNumber::TStrParser_LastNumber() {
  DeclareCmd("LASTNUMBER", "Последнее число, выбранное функцией DONUMBER."_cp, {}, FloatPhys());
}

// Reads the atom's field and leaves the scan position alone, so it can be repeated until the next
// DONUMBER replaces the value.
TValue* TStrParser_LastNumber::ExecuteOn(TStrParserAtomValue& parser, TContext&, TParams&) {
  return NewFloat(parser.LastNumber);
}

TStrParser_EOF::TStrParser_EOF() {
  DeclareCmd("EOF", "Завершен ли разбор."_cp, {}, LogicPhys());
}

TValue* TStrParser_EOF::ExecuteOn(TStrParserAtomValue& parser, TContext&, TParams&) {
  return NewLogic(parser.Parser.Eof());
}

TStrParser_DoStrTerm::TStrParser_DoStrTerm() {
  DeclareCmd("DOSTRTERM", "Взять строку от текущей позиции до терминального символа."_cp,
             {{"TERM", StringPhys()}}, StringPhys());
}

TValue* TStrParser_DoStrTerm::ExecuteOn(TStrParserAtomValue& parser, TContext& context, TParams& params) {
  const std::string term = GetParamAsString(params, context, "TERM");
  // An empty terminator stands at every position: nothing is read.
  if (term.empty()) return NewString("");
  // The scanner takes a list of terminators and gets one here. It is a view into term, which
  // therefore has to outlive the call.
  return NewString(parser.Parser.ReadUntil({std::string_view(term)}));
}

TStrParser_BlockBegin::TStrParser_BlockBegin() {
  DeclareCmd("BLOCKBEGIN",
             "Начать блок разбора. Работа с блоками.Например, с текущей позиции допустимо несколько сложных "
             "конструкций,если при разборе первого варианта возникает ошибка, можно отменить блок,и попробовать "
             "разобрать следующий вариант }"_cp,
             {}, AnyPhys());
}

// Saves the position for a later BLOCKEND. If BLOCKBEGIN runs at position 5 and the commands after
// it advance to 8, BLOCKEND with APPLY true stays at 8 and without it returns to 5.
TValue* TStrParser_BlockBegin::ExecuteOn(TStrParserAtomValue& parser, TContext&, TParams&) {
  parser.Parser.PushPos();
  return NewLogic(true);
}

TStrParser_BlockEnd::TStrParser_BlockEnd() {
  DeclareCmd("BLOCKEND", "Закончить блок разбора."_cp, {{"APPLY", LogicPhys()}}, AnyPhys());
}

// Only the position is restored. LastNumber lies outside the inner scanner, so a number read
// inside a cancelled block is still what LASTNUMBER returns.
TValue* TStrParser_BlockEnd::ExecuteOn(TStrParserAtomValue& parser, TContext& context, TParams& params) {
  // APPLY keeps the progress and drops the saved position; without it the scanner goes
  // back there (to position 1 when nothing is saved).
  parser.Parser.PopPos(GetParamAsBool(params, context, "APPLY", false));
  return NewLogic(true);
}

// A new command has to be added here as well, or scripts cannot call it through this unit.
void TFuncUnitStrParser::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TStrParser_Make>());
  RegisterFunction(context, std::make_unique<TStrParser_Skipchars>());
  RegisterFunction(context, std::make_unique<TStrParser_DoStr>());
  RegisterFunction(context, std::make_unique<TStrParser_GetWord>());
  RegisterFunction(context, std::make_unique<TStrParser_DoNumber>());
  RegisterFunction(context, std::make_unique<TStrParser_LastNumber>());
  RegisterFunction(context, std::make_unique<TStrParser_EOF>());
  RegisterFunction(context, std::make_unique<TStrParser_DoStrTerm>());
  RegisterFunction(context, std::make_unique<TStrParser_BlockBegin>());
  RegisterFunction(context, std::make_unique<TStrParser_BlockEnd>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitStrParser() {
  return std::make_unique<TFuncUnitStrParser>();
}

// Both places receive the factory, not a finished unit, so a unit is built only when one of them
// calls it.
void RegisterFunctionUnitStrParser() {
  SetRootUnitSlot(TRootUnitSlot::StrParser, &CreateFuncUnitStrParser);
  SetScriptFuncUnit("TFuncUnitStrParser", &CreateFuncUnitStrParser);
}

// Undoes the registration in reverse order. The name must match the one used at registration
// exactly, or that entry would keep its factory.
void UnregisterFunctionUnitStrParser() {
  SetScriptFuncUnit("TFuncUnitStrParser", nullptr);
  SetRootUnitSlot(TRootUnitSlot::StrParser, nullptr);
}

}  // namespace zn
