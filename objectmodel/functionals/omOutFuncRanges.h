// The range outgoing functionals, and the range steps the range incoming functionals
// share with them.
//
// A range value is an atom node over a TAtomRange of dates, times of day, events or
// numbers. Every comparison and set operation works on the ends' numeric form (the atom's
// float: a day number, seconds, the number itself); a null end counts as 0 there.
// Lengths and shifts count in the attribute's precision units: for dates, times and
// events the low byte of the precision word is the calendar unit (0 centuries .. 6
// seconds), for numbers the word is a signed count of decimal digits.
//
// A read never changes the stored value: every result is a new node (or a copy). A
// failed call leaves nothing behind, since the copies it builds are owned until they are
// handed out.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

class TAtomRange;

// --- Range steps ---------------------------------------------------------------------

// The range atom a node holds; nil for nil, another atom, or a range without an item
// class.
TAtomRange* RangeOfVal(const TCustomVal* value);
// Both ends null.
void ClearRange(TAtomRange& range);
// The signed distance from a to b (atoms of one class) in precision units: the calendar
// unit count for dates, times and events, the difference over one unit for numbers;
// another class raises "Не реализовано".
long double RangeUnitsBetween(const TAtomValue& a, const TAtomValue& b, uint16_t precision);
// Moves a date or number end by x precision units; 0 leaves it. Another class raises
// "<class> - работа с данным типом не реализована.".
void ShiftRangeEnd(TAtomValue& end, long double x, uint16_t precision);
// The same for the write-back of a length, which also moves times of day and events;
// another class raises "Не реализовано".
void ShiftRangeEndForLength(TAtomValue& end, long double x, uint16_t precision);
// Removes p from r. A null p leaves r; so does a reversed one when testReversed. A p
// that reaches over both ends of r clears it; otherwise r keeps the part left of p's
// start, or else the part right of p's end (shared end points stay). A reversed outcome
// is cleared.
void SubtractRange(TAtomRange& r, const TAtomRange* p, bool testReversed);

// --- Length and ends -----------------------------------------------------------------

// The length in precision units; no value for a length of 0. A written length moves the
// second end after the first.
class TOutFunc_RangeLen : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_RangeLen, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.NumericTypes(); }
  uint8_t GetShapes(const TFuncPnt&) const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void Reverse(TOutReverseExec& exec) override;
};

// One end as a single value; a written value replaces that end.
class TOutFunc_RangeValCustom : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_RangeValCustom, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  uint8_t GetShapes(const TFuncPnt&) const override { return 168; }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void Reverse(TOutReverseExec& exec) override;

 protected:
  virtual TAtomValue* EndOf(const TAtomRange& range) const = 0;
};

class TOutFunc_RangeFirstVal : public TOutFunc_RangeValCustom {
  ZN_CLASS(TOutFunc_RangeFirstVal, TOutFunc_RangeValCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  TAtomValue* EndOf(const TAtomRange& range) const override;
};

class TOutFunc_RangeSecondVal : public TOutFunc_RangeValCustom {
  ZN_CLASS(TOutFunc_RangeSecondVal, TOutFunc_RangeValCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  TAtomValue* EndOf(const TAtomRange& range) const override;
};

// --- Intersection, union and subtraction with the parameters -------------------------

// The source range combined with the source parameter's range, then with the target
// parameter's, each when connected.
class TOutFunc_AllRangesCustom : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_AllRangesCustom, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const override;
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;

 protected:
  virtual void Combine(TAtomRange& result, const TAtomRange* param) const = 0;
  // Whether a null source range is handed on as it is.
  virtual bool KeepsNullSource() const { return false; }
};

// Ends inclusive: ranges that only touch keep a one-point range. Once empty the result
// stays empty.
class TOutFunc_RangesIntersection : public TOutFunc_AllRangesCustom {
  ZN_CLASS(TOutFunc_RangesIntersection, TOutFunc_AllRangesCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Combine(TAtomRange& result, const TAtomRange* param) const override;
  bool KeepsNullSource() const override { return true; }
};

// The smallest range covering both (gaps included).
class TOutFunc_RangesUnion : public TOutFunc_AllRangesCustom {
  ZN_CLASS(TOutFunc_RangesUnion, TOutFunc_AllRangesCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Combine(TAtomRange& result, const TAtomRange* param) const override;
};

class TOutFunc_RangesSubtraction : public TOutFunc_AllRangesCustom {
  ZN_CLASS(TOutFunc_RangesSubtraction, TOutFunc_AllRangesCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Combine(TAtomRange& result, const TAtomRange* param) const override;
};

// --- Building ranges -----------------------------------------------------------------

// A new range of the result type's atom class built from the source and the target
// parameter. Without a source atom there is no value.
class TOutFunc_RangesMakeCustom : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_RangesMakeCustom, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  uint8_t GetShapes(const TFuncPnt&) const override { return 164; }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;

 protected:
  // Fills the new range from the source atom and the target parameter (nil allowed).
  virtual void Fill(TAtomRange& range, const TAtomValue& source, const TCustomVal* param,
                    uint16_t precision) const = 0;
  // Whether the target parameter is a number (a length) rather than a value of the
  // attribute's type.
  virtual bool TakesLength() const { return true; }
};

// First := the source, second := the parameter (left null without an atom).
class TOutFunc_RangesMake1 : public TOutFunc_RangesMakeCustom {
  ZN_CLASS(TOutFunc_RangesMake1, TOutFunc_RangesMakeCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Fill(TAtomRange& range, const TAtomValue& source, const TCustomVal* param,
            uint16_t precision) const override;
  bool TakesLength() const override { return false; }
};

// First := the source, second := first moved by the length.
class TOutFunc_RangesMake2 : public TOutFunc_RangesMakeCustom {
  ZN_CLASS(TOutFunc_RangesMake2, TOutFunc_RangesMakeCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Fill(TAtomRange& range, const TAtomValue& source, const TCustomVal* param,
            uint16_t precision) const override;
};

// Second := the source, first := second moved back by the length.
class TOutFunc_RangesMake3 : public TOutFunc_RangesMakeCustom {
  ZN_CLASS(TOutFunc_RangesMake3, TOutFunc_RangesMakeCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Fill(TAtomRange& range, const TAtomValue& source, const TCustomVal* param,
            uint16_t precision) const override;
};

// The source range with both ends moved by the offset.
class TOutFunc_RangesOffset : public TOutFunc_RangesMakeCustom {
  ZN_CLASS(TOutFunc_RangesOffset, TOutFunc_RangesMakeCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Fill(TAtomRange& range, const TAtomValue& source, const TCustomVal* param,
            uint16_t precision) const override;
};

// --- Changing ranges -----------------------------------------------------------------

// A copy of the source range with one end or the length replaced from the target
// parameter. Without a source range there is no value.
class TOutFunc_RangesChangeCustom : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_RangesChangeCustom, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;

 protected:
  virtual void Change(TAtomRange& range, const TCustomVal* param, uint16_t precision) const = 0;
  virtual bool TakesLength() const { return true; }
};

// First := the parameter's atom; without one the range stays.
class TOutFunc_RangesChangeV1 : public TOutFunc_RangesChangeCustom {
  ZN_CLASS(TOutFunc_RangesChangeV1, TOutFunc_RangesChangeCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Change(TAtomRange& range, const TCustomVal* param, uint16_t precision) const override;
  bool TakesLength() const override { return false; }
};

// Second := the parameter's atom; without one the range stays.
class TOutFunc_RangesChangeV2 : public TOutFunc_RangesChangeCustom {
  ZN_CLASS(TOutFunc_RangesChangeV2, TOutFunc_RangesChangeCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Change(TAtomRange& range, const TCustomVal* param, uint16_t precision) const override;
  bool TakesLength() const override { return false; }
};

// Second := first moved by the new length.
class TOutFunc_RangesChangeLen : public TOutFunc_RangesChangeCustom {
  ZN_CLASS(TOutFunc_RangesChangeLen, TOutFunc_RangesChangeCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Change(TAtomRange& range, const TCustomVal* param, uint16_t precision) const override;
};

// Second := second moved by the delta.
class TOutFunc_RangesChangeAddLen : public TOutFunc_RangesChangeCustom {
  ZN_CLASS(TOutFunc_RangesChangeAddLen, TOutFunc_RangesChangeCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;

 protected:
  void Change(TAtomRange& range, const TCustomVal* param, uint16_t precision) const override;
};

}  // namespace zn
