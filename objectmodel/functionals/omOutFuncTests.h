// The value tests and conversions: outgoing functionals that answer whether the stored
// value is initialised, has data or is zero, negate it, move a number by one, change a
// text's case or code page, or show any value as text.
//
// Every result owns a new value node; the stored value is never changed by a read.
// Negation and the steps by one write back the inverse, so that reading the written
// value through the functional again gives what was written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// What the tests share: results made for the point (which may be absent in a call).
class TOutTestFuncBase : public TAtomOutgoingFunc {
 public:
  // The result's ShapeSet; the declared "single base" unless a class says otherwise.
  uint8_t GetShapes(const TFuncPnt&) const override { return 40; }

 protected:
  // The texts of a declaration: symbol and description equal the caption unless given.
  static void Texts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                    std::string_view description, std::string_view symbol);
  // A logic result of the standard logic type.
  static std::unique_ptr<TOutResult> LogicResult(const TOutCallRec& call, bool value);
  // The standard type IDT of the point's declaration; nil without one.
  static TType* StandardType(const TOutCallRec& call, int32_t idt);
  static TType* StandardTypeAt(const TFuncPnt& point, int32_t idt);
  static std::unique_ptr<TOutResult> Own(std::unique_ptr<TCustomVal> value);
};

// Whether the stored atom is not null.
class TOutFunc_AtomStoredValueInitialized : public TOutTestFuncBase {
  ZN_CLASS(TOutFunc_AtomStoredValueInitialized, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return StandardTypeAt(point, 4); }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
};

// The negation; without a value true. A write stores the negation of the written value.
class TOutFunc_LogicNot : public TOutTestFuncBase {
  ZN_CLASS(TOutFunc_LogicNot, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  uint8_t GetShapes(const TFuncPnt& point) const override { return PointShapes(point); }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void Reverse(TOutReverseExec& exec) override;
};

// Whether the stored value has data (an empty atom, a number 0 and an empty list have
// none), and the opposite.
class TOutFunc_HaveData : public TOutTestFuncBase {
  ZN_CLASS(TOutFunc_HaveData, TOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return StandardTypeAt(point, 4); }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  static bool HasData(const TCustomVal* value);
};

class TOutFunc_NotHaveData : public TOutFunc_HaveData {
  ZN_CLASS(TOutFunc_NotHaveData, TOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
};

class TOutFunc_HaveDataInList : public TOutFunc_HaveData {
  ZN_CLASS(TOutFunc_HaveDataInList, TOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
};

class TOutFunc_NotHaveDataInList : public TOutFunc_NotHaveData {
  ZN_CLASS(TOutFunc_NotHaveDataInList, TOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
};

// The number functionals: the stored value as a number, 0 when absent.
class TOutFunc_CustomNumber : public TOutTestFuncBase {
  ZN_CLASS(TOutFunc_CustomNumber, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
};

// The number moved by one; a write stores the written number moved back.
class TNumberStepFunc : public TOutFunc_CustomNumber {
 public:
  uint8_t GetShapes(const TFuncPnt& point) const override { return PointShapes(point); }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void Reverse(TOutReverseExec& exec) override;

 protected:
  void FillStepDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption) const;
  virtual long double Step() const = 0;
};

class TOutFunc_NumberInc : public TNumberStepFunc {
  ZN_CLASS(TOutFunc_NumberInc, TOutFunc_CustomNumber)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  long double Step() const override { return 1; }
};

class TOutFunc_NumberDec : public TNumberStepFunc {
  ZN_CLASS(TOutFunc_NumberDec, TOutFunc_CustomNumber)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  long double Step() const override { return -1; }
};

class TOutFunc_CustomNumberCompareWithZero : public TOutFunc_CustomNumber {
  ZN_CLASS(TOutFunc_CustomNumberCompareWithZero, TOutFunc_CustomNumber)

 public:
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return StandardTypeAt(point, 4); }
  uint8_t GetShapes(const TFuncPnt& point) const override { return PointShapes(point); }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  virtual bool TestNumber(long double x) const = 0;
};

class TOutFunc_NumberEqualZero : public TOutFunc_CustomNumberCompareWithZero {
  ZN_CLASS(TOutFunc_NumberEqualZero, TOutFunc_CustomNumberCompareWithZero)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  bool TestNumber(long double x) const override { return !(x < 0) && !(x > 0); }
};

// The text conversions: the stored text (which must be a string) converted.
class TOutFunc_StrToStrCustom : public TOutTestFuncBase {
  ZN_CLASS(TOutFunc_StrToStrCustom, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  virtual void ConvertText(std::string& text) const = 0;

 protected:
  void FillConvertDecl(TOutFuncDeclImpl& decl, std::string_view caption, std::string_view description,
                       std::string_view symbol) const;
};

class TOutFunc_StrUpperCase : public TOutFunc_StrToStrCustom {
  ZN_CLASS(TOutFunc_StrUpperCase, TOutFunc_StrToStrCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  void ConvertText(std::string& text) const override;
};

class TOutFunc_StrLowerCase : public TOutFunc_StrToStrCustom {
  ZN_CLASS(TOutFunc_StrLowerCase, TOutFunc_StrToStrCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  void ConvertText(std::string& text) const override;
};

class TOutFunc_StrAnsiToUtf8 : public TOutFunc_StrToStrCustom {
  ZN_CLASS(TOutFunc_StrAnsiToUtf8, TOutFunc_StrToStrCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  void ConvertText(std::string& text) const override;
};

class TOutFunc_StrUtf8ToAnsi : public TOutFunc_StrToStrCustom {
  ZN_CLASS(TOutFunc_StrUtf8ToAnsi, TOutFunc_StrToStrCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  void ConvertText(std::string& text) const override;
};

// Any value as its text (lists give their listing), and as its display (sort) text.
class TOutFunc_ToStr : public TOutTestFuncBase {
  ZN_CLASS(TOutFunc_ToStr, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return StandardTypeAt(point, 10); }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;

 protected:
  virtual std::string TextFor(const TCustomVal* value) const;
};

class TOutFunc_ToSortingStr : public TOutFunc_ToStr {
  ZN_CLASS(TOutFunc_ToSortingStr, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  std::string TextFor(const TCustomVal* value) const override;
};

}  // namespace zn
