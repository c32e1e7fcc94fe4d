// The range incoming functionals: a range attribute computed as the intersection, hull
// or difference of its sources' ranges, or assembled from ends, a duration and an
// offset (written back into those parameters); logic attributes that tell whether
// values lie in ranges; and a list of ranges that refuses an element overlapping one it
// holds.
//
// The atom functionals lose precision on every source, so the engine always recomputes
// them in full; an impulse of any kind recomputes too. Ends compare in their numeric
// form, and lengths and shifts use the range steps of omOutFuncRanges.h. Clearing the
// target gives it a copy of its old value with both ends null.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "objectmodel/functionals/omInFuncLists.h"
#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

class TAtomRange;

// What the range atom functionals share: full recalculation whatever comes.
class TRangeAtomFunc : public TAtomIncomingFunc {
 public:
  using TAtomIncomingFunc::CalcResult;
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return true; }
  void CalcResult(TInFrame& frame, int32_t) override { Calc_Again(frame); }

 protected:
  // The target's old value copied, with both ends null.
  static void ClearTarget(TInFrame& frame);
};

// The ranges of the attribute's own type combined source by source.
class TRangeSetFunc : public TRangeAtomFunc {
 public:
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.AType(); }
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 164; }
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }

 protected:
  void FillSetDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                   std::string_view symbol, std::string_view image, std::string_view description) const;
};

// The common part of the sources' ranges; empty when one is reversed, has a null end or
// misses the others.
class TInFunc_RangeIntersection : public TRangeSetFunc {
  ZN_CLASS(TInFunc_RangeIntersection, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Again(TInFrame& frame) override;
};

// The smallest range covering every source range that is not reversed.
class TInFunc_RangeUnion : public TRangeSetFunc {
  ZN_CLASS(TInFunc_RangeUnion, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Again(TInFrame& frame) override;
};

// Parameter 1 less parameter 2.
class TInFunc_RangeSubtraction : public TRangeSetFunc {
  ZN_CLASS(TInFunc_RangeSubtraction, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Again(TInFrame& frame) override;
};

// A range from a first and a second value, a base range, a duration and an offset;
// a written range goes back into any of them.
class TInFunc_RangeAssembly : public TRangeAtomFunc {
  ZN_CLASS(TInFunc_RangeAssembly, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
  void Calc_Again(TInFrame& frame) override;
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;
  // The value of each parameter comes whole from GetReverseValue.
  void ReverseSourcePass(TReversePassRec&) override {}
};

// Whether every value of parameter 2 lies in every range of parameter 1.
class TInFunc_RangeSubvalues : public TRangeAtomFunc {
  ZN_CLASS(TInFunc_RangeSubvalues, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  void Calc_Again(TInFrame& frame) override;

  // The ends of a value: a range's two, a plain value twice.
  struct TEnds {
    long double First = 0;
    long double Second = 0;
  };
  // What the walk over the ranges keeps.
  struct TWalk {
    bool Default = true;
    bool Result = true;
    int32_t Counted = 0;
    bool Done = false;
  };

 protected:
  void FillSubvaluesDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                         std::string_view description) const;
  virtual bool StartsAs() const { return true; }
  // Checks one range against the values; sets Done to end the functional.
  virtual void CheckRange(TWalk& walk, const TAtomValue& range, const std::vector<TEnds>& values) const;
};

// Whether any value of parameter 2 lies in any range of parameter 1.
class TInFunc_RangeAnySubvalues : public TInFunc_RangeSubvalues {
  ZN_CLASS(TInFunc_RangeAnySubvalues, TInFunc_RangeSubvalues)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;

 protected:
  bool StartsAs() const override { return false; }
  void CheckRange(TWalk& walk, const TAtomValue& range, const std::vector<TEnds>& values) const override;
};

// The list of values that refuses a range overlapping one of its elements (touching
// counts), unless parameter 3 or the attribute's SuspendOverlapCheck says not to check.
class TInFunc_ListOfNonIntersectionRange : public TInFunc_ListOfValues {
  ZN_CLASS(TInFunc_ListOfNonIntersectionRange, TInFunc_ListOfValues)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  void InsertElement(TInFrame& frame, const TAtomValue* key, const TAtomValue* data) override;

 private:
  // Raises the refusal when the range overlaps an element of the target.
  void CheckOverlap(TInFrame& frame, const TAtomRange& range);
};

}  // namespace zn
