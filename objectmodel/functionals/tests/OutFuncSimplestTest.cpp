// The pass-through and locking outgoing functionals over call records built by hand:
// which elements pass, when a lock gives no value or refuses a write, the choice
// against a parameter and the array element read.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"
#include "objectmodel/functionals/tests/FrameFixture.h"
#include "objectmodel/functionals/tests/OutReverseFixture.h"

namespace zn::test {
namespace {

// Hand-built nodes go into a call record as bare pointers, a functional from Make turns the record
// into a result, and the checks look at where that result points. Passing a value on means
// pointing to the stored node itself, so the nodes, owned by the test body, have to outlive the
// result. A refusal shows up either as a missing result or as an emptied value, and Read keeps
// these two apart. The types and the attribute come from the fixture and are shared by the whole
// test body, so a change to the attribute affects the calls after it.
class OutFuncSimplestTest : public FrameTest {
 protected:
  // A bound instance of the registry's outgoing class.
  template <typename T>
  std::unique_ptr<TOutgoingFunc> Make() {
    return MakeOut<T>();
  }
  // Gives a logic node in one of three states: true, false, or present with a null atom. The last
  // one differs from having no node at all, which callers express with a null pointer.
  std::unique_ptr<TCustomVal> Logic(std::optional<bool> value) {
    TType* logic = decl_.GetType(4);
    if (!value) {
      // The false here is just a carrier: an atom has to exist before SetNull can mark it as null.
      std::unique_ptr<TAtomValue> atom = TAtomLogic::CreateValue(false);
      TAtomValue::SetNull(atom.get());
      return CreateAtomValOf(logic, std::move(atom), vcSimple);
    }
    return CreateAtomValOf(logic, TAtomLogic::CreateValue(*value), vcSimple);
  }
  // What a result hands on: nullopt for no result or a result without value; NaN for an
  // emptied value.
  static std::optional<long double> Read(const std::unique_ptr<TOutResult>& result) {
    // Each level is tested before the next is followed, so a refusal by a missing result and a
    // result without value both read as nullopt instead of crashing.
    if (result == nullptr || result->Value == nullptr || result->Value->GetVal() == nullptr)
      return std::nullopt;
    const TCustomVal* value = result->Value->GetVal();
    const TSrc held = Held(value);
    return held ? *held : kNull;
  }
};

// With neither parameter given, elements 0 and 5 both pass. One given number is matched by its
// whole part, so 3.7 lets element 3 through, and 3 also lets element 0 through but refuses element
// 1. A negative number is refused even for element 0. Two different numbers, 2 and 5, refuse
// elements 2, 5 and 0 alike, while 4 with 4 lets element 4 pass.
TEST_F(OutFuncSimplestTest, ElementLockPassesOrEmptiesNeverNothing) {
  std::unique_ptr<TOutgoingFunc> func = Make<TOutFunc_AtomEqualByElem>();
  std::unique_ptr<TCustomVal> stored = Number(number_, 42);
  const struct {
    TSrc source, target;
    int32_t element;
    bool passes;
  } cases[] = {
      {std::nullopt, std::nullopt, 0, true}, {std::nullopt, std::nullopt, 5, true},
      {3, std::nullopt, 3, true},            {3, std::nullopt, 0, true},
      {3, std::nullopt, 1, false},           {3.7L, std::nullopt, 3, true},
      {2, 5, 2, false},                      {2, 5, 5, false},
      {2, 5, 0, false},                      {-1, std::nullopt, 1, false},
      {-1, std::nullopt, 0, false},          {4, 4, 4, true},
      {std::nullopt, 6, 6, true},
  };
  for (const auto& c : cases) {
    // The -99 stands for an absent number in the failure text and takes no part in the call. No
    // row uses -99 as a real number, so the trace stays unambiguous.
    SCOPED_TRACE(testing::Message() << "S=" << (c.source ? double(*c.source) : -99) << " T="
                                    << (c.target ? double(*c.target) : -99) << " E=" << c.element);
    std::unique_ptr<TCustomVal> source = Number(number_, c.source);
    std::unique_ptr<TCustomVal> target = Number(number_, c.target);
    // The element being read reaches the functional through the point, while the numbers it is
    // matched against travel in the call record.
    TWavePnt point(nullptr, ifkNone, c.element, attr_->IDA);
    TOutCallRec call;
    call.Point = &point;
    call.Value = stored.get();
    call.SourceValue = source.get();
    call.TargetValue = target.get();
    std::unique_ptr<TOutResult> result = func->Calculate(call);
    // These two are assertions because the lines below follow both pointers. They also hold for
    // refused rows: this lock answers a refusal with a value, not with silence.
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->Value, nullptr);
    if (c.passes) {
      // The comparison is of addresses, so a fresh copy that also holds 42 would fail here.
      EXPECT_EQ(result->Value->GetVal(), stored.get()) << "refers to the stored value";
    } else {
      EXPECT_NE(result->Value->GetVal(), stored.get());
      EXPECT_TRUE(std::isnan(static_cast<double>(*Read(result)))) << "an emptied copy";
    }
  }
  // One stored node serves all the rows. Emptying it in place at the first refusal, source 3
  // against element 1, would spoil the rows that follow, so this check guards the copy made on
  // refusal.
  EXPECT_EQ(Held(stored.get()), 42) << "the stored value is never emptied";
}

// Both locks run over the same rows and agree on when to refuse: a parameter that is flagged as
// present must hold true. No flagged parameter passes, a flagged one without a node or with a null
// atom refuses, and true together with false refuses. They differ in the form of the refusal, a
// missing result from the atom lock and an emptied value from the list lock.
TEST_F(OutFuncSimplestTest, LogicLocksGiveNoValueAndRefuseTheWrite) {
  std::unique_ptr<TOutgoingFunc> atom = Make<TOutFunc_EqualWithLogicLocker>();
  std::unique_ptr<TOutgoingFunc> list = Make<TListOutFunc_EqualWithLogicLocker>();
  std::unique_ptr<TCustomVal> stored = Number(number_, 7);
  const struct {
    bool hasSource;
    // The nesting keeps apart two kinds of missing value. In the second row plain nullopt empties
    // the outer optional and gives a null pointer; in the third row std::optional<bool>() fills
    // the outer one with an empty inner one and gives a node whose atom is null.
    std::optional<std::optional<bool>> source;  // outer nullopt: no node
    bool hasTarget;
    std::optional<bool> target;
    bool passes;
  } cases[] = {
      {false, std::nullopt, false, std::nullopt, true},
      {true, std::nullopt, false, std::nullopt, false},
      {true, std::optional<bool>(), false, std::nullopt, false},
      {true, true, false, std::nullopt, true},
      {true, false, false, std::nullopt, false},
      {false, std::nullopt, true, true, true},
      {false, std::nullopt, true, false, false},
      {true, true, true, false, false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TCustomVal> source = c.source ? Logic(*c.source) : nullptr;
    std::unique_ptr<TCustomVal> target = c.hasTarget ? Logic(c.target) : nullptr;
    for (TOutgoingFunc* func : {atom.get(), list.get()}) {
      SCOPED_TRACE(func->ClassName());
      // The flags, not the pointers, say that a parameter exists: the first two rows both pass
      // null pointers, yet the one with ocfNewValue set is refused. Both functionals are reused
      // from row to row, so the flags are assigned anew each time and none is left from the row
      // before.
      func->CallFlags = static_cast<uint8_t>((c.hasSource ? ocfNewValue : 0) | (c.hasTarget ? ocfOldValue : 0));
      TOutCallRec call;
      call.Value = stored.get();
      call.SourceValue = source.get();
      call.TargetValue = target.get();
      std::unique_ptr<TOutResult> result = func->Calculate(call);
      if (c.passes) {
        ASSERT_NE(result, nullptr);
        // The same address test for both locks: an open lock hands on the stored node, not a copy.
        EXPECT_EQ(result->Value->GetVal(), stored.get());
      } else if (func == atom.get()) {
        EXPECT_EQ(result, nullptr) << "no result";
      } else {
        EXPECT_TRUE(std::isnan(static_cast<double>(*Read(result)))) << "an emptied list";
      }
    }
    // The write back through the atom lock.
    std::unique_ptr<TCustomVal> written = Number(number_, 9);
    // The reverse point keeps the bare pointer to the value, so the written node is declared
    // before it and lives longer. Here the presence of a parameter is told by the two booleans, in
    // place of the call flags.
    TTestReverse reverse(written.get());
    reverse.hasSource = c.hasSource;
    reverse.source = source.get();
    reverse.hasTarget = c.hasTarget;
    reverse.target = target.get();
    if (c.passes) {
      atom->Reverse(reverse);
      // An open lock writes the value through unchanged: 9 goes in and the modifier holds 9.
      EXPECT_EQ(Held(reverse.modifier.GetNewValue()), 9);
    } else {
      // Caught by hand, because both the code and the text of the error are examined. The failure
      // after the call reports a write that did not raise.
      try {
        atom->Reverse(reverse);
        ADD_FAILURE() << "the write passed";
      } catch (const ETransactError& e) {
        EXPECT_EQ(e.Code(), 1);
        // The text is held in code page 1251 and the literal in UTF-8, so it is converted before
        // the search. A substring is enough, which leaves room for other text around it.
        EXPECT_NE(Cp1251ToUtf8(e.what()).find("реверс не может отработать в данное значение, так как "
                                             "передача блокирована логическим значением"),
                  std::string::npos);
      }
      EXPECT_EQ(reverse.modifier.GetNewValue(), nullptr) << "the source is left unchanged";
    }
  }
}

// The choice gives the stored value, 1, just when the condition holds true. A missing, null or
// false condition gives the other value, 2. No call flags are set in this test, so these
// functionals are driven by the pointers in the record.
TEST_F(OutFuncSimplestTest, KeyedLockAndChoiceAgainstAParameter) {
  std::unique_ptr<TCustomVal> stored = Number(number_, 1);
  std::unique_ptr<TCustomVal> other = Number(number_, 2);
  std::unique_ptr<TOutgoingFunc> choice = Make<TOutFunc_OdnoIliDrugoe>();
  const struct {
    bool hasCondition;
    std::optional<bool> condition;
    long double read;
  } choices[] = {{false, std::nullopt, 2}, {true, std::nullopt, 2}, {true, false, 2}, {true, true, 1}};
  for (const auto& c : choices) {
    std::unique_ptr<TCustomVal> condition = c.hasCondition ? Logic(c.condition) : nullptr;
    TOutCallRec call;
    call.Value = stored.get();
    call.SourceValue = other.get();
    call.TargetValue = condition.get();
    EXPECT_EQ(Read(choice->Calculate(call)), c.read);
  }

  std::unique_ptr<TOutgoingFunc> keyed = Make<TOutFunc_EqualWithKeyAndLogicLocker>();
  std::unique_ptr<TCustomVal> key = Number(number_, 5);
  std::unique_ptr<TCustomVal> closed = Logic(false);
  std::unique_ptr<TCustomVal> open = Logic(true);
  TOutCallRec call;
  // For the keyed lock the first source value is the key and the second is the lock. The record is
  // used three times, and between the first two calls the lock alone changes.
  call.Value = stored.get();
  call.SourceValue = key.get();
  call.SourceValue2 = closed.get();
  // A closed lock gives no result at all, so not even the key is handed on.
  EXPECT_EQ(keyed->Calculate(call), nullptr);
  call.SourceValue2 = open.get();
  std::unique_ptr<TOutResult> result = keyed->Calculate(call);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Value->GetVal(), stored.get());
  ASSERT_NE(result->Second, nullptr);
  // The key comes out beside the value as the second part of the result, again as the same node
  // and not a copy.
  EXPECT_EQ(result->Second->GetVal(), key.get());

  std::unique_ptr<TOutgoingFunc> context = Make<TOutFunc_AtomEqualContext>();
  // The record still carries the open lock from above. The assignment frees the earlier result,
  // which leaves the stored node and the key alone since the test owns them.
  result = context->Calculate(call);
  EXPECT_EQ(result->Value->GetVal(), stored.get());
  EXPECT_EQ(result->Second->GetVal(), key.get());
}

// A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and 0.5 gives 0. Numbers run from 1
// to the count, which is itself allowed, so 5 of 5 gives 5. Anything outside, such as 6 or -1 with
// five elements, or 1 with none, gives 0, meaning no element.
TEST_F(OutFuncSimplestTest, ArrayElementNumberRoundsToTheNearestEven) {
  const struct {
    long double number;
    int32_t count, element;
  } cases[] = {{0, 5, 0}, {6, 5, 0}, {5, 5, 5}, {2.5L, 5, 2}, {3.5L, 5, 4}, {1.4L, 5, 1},
               {-1, 5, 0}, {0.5L, 5, 0}, {1, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(TOutFunc_ArrayGetValByIndex::ElementOf(c.number, c.count), c.element) << double(c.number);
  std::unique_ptr<TOutgoingFunc> func = Make<TOutFunc_ArrayGetValByIndex>();
  std::unique_ptr<TCustomVal> stored = Number(number_, 1);
  // Number 0 picks no element, so nothing is read. Read answers nullopt both for no result and for
  // a result without value, so either form is accepted here.
  std::unique_ptr<TCustomVal> zero = Number(number_, 0);
  TWavePnt point(nullptr, ifkNone, 0, attr_->IDA);
  TOutCallRec call;
  call.Point = &point;
  call.Value = stored.get();
  call.TargetValue = zero.get();
  EXPECT_EQ(Read(func->Calculate(call)), std::nullopt);
}

TEST_F(OutFuncSimplestTest, DeclarationsAndParameterSpecs) {
  const TFuncPnt point = Point();
  TOutParamSpec spec;
  std::unique_ptr<TOutgoingFunc> byElem = Make<TOutFunc_AtomEqualByElem>();
  auto& elem = dynamic_cast<TOutgoingFuncBase&>(*byElem);
  // The same spec object is filled again by each later call, so the checks have to stand directly
  // after the call they belong to. The 40 is 8 + 32.
  elem.GetTargetParamSpec(point, spec);
  EXPECT_EQ(spec.TypeIDT, 14);
  EXPECT_EQ(spec.Shapes, 40);
  std::unique_ptr<TOutgoingFunc> context = Make<TOutFunc_AtomEqualContext>();
  auto& keyed = dynamic_cast<TOutgoingFuncBase&>(*context);
  // Asked before the attribute has a key type, so the source parameter is described in general
  // terms: type 1 and shapes 4 + 8 + 32 = 44.
  keyed.GetSourceParamSpec(point, spec, false);
  EXPECT_EQ(spec.TypeIDT, 1);
  EXPECT_EQ(spec.Shapes, 44);
  // From here the description follows the attribute's key. The value 2 is outside the accepted
  // range and raises; with 1 the key's own type comes back, and the shapes become 4 + 32 + 128 =
  // 164.
  attr_->KeyType = number_;
  attr_->KeyComplex = 2;
  EXPECT_EQ(RaisedBy([&] { keyed.GetSourceParamSpec(point, spec, false); }), "CASE OUT OF RANGE: AComplex");
  attr_->KeyComplex = 1;
  keyed.GetSourceParamSpec(point, spec, false);
  EXPECT_EQ(spec.TypeIDT, 15);
  EXPECT_EQ(spec.Shapes, 164);
  EXPECT_EQ(RaisedBy([&] { keyed.GetTargetParamSpec(point, spec); }),
            "исходящий функционал не требует наличия дальнего параметра");

  // The functional is a temporary that dies at the end of this statement, so the declaration read
  // below must be owned elsewhere.
  const auto* equal = dynamic_cast<const TOutFuncDeclImpl*>(Make<TOutFunc_AtomEqual>()->GetDecl());
  ASSERT_NE(equal, nullptr);
  EXPECT_EQ(Cp1251ToUtf8(equal->Caption()), "Равно");
  EXPECT_EQ(Cp1251ToUtf8(equal->Fields.Description), "Дублирование хранимого значения");
  EXPECT_TRUE(equal->Reversible());
  // The sum is 4 + 8 + 32 + 128. The array reader below has 8 + 32 + 64 = 104 instead, so it takes
  // the 64 shape and not the 128 one.
  EXPECT_EQ(equal->SourceShapes(), 172);
  const auto* array = dynamic_cast<const TOutFuncDeclImpl*>(Make<TOutFunc_ArrayGetValByIndex>()->GetDecl());
  EXPECT_EQ(Cp1251ToUtf8(array->Fields.Symbol), "Custom исходящий функционал");
  EXPECT_EQ(array->TargetParam(), 2);
  EXPECT_EQ(array->SourceShapes(), 104);
}

}  // namespace
}  // namespace zn::test
