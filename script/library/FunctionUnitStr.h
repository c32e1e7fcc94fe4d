// The STR unit: formatting with numbered placeholders, joining a list into a text,
// splitting a text into segments or lines, running an expression for every line, case
// conversion, trimming, searching, copying and overwriting parts of a text, replacing,
// conversions between texts and numbers, hexadecimal and characters, the DOS and Windows
// code pages, the report viewer's escape form, value templates and new GUID texts.
//
// Texts are CP1251: a character is one byte, positions count from 1 and lengths count
// bytes. Every text result is a new string atom. POS, COUNT, ORDER and NUM are whole
// numbers (rounded, halves to even) within 32 bits.
//
// PAST0 is the one function that changes its argument: it writes into the string atom
// the value passed as STR holds, so every holder of that value sees the change. A value
// that the parser made (a literal of the script text, which a cached parse shares with
// every later run and every thread) is constant and refuses the change, as constant
// lists refuse theirs.
#pragma once

#include <memory>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

#define ZN_STR_DECL(Name)                                              \
  class Name : public TLibraryDecl {                                   \
    ZN_CLASS(Name, TLibraryDecl)                                       \
                                                                       \
   public:                                                             \
    Name();                                                            \
    TValue* Execute(TContext& context, TParams& params) override;      \
  };

ZN_STR_DECL(TFD_StrFormat)
ZN_STR_DECL(TFD_StrMake)
ZN_STR_DECL(TFD_StrJoin)
ZN_STR_DECL(TFD_StrSplit)
ZN_STR_DECL(TFD_StrLineSplit)
ZN_STR_DECL(TFD_StrDosToWin)
ZN_STR_DECL(TFD_StrWinToDos)
ZN_STR_DECL(TFD_StrNum)
ZN_STR_DECL(TFD_StrTemplate)
ZN_STR_DECL(TFD_StrGuid)
ZN_STR_DECL(TFD_StrLower)
ZN_STR_DECL(TFD_StrUpper)
ZN_STR_DECL(TFD_StrLen)
ZN_STR_DECL(TFD_StrChar)
ZN_STR_DECL(TFD_StrPos)
ZN_STR_DECL(TFD_StrCopy)
ZN_STR_DECL(TFD_StrPast)
ZN_STR_DECL(TFD_StrPast0)
ZN_STR_DECL(TFD_EachLine)
ZN_STR_DECL(TFD_StrTrimQuotationMarks)
ZN_STR_DECL(TFD_StrToReportVal)
ZN_STR_DECL(TFD_StrReplace)
ZN_STR_DECL(TFD_StrChr)
ZN_STR_DECL(TFD_StrTrim)
ZN_STR_DECL(TFD_StrStrtrans)
ZN_STR_DECL(TFD_StrIfs)
ZN_STR_DECL(TFD_Str_NUM2HEX)
ZN_STR_DECL(TFD_Str_HEX2NUM)

#undef ZN_STR_DECL

class TFuncUnitString : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitString, TFuncUnitCustom)

 public:
  TFuncUnitString() : TFuncUnitCustom("STR") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitString();

// Start-up: the unit's slot in the root context and its entry in the script
// functional's units; the shutdown empties both.
void RegisterFunctionUnitStr();
void UnregisterFunctionUnitStr();

}  // namespace zn
