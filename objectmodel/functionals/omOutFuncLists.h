// The list outgoing functionals: the stored list itself (written back element by
// element), or one figure about it: its element count, whether it has elements, its
// first or last element with its key, its first or last key, its smallest or largest
// element, or the 1-based position of an element found by a key.
//
// A functional reads the stored list through the call record and never keeps anything
// of a call; searching moves only the cursor of the list node the reader handed over. A
// figure is a new single value the result owns, made from the list's own value and key
// description; an empty list gives a result that holds no value (the count gives 0). The list's equality refers to the stored list and
// writes a list impulse back through the list operations of its base. These functionals
// belong to the unit of the pass-through functionals and write nothing to its channel.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// The stored list as it is; a write back applies the element impulse.
class TOutFunc_ListEqual : public TListOutgoingFunc {
  ZN_CLASS(TOutFunc_ListEqual, TListOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  // A call marked as computing a list impulse raises "недопустимый вызов".
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  // Insert, erase (every equal element; one under unique keys), delete (a missing one
  // raises "Элемент списка не найден Key=%s Val=%s"), update or totalize the element;
  // an impulse that is not element-wise raises "IF ... ELSE ...: LI is ...", another
  // element-wise class "IF ... ELSE ...: ILI is ...".
  void ReverseList(TOutListFrame& frame) override;
  // The IDT of the attribute's key type and its key byte.
  void GetKeySpec(const TFuncPnt& point, TOutKeySpec& spec) const override;
};

// The element count as a number; 0 without a list.
class TOutFunc_ListElementCount : public TListOutgoingFunc {
  ZN_CLASS(TOutFunc_ListElementCount, TListOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.NumberType(); }
  uint8_t GetShapes(const TFuncPnt&) const override;
};

// Whether the list has elements, as a logic value.
class TOutFunc_ListElementCountMoreZero : public TListOutgoingFunc {
  ZN_CLASS(TOutFunc_ListElementCountMoreZero, TListOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.LogicType(); }
  uint8_t GetShapes(const TFuncPnt&) const override;
};

// The first element with its key as Second.
class TOutFunc_ListFirstElement : public TListOutgoingFunc {
  ZN_CLASS(TOutFunc_ListFirstElement, TListOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  // One element of the attribute: non-array, single, base or complex.
  uint8_t GetShapes(const TFuncPnt& point) const override;
};

// The last element with its key as Second.
class TOutFunc_ListLastElement : public TOutFunc_ListFirstElement {
  ZN_CLASS(TOutFunc_ListLastElement, TOutFunc_ListFirstElement)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
};

// The first key.
class TOutFunc_FirtsListKey : public TListOutgoingFunc {
  ZN_CLASS(TOutFunc_FirtsListKey, TListOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.KeyType(); }
  // Non-array, single, base or complex after the key byte ("AComplex" for another).
  uint8_t GetShapes(const TFuncPnt& point) const override;
};

// The last key.
class TOutFunc_LastListKey : public TOutFunc_FirtsListKey {
  ZN_CLASS(TOutFunc_LastListKey, TOutFunc_FirtsListKey)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
};

// The base of the functionals that fold every element into one atom.
class TOutFunc_CustomListScanning : public TListOutgoingFunc {
  ZN_CLASS(TOutFunc_CustomListScanning, TListOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  // Without a list or element no value; else Combine over the elements in order, then
  // Finish, in a new value of the attribute's value type.
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  uint8_t GetShapes(const TFuncPnt& point) const override;

  // The accumulator after one more element (nil before the first).
  virtual std::unique_ptr<TAtomValue> Combine(std::unique_ptr<TAtomValue> accumulator,
                                              const TAtomValue* element) const = 0;
  // The accumulator after the last of count elements; unchanged here.
  virtual std::unique_ptr<TAtomValue> Finish(std::unique_ptr<TAtomValue> accumulator, int32_t) const {
    return accumulator;
  }
};

// The smallest element; of equal ones the first.
class TOutFunc_ListElementMin : public TOutFunc_CustomListScanning {
  ZN_CLASS(TOutFunc_ListElementMin, TOutFunc_CustomListScanning)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TAtomValue> Combine(std::unique_ptr<TAtomValue> accumulator,
                                      const TAtomValue* element) const override;
};

// The largest element; of equal ones the first.
class TOutFunc_ListElementMax : public TOutFunc_CustomListScanning {
  ZN_CLASS(TOutFunc_ListElementMax, TOutFunc_CustomListScanning)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TAtomValue> Combine(std::unique_ptr<TAtomValue> accumulator,
                                      const TAtomValue* element) const override;
};

// The base of the position functionals: the 1-based position of the element that
// FindPosition finds for the target parameter's key K, as a number; no value when it
// finds none, without a list or without K.
class TOutFunc_ListElementPosCustom : public TListOutgoingFunc {
  ZN_CLASS(TOutFunc_ListElementPosCustom, TListOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.NumberType(); }
  uint8_t GetShapes(const TFuncPnt&) const override;
  // The attribute's key type (its value type without one), single base.
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;

  // The 0-based position of the element found for K in the non-empty list; -1: none.
  virtual int32_t FindPosition(TListVal& list, const TAtomValue& key) const = 0;
};

// The element whose key is K.
class TOutFunc_ListElementPosByKey : public TOutFunc_ListElementPosCustom {
  ZN_CLASS(TOutFunc_ListElementPosByKey, TOutFunc_ListElementPosCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  int32_t FindPosition(TListVal& list, const TAtomValue& key) const override;
};

// The first element whose key is K or greater.
class TOutFunc_ListElementPosByMoreEqualKey : public TOutFunc_ListElementPosCustom {
  ZN_CLASS(TOutFunc_ListElementPosByMoreEqualKey, TOutFunc_ListElementPosCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  int32_t FindPosition(TListVal& list, const TAtomValue& key) const override;
};

// The first element whose key is greater than K.
class TOutFunc_ListElementPosByMoreKey : public TOutFunc_ListElementPosCustom {
  ZN_CLASS(TOutFunc_ListElementPosByMoreKey, TOutFunc_ListElementPosCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  int32_t FindPosition(TListVal& list, const TAtomValue& key) const override;
};

}  // namespace zn
