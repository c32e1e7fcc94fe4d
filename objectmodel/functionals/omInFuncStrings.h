// The string functionals: concatenation, formatting with numbered placeholders, joining
// with a delimiter, right-aligned overlay, a string counter, extraction by position, by
// delimiter or by a regular expression, a 32-bit checksum, and the text of a file.
//
// Every one recomputes its whole value on every impulse; none keeps deltas. Values are
// read as the texts of their atoms (an absent value or a null atom is the empty text).
// A broken regular expression never fails a modification: it is logged once per
// instance (an atomic count, as one instance serves every thread) and gives no value; an
// expression that runs into the matcher's limits counts as no match.
//
// The file text is read only from inside the allowed roots (the setting
// functionals\TextFileRoots, folders separated by ";"; the start folder by default): the
// name is resolved as written, then its real path (links and ".." resolved) must lie in
// one of the roots. A refused name reads as a missing file. A file whose text would not
// fit a cell reads as one that cannot be loaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

// What the string functionals share: their result is a text of the target.
class TStringFuncBase : public TAtomIncomingFunc {
 public:
  using TAtomIncomingFunc::CalcResult;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;

  // The text of a value's atom; empty for none and a null atom.
  static std::string TextOf(const TCustomVal* value);

 protected:
  // The declaration's texts over the calculation base's fill.
  void FillStringDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                      std::string_view symbol, std::string_view image, std::string_view description,
                      uint8_t resultType = 10) const;
  // The standard type IDT parameter n expects; 0 for a number outside the table.
  virtual int32_t ParamTypeIDT(int32_t n) const = 0;
  std::string ParamText(TInFrame& frame, int32_t n) {
    std::unique_ptr<TCustomVal> value = GetParamValueAt(frame, n);
    return TextOf(value.get());
  }
  long double ParamNumber(TInFrame& frame, int32_t n);
  bool ParamLogic(TInFrame& frame, int32_t n);
  static void SetText(TInFrame& frame, std::string_view text);
  // The text, or no value when it is empty.
  static void SetTextOrNothing(TInFrame& frame, std::string_view text);
};

// A string functional that computes in full whatever the impulse.
class TWholeStringFunc : public TStringFuncBase {
 public:
  using TStringFuncBase::CalcResult;
  void CalcResult(TInFrame& frame, int32_t) override { Calc_Again(frame); }
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 168; }
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return true; }
};

class TInFunc_StrConcatenation : public TStringFuncBase {
  ZN_CLASS(TInFunc_StrConcatenation, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 172; }
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
  void CalcResult(TInFrame& frame, int32_t mode) override;

 protected:
  int32_t ParamTypeIDT(int32_t n) const override;
};

class TInFunc_StrFormat : public TStringFuncBase {
  ZN_CLASS(TInFunc_StrFormat, TAtomIncomingFunc)

 public:
  static constexpr int32_t kPlaceholders = 30;

  void FillDecl(TInFuncDeclImpl& decl) const override;
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 172; }
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
  bool ParamIsActualSource(int32_t) const override { return false; }
  // Several sources of one placeholder join their texts.
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;

 protected:
  int32_t ParamTypeIDT(int32_t n) const override;

 private:
  // The text placeholder n inserts: its sources' texts joined.
  std::string PlaceholderText(TInFrame& frame, int32_t n, const std::string& separator);
};

class TInFunc_StringUnion : public TWholeStringFunc {
  ZN_CLASS(TInFunc_StringUnion, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Again(TInFrame& frame) override;

 protected:
  int32_t ParamTypeIDT(int32_t n) const override;
};

class TInFunc_StringReduction : public TStringFuncBase {
  ZN_CLASS(TInFunc_StringReduction, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;
  // over laid right-aligned over under, in the length of the longer.
  static std::string Overlay(std::string_view under, std::string_view over);

 protected:
  int32_t ParamTypeIDT(int32_t n) const override;
};

class TInFunc_StringAutoInc : public TStringFuncBase {
  ZN_CLASS(TInFunc_StringAutoInc, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;

 protected:
  int32_t ParamTypeIDT(int32_t n) const override;
};

class TInFunc_StrCopy : public TStringFuncBase {
  ZN_CLASS(TInFunc_StrCopy, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;

 protected:
  int32_t ParamTypeIDT(int32_t n) const override;
};

class TInFunc_StrCopyByDelim : public TStringFuncBase {
  ZN_CLASS(TInFunc_StrCopyByDelim, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;

 protected:
  int32_t ParamTypeIDT(int32_t n) const override;
};

class TInFunc_RegExpr : public TStringFuncBase {
  ZN_CLASS(TInFunc_RegExpr, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;
  int32_t FailCount() const { return failCount_.load(); }

 protected:
  int32_t ParamTypeIDT(int32_t n) const override;

 private:
  // Failed compilations of the expression; the first one is logged.
  std::atomic<int32_t> failCount_{0};
};

class TInFunc_CRC : public TStringFuncBase {
  ZN_CLASS(TInFunc_CRC, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;

 protected:
  int32_t ParamTypeIDT(int32_t n) const override;
};

class TInFunc_TextFromFile : public TWholeStringFunc {
  ZN_CLASS(TInFunc_TextFromFile, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Again(TInFrame& frame) override;

  // The file's lines, each ending with CR LF; false when it cannot be read or its text
  // would not fit a cell.
  static bool LoadLines(const std::string& osPath, std::string& text);
  // The real path of the named file when it exists and lies inside one of the roots;
  // empty otherwise (refused set when it exists but lies outside).
  static std::string ResolveAllowed(std::string_view name, const std::vector<std::string>& roots,
                                    bool& refused);

 protected:
  int32_t ParamTypeIDT(int32_t n) const override;
  // The folders files may be read from (system paths).
  virtual std::vector<std::string> AllowedRoots() const;

 private:
  // Set by the first refused name, which alone is logged.
  std::atomic<bool> refusalLogged_{false};
};

}  // namespace zn
