// The list functionals over a frame double: the list of values kept element by element
// and rebuilt with its progress lines, the union and the intersection of two lists, the
// single-source rule of their parameters, and their declarations in the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omInFuncLists.h"
#include "objectmodel/functionals/tests/FrameFixture.h"
#include "objectmodel/functionals/tests/ListFrameFixture.h"

namespace zn {
namespace {

using test::RaisedBy;
using test::TListFrame;
using test::TSourcePair;
using TNumbers = std::vector<long double>;

// A fixture that runs the list functionals against a frame double and reads the result back from
// the target list. A test calls Target first, since the other helpers reach through the frame or
// executor it makes, then adds sources or sets an impulse on the frame. It then calls CalcResult:
// with 1 the tests expect a recalculation from all sources, with 0 the handling of the one impulse
// in the frame. Data gives the target's values for comparison and Lines gives the logged messages.
// A second Target call replaces both the executor and the frame, so a reference from an earlier
// call must not be used after it.
class ListFuncsTest : public test::FrameTest {
 protected:
  // The target "L": a list of numbers, keyed by numbers when asked, holding the data
  // (keys 1, 2, ... in a keyed list).
  TListFrame& Target(const TNumbers& data, bool keyed = false, bool unique = false) {
    list_ = test::AddAttr(*type_, "L", number_, MakePhysics(false, 1, false, false));
    if (keyed) list_->KeyType = number_;
    exec_ = std::make_unique<test::TTestExec>(type_, list_);
    std::unique_ptr<TListVal> values = NewList(keyed);
    // The flag is set while the list is still empty. The initial data gets the distinct keys 1, 2
    // and so on, so it can be loaded with the check on.
    values->SetKeyUnique(unique);
    exec_->list = std::make_unique<TListModifier>(std::move(values));
    long double key = 0;
    // The data goes straight into the list and before the frame exists, so it counts neither in
    // propagated nor towards failAt. For {5, 8} in a keyed list the pairs are 1:5 and 2:8.
    for (long double item : data) List().Insert(keyed ? N(++key).get() : nullptr, N(item).get());
    frame_ = std::make_unique<TListFrame>(*exec_);
    return *frame_;
  }
  // Builds an empty list of numbers. Target makes its own list here and ListOf its source lists,
  // so both have the same physics and differ at most in the key type.
  std::unique_ptr<TListVal> NewList(bool keyed) const {
    std::unique_ptr<TCustomVal> node = CreateValByPhysics(number_, 0, 1, vmInside, vcSimple);
    std::unique_ptr<TListVal> list(dynamic_cast<TListVal*>(node.release()));
    if (keyed) list->SetKeyType(number_);
    return list;
  }
  // A list value holding the data, as a list source delivers it.
  std::unique_ptr<TCustomVal> ListOf(const TNumbers& data) const {
    std::unique_ptr<TListVal> list = NewList(false);
    for (long double item : data) list->Insert(nullptr, N(item).get());
    return list;
  }
  // Adds one source to parameter n. The key comes before the value, as TSourcePair declares them,
  // though the arguments are the other way round. With triggering set, the pair goes into the
  // table that OpenParam reads when asked for the triggering sources alone.
  void Source(int32_t n, test::TSrc value, test::TSrc key = std::nullopt, bool triggering = false) {
    (triggering ? frame_->triggering : frame_->sources)[n].push_back(
        {test::Number(number_, key), test::Number(number_, value)});
  }
  // The whole list is the value of a single source without a key. Calling this twice for the same
  // n therefore gives the parameter two sources, not one longer list.
  void ListSource(int32_t n, const TNumbers& data) {
    frame_->sources[n].push_back({nullptr, ListOf(data)});
  }
  // A list impulse inserting or deleting the element of that data.
  void ListItem(bool insert, long double value) {
    std::unique_ptr<TListInsDelIID> data;
    if (insert)
      data = std::make_unique<TListInsertIID>();
    else
      data = std::make_unique<TListDeleteIID>();
    // The impulse is given a bare pointer, so the fixture keeps the atom alive through the later
    // CalcResult. When the vector grows it moves the owning pointers, and the atoms stay where
    // they are.
    atoms_.push_back(N(value));
    data->SetData(atoms_.back().get());
    frame_->impulse = std::move(data);
  }
  TListVal& List() { return *exec_->list->GetList(); }
  // The target's data, ascending (the list keeps the order of the atoms' bytes).
  TNumbers Data() {
    TNumbers data;
    for (int32_t i = 0; i < List().Count(); ++i) {
      // The value atom is read at the list's current position, so the position is set first.
      // Reading the data thus moves the position of the target list.
      List().SetPosition(i);
      data.push_back(TAtomValue::GetFloat(List().GetValueAtom()));
    }
    // Expected data must be written in ascending order. Duplicates are kept, so a value added
    // twice shows: {2, 2} does not equal {2}.
    std::sort(data.begin(), data.end());
    return data;
  }
  static std::unique_ptr<TAtomValue> N(long double value) { return TAtomFloat::CreateValue(value); }
  // The recorded lines are in code page 1251 while the expected literals are UTF-8, so each line
  // is converted before comparison.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const std::string& line : rec_.Lines("omInFuncSimplest")) lines.push_back(Cp1251ToUtf8(line));
    return lines;
  }

  // Set by Target to the attribute it made last. Tests change its Name and ReadSourcesFirst
  // between Target and CalcResult.
  TAttr* list_ = nullptr;
  std::unique_ptr<TListFrame> frame_;
  // The atoms of the list impulses made by the tests.
  std::vector<std::unique_ptr<TAtomValue>> atoms_;
};

// --- The list of values --------------------------------------------------------------

TEST_F(ListFuncsTest, TheListOfValuesFollowsEachImpulseOfItsSources) {
  TInFunc_ListOfValues func;
  TListFrame& frame = Target({});
  Source(1, 1);
  Source(1, 2);
  Source(1, 3);
  func.CalcResult(frame, 1);
  EXPECT_EQ(Data(), (TNumbers{1, 2, 3}));
  EXPECT_EQ(frame.propagated, 3) << "every element added propagates";

  // A change of a source from one value to another. With nullopt on the left a source appears,
  // with nullopt on the right it goes.
  const auto direct = [&](test::TSrc from, test::TSrc to) {
    frame.impulse = std::make_unique<TDirectIID>(std::make_unique<TValRef>(test::Number(number_, from)), nullptr,
                                                 std::make_unique<TValRef>(test::Number(number_, to)));
  };
  // This impulse carries the value itself, so no triggering source is needed.
  const auto urData = [&](uint8_t phase, long double value) {
    frame.impulse = std::make_unique<TURDataIID>(phase, true, new TValRef(test::Number(number_, value)), nullptr);
  };
  // This impulse carries a phase and no value; the value is taken from the triggering sources.
  // They are cleared first, or the step that unsets 4 would still find the 5 of the step before
  // it.
  const auto urEvent = [&](uint8_t phase, long double value) {
    frame.triggering[1].clear();
    Source(1, value, std::nullopt, true);
    frame.impulse = std::make_unique<TUREventIID>(phase);
  };
  // The steps run on one list, each starting from what the last one left, so their order matters:
  // {1, 2, 3} loses 2, regains it, then 3 becomes 4 and gives {1, 2, 4}. A failing step must leave
  // the list as it was; the refused change from 9 to 8 does not leave an 8 behind.
  const struct {
    const char* step;
    std::function<void()> impulse;
    TNumbers after;
    std::string error;
  } steps[] = {
      {"unset of 2", [&] { urData(wpUnset, 2); }, {1, 3}, ""},
      {"unset of a value not there", [&] { urData(wpUnset, 5); }, {1, 3}, "элемент списка не найден: value=5"},
      {"reset of 2", [&] { urData(wpReset, 2); }, {1, 2, 3}, ""},
      {"3 becomes 4", [&] { direct(3, 4); }, {1, 2, 4}, ""},
      {"a new source of 6", [&] { direct(std::nullopt, 6); }, {1, 2, 4, 6}, ""},
      {"a source of 6 that goes", [&] { direct(6, std::nullopt); }, {1, 2, 4}, ""},
      {"a change from a value not there", [&] { direct(9, 8); }, {1, 2, 4}, "элемент списка не найден: value=9"},
      {"an inserted element", [&] { ListItem(true, 7); }, {1, 2, 4, 7}, ""},
      {"a deleted element", [&] { ListItem(false, 1); }, {2, 4, 7}, ""},
      {"a deleted element not there", [&] { ListItem(false, 1); }, {2, 4, 7}, "элемент списка не найден: value=1"},
      {"a socket reset", [&] { urEvent(wpReset, 5); }, {2, 4, 5, 7}, ""},
      {"a socket unset", [&] { urEvent(wpUnset, 4); }, {2, 5, 7}, ""},
      {"an event of another phase", [&] { urEvent(wpSet, 5); }, {2, 5, 7}, "CASE OUT OF RANGE: UR.Phase"},
      {"data of another phase", [&] { urData(wpSet, 5); }, {2, 5, 7}, "CASE OUT OF RANGE: D.Phase"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.impulse();
    const std::string error = RaisedBy([&] { func.CalcResult(frame, 0); });
    // Only the start of the message is compared, as long as the expected text. An empty
    // expectation would match any message this way, so the next check demands that an error
    // appears exactly when one is expected.
    EXPECT_EQ(error.substr(0, step.error.size()), step.error);
    EXPECT_EQ(error.empty(), step.error.empty()) << error;
    EXPECT_EQ(Data(), step.after);
  }
}

TEST_F(ListFuncsTest, AMissingElementFailsTheActionWithTheAttributeAndTheObject) {
  TInFunc_ListOfValues func;
  TListFrame& frame = Target({1});
  frame.impulse = std::make_unique<TURDataIID>(wpUnset, true, new TValRef(test::Number(number_, 2)), nullptr);
  // The exception is caught here by its type because the test needs its code, attribute and
  // object, not just its text.
  try {
    func.CalcResult(frame, 0);
    // Without this the test would pass its error checks silently if nothing was thrown.
    ADD_FAILURE() << "no failure";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Code(), 1);
    EXPECT_EQ(e.Attr(), list_);
    ASSERT_NE(e.Object(), nullptr);
    // The 7 is the address that TListFrame::ObjectAddr gives, so the error names the object of the
    // frame.
    EXPECT_EQ(e.Object()->GetIdo(), 7u);
  }
  EXPECT_EQ(Data(), (TNumbers{1}));
}

// Both ways of a rebuild report every 500th pair with the total and the attribute's full
// name; reading the sources first means reading them before the target is cleared, and
// the total is then the number of pairs, else the target's count before clearing.
TEST_F(ListFuncsTest, ARebuildReportsItsProgressEveryFiveHundredPairs) {
  // Both rows end in the same lines by different ways. In the first the total is the 1200 pairs
  // read, and the target still holds its 7 elements when the parameter is opened. In the second
  // the total is the 1200 old elements, and the target is already empty at the opening, though
  // just 1000 pairs follow.
  const struct {
    bool readFirst;
    int32_t before;
    int32_t pairs;
    int32_t countAtOpen;
  } rows[] = {{true, 7, 1200, 7}, {false, 1200, 1000, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.readFirst);
    // Drops the lines of the previous row, which would otherwise be compared again.
    rec_.Reset();
    TNumbers before(static_cast<size_t>(row.before), 0);
    // Old values run -1, -2 and so on, apart from the new ones, which start at 0.
    for (int32_t i = 0; i < row.before; ++i) before[static_cast<size_t>(i)] = -1 - i;
    TListFrame& frame = Target(before, true, true);
    list_->Name = "Items";
    list_->ReadSourcesFirst = row.readFirst;
    // Keys repeat: the rebuild runs without the unique-key check.
    for (int32_t i = 0; i < row.pairs; ++i) Source(1, i, i % 3);
    TInFunc_ListOfValues().CalcResult(frame, 1);
    // The pairs share the three keys 0, 1 and 2, so a full count shows that none was refused or
    // replaced for its key.
    EXPECT_EQ(List().Count(), row.pairs);
    // A vector of one entry also demands that the parameter is opened exactly once in a rebuild.
    EXPECT_EQ(frame.countsAtOpen, std::vector<int32_t>{row.countAtOpen});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Идет пересчет: 500 из 1200: Items",
                                                 "Идет пересчет: 1000 из 1200: Items"}));
    EXPECT_TRUE(List().GetKeyUnique()) << "the check is back on";
  }
}

TEST_F(ListFuncsTest, TheUniqueKeyCheckIsBackOnAfterAFailedRebuild) {
  TListFrame& frame = Target({}, true, true);
  // All three sources have key 1, so the rebuild gets as far as its second propagation only with
  // the unique-key check off. The failure is raised there, in the middle of the rebuild.
  for (int32_t i = 0; i < 3; ++i) Source(1, i, 1);
  frame.failAt = 2;
  EXPECT_EQ(RaisedBy([&] { TInFunc_ListOfValues().CalcResult(frame, 1); }), "сбой распространения");
  EXPECT_TRUE(List().GetKeyUnique());
  // An element of a key already there is refused again.
  frame.failAt = 0;
  // Key 1 is still in the list from the elements added before the failure, so the same key with
  // the new value 9 must be refused.
  EXPECT_THROW(TInFunc_ListOfValues().InsertElement(frame, N(1).get(), N(9).get()), TTR_List_Unique_Violation);
}

// --- Union and intersection ----------------------------------------------------------

TEST_F(ListFuncsTest, UnionAndIntersectionRecalculateFromBothLists) {
  // The old target must not show in the result. In the union with target {2, 9} the 9 goes, as
  // neither list has it; in the intersection with target {3, 7} the 7 goes, 3 stays and 2 comes
  // in.
  const struct {
    bool unite;
    TNumbers first, second, target, after;
  } rows[] = {
      {true, {1, 2}, {2, 3}, {}, {1, 2, 3}},
      {true, {1, 2}, {2, 3}, {2, 9}, {1, 2, 3}},
      {true, {}, {}, {4, 5}, {}},
      {true, {}, {3}, {4}, {3}},
      {false, {1, 2}, {2, 3}, {}, {2}},
      {false, {1, 2}, {2, 3}, {1}, {2}},
      {false, {1, 2, 3}, {2, 3, 4}, {3, 7}, {2, 3}},
      {false, {1, 2}, {}, {2}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.unite ? "union " : "intersection ") << row.target.size());
    Target(row.target);
    ListSource(1, row.first);
    ListSource(2, row.second);
    if (row.unite)
      TInFunc_ListUnion().CalcResult(*frame_, 1);
    else
      TInFunc_ListIntersection().CalcResult(*frame_, 1);
    EXPECT_EQ(Data(), row.after);
  }
}

// An element of one list leaves or enters, the other list as its sources hold it.
TEST_F(ListFuncsTest, UnionAndIntersectionFollowTheElementsOfEitherList) {
  enum TKind { kInsert, kDelete, kDirect };
  // The field other is the list of the parameter that the impulse does not come from. For a union,
  // deleting 1 takes it out because {2, 3} lacks it, while deleting 2 changes nothing. For an
  // intersection, inserting 3 adds it because {2, 3} has it, while inserting 7 changes nothing.
  const struct {
    bool unite;
    TKind kind;
    int32_t param;
    long double value;
    TNumbers other, target, after;
  } rows[] = {
      {true, kDelete, 1, 2, {2, 3}, {1, 2, 3}, {1, 2, 3}},  // still in the second list
      {true, kDelete, 1, 1, {2, 3}, {1, 2, 3}, {2, 3}},
      {true, kInsert, 2, 7, {1}, {1, 2}, {1, 2, 7}},
      {true, kInsert, 2, 2, {1}, {1, 2}, {1, 2}},  // never twice
      {true, kDirect, 1, 5, {1}, {1, 2}, {1, 5}},  // 2 becomes 5
      {false, kDelete, 1, 2, {2, 3}, {2}, {}},
      {false, kDelete, 2, 4, {2, 3}, {2}, {2}},  // never must exist
      {false, kInsert, 1, 3, {2, 3}, {2}, {2, 3}},
      {false, kInsert, 1, 7, {2, 3}, {2}, {2}},
      {false, kDirect, 2, 3, {3}, {2}, {3}},  // 2 becomes 3, which the first holds
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.unite ? "union " : "intersection ") << row.kind << " " << row.value);
    TListFrame& frame = Target(row.target);
    // 3 - param turns 1 into 2 and 2 into 1. The impulse's own parameter gets no source, so its
    // change can come from the impulse alone.
    ListSource(3 - row.param, row.other);
    frame.impulseParam = row.param;
    if (row.kind == kDirect) {
      // A direct change starts from 2 in every such row, and the row's value is what it becomes.
      frame.impulse = std::make_unique<TDirectIID>(std::make_unique<TValRef>(test::Number(number_, 2)), nullptr,
                                                   std::make_unique<TValRef>(test::Number(number_, row.value)));
    } else {
      ListItem(row.kind == kInsert, row.value);
    }
    if (row.unite)
      TInFunc_ListUnion().CalcResult(frame, 0);
    else
      TInFunc_ListIntersection().CalcResult(frame, 0);
    EXPECT_EQ(Data(), row.after);
  }
}

TEST_F(ListFuncsTest, ASecondSourceOfASetParameterIsLoggedAndTheNewestWins) {
  for (const bool unite : {true, false}) {
    SCOPED_TRACE(unite);
    rec_.Reset();
    Target({});
    ListSource(1, {1, 9});
    ListSource(1, {2, 3});
    ListSource(2, {2, 3});
    if (unite)
      TInFunc_ListUnion().CalcResult(*frame_, 1);
    else
      TInFunc_ListIntersection().CalcResult(*frame_, 1);
    // The data tells the cases apart. If the first source {1, 9} won, the union would be {1, 2, 3,
    // 9} and the intersection empty; if both were joined, the union would again hold 1 and 9.
    EXPECT_EQ(Data(), (TNumbers{2, 3}));
    // Exactly one line is expected, and the calculation still finishes: the extra source is
    // reported, not raised as an error.
    EXPECT_EQ(Lines(), std::vector<std::string>{"Должен быть единственный параметр"});
  }
}

TEST_F(ListFuncsTest, AnImpulseOfAParameterOtherThanTheTwoIsRefused) {
  TListFrame& frame = Target({});
  frame.impulseParam = 3;
  // The impulse is given no element, as the parameter index is what must be refused.
  frame.impulse = std::make_unique<TListDeleteIID>();
  EXPECT_EQ(RaisedBy([&] { TInFunc_ListUnion().CalcResult(frame, 0); }),
            "CASE OUT OF RANGE: Rec.InImpulse.ParamIndex");
}

// --- Declarations --------------------------------------------------------------------

TEST_F(ListFuncsTest, TheListClassesSitAtTheirNumbersWithTheirDeclarations) {
  const TFuncManagerImpl* registry = FunctionalRegistry();
  ASSERT_NE(registry, nullptr);
  const struct {
    const TClassInfo* funcClass;
    int32_t number;
    const char* caption;
    const char* symbol;
    const char* image;
    const char* description;
    uint8_t resultType;
    std::vector<std::string> params;
  } rows[] = {
      {&TInFunc_ListOfValues::StaticClass(), 2, "Список значений", "L=", "scroll",
       "Содержит весь список значений, поданых на параметр", 1, {"="}},
      {&TInFunc_ListChainMaker::StaticClass(), 76, "Создатель цепочки объектов.", "L=", "scroll",
       "Новый объект получает указатель на предыдущий.", 29, {"=", "Атриубт Prev в цепочке"}},
      {&TInFunc_ListUnion::StaticClass(), 18, "Объединение списков", "L+", ":add:scroll::scroll",
       "Результат содержит елементы, которые есть или в первом списке или во втором или в обоих", 1,
       {"Первый список", "Второй список"}},
      {&TInFunc_ListIntersection::StaticClass(), 17, "Пересечение списков", "L*", ":op_mul:scroll::scroll",
       "Результат содержит елементы, которые есть и в первом и во втором параметрах", 1,
       {"Первый список", "Второй список"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.funcClass->Name);
    // This must hold before going on, because the declaration and the functional below are both
    // fetched by this number.
    ASSERT_EQ(registry->IndexOfClass(row.funcClass, fkIncoming), row.number);
    const auto* decl = dynamic_cast<const TInFuncDeclImpl*>(registry->InDecls().GetItem(row.number));
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Caption), row.caption);
    EXPECT_EQ(decl->Fields.Symbol, row.symbol);
    EXPECT_EQ(decl->Fields.ImageName, row.image);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Description), row.description);
    EXPECT_EQ(decl->ResultType, row.resultType);
    EXPECT_EQ(decl->TargetShapes(), 156);
    ASSERT_EQ(decl->Params().Count(), static_cast<int32_t>(row.params.size()));
    // 17 and 18 are the intersection and the union, the two whose parameters each take a single
    // source.
    const bool sets = row.number == 17 || row.number == 18;
    for (int32_t n = 1; n <= decl->Params().Count(); ++n) {
      const auto* param = dynamic_cast<const TInParamRec*>(decl->Params().GetParam(n));
      ASSERT_NE(param, nullptr);
      EXPECT_EQ(Cp1251ToUtf8(param->Caption()), row.params[static_cast<size_t>(n - 1)]);
      EXPECT_TRUE(param->Hint.empty());
      // The first parameter is a list parameter in all four classes, the second one just for the
      // union and the intersection.
      EXPECT_EQ(param->IsList, n == 1 || sets);
      EXPECT_EQ(param->MultiSource, !sets);
      // Parameters count from 1. Of the classes that are not sets, the chain maker alone has a
      // second parameter, so this picks out its link parameter.
      const bool prev = !sets && n == 2;
      EXPECT_EQ(param->HandlesUnset, prev);
      EXPECT_EQ(param->HandlesReset, prev);
      EXPECT_EQ(param->AllowsSetSource, prev);
    }
    std::unique_ptr<TFuncEx> func = registry->CreateFunc(fkIncoming, row.number);
    ASSERT_NE(func, nullptr);
    // Creating by number must give the very class found at that number, which ties the declaration
    // to what it creates.
    EXPECT_EQ(&func->ClassType(), row.funcClass);
    EXPECT_EQ(func->GetCompareKind(), sets ? 4 : 0);
    // The chain maker passes values on as the list of values does.
    EXPECT_EQ(registry->IsPlainInFunc(func.get()), !sets);
  }
}

TEST_F(ListFuncsTest, TheChainMakersLinkParameterIsAnAtomOfAClass) {
  TAttr* list = test::AddAttr(*type_, "L", number_, MakePhysics(false, 1, false, false));
  const TFuncPnt point(type_, list, ifkCalculate, 0);
  TInFunc_ListChainMaker chain;
  EXPECT_EQ(chain.GetParamShapes(2, point), 168);
  EXPECT_EQ(chain.GetParamShapes(1, point), TInFunc_ListOfValues().GetParamShapes(1, point));
  // 29 is also the result type the chain maker declares in the table above, so its link parameter
  // and its result have the same type number.
  EXPECT_EQ(chain.GetParamType(2, point), decl_.GetType(29));
  // The first parameter takes the type of the target's elements, here the number type the
  // attribute was made with.
  EXPECT_EQ(chain.GetParamType(1, point), number_);
  EXPECT_TRUE(chain.ParamJoinsSources(1));
  // The union takes one source per parameter, so there is nothing to join, unlike the first
  // parameter of the chain maker.
  EXPECT_FALSE(TInFunc_ListUnion().ParamJoinsSources(1));
}

}  // namespace
}  // namespace zn
