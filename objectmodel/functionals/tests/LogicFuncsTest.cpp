// The choice, comparison and logic functionals against frames of their own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DataOperation.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/omInFuncLogic.h"
#include "objectmodel/functionals/tests/NodeFixture.h"

namespace zn::test {
namespace {

// Runs the Case, either-or, comparison and NOT/AND/OR functionals directly on hand-built frames
// and checks what they write, refuse or read. A case starts with NewFrame, puts nodes into
// numbered parameters and, for the logic steps, an impulse on the frame, then calls CalcResult and
// looks at the new value. Source appends to the current frame, so reusing one would pile sources
// up between cases. The helper below reads that new value back as a logic value, while write back
// is tested through GetReverseValue.
class LogicFuncsTest : public NodeTest {
 protected:
  // The new logic value: nullopt without one.
  std::optional<bool> NewLogic() const {
    const TAtomValue* atom = GetAtomOfOrNil(NewValue());
    // A missing node and a null atom both become nullopt, which differs from false, so an empty
    // result can't pass for an expected false.
    if (atom == nullptr || atom->IsNull()) return std::nullopt;
    return ValAsLogic(NewValue(), false);
  }
};

TEST_F(LogicFuncsTest, CaseChoosesTheSourceByTheRoundedNumber) {
  TInFunc_Case func;
  // Number k takes parameter k + 1, which holds 100 + k, so the result tells which source was
  // chosen. Halves round to the even number: 2.5 gives 2 and 102, 3.5 gives 4 and 104.
  const struct {
    long double n;
    std::optional<long double> result;  // nullopt: no value
    bool cleared;                       // the current value with a null atom
  } cases[] = {
      {0, std::nullopt, true}, {1, 101, false},           {2.5L, 102, false},
      {3.5L, 104, false},      {75, 175, false},          {76, std::nullopt, false},
      {0.4L, std::nullopt, false}, {-3, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.n));
    NewFrame(42);
    Sources(1, {c.n});
    for (int32_t k = 1; k <= TInFunc_Case::kSources; ++k) Sources(k + 1, {100.0L + k});
    func.CalcResult(*frame_, 0);
    // Only an exact 0 clears the attribute with a null atom. 0.4 also rounds to 0 but sets no new
    // value at all, as do 76 and -3, which lie outside 1 to 75.
    if (c.cleared) {
      ASSERT_NE(NewValue(), nullptr);
      EXPECT_TRUE(NewValue()->IsNull());
      EXPECT_EQ(NewValue()->GetType(), number_) << "the attribute keeps its type";
    } else if (c.result) {
      EXPECT_EQ(Result(), c.result);
    } else {
      EXPECT_EQ(NewValue(), nullptr);
    }
  }
  // A source without value gives none.
  NewFrame(42);
  // Number 5 points at parameter 6, which has no sources in this frame.
  Sources(1, {5});
  func.CalcResult(*frame_, 1);
  EXPECT_EQ(NewValue(), nullptr);

  const std::unique_ptr<TInFuncDeclImpl> made = CreateInDecl<TInFunc_Case>();
  const TInFuncDeclImpl& decl = *made;
  // The symbol is held in Cp1251, one byte per letter, and its first letter only looks like a
  // Latin C. The cast is needed because a plain char may be signed, which would make this byte
  // negative.
  EXPECT_EQ(static_cast<uint8_t>(decl.Fields.Symbol[0]), 0xD1) << "the Cyrillic letter";
  EXPECT_EQ(decl.Fields.Symbol.substr(1), "ase");
  // The choosing number comes first and the 75 sources follow, so source 1 is described by
  // parameter 2 and source 75 by parameter 76.
  EXPECT_EQ(decl.Params().Count(), 76);
  EXPECT_EQ(Cp1251ToUtf8(decl.Params().GetParam(2)->Caption()), "Источник № 1");
  EXPECT_EQ(Cp1251ToUtf8(decl.Params().GetParam(76)->Caption()), "Источник № 75");
}

TEST_F(LogicFuncsTest, OneOrTheOtherWritesOnlyIntoTheShownSource) {
  TInFunc_OdnoIliDrugoe func;
  for (bool condition : {true, false}) {
    NewFrame();
    Sources(1, {1});
    Sources(2, {2});
    Source(3, Logic(condition));
    func.CalcResult(*frame_, 0);
    EXPECT_EQ(Result(), condition ? 1 : 2);
  }
  // Typed value 7: accepted for the shown branch, refused for the hidden one.
  for (bool condition : {true, false}) {
    for (int32_t n : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "condition " << condition << ", parameter " << n);
      NewFrame();
      // Parameters 1 and 2 get no sources here, so the condition in parameter 3 is all that can
      // decide between accepting and refusing.
      Source(3, Logic(condition));
      exec_->single.SetNewValue(Number(number_, 7));
      TReverseRec rec{*frame_, n, exec_->single};
      // Parameter 1 is shown when the condition is true, parameter 2 when it is false. For n = 2
      // and a false condition both sides are false, so the comparison yields true.
      const bool shown = (n == 1) == condition;
      if (shown) {
        EXPECT_EQ(Held(func.GetReverseValue(rec).get()), 7);
        continue;
      }
      // Caught by hand because the code, the text and the attribute of the error are checked too;
      // a call that returns normally reaches ADD_FAILURE.
      try {
        func.GetReverseValue(rec);
        ADD_FAILURE() << "the hidden branch was written";
      } catch (const ETransactError& e) {
        EXPECT_EQ(e.Code(), 0);
        EXPECT_EQ(Cp1251ToUtf8(e.BaseMessage()), "Нет возможности ввести значение.");
        EXPECT_EQ(e.Attr(), attr_);
      }
    }
  }
}

TEST_F(LogicFuncsTest, ComparisonOfAAndBByTheOperation) {
  TInFunc_AnyComparison func;
  // One missing operand counts as 0: 5 against nothing is not equal, nothing against 0 is. With
  // both operands missing, or without an operation, no new value is set. An operation outside the
  // handled ones raises instead of giving false.
  const struct {
    std::optional<long double> a, b;
    std::optional<uint8_t> op;
    std::optional<bool> result;  // nullopt: the attribute keeps its value
    const char* raised;
  } cases[] = {
      {2, 1, coMore, true, ""},
      {5, std::nullopt, coEqual, false, ""},
      {std::nullopt, 0, coEqual, true, ""},
      {3, 3, doTransfer, true, ""},
      {3, 3, doAdd, false, ""},
      {3, 4, coLessEqual, true, ""},
      {3, 4, std::nullopt, std::nullopt, ""},
      {std::nullopt, std::nullopt, coEqual, std::nullopt, ""},
      {3, 4, coInside, std::nullopt, "case Operation of: out of range"},
  };
  for (const auto& c : cases) {
    NewFrame();
    // Type 4 is the type the fixture's logic nodes carry, so the target takes a logic result.
    Target(4);
    if (c.a) Sources(1, {*c.a});
    if (c.b) Sources(2, {*c.b});
    if (c.op) Source(3, Op(*c.op));
    const std::string raised = RaisedBy([&] { func.CalcResult(*frame_, 1); });
    EXPECT_EQ(raised, c.raised);
    if (!c.result) {
      EXPECT_EQ(NewValue(), nullptr) << "untouched";
      continue;
    }
    EXPECT_EQ(NewLogic(), c.result);
  }
  // One source per parameter.
  NewFrame();
  // Parameter 1 gets two sources, and the calculation raises rather than picking one of them.
  Sources(1, {3, 4});
  Source(3, Op(coEqual));
  EXPECT_EQ(RaisedBy([&] { func.CalcResult(*frame_, 1); }), "assigned(Rec.ParamValue): 3");
}

// The logic functionals, each row one step: the current value C, the impulse, the
// sources a rereading would see, the result and whether the sources were read.
TEST_F(LogicFuncsTest, LogicStepsDecideByOneSourceOrReread) {
  TInFunc_LogicNot notFunc;
  TInFunc_LogicAND andFunc;
  TInFunc_LogicOR orFunc;
  enum TKind { kAgain, kDirect, kResetData, kUnsetData, kResetEvent, kUnsetEvent };
  // A false source settles AND and a true one settles OR, so such an impulse needs no reading. A
  // rereading is due when the source that may have held the result changes or leaves: with AND at
  // false, a source turning true proves nothing about the others. An AND at true stays true when
  // another true arrives.
  const struct {
    const char* name;
    TInFunc_LogicResultANDParams* func;
    std::optional<bool> current;
    TKind kind;
    std::optional<bool> impulse;  // the direct new value or the unset / reset value
    // Some rows that must not read carry sources contradicting the result. For "AND: a false
    // source decides" a rereading would find only true and give true instead of false.
    std::vector<std::optional<bool>> sources;
    bool result;
    bool reread;
  } rows[] = {
      {"AND over true, true, false", &andFunc, std::nullopt, kAgain, {}, {true, true, false}, false, true},
      {"AND: false source becomes true", &andFunc, false, kDirect, true, {true, true, true}, true, true},
      {"AND: a false source decides", &andFunc, true, kDirect, false, {true}, false, false},
      {"AND: false stays false", &andFunc, false, kDirect, false, {true}, false, false},
      {"AND: reset false", &andFunc, true, kResetData, false, {true}, false, false},
      {"AND: reset true onto true", &andFunc, true, kResetData, true, {true}, true, false},
      {"AND: reset true onto false", &andFunc, false, kResetData, true, {true}, true, true},
      {"AND: the false source leaves", &andFunc, false, kUnsetData, false, {true, true}, true, true},
      {"AND: a source leaves (event)", &andFunc, false, kUnsetEvent, {}, {true}, true, true},
      {"AND over an absent source", &andFunc, std::nullopt, kAgain, {}, {std::nullopt, true}, false, true},
      {"OR: reset with true", &orFunc, false, kResetData, true, {false, false}, true, false},
      {"OR: reset false onto false", &orFunc, false, kResetData, false, {true}, false, false},
      {"OR: reset false onto true", &orFunc, true, kResetData, false, {false}, false, true},
      {"OR: a true source decides", &orFunc, false, kDirect, true, {}, true, false},
      {"OR: true turns false", &orFunc, true, kDirect, false, {false, false}, false, true},
      {"OR: unset a false source", &orFunc, true, kUnsetData, false, {}, true, false},
      {"OR: unset the true source", &orFunc, true, kUnsetData, true, {false}, false, true},
      {"OR: reset event onto true", &orFunc, true, kResetEvent, {}, {}, true, false},
      {"NOT without source", &notFunc, std::nullopt, kAgain, {}, {}, true, true},
      {"NOT of true", &notFunc, std::nullopt, kDirect, true, {}, false, false},
      {"NOT reset false", &notFunc, false, kResetData, false, {}, true, false},
      {"NOT: the source leaves", &notFunc, false, kUnsetData, true, {}, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NewFrame();
    Target(4);
    // No current value means no node at all here, unlike Logic(nullopt), which builds a node with
    // a null atom. The absent sources on the next line are nil nodes in the same way, and AND
    // counts one as false.
    Current(row.current ? Logic(*row.current) : nullptr);
    for (const auto& source : row.sources) Source(1, source ? Logic(*source) : nullptr);
    frame_->impulseParam = 1;
    switch (row.kind) {
      case kAgain:
        break;
      case kDirect:
        // The old value is left out, so the step has only the new value and the current result to
        // go by.
        frame_->impulse = std::make_unique<TDirectIID>(nullptr, nullptr,
                                                       std::make_unique<TValRef>(Logic(row.impulse)));
        break;
      case kResetData:
      case kUnsetData:
        frame_->impulse = std::make_unique<TURDataIID>(row.kind == kResetData ? wpReset : wpUnset, true,
                                                       new TValRef(Logic(row.impulse)), nullptr);
        break;
      case kResetEvent:
      case kUnsetEvent:
        // An event carries the phase but no value. AND therefore rereads when a source leaves,
        // while OR already at true keeps it on a reset without reading.
        frame_->impulse = std::make_unique<TUREventIID>(row.kind == kResetEvent ? wpReset : wpUnset);
        break;
    }
    // Mode 1 calculates from the sources and goes with the rows without an impulse; mode 0 applies
    // the impulse.
    row.func->CalcResult(*frame_, row.kind == kAgain ? 1 : 0);
    EXPECT_EQ(NewLogic(), row.result);
    // Counts openings of parameter sources, so a needless rereading fails even when it would give
    // the right result.
    EXPECT_EQ(Opened() > 0, row.reread);
  }
}

TEST_F(LogicFuncsTest, LogicRefusesOtherParametersAndPhases) {
  TInFunc_LogicAND func;
  NewFrame();
  Target(4);
  frame_->impulse = std::make_unique<TDirectIID>(nullptr, nullptr, std::make_unique<TValRef>(Logic(true)));
  // The logic functionals take their sources through parameter 1 only, so an impulse naming
  // parameter 2 raises.
  frame_->impulseParam = 2;
  EXPECT_EQ(RaisedBy([&] { func.CalcResult(*frame_, 0); }), "CASE OUT OF RANGE: Rec.InImpulse.ParamIndex");
  frame_->impulse = std::make_unique<TURDataIID>(wpSet, true, new TValRef(Logic(true)), nullptr);
  // Back to the valid parameter, so that the error raised next comes from the phase: data impulses
  // are handled for reset and unset, not for wpSet.
  frame_->impulseParam = 1;
  EXPECT_EQ(RaisedBy([&] { func.CalcResult(*frame_, 0); }), "CASE OUT OF RANGE: D.Phase");
  const TFuncPnt point = Point();
  EXPECT_EQ(RaisedBy([&] { func.GetParamType(2, point); }), "CASE OUT OF RANGE: Param");
  EXPECT_EQ(func.GetParamShapes(1, point), 168);
}

}  // namespace
}  // namespace zn::test
