// The list functionals: a list attribute computed as the list of every value delivered
// to its parameter, the same list linking each newly listed object to the one listed
// before it, and the union and the intersection of two lists.
//
// They change the target element by element through the list base, so every inserted
// and deleted element propagates as its own list impulse; a full rebuild removes and
// re-adds every element and reports its progress every 500 elements. An element is in
// a list when the list holds the same (key, data); a missing list counts as empty.
//
// The chain maker never changes another object itself: it posts the actions that set
// the links, to run after the transaction action now executing, and posts nothing when
// the session re-executes recorded transactions (the recorded actions carry the links).
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

// The list of every value delivered to parameter 1.
class TInFunc_ListOfValues : public TListIncomingFunc {
  ZN_CLASS(TInFunc_ListOfValues, TListIncomingFunc)

 public:
  using TListIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool ParamJoinsSources(int32_t n) const override { return n == 1; }

  // Rebuilds the target with its unique-key check off, restored also on a failure.
  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;
  void Calc_ListInsert(TInFrame& frame, const TListInsertIID& data) override;
  void Calc_ListDelete(TInFrame& frame, const TListDeleteIID& data) override;

 private:
  void Rebuild(TInFrame& frame);
};

// The list of values whose objects form a chain: parameter 2 is connected to the
// objects' link to the previous one ("Prev"), whose paired attribute links forward.
class TInFunc_ListChainMaker : public TInFunc_ListOfValues {
  ZN_CLASS(TInFunc_ListChainMaker, TInFunc_ListOfValues)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;

  // A new object whose link is empty gets the last object of the list as its previous.
  void InsertElement(TInFrame& frame, const TAtomValue* key, const TAtomValue* data) override;
  // An object leaving the middle of the chain: its forward link is emptied and its
  // previous object links forward to its next one.
  void DeleteCurrent(TInFrame& frame) override;
};

// What the union and the intersection share: two list parameters, one source each.
class TListSetFunc : public TListIncomingFunc {
 public:
  using TListIncomingFunc::CalcResult;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetCompareKind() const override { return 4; }
  // A second source of a parameter is logged and replaces the first.
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void Calc_Again(TInFrame& frame) override;

 protected:
  void FillSetDecl(TInFuncDeclImpl& decl) const;
  // The target computed from the two lists (nil: empty).
  virtual void Recalc(TInFrame& frame, TCustomVal* first, TCustomVal* second) = 0;
  // Recalc with value in the place of parameter k, the other parameter read.
  void RecalcWith(TInFrame& frame, int32_t k, TCustomVal* value);
  // The impulse's parameter, 1 or 2; another raises.
  static int32_t ImpulseParamOf(const TInFrame& frame);
  // Whether the parameter other than k holds (key, data).
  bool OtherHolds(TInFrame& frame, int32_t k, const TAtomValue* key, const TAtomValue* data);
  // Deletes every target element for which drop(key, data) is true.
  template <typename Drop>
  void DeleteWhere(TInFrame& frame, Drop drop);
};

// The elements in either list.
class TInFunc_ListUnion : public TListSetFunc {
  ZN_CLASS(TInFunc_ListUnion, TListIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_ListInsert(TInFrame& frame, const TListInsertIID& data) override;
  void Calc_ListDelete(TInFrame& frame, const TListDeleteIID& data) override;

 protected:
  void Recalc(TInFrame& frame, TCustomVal* first, TCustomVal* second) override;
};

// The elements in both lists.
class TInFunc_ListIntersection : public TListSetFunc {
  ZN_CLASS(TInFunc_ListIntersection, TListIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_ListInsert(TInFrame& frame, const TListInsertIID& data) override;
  void Calc_ListDelete(TInFrame& frame, const TListDeleteIID& data) override;

 protected:
  void Recalc(TInFrame& frame, TCustomVal* first, TCustomVal* second) override;
};

}  // namespace zn
