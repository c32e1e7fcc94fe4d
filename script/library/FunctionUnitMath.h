// The MATH unit (decimal rounding) and the Ean13 unit (EAN-13 codes from article texts,
// and the text that draws such a code in the "Code EAN13" bar-code font).
//
// ROUND rounds through the foundation's decimal rounding, halves away from zero, to a
// whole number of places (EXACTNESS, itself rounded with halves to even); the
// foundation's "DecimalRound: …" errors reach the script as its internal error. The
// Ean13 errors are not script errors either. The unit keeps its name "Ean13"; the unit
// manager and the qualified names have it in upper case.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

class TMath_Round : public TLibraryDecl {
  ZN_CLASS(TMath_Round, TLibraryDecl)

 public:
  TMath_Round();
  TValue* Execute(TContext& context, TParams& params) override;
};

class TFDEan13_ArticulToEan13 : public TLibraryDecl {
  ZN_CLASS(TFDEan13_ArticulToEan13, TLibraryDecl)

 public:
  TFDEan13_ArticulToEan13();
  TValue* Execute(TContext& context, TParams& params) override;
};

class TFDEan13_Ean13ToFont : public TLibraryDecl {
  ZN_CLASS(TFDEan13_Ean13ToFont, TLibraryDecl)

 public:
  TFDEan13_Ean13ToFont();
  TValue* Execute(TContext& context, TParams& params) override;
};

// The 13 digits of the article (CP1251): with coded letters, two digits each ("01" for
// A/a .. "26" for Z/z, "01" for А/а .. "32" for Я/я) and the dropped characters left
// out, padded on the left with pad to 12 characters or cut to its first 12, then the
// check digit. Raises Exception "uncorrect articul char 0" for a character it cannot
// code and "uncorrect articul char" for a non-digit among the 12.
std::string ArticulToEan13(std::string_view articul, char pad, bool codeLetters);
// The 15 characters of the bar-code font for 13 digits; empty for empty. Raises
// "length(code) <> 13" and "uncorrect code char".
std::string Ean13ToFont(std::string_view code);

class TFuncUnitMath : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitMath, TFuncUnitCustom)

 public:
  TFuncUnitMath() : TFuncUnitCustom("MATH") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

class TFuncUnitEan13 : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitEan13, TFuncUnitCustom)

 public:
  TFuncUnitEan13() : TFuncUnitCustom("Ean13") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitMath();
std::unique_ptr<TFuncUnitCustom> CreateFuncUnitEan13();

// Start-up: each unit's slot in the root context and its entry in the script
// functional's units; the shutdown empties both.
void RegisterFunctionUnitMath();
void UnregisterFunctionUnitMath();
void RegisterFunctionUnitEan13();
void UnregisterFunctionUnitEan13();

}  // namespace zn
