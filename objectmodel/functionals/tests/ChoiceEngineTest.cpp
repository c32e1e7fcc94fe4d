// The choice, extreme and logic functionals driven by the data engine: a minimum kept
// over changing sources, a lower bound and a choice written back into their sources,
// and a logic AND following its sources.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/omInFuncLogic.h"
#include "objectmodel/functionals/omInFuncMinMax.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

// Over the real registry: the classes run at their own numbers.
class ChoiceEngineTest : public test::RegistryWaveTest {
 protected:
  // Type 4 of the declaration is the logic type; the base fixture must have set up the declaration
  // before it is asked for.
  void SetUp() override {
    RegistryWaveTest::SetUp();
    logic_ = declaration_->GetType(4);
  }
  // A logic attribute; with a functional number, calculated by it.
  TAttr& Logic(std::string_view name, int32_t calc = 0) {
    // With calc 0 the attribute simply stores what is set; otherwise the functional becomes its
    // calculation, and its value comes from the sources fed into it.
    TAttr& attr = *test::AddAttr(*type_, name, logic_);
    if (calc != 0) attr.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, calc));
    return attr;
  }
  void SetLogic(TStructValImpl& object, TAttr& attr, bool value) {
    bool changed = false;
    std::unique_ptr<TAtomValue> atom = TAtomLogic::CreateValue(value);
    Data().SetValue(object, attr, &changed, 0, 0, nullptr, atom.get(), 0);
  }
  // Reads truth the way the AND functional does, through its own IsTrue, so the test and the code
  // agree on what counts as true.
  bool GetLogic(TStructValImpl& object, const TAttr& attr) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(attr.IDA, 0);
    return TInFunc_LogicResultANDParams::IsTrue(value.get());
  }

  TType* logic_ = nullptr;
};

// All three sources feed the same parameter 1, so the functional has to find the least among
// several sources of one parameter.
TEST_F(ChoiceEngineTest, TheMinimumFollowsItsSources) {
  TAttr& a = Attr("A");
  TAttr& b = Attr("B");
  TAttr& c = Attr("C");
  TAttr& min = Attr("M", 12);
  for (TAttr* source : {&a, &b, &c}) Feed(*source, min, 1);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  Set(object, a, 5);
  Set(object, b, 3);
  Set(object, c, 8);
  EXPECT_EQ(Get(object, min), 3);
  // B held the minimum 3 and rises to 9. The impulse brings only the 9, so the new minimum, 5 out
  // of 5, 9 and 8, can be found only by reading the other sources again.
  Set(object, b, 9);
  EXPECT_EQ(Get(object, min), 5) << "the minimum left: rescanned";
  Set(object, c, 1);
  EXPECT_EQ(Get(object, min), 1);
}

TEST_F(ChoiceEngineTest, TheLowerBoundLowersItsSourceOnAWrite) {
  TAttr& s = Attr("S");
  TAttr& delta = Attr("D");
  TAttr& bound = Attr("B", 68);
  // The last argument opens this connection for writing back; the delta is fed without it, so a
  // write to the bound can only move S.
  Feed(s, bound, 1, true);
  Feed(delta, bound, 2);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  Set(object, delta, 2);
  Set(object, s, 10);
  EXPECT_EQ(Get(object, bound), 12);
  // The bound is S plus the delta, 10 + 2 = 12. Writing 11 is solved for S: 11 - 2 = 9, after
  // which the bound calculates to 11 again.
  Set(object, bound, 11);
  EXPECT_EQ(Get(object, s), 9) << "lowered so that the bound holds";
  EXPECT_EQ(Get(object, bound), 11);
}

TEST_F(ChoiceEngineTest, TheChoiceWritesTheShownSourceAndRefusesTheHiddenOne) {
  TAttr& yes = Attr("Y");
  TAttr& no = Attr("N");
  TAttr& condition = Logic("C");
  TAttr& choice = Attr("R", 10);
  // Only the source for "true" may be written back. The one for "false" is fed as read-only, which
  // decides the refusal at the end.
  Feed(yes, choice, 1, true);
  Feed(no, choice, 2);
  Feed(condition, choice, 3);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  Set(object, yes, 1);
  Set(object, no, 2);
  SetLogic(object, condition, true);
  EXPECT_EQ(Get(object, choice), 1);
  // The condition is true, so the 7 goes through the choice into Y, and the choice then shows it
  // as its own value.
  Set(object, choice, 7);
  EXPECT_EQ(Get(object, yes), 7);
  EXPECT_EQ(Get(object, choice), 7);
  // The choice now shows N, which cannot be written, and Y is not the source shown. There is no
  // place for a 5, so the write raises.
  SetLogic(object, condition, false);
  EXPECT_EQ(Get(object, choice), 2);
  try {
    Set(object, choice, 5);
    ADD_FAILURE() << "the hidden source was written";
  } catch (const ETransactError& e) {
    EXPECT_EQ(Cp1251ToUtf8(e.BaseMessage()), "Нет возможности ввести значение.");
    EXPECT_EQ(e.Code(), 0);
  }
}

// Both sources feed parameter 1. A true impulse from B says nothing about A, so the result has to
// be worked out over both, whereas a single false is enough to make it false.
TEST_F(ChoiceEngineTest, LogicAndFollowsItsSources) {
  TAttr& a = Logic("A");
  TAttr& b = Logic("B");
  TAttr& all = Logic("L", 27);
  Feed(a, all, 1);
  Feed(b, all, 1);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  SetLogic(object, a, true);
  SetLogic(object, b, false);
  EXPECT_FALSE(GetLogic(object, all));
  SetLogic(object, b, true);
  EXPECT_TRUE(GetLogic(object, all)) << "recalculated over both sources";
  SetLogic(object, a, false);
  EXPECT_FALSE(GetLogic(object, all));
}

// Inserts and deletions in the list reach the value at its greatest key as list
// impulses: each reads the list again instead of failing the change.
TEST_F(ChoiceEngineTest, TheValueAtTheGreatestKeyFollowsListChanges) {
  // A list of numbers whose keys are numbers too; the key type is set by hand before the list is
  // connected.
  TAttr& list = *test::AddAttr(*type_, "L", number_, MakePhysics(false, 1, false, false));
  list.KeyType = number_;
  TAttr& top = Attr("T", 40);
  Feed(list, top, 1);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  // The path has a single step, the list attribute itself; the key and the data go separately with
  // each change.
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
  // A deletion passes the data as well as the key, just as an insertion does. The atoms own the
  // bytes handed over and live until the lambda returns.
  const auto change = [&](bool insert, long double key, long double data) {
    std::unique_ptr<TAtomValue> k = TAtomFloat::CreateValue(key);
    std::unique_ptr<TAtomValue> d = TAtomFloat::CreateValue(data);
    if (insert)
      Data().ListInsert(*path, k->GetData(), k->GetDataSize(), d->GetData(), d->GetDataSize(), 0);
    else
      Data().ListDelete(*path, k->GetData(), k->GetDataSize(), d->GetData(), d->GetDataSize(), 0);
  };
  // Inserted out of key order on purpose: the last one inserted has key 3, so an answer of 30
  // would mean that the latest entry won rather than the greatest key.
  change(true, 1, 10);
  change(true, 5, 50);
  change(true, 3, 30);
  EXPECT_EQ(Get(object, top), 50);
  // Removing key 5 leaves the keys 1 and 3, so the value at key 3, which is 30, has to come up.
  change(false, 5, 50);
  EXPECT_EQ(Get(object, top), 30);
}

}  // namespace
}  // namespace zn
