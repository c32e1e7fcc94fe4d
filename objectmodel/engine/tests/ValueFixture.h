// The fixture of the value tests: the transaction engine's fixture with a small model
// installed as the data engine's metadata, and a test functional registry.
//
// The model: the standard types (logic, string and number with their atom classes), the
// embedded class "Pos" (1 class, 2 deleted, 3 "X") and the class "Item" whose attributes
// are, by IDA:
//    1 "Класс" number          9 "Arr" number array of 3
//    2 "Удален" logic          10 "Pos" embedded Pos
//    3 "A3" number             11 "Dyn" dynamic number (counting calculation)
//    4 "A4" number             12 "Usr" the current user (store mode 2)
//    5 "Ref" reference to Item 13 "Open" open parameter number (store mode 4)
//    6 "Price" number          14 "Owner" reference whose pair is the list "Links"
//    7 "Tags" inner list of    15 "Mate" reference whose pair is the single "Ref"
//      strings keyed by number 16 "DynArr" dynamic number array of 2, with a constant
//    8 "Links" outer list of      socket bound to element 2 that opens "Open"
//      references to Item      17 "NoCalc" dynamic number without calculation
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn::test {

// Physics bytes: array, inner list, outer list, kept outside.
inline constexpr uint8_t kPhysArray = 0x80;
inline constexpr uint8_t kPhysInnerList = 0x10;
inline constexpr uint8_t kPhysOuterList = 0x28;
inline constexpr uint8_t kPhysOuter = 0x08;

// Counts its calculations and leaves the number Result (or, with ReadOpen, the value of
// the object's open parameter "Open", 0 without one) in the modifier.
class TCountingCalc : public TTestCalcFunc {
  ZN_CLASS(TCountingCalc, TCalcIncomingFunc)

 public:
  void CalcResult(TInExec& point, int32_t mode) override {
    ++Calls;
    LastMode = mode;
    long double result = Result;
    if (ReadOpen) {
      auto& object = static_cast<TStructValImpl&>(*point.GetObjPnt());
      std::unique_ptr<TCustomVal> open = object.GetAttrVal(13, 0);
      SawOpen = open != nullptr;
      result = ValAsFloat(open.get(), 0);
    }
    point.GetSingleModifier()->SetNewValue(
        TAtomValImpl::Create(TAtomFloat::CreateValue(result), point.GetAttr()->AType));
  }
  static inline std::atomic<int32_t> Calls{0};
  static inline int32_t LastMode = -1;
  static inline bool SawOpen = false;
  long double Result = 5;
  bool ReadOpen = false;
};

// A constant source that delivers the number 7.
class TSevenSource : public TTestSourceFunc {
  ZN_CLASS(TSevenSource, TSourceFunc)

 public:
  std::unique_ptr<TCustomVal> CreateValue(TStructVal*, const TInParam*) const override {
    return TAtomValImpl::Create(TAtomFloat::CreateValue(7), nullptr);
  }
};

class ValueTest : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    SetFuncManager(&registry_);
    TCountingCalc::Calls = 0;
    auto decl = std::make_unique<TDeclaration>();
    decl_ = decl.get();
    AddStandardTypes(*decl_);
    decl_->GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    decl_->GetType(10)->SetAtomClass(&TAtomString::StaticClass());
    decl_->GetType(15)->SetAtomClass(&TAtomFloat::StaticClass());
    logic_ = decl_->GetType(4);
    text_ = decl_->GetType(10);
    number_ = decl_->GetType(15);
    pos_ = AddType(*decl_, "Pos", tkClass, {31});
    AddAttr(*pos_, "Класс"_cp, number_);
    AddAttr(*pos_, "Удален"_cp, logic_);
    AddAttr(*pos_, "X", number_);
    item_ = AddType(*decl_, "Item", tkClass, {31});
    AddAttr(*item_, "Класс"_cp, number_);
    AddAttr(*item_, "Удален"_cp, logic_);
    AddAttr(*item_, "A3", number_);
    AddAttr(*item_, "A4", number_);
    TAttr* ref = AddAttr(*item_, "Ref", item_, kPhysOuter);
    AddAttr(*item_, "Price", number_);
    TAttr* tags = AddAttr(*item_, "Tags", text_, kPhysInnerList);
    tags->KeyType = number_;
    TAttr* links = AddAttr(*item_, "Links", item_, kPhysOuterList);
    TAttr* array = AddAttr(*item_, "Arr", number_, kPhysArray);
    array->ElementCount = 3;
    AddAttr(*item_, "Pos", pos_);
    TAttr* dyn = AddAttr(*item_, "Dyn", number_);
    dyn->Store = sf_dynamic;
    dyn->SetCalcFunc(std::make_unique<TCountingCalc>());
    AddAttr(*item_, "Usr", item_, kPhysOuter)->Store = sf_user;
    TAttr* open = AddAttr(*item_, "Open", number_);
    open->Store = sf_openctx;
    TAttr* owner = AddAttr(*item_, "Owner", item_, kPhysOuter);
    owner->OppositeAttr = links;
    TAttr* mate = AddAttr(*item_, "Mate", item_, kPhysOuter);
    mate->OppositeAttr = ref;
    TAttr* dynArr = AddAttr(*item_, "DynArr", number_, kPhysArray);
    dynArr->ElementCount = 2;
    dynArr->Store = sf_dynamic;
    auto calc = std::make_unique<TCountingCalc>();
    calc->ReadOpen = true;
    dynArr->SetCalcFunc(std::move(calc));
    TSocket* constant = AddSocket(*dynArr);
    constant->Kind = skConstant;
    constant->Element = 2;
    constant->GetCtxA = open;
    constant->SetSourceFunc(std::make_unique<TSevenSource>());
    AddAttr(*item_, "NoCalc", number_)->Store = sf_dynamic;
    Engine().SetMetadataFromDeclaration(std::move(decl), false);
  }
  void TearDown() override {
    SetFuncManager(nullptr);
    TransactionTest::TearDown();
  }

  // Atom nodes.
  std::unique_ptr<TAtomValImpl> Number(long double value) {
    return TAtomValImpl::Create(TAtomFloat::CreateValue(value), number_);
  }
  std::unique_ptr<TAtomValImpl> Text(std::string_view value) {
    return TAtomValImpl::Create(TAtomString::CreateValue(value), text_);
  }
  std::unique_ptr<TAtomValImpl> Address(uint32_t ido, int32_t layer = 0) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(ido);
    address->SetLayer(layer);
    return TAtomValImpl::Create(std::move(address), item_);
  }

  // A new object of the type in the thread's write state, its class written at IDA 1.
  std::unique_ptr<TStructValImpl> NewObject(TType& type, uint32_t ido = 0) {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(type, ido);
    object->WriteValue(1, 0, Number(type.IDT).get());
    return object;
  }

  // Records an action (creating a scratch object from IDO 500 up), so that the
  // transaction is not discarded as empty, and commits.
  void Commit() {
    TTestAction action("commit", scratch_++, 1);
    action.Create = true;
    Context().ExecuteAction(action);
    Engine().EndModify(true);
  }

  TTestFuncManager registry_;
  uint32_t scratch_ = 500;
  TDeclaration* decl_ = nullptr;  // the data engine's
  TType* logic_ = nullptr;
  TType* text_ = nullptr;
  TType* number_ = nullptr;
  TType* pos_ = nullptr;
  TType* item_ = nullptr;
};

}  // namespace zn::test
