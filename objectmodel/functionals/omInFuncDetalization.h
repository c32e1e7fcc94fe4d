// The detalization functionals: the calculation of a list of objects (the target list,
// the details of an owner) from a source list of objects. For every source object the
// functional creates a new object of the target list's element class, points the new
// object's back reference at the owner (so that it joins the target list) and, when
// asked, points a fill attribute of the new object at the source object: the lines of a
// document made from a list of goods.
//
// Design. Both generations share one walk (TDetalization, in the unit's source): the
// classes only answer what to create and fill (the fill attribute, the attribute whose
// referenced class is the class to create, whether source objects already listed in a
// sorted list are skipped, that list). The walk first collects every action (create,
// link to the owner, fill) and only then runs them, in order, through the data engine;
// with a late threshold reached (first generation, parameter 5) each action goes to the
// session's late-transactions file under its element number instead, to run after the
// transaction. The session's current object is taken out before the run and put back
// afterwards, also on a failure: the created objects become current one after another.
//
// Invariants: nothing is created while the session re-executes recorded transactions
// (the recorded actions hold the objects); removing a source object never removes its
// detail; a change inside the source list does not detalize by itself (except the
// insertion through parameter 2 of the active second-generation variant).
//
// First generation: TInFunc_CustomListRef (no behaviour) <- TInFunc_DetalizationCustom
// <- Simple, Ex <- ExActive; parameter 1 is the source list. Second generation:
// TInFunc_ListOfValues <- TInFunc_CustomListRef2 <- TInFunc_DetalizationCustom2 <- Ex2
// <- ExActive2; parameter 1 keeps the list-of-values behaviour, parameter 2 is the
// source list. Only Simple, Ex, ExActive and ExActive2 are registered.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/omInFuncLists.h"
#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

class TListVal;

// The unit's channel "omInFuncDetalization", open between RegisterInFuncDetalization and
// UnregisterInFuncDetalization.
extern constinit TUnitLog gInFuncDetalizationLog;
void RegisterInFuncDetalization();
void UnregisterInFuncDetalization();

// What a detalization class answers about one call.
class TDetalizationRules {
 public:
  virtual ~TDetalizationRules() = default;
  // The IDA of the new object's attribute that receives the source object (0: none),
  // and the element it is written at; sourceType: the type of the source list.
  virtual int32_t GetAutoFillAttr(TInFrame& frame, TType* elementClass, int32_t& element,
                                  TType* sourceType) = 0;
  // The IDA of the source objects' attribute whose referenced class is the class to
  // create (0: none).
  virtual int32_t GetTypeAttr(TInFrame& frame) = 0;
  // Whether source objects already held by GetObjSortedList are skipped.
  virtual bool SkipsExisting() const = 0;
  // The list of objects already detailed, the caller's; nil: none.
  virtual std::unique_ptr<TCustomVal> GetObjSortedList(TInFrame& frame) = 0;
  // The count of source objects from which the actions go to the late-transactions
  // file; 0: never.
  virtual int32_t GetLateThreshold(TInFrame&) { return 0; }
};

// --- First generation ----------------------------------------------------------------

class TInFunc_CustomListRef : public TListIncomingFunc {
  ZN_CLASS(TInFunc_CustomListRef, TListIncomingFunc)
};

class TInFunc_DetalizationCustom : public TInFunc_CustomListRef, public TDetalizationRules {
  ZN_CLASS(TInFunc_DetalizationCustom, TInFunc_CustomListRef)

 public:
  using TListIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
  bool NeedsRecalculation(TStructVal& object, const TAttr& attr, int32_t element, int32_t n) const override;

  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_ListInsert(TInFrame&, const TListInsertIID&) override {}
  void Calc_ListDelete(TInFrame&, const TListDeleteIID&) override {}

  int32_t GetAutoFillAttr(TInFrame&, TType*, int32_t& element, TType*) override {
    element = 0;
    return 0;
  }
  int32_t GetTypeAttr(TInFrame&) override { return 0; }
  bool SkipsExisting() const override { return false; }
  std::unique_ptr<TCustomVal> GetObjSortedList(TInFrame&) override { return nullptr; }
  // Parameter 5 as a number (0 when absent), rounded to the nearest integer, a half to
  // the even neighbour.
  int32_t GetLateThreshold(TInFrame& frame) override;

 protected:
  // The type (IDT) and shapes of parameter n, 0 for a parameter without a row; the
  // variants add their rows.
  virtual uint8_t ParamTypeId(int32_t n) const;
  virtual uint8_t ParamShapes(int32_t n) const;
  // Parameters 2 to 5 of the variants with a fill attribute (Ex, ExActive).
  static void AddFillParams(TInFuncDeclImpl& decl);
};

class TInFunc_DetalizationSimple : public TInFunc_DetalizationCustom {
  ZN_CLASS(TInFunc_DetalizationSimple, TInFunc_DetalizationCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  // With parameter 2 true: the first attribute of the element class whose referenced
  // type is the source list's type or inherits from it.
  int32_t GetAutoFillAttr(TInFrame& frame, TType* elementClass, int32_t& element, TType* sourceType) override;

 protected:
  uint8_t ParamTypeId(int32_t n) const override;
  uint8_t ParamShapes(int32_t n) const override;
};

class TInFunc_DetalizationEx : public TInFunc_DetalizationCustom {
  ZN_CLASS(TInFunc_DetalizationEx, TInFunc_DetalizationCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  // The attribute at the end of parameter 2's connection, at that connection's element.
  int32_t GetAutoFillAttr(TInFrame& frame, TType* elementClass, int32_t& element, TType* sourceType) override;
  // The attribute at the end of parameter 3's connection.
  int32_t GetTypeAttr(TInFrame& frame) override;

 protected:
  uint8_t ParamTypeId(int32_t n) const override;
  uint8_t ParamShapes(int32_t n) const override;
};

class TInFunc_DetalizationExActive : public TInFunc_DetalizationEx {
  ZN_CLASS(TInFunc_DetalizationExActive, TInFunc_DetalizationEx)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool SkipsExisting() const override { return true; }
  // Parameter 4 when it is a list; anything else is logged as a metadata error and no
  // list is answered.
  std::unique_ptr<TCustomVal> GetObjSortedList(TInFrame& frame) override;

 protected:
  uint8_t ParamTypeId(int32_t n) const override;
  uint8_t ParamShapes(int32_t n) const override;
};

// --- Second generation ---------------------------------------------------------------

class TInFunc_CustomListRef2 : public TInFunc_ListOfValues {
  ZN_CLASS(TInFunc_CustomListRef2, TInFunc_ListOfValues)
};

class TInFunc_DetalizationCustom2 : public TInFunc_CustomListRef2, public TDetalizationRules {
  ZN_CLASS(TInFunc_DetalizationCustom2, TInFunc_CustomListRef2)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
  bool NeedsRecalculation(TStructVal& object, const TAttr& attr, int32_t element, int32_t n) const override;

  // An impulse of parameter 1 is handled as by the list of values; everything else
  // detalizes parameter 2.
  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;
  void Calc_ListInsert(TInFrame& frame, const TListInsertIID& data) override;
  void Calc_ListDelete(TInFrame& frame, const TListDeleteIID& data) override;

  int32_t GetAutoFillAttr(TInFrame&, TType*, int32_t& element, TType*) override {
    element = 0;
    return 0;
  }
  int32_t GetTypeAttr(TInFrame&) override { return 0; }
  bool SkipsExisting() const override { return false; }
  std::unique_ptr<TCustomVal> GetObjSortedList(TInFrame&) override { return nullptr; }

 protected:
  // A list insertion through parameter 2 (not through parameter 1); nothing here.
  virtual void SourceInserted(TInFrame&, const TListInsertIID&) {}
  // The type (IDT) and shapes of parameter n from 2 on, 0 for none: then the list of
  // values answers.
  virtual uint8_t ParamTypeId(int32_t n) const;
  virtual uint8_t ParamShapes(int32_t n) const;
  static bool ImpulseOfValues(const TInFrame& frame) { return frame.ImpulseParam() == 1; }
};

class TInFunc_DetalizationEx2 : public TInFunc_DetalizationCustom2 {
  ZN_CLASS(TInFunc_DetalizationEx2, TInFunc_DetalizationCustom2)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  // The attribute at the end of parameter 3's connection, at that connection's element.
  int32_t GetAutoFillAttr(TInFrame& frame, TType* elementClass, int32_t& element, TType* sourceType) override;
  // The attribute at the end of parameter 4's connection.
  int32_t GetTypeAttr(TInFrame& frame) override;

 protected:
  uint8_t ParamTypeId(int32_t n) const override;
  uint8_t ParamShapes(int32_t n) const override;
};

class TInFunc_DetalizationExActive2 : public TInFunc_DetalizationEx2 {
  ZN_CLASS(TInFunc_DetalizationExActive2, TInFunc_DetalizationEx2)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool SkipsExisting() const override { return true; }
  // Parameter 5 when it is a list; anything else is logged as a metadata error and no
  // list is answered.
  std::unique_ptr<TCustomVal> GetObjSortedList(TInFrame& frame) override;

 protected:
  // Details the one object inserted into the source list.
  void SourceInserted(TInFrame& frame, const TListInsertIID& data) override;
  uint8_t ParamTypeId(int32_t n) const override;
  uint8_t ParamShapes(int32_t n) const override;
};

}  // namespace zn
