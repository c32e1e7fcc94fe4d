// The STRPARSER unit: a script takes a text apart step by step with a scanner value,
// testing for words, reading words, numbers and pieces up to a terminator, and going
// back to a saved position when an attempt fails (BLOCKBEGIN / BLOCKEND).
//
// The value is an atom value over a `TStrParserAtomValue`, which owns one text scanner
// (positions 1-based, a stack of saved positions) and the last number read. The atom has
// no data of its own: its text is empty, it is never empty or null, and writing it as
// data or from a text raises "Недопустимое действие" (so a copy of it, as LIST::NEW
// makes, fails); two such atoms are equal only when they are one scanner. Every function
// but MAKE takes the scanner as its first parameter, PARSER, and fails with a script
// error when the call gives none; the functions themselves never raise on ordinary
// input (a failed test answers false, a failed read an empty text or 0).
#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>

#include "foundation/Scaner.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "script/library/FunctionUnitSupport.h"

namespace zn {

class TStrParserAtomValue : public TAtomValue {
  ZN_ATOM_CLASS(TStrParserAtomValue, TAtomValue)

 public:
  TStrParserAtomValue() = default;
  explicit TStrParserAtomValue(std::string_view text) : Parser(text) {}

  // cmpEqual for the very same scanner, cmpLess for any other.
  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t GetDataSize() const override { return 0; }
  const void* GetData() const override { return nullptr; }
  // Raise EZnException "Недопустимое действие".
  void WriteData(const void* data, int32_t size) override;
  void SetAsString(std::string_view text) override;
  bool GetIsNull() const override { return false; }
  bool GetIsEmpty() const override { return false; }
  std::string GetAsString() const override { return {}; }

  TZnParser Parser;
  // The number the last DONUMBER read; 0 before the first and after a failed one.
  long double LastNumber = 0;
};

// The declared kind of a scanner value.
const TValuePhys& StrParserPhys();

class TStrParser_Make : public TLibraryDecl {
  ZN_CLASS(TStrParser_Make, TLibraryDecl)

 public:
  TStrParser_Make();
  TValue* Execute(TContext& context, TParams& params) override;
};

// The base of the functions over a scanner: PARSER comes before their own parameters,
// and each call fetches it.
class TStrParser_ParserCmdCustom : public TLibraryDecl {
  ZN_CLASS(TStrParser_ParserCmdCustom, TLibraryDecl)

 public:
  TValue* Execute(TContext& context, TParams& params) final;

 protected:
  void DeclareCmd(std::string_view name, std::string_view help, std::initializer_list<TParamDecl> own,
                  const TValuePhys& result);
  // The call over the scanner of its PARSER.
  virtual TValue* ExecuteOn(TStrParserAtomValue& parser, TContext& context, TParams& params) = 0;
};

#define ZN_STRPARSER_DECL(Name)                                                                \
  class Name : public TStrParser_ParserCmdCustom {                                             \
    ZN_CLASS(Name, TStrParser_ParserCmdCustom)                                                 \
                                                                                               \
   public:                                                                                     \
    Name();                                                                                    \
                                                                                               \
   protected:                                                                                  \
    TValue* ExecuteOn(TStrParserAtomValue& parser, TContext& context, TParams& params) override; \
  };

ZN_STRPARSER_DECL(TStrParser_Skipchars)
ZN_STRPARSER_DECL(TStrParser_DoStr)
ZN_STRPARSER_DECL(TStrParser_GetWord)
ZN_STRPARSER_DECL(TStrParser_DoNumber)
ZN_STRPARSER_DECL(TStrParser_LastNumber)
ZN_STRPARSER_DECL(TStrParser_EOF)
ZN_STRPARSER_DECL(TStrParser_DoStrTerm)
ZN_STRPARSER_DECL(TStrParser_BlockBegin)
ZN_STRPARSER_DECL(TStrParser_BlockEnd)

#undef ZN_STRPARSER_DECL

class TFuncUnitStrParser : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitStrParser, TFuncUnitCustom)

 public:
  TFuncUnitStrParser() : TFuncUnitCustom("STRPARSER") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitStrParser();

// Start-up: the unit's slot in the root context and its entry in the script
// functional's units; the shutdown empties both.
void RegisterFunctionUnitStrParser();
void UnregisterFunctionUnitStrParser();

}  // namespace zn
