// The incoming bases: dispatch of a call by mode and impulse, parameter shapes and
// values, the trace of a call, and the list operations on a list target.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn {
namespace {

using test::RaisedBy;
using test::TSrc;
using test::TTestFrame;

// The 10 bytes of an extended number in hexadecimal.
std::string Bits(long double value) {
  // Only the 10 value bytes are copied. Where long double is stored in 12 or 16 bytes the rest is
  // padding with no fixed content, and including it would make equal numbers look different.
  unsigned char bytes[10];
  std::memcpy(bytes, &value, sizeof bytes);
  std::string text;
  // Bytes go out in memory order, high half of each byte first. With the little-endian extended
  // format 1.0 gives 0000000000000080ff3f: the sign and exponent come last, so -0 and 0 differ
  // only in the final byte.
  for (const unsigned char byte : bytes) text += "0123456789abcdef"[byte >> 4], text += "0123456789abcdef"[byte & 15];
  return text;
}

// Notes which operation each call reached; can be told to fail.
class TRouteProbe : public TListIncomingFunc {
  ZN_CLASS(TRouteProbe, TListIncomingFunc)

 public:
  void Calc_Again(TInFrame&) override { Note("again"); }
  void Calc_Direct(TInFrame&, const TDirectIID&) override { Note("direct"); }
  void Calc_UREvent(TInFrame&, const TUREventIID&) override { Note("urevent"); }
  void Calc_URData(TInFrame&, const TURDataIID&) override { Note("urdata"); }
  void Calc_ListInsert(TInFrame&, const TListInsertIID&) override { Note("insert"); }
  void Calc_ListDelete(TInFrame&, const TListDeleteIID&) override { Note("delete"); }
  std::vector<std::string> calls;
  bool fail = false;

 private:
  // The name is recorded before the failure is raised, so a failing call still shows up in calls.
  void Note(const char* name) {
    calls.emplace_back(name);
    if (fail) RaiseError("сбой"_cp);
  }
};

// The same operations on an atom target.
class TAtomRouteProbe : public TAtomIncomingFunc {
  ZN_CLASS(TAtomRouteProbe, TAtomIncomingFunc)

 public:
  // The overrides stop at the routes an atom target has. There is none for a list insert or
  // delete, and the routing test expects both impulses to be refused.
  void Calc_Again(TInFrame&) override { calls.emplace_back("again"); }
  void Calc_Direct(TInFrame&, const TDirectIID&) override { calls.emplace_back("direct"); }
  void Calc_UREvent(TInFrame&, const TUREventIID&) override { calls.emplace_back("urevent"); }
  void Calc_URData(TInFrame&, const TURDataIID&) override { calls.emplace_back("urdata"); }
  std::vector<std::string> calls;
};

// An impulse class that neither base has a route for. It drives the refusal branch of the atom and
// the list dispatch alike.
class TUnknownIID : public TInImpulseData {
  ZN_CLASS(TUnknownIID, TInImpulseData)
};

class IncomingBasesTest : public test::FrameTest {};

// Each impulse goes through both probes in mode 0, then through mode 1 and the invalid mode 2. The
// recorded names show the route taken, the error text shows a refusal.
TEST_F(IncomingBasesTest, ModeZeroRoutesEachImpulseClassAndModeOneIgnoresIt) {
  struct TRow {
    // A factory and not an instance, because the frame takes ownership of the impulse it is given.
    std::function<std::unique_ptr<TInImpulseData>()> make;
    const char* atom;  // empty: refused by the atom base
    // Empty has the same meaning here: the list base must refuse the impulse.
    const char* list;
  };
  const std::vector<TRow> rows = {
      {[] { return std::make_unique<TDirectIID>(); }, "direct", "direct"},
      {[] { return std::make_unique<TURDataIID>(wpReset, false, nullptr, nullptr); }, "urdata", "urdata"},
      {[] { return std::make_unique<TUREventIID>(wpUnset); }, "urevent", "urevent"},
      {[] { return std::make_unique<TListInsertIID>(); }, "", "insert"},
      {[] { return std::make_unique<TListDeleteIID>(); }, "", "delete"},
      {[] { return std::make_unique<TUnknownIID>(); }, "", ""},
  };
  for (const TRow& row : rows) {
    // New probes for each row, so the recorded calls can be compared with a list of exactly one
    // name.
    TAtomRouteProbe atom;
    TRouteProbe list;
    TTestFrame& frame = NewFrame();
    frame.impulse = row.make();
    SCOPED_TRACE(frame.impulse->ClassName());
    // RaisedBy catches the refusal and returns its message, so a row that is refused does not end
    // the loop and the other probe still runs.
    const std::string atomError = RaisedBy([&] { atom.CalcResult(frame, 0); });
    const std::string listError = RaisedBy([&] { list.CalcResult(frame, 0); });
    // Looks at the first character: a zero there means an empty string, which selects the check of
    // the error text in place of the check of the recorded call.
    if (*row.atom != 0)
      EXPECT_EQ(atom.calls, std::vector<std::string>{row.atom});
    else
      EXPECT_EQ(atomError, "IF ... ELSE ...: Data is ...");
    if (*row.list != 0)
      EXPECT_EQ(list.calls, std::vector<std::string>{row.list});
    else
      EXPECT_EQ(listError, "IF ... ELSE ...: Data is ...");

    // A full recalculation never looks at the impulse, whatever its class.
    atom.calls.clear();
    // Without clearing, the mode 0 entry would still be in the vector and the comparison with a
    // single "again" would fail.
    list.calls.clear();
    atom.CalcResult(frame, 1);
    list.CalcResult(frame, 1);
    EXPECT_EQ(atom.calls, std::vector<std::string>{"again"});
    EXPECT_EQ(list.calls, std::vector<std::string>{"again"});
    // The impulse is still set here, and for some rows it is a routable one, so the refusal comes
    // from the mode value alone.
    EXPECT_EQ(RaisedBy([&] { atom.CalcResult(frame, 2); }), "CASE OUT OF RANGE: mode");
    EXPECT_EQ(RaisedBy([&] { list.CalcResult(frame, 2); }), "CASE OUT OF RANGE: mode");
  }
  // A call without an impulse has no data to route by: refused like an unknown class.
  TAtomRouteProbe atom;
  TRouteProbe list;
  TTestFrame& frame = NewFrame();
  EXPECT_EQ(RaisedBy([&] { atom.CalcResult(frame, 0); }), "IF ... ELSE ...: Data is ...");
  EXPECT_EQ(RaisedBy([&] { list.CalcResult(frame, 0); }), "IF ... ELSE ...: Data is ...");
  // The refusal must come before any Calc_ method is entered, not after one has run.
  EXPECT_TRUE(atom.calls.empty());
  EXPECT_TRUE(list.calls.empty());
}

TEST_F(IncomingBasesTest, TheEngineEntriesTakeOnlyTheEnginesOwnPoint) {
  // The engine's entries unwrap the engine's execution point; a point of another class
  // is refused before the functional runs, whatever the mode.
  TAtomRouteProbe atom;
  // The returned frame is not needed; the calls below work on the execution point exec_ itself.
  NewFrame();
  // The two entries express the same choice differently: full false goes with mode 0 and full true
  // with mode 1.
  for (const bool full : {false, true}) {
    EXPECT_EQ(RaisedBy([&] { atom.Execute(*exec_, full); }), "Invalid class typecast");
    // The cast picks the CalcResult overload that takes the engine's point, rather than the one
    // taking a frame that the other tests call.
    EXPECT_EQ(RaisedBy([&] { atom.CalcResult(static_cast<TInExec&>(*exec_), full ? 1 : 0); }),
              "Invalid class typecast");
  }
  EXPECT_TRUE(atom.calls.empty());
}

// The answer depends on the target's kind and on the point. Going from the plain point to the one
// on "range" lowers the mask by 4 for both bases (168 to 164, 184 to 180), and a list target is 16
// above an atom target at either point.
TEST_F(IncomingBasesTest, ParametersAcceptTheShapesOfTheTarget) {
  TAtomRouteProbe atom;
  TRouteProbe list;
  TAttr* range = test::AddAttr(*type_, "range", number_, MakePhysics(false, 0, false, true));
  const TFuncPnt base = Point();
  const TFuncPnt complex(type_, range, ifkCalculate, 0);
  EXPECT_EQ(atom.GetParamShapes(1, base), 168);
  EXPECT_EQ(atom.GetParamShapes(1, complex), 164);
  EXPECT_EQ(list.GetParamShapes(1, base), 184);
  EXPECT_EQ(list.GetParamShapes(1, complex), 180);
  EXPECT_EQ(atom.GetParamMode(1), 0);
  EXPECT_EQ(list.GetParamMode(1), 2);
}

// Parameter 1 gets three sources and the value returned is 3, the last one. The caller owns what
// it gets, so it must be a different node from the one the frame keeps.
TEST_F(IncomingBasesTest, AnAtomParameterIsACopyOfItsLastSource) {
  TAtomRouteProbe atom;
  NewFrame();
  Sources(1, {1, 2, 3});
  std::unique_ptr<TCustomVal> value = atom.GetParamValue(*frame_, 1);
  EXPECT_EQ(test::Held(value.get()), 3);
  EXPECT_NE(value.get(), frame_->sources[1][2].get());
  // A parameter without sources gives a null pointer, not a node holding a null number, so callers
  // have to test the pointer first.
  EXPECT_EQ(atom.GetParamValue(*frame_, 2), nullptr) << "no source";
  atom.GetCalcParamValue(*frame_, 1);
  // One kind is noted per request, including the request for parameter 2 that found nothing. The
  // two GetParamValue calls ask with ifkNone, and only GetCalcParamValue asks with ifkCalculate.
  EXPECT_EQ(frame_->kinds, (std::vector<uint8_t>{ifkNone, ifkNone, ifkCalculate}));
}

TEST_F(IncomingBasesTest, ATracedCallEntersItsLineAndLeavesItAlsoOnFailure) {
  TInFunc_NumAdditive sum;
  TTestFrame& frame = NewFrame();
  frame.tracing = true;
  // A non-empty indent lets the test see both that the line is written with it, after the leading
  // dot, and that the call puts it back.
  frame.indent = "    ";
  sum.CalcResultLogged(frame, 1);
  // ASSERT rather than EXPECT, since the next line indexes the first element and must not run on
  // an empty trace.
  ASSERT_EQ(frame.trace.size(), 1u);
  EXPECT_EQ(frame.trace[0], ".    Obj: 7, attr: W.S, ElemNum=0, ParamI=1  / functional=TInFunc_NumAdditive");
  EXPECT_EQ(frame.indent, "    ");

  TRouteProbe failing;
  failing.fail = true;
  // The error has to reach the caller unchanged; restoring the indent must not swallow it.
  EXPECT_EQ(RaisedBy([&] { failing.CalcResultLogged(frame, 1); }), "сбой");
  EXPECT_EQ(frame.indent, "    ") << "restored after the failure";
  frame.tracing = false;
  failing.fail = false;
  failing.CalcResultLogged(frame, 1);
  // The two lines are the sum's and the failing probe's, so a call that raises has already written
  // its line. The third call adds none.
  EXPECT_EQ(frame.trace.size(), 2u) << "nothing traced when tracing is off";
}

// --- Number values -------------------------------------------------------------------

// A node of a class of its own that is no atom node.
class TPlainNode final : public TCustomVal {
 public:
  void ReadFromPoint(THDSPoint&, std::unique_ptr<THDSPoint>*) override {}
  void WriteToPoint(THDSPoint&) override {}
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TPlainNode>(); }
};

// An atom node of another class than the engine's; a copy copies its atom.
class TOtherAtomNode final : public TAtomVal {
 public:
  void ReadFromPoint(THDSPoint&, std::unique_ptr<THDSPoint>*) override {}
  void WriteToPoint(THDSPoint&) override {}
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TOtherAtomNode>(); }
  // The atom is cloned, so the copy and the source share no number and changing one leaves the
  // other as it was. The flag is ignored: the atom is copied whatever the caller passes.
  void Assign(const TCustomVal& source, bool) override {
    AssignHeader(source);
    atom_ = TAtomValue::Clone(GetAtomOfOrNil(&source));
  }
  // The node keeps ownership; the pointer is valid until the atom is replaced or extracted, or the
  // node is destroyed.
  TAtomValue* GetAtom() const override { return atom_.get(); }
  void SetAtom(std::unique_ptr<TAtomValue> atom) override { atom_ = std::move(atom); }
  // Leaves the node without an atom, and IsNull is true from then on.
  std::unique_ptr<TAtomValue> ExtractAtom() override { return std::move(atom_); }
  // Two states count as null: no atom at all, and an atom whose own null flag is set.
  bool IsNull() const override { return atom_ == nullptr || atom_->IsNull(); }
  // Does nothing, so the bits stored in the atom stay exactly as set and can be compared.
  void ApplyPrecision(uint16_t) override {}
  TAtomEquality CompareEqual(const TAtomVal&) const override { return aeUndetermined; }

 private:
  std::unique_ptr<TAtomValue> atom_;
};

// The node's classes, header, null state and number bits (all 10 bytes), for comparing
// two values exactly: -0 and 0 differ here.
std::string Describe(const TCustomVal* value) {
  if (value == nullptr) return "nil";
  std::ostringstream out;
  // typeid on the dereferenced pointer gives the dynamic class, so replacing a node by one of
  // another class shows even when the number is equal. The int conversions print digits where a
  // byte-sized type would print a character.
  out << typeid(*value).name() << " type=" << value->GetType() << " method=" << int{value->GetMethod()}
      << " complex=" << int{value->GetComplex()};
  const TAtomValue* atom = GetAtomOfOrNil(value);
  if (atom == nullptr) return out.str() + " no atom";
  out << ' ' << typeid(*atom).name() << (atom->IsNull() ? " null" : "");
  // The bits are written even when the atom is null, so a null that keeps 9 and a null holding 0
  // give different texts. Atoms that are not TAtomFloat are described by class and null state
  // only.
  if (const auto* number = dynamic_cast<const TAtomFloat*>(atom)) out << ' ' << Bits(number->GetValue());
  return out.str();
}

// What the call gives, or the class and message of what it raises.
template <typename F>
std::string Outcome(F&& call) {
  // Turning a failure into text lets one comparison cover both endings: two calls agree if they
  // return the same description or raise the same class with the same message.
  try {
    return call();
  } catch (const std::exception& e) {
    return std::string("raises ") + typeid(e).name() + ": " + e.what();
  }
}

class NumberValuesTest : public test::FrameTest {
 protected:
  struct TCase {
    const char* name;
    // Builds a new node on each call. The tests change the nodes they get, and often need two
    // equal but separate ones.
    std::function<std::unique_ptr<TCustomVal>()> make;
  };

  // Every shape of value a number functional can be handed: none, another kind of node,
  // atom nodes without an atom, with a null one, with numbers whose bits matter (signed
  // zero, extremes), with another header, of another node class, of another atom kind.
  std::vector<TCase> Cases() {
    // Takes over the raw atom pointer, which is why callers pass release() or a plain new. Without
    // a type the node gets the fixture's number type.
    auto node = [this](TAtomValue* atom, TType* type = nullptr) {
      return std::unique_ptr<TCustomVal>(
          CreateAtomValOf(type != nullptr ? type : number_, std::unique_ptr<TAtomValue>(atom), vcSimple));
    };
    // Sets no type, method or complexity, so these nodes keep the header a new TOtherAtomNode
    // starts with.
    auto other = [](std::unique_ptr<TAtomValue> atom) {
      auto made = std::make_unique<TOtherAtomNode>();
      made->SetAtom(std::move(atom));
      return std::unique_ptr<TCustomVal>(std::move(made));
    };
    return {
        {"nil", [] { return nullptr; }},
        {"a node that is no atom node", [] { return std::make_unique<TPlainNode>(); }},
        {"an atom node without atom", [] { return std::make_unique<TAtomValImpl>(); }},
        {"a null number", [this] { return test::Number(number_, test::kNull); }},
        {"a null number that keeps 9",
         [node] {
           // The flag is set after the value, so 9 stays stored under the null. Such a value must
           // count as 0: moved by 3.25 it has to become 3.25, not 12.25.
           std::unique_ptr<TAtomValue> atom = TAtomFloat::CreateValue(9);
           atom->SetNullFlag(true);
           return node(atom.release());
         }},
        {"5", [this] { return test::Number(number_, 5); }},
        {"-0", [this] { return test::Number(number_, -0.0L); }},
        {"-2.5 of another type, a range kept outside",
         [this, node] {
           // Type, method and complexity all differ from the other rows. Describe prints the
           // three, so a copy that loses its header is noticed.
           std::unique_ptr<TCustomVal> value = node(TAtomFloat::CreateValue(-2.5L).release(), type_);
           value->SetMethod(vmOutside);
           value->SetComplex(vcInterval);
           return value;
         }},
        {"the largest number",
         [node] { return node(TAtomFloat::CreateValue(std::numeric_limits<long double>::max()).release()); }},
        {"the smallest denormal",
         [node] { return node(TAtomFloat::CreateValue(std::numeric_limits<long double>::denorm_min()).release()); }},
        {"7 in another node class", [other] { return other(TAtomFloat::CreateValue(7)); }},
        {"a null number in another node class",
         [other] {
           std::unique_ptr<TAtomValue> atom = std::make_unique<TAtomFloat>();
           return other(std::move(atom));
         }},
        {"an index 7", [node] { return node(TAtomIndex::CreateValue(7).release()); }},
        {"a null index", [node] { return node(new TAtomIndex()); }},
    };
  }
};

// The expected number is 0 when there is no atom or a null one, otherwise what ValAsFloat gives.
// If ValAsFloat raises for a row, NumberOrZero must raise the same error.
TEST_F(NumberValuesTest, ANumberReadsAsTheAccessorsReadIt) {
  for (const TCase& row : Cases()) {
    SCOPED_TRACE(row.name);
    const std::unique_ptr<TCustomVal> value = row.make();
    const std::string expected = Outcome([&] {
      const TAtomValue* atom = GetAtomOfOrNil(value.get());
      return Bits(atom == nullptr || atom->IsNull() ? 0 : ValAsFloat(value.get(), 0));
    });
    EXPECT_EQ(Outcome([&] { return Bits(NumberOrZero(value.get())); }), expected);
    const TAtomValue* atom = GetAtomOfOrNil(value.get());
    // Absent covers a null pointer, a node without an atom and a null atom alike; a stored 0 or -0
    // is present.
    EXPECT_EQ(IsAbsentValue(value.get()), atom == nullptr || atom->IsNull());
  }
}

// ValSetFloat is the reference and SetNumber must leave the same node class, header, null state
// and bits, or fail the same way.
TEST_F(NumberValuesTest, ANumberIsSetAsTheAccessorSetsIt) {
  for (const TCase& row : Cases())
    for (const long double number : {-0.0L, 7.5L}) {
      SCOPED_TRACE(std::string(row.name) + " set to " + Bits(number));
      // Two separate nodes of the same shape, because both setters write in place; sharing one
      // would hand the second call an already changed value.
      const std::unique_ptr<TCustomVal> expected = row.make();
      const std::unique_ptr<TCustomVal> value = row.make();
      const std::string outcome = Outcome([&] {
        ValSetFloat(expected.get(), number);
        return Describe(expected.get());
      });
      EXPECT_EQ(Outcome([&] {
                  SetNumber(value.get(), number);
                  return Describe(value.get());
                }),
                outcome);
    }
}

TEST_F(NumberValuesTest, AMovedValueIsACopyWithItsNumberMoved) {
  // Zero deltas are not idle: -0 moved by 0 becomes +0, while -0 moved by -0 stays -0. Returning
  // the value unchanged for any zero delta would therefore give different bits.
  for (const TCase& row : Cases())
    for (const long double delta : {0.0L, -0.0L, 3.25L, -5.0L}) {
      SCOPED_TRACE(std::string(row.name) + " moved by " + Bits(delta));
      NewFrame();
      const std::unique_ptr<TCustomVal> current = row.make();
      const std::string before = Describe(current.get());
      // A copy of the current value (a number of the target's type when it is no atom
      // node with an atom), its number set to the old one plus delta.
      const std::string expected = Outcome([&] {
        std::unique_ptr<TCustomVal> value = TCustomVal::Clone(current.get(), true);
        if (GetAtomOfOrNil(value.get()) == nullptr) value = TCalcFuncBase::NewTargetFloat(*frame_, 0);
        ValSetFloat(value.get(), NumberOrZero(value.get()) + delta);
        return Describe(value.get());
      });
      // Declared outside the lambda so the node outlives the call and its address can be checked.
      // It stays null when the call raises.
      std::unique_ptr<TCustomVal> moved;
      EXPECT_EQ(Outcome([&] {
                  moved = TCalcFuncBase::MovedTargetFloat(*frame_, current.get(), delta);
                  return Describe(moved.get());
                }),
                expected);
      EXPECT_EQ(Describe(current.get()), before) << "the current value stays";
      if (moved != nullptr) {
        // Even a zero delta must give a new node, never the current one.
        EXPECT_NE(moved.get(), current.get());
      }
    }
}

TEST_F(NumberValuesTest, ASumFoldsEachSourceIntoItsNumber) {
  // The sum's fold (skipping null sources) and the total's (counting them as 0), each
  // against the plain fold: a sum made on the first source as 0 + source, then each
  // source added.
  const TInFunc_NumAdditive sum;
  const TInFunc_NumTotalize total;
  for (const bool skipNull : {true, false})
    for (const TSrc& start : std::vector<TSrc>{std::nullopt, 5, -0.0L})
      for (const TCase& row : Cases()) {
        SCOPED_TRACE(std::string(row.name) + (skipNull ? " into a sum" : " into a total") +
                     (start ? " from " + Bits(*start) : " first"));
        NewFrame();
        const std::unique_ptr<TCustomVal> source = row.make();
        const std::string expected = Outcome([&] {
          std::unique_ptr<TCustomVal> accumulated = test::Number(number_, start);
          // A null pointer changes nothing for either functional. A null number separates them:
          // with nothing accumulated the sum stays nil, while the total creates a 0.
          if (source == nullptr || (skipNull && IsAbsentValue(source.get()))) return Describe(accumulated.get());
          if (accumulated == nullptr) accumulated = TCalcFuncBase::NewTargetFloat(*attr_, 0);
          // Starting at 0 matters for signed zero: a first source of -0 gives 0 + -0 = +0, but an
          // accumulated -0 plus -0 stays -0.
          ValSetFloat(accumulated.get(), NumberOrZero(accumulated.get()) + NumberOrZero(source.get()));
          return Describe(accumulated.get());
        });
        std::unique_ptr<TCustomVal> accumulated = test::Number(number_, start);
        // The cast gives both branches of the conditional a common type, so one call serves the
        // sum and the total.
        EXPECT_EQ(Outcome([&] {
                    (skipNull ? static_cast<const TCalcFuncBase&>(sum) : total)
                        .FoldParamValue(*attr_, accumulated, source.get());
                    return Describe(accumulated.get());
                  }),
                  expected);
      }
}

TEST_F(NumberValuesTest, ADirectChangeMovesTheTargetAsTheGeneralRouteDoes) {
  // The sum and the total answer a direct change by moving the target's current value by
  // the source's new number minus its old one (the sum's subtracted parameter by minus
  // that). Each is driven through its route with every shape of old source, new source
  // and current target, against the general steps written out: both numbers read as the
  // accessors read them, the parameter told, then a copy of the current value (a number
  // of the target's type when it has none) with its number set.
  const std::vector<TCase> cases = Cases();
  // Reads through the accessors and not through NumberOrZero, so the expected change does not
  // depend on the function the functionals may use themselves.
  auto accessorNumber = [](const TCustomVal* value) {
    const TAtomValue* atom = GetAtomOfOrNil(value);
    return atom == nullptr || atom->IsNull() ? 0 : ValAsFloat(value, 0);
  };
  for (const bool isSum : {true, false})
    for (const TCase& oldRow : cases)
      for (const TCase& newRow : cases)
        for (const TCase& currentRow : cases)
          for (const int32_t param : {1, 2, 3}) {
            SCOPED_TRACE(std::string(isSum ? "sum" : "total") + ", from " + oldRow.name + " to " +
                         newRow.name + " over " + currentRow.name + ", parameter " + std::to_string(param));
            NewFrame();
            const std::unique_ptr<TCustomVal> oldSource = oldRow.make();
            const std::unique_ptr<TCustomVal> newSource = newRow.make();
            const std::unique_ptr<TCustomVal> current = currentRow.make();
            const std::string expected = Outcome([&] {
              // The change is worked out before the parameter is looked at. A source that cannot
              // be read as a number is therefore the expected failure even for parameter 3.
              const long double change = accessorNumber(newSource.get()) - accessorNumber(oldSource.get());
              long double delta = change;
              // From 5 to -2.5 the change is -7.5: the sum moves its target by -7.5 for parameter
              // 1 and by +7.5 for parameter 2, and refuses 3. The total moves by -7.5 for all
              // three. Negating also flips a zero: an unchanged 5 gives a delta of +0 for
              // parameter 1 but -0 for parameter 2.
              if (isSum) {
                if (param == 2)
                  delta = -change;
                else if (param != 1)
                  CaseOutOfRange("Rec.InImpulse.ParamIndex");
              }
              std::unique_ptr<TCustomVal> value = TCustomVal::Clone(current.get(), true);
              if (GetAtomOfOrNil(value.get()) == nullptr) value = TCalcFuncBase::NewTargetFloat(*frame_, 0);
              ValSetFloat(value.get(), NumberOrZero(value.get()) + delta);
              return Describe(value.get());
            });
            // The modifier gets its own clone, so the node used for the expected result stays
            // separate from the one the functional works on.
            exec_->single.SetOldValue(TCustomVal::Clone(current.get(), true));
            // Old source first, new source last. The impulse only refers to them; the unique_ptrs
            // above own both nodes and must outlive the call.
            frame_->impulse = std::make_unique<TDirectIID>(std::make_unique<TValRef>(oldSource.get(), false),
                                                           nullptr,
                                                           std::make_unique<TValRef>(newSource.get(), false));
            frame_->impulseParam = param;
            TInFunc_NumAdditive sum;
            TInFunc_NumTotalize total;
            TAtomIncomingFunc& func = isSum ? static_cast<TAtomIncomingFunc&>(sum) : total;
            EXPECT_EQ(Outcome([&] {
                        // Mode 0 with a TDirectIID takes the direct route; the outcome is then
                        // read from the single modifier's new value, not from a return value.
                        func.CalcResult(*frame_, 0);
                        return Describe(exec_->single.GetNewValue());
                      }),
                      expected);
          }

  // Without a single modifier the change is refused once both numbers are read.
  TTestFrame& frame = NewFrame();
  // Gives the execution point a list modifier, so there is no single modifier whose value could be
  // moved.
  exec_->list = std::make_unique<TListModifier>();
  Direct(1, 1, 2);
  TInFunc_NumAdditive sum;
  EXPECT_EQ(RaisedBy([&] { sum.CalcResult(frame, 0); }), "нет модификатора");
}

// --- List operations -----------------------------------------------------------------

class ListOpsTest : public test::FrameTest {
 protected:
  // A frame over a list attribute "L" of numbers keyed by numbers, holding the pairs.
  TTestFrame& ListFrame(std::initializer_list<std::pair<long double, long double>> items,
                        bool unique = false) {
    TAttr* list = test::AddAttr(*type_, "L", number_, MakePhysics(false, 1, false, false));
    // This number shows up again in the log text expected for a missing element, as L/56.
    list->IDA = 56;
    list->KeyType = number_;
    exec_ = std::make_unique<test::TTestExec>(type_, list);
    std::unique_ptr<TCustomVal> node = CreateValByPhysics(number_, 0, 1, vmInside, vcSimple);
    auto* values = dynamic_cast<TListVal*>(node.get());
    // Key type and uniqueness are set before any pair goes in, so the starting pairs are inserted
    // under the same rules as the later ones.
    values->SetKeyType(number_);
    values->SetKeyUnique(unique);
    // Ownership passes from node to the TListVal pointer handed to the modifier on the next line.
    // Without the release the list would be deleted twice.
    node.release();
    exec_->list = std::make_unique<TListModifier>(std::unique_ptr<TListVal>(values));
    // The pairs go straight into the list and not through the functional, so they do not add to
    // the frame's count of propagations.
    for (auto [key, data] : items) Insert(key, data);
    // Built last because the frame refers to the execution point, which was replaced above.
    frame_ = std::make_unique<test::TTestFrame>(*exec_);
    return *frame_;
  }
  // The atoms are temporaries that end with the statement, so their pointers are good only during
  // the Insert call.
  void Insert(long double key, long double data) {
    exec_->list->GetList()->Insert(TAtomFloat::CreateValue(key).get(), TAtomFloat::CreateValue(data).get());
  }
  TListVal& List() { return *exec_->list->GetList(); }
  static std::unique_ptr<TAtomValue> N(long double value) { return TAtomFloat::CreateValue(value); }
  // An atom that exists but is null, as opposed to a null pointer; the operations are tested with
  // both.
  static std::unique_ptr<TAtomValue> Null() {
    std::unique_ptr<TAtomValue> atom = TAtomFloat::CreateValue(0);
    TAtomValue::SetNull(atom.get());
    return atom;
  }

  // The operations under test are inherited from TListIncomingFunc and called directly, without
  // going through CalcResult.
  TRouteProbe list_;
};

// Three requests with no effect: null pointers, null atoms, and clearing an empty list. The real
// insert that follows shows the counter does move when an element changes.
TEST_F(ListOpsTest, NothingToInsertOrClearPropagatesNothing) {
  TTestFrame& frame = ListFrame({});
  list_.InsertElement(frame, nullptr, nullptr);
  list_.InsertElement(frame, Null().get(), Null().get());
  list_.ClearTarget(frame);
  EXPECT_EQ(frame.propagated, 0);
  EXPECT_EQ(List().Count(), 0);

  list_.InsertElement(frame, N(1).get(), N(10).get());
  EXPECT_EQ(frame.propagated, 1);
  // The modifier still describes the last change after the call, which is how the test reads what
  // was propagated.
  EXPECT_EQ(exec_->list->Kind, lmkInsert);
  EXPECT_EQ(TAtomValue::GetFloat(exec_->list->GetData()), 10);
  EXPECT_EQ(List().Count(), 1);
}

// Each element is a change of its own: three elements give three propagations, not one for the
// whole list. The modifier ends on key 3, so that element goes last.
TEST_F(ListOpsTest, ClearingDeletesAndPropagatesEveryElement) {
  TTestFrame& frame = ListFrame({{1, 10}, {2, 20}, {3, 30}});
  list_.ClearTarget(frame);
  EXPECT_EQ(frame.propagated, 3);
  EXPECT_EQ(List().Count(), 0);
  EXPECT_EQ(exec_->list->Kind, lmkDelete);
  EXPECT_EQ(TAtomValue::GetFloat(exec_->list->GetKey()), 3) << "the last one deleted";
}

TEST_F(ListOpsTest, AMissingElementIsAFailureOnlyWhereItMustExist) {
  TTestFrame& frame = ListFrame({{1, 10}});
  // With false as the last argument a missing element is accepted silently: no error, no
  // propagation and no log line. The empty log also proves that the lines checked below come from
  // the failing call.
  list_.RemoveElement(frame, N(2).get(), N(20).get(), false);
  EXPECT_EQ(frame.propagated, 0);
  EXPECT_TRUE(rec_.Lines("omIncomingFuncs").empty());

  // Caught by hand because the test needs the exception's code, attribute and object besides its
  // message.
  try {
    list_.RemoveElement(frame, N(2).get(), N(20).get(), true);
    ADD_FAILURE() << "no failure";
  } catch (const ETransactError& e) {
    // The text gives data before key: 20/2 is data 20 under key 2.
    EXPECT_EQ(Cp1251ToUtf8(e.BaseMessage()), "элемент списка не найден: value=20/2");
    EXPECT_EQ(e.Code(), 1);
    EXPECT_EQ(e.Attr(), exec_->GetAttr());
    ASSERT_NE(e.Object(), nullptr);
    EXPECT_EQ(e.Object()->GetIdo(), 7u);
  }
  // Log lines are held in code page 1251 and converted so they can be compared with the UTF-8
  // literals. The second line counts 1 element: the failed removal left the list as it was.
  std::vector<std::string> lines;
  for (const std::string& line : rec_.Lines("omIncomingFuncs")) lines.push_back(Cp1251ToUtf8(line));
  EXPECT_EQ(lines, (std::vector<std::string>{"элемент списка не найден: value=20/2",
                                             " объект: 7(W/32), атрибут:L/56, элементов:1"}));

  list_.RemoveElement(frame, N(1).get(), N(10).get(), true);
  EXPECT_EQ(frame.propagated, 1);
  EXPECT_EQ(List().Count(), 0);
}

TEST_F(ListOpsTest, OneKnownMetadataMayMissAnEmptyElement) {
  TTestFrame& frame = ListFrame({{1, 10}});
  // The exemption is set up from the type number and the guid together; the data passed must be
  // null as well.
  type_->IDT = 44;
  frame.guid = "{2FE918CC-6466-4435-A0F5-A45F4434E49C}";
  // An empty text means nothing was raised, although the element is missing and the last argument
  // says it must exist.
  EXPECT_EQ(RaisedBy([&] { list_.RemoveElement(frame, N(2).get(), Null().get(), true); }), "");
  EXPECT_NE(RaisedBy([&] { list_.RemoveElement(frame, N(2).get(), N(20).get(), true); }), "")
      << "data that is not empty";
  frame.guid = "{00000000-0000-0000-0000-000000000000}";
  // The same call as the one accepted above, with only the guid changed, fails again: type number
  // and null data are not enough.
  EXPECT_NE(RaisedBy([&] { list_.RemoveElement(frame, N(2).get(), Null().get(), true); }), "");
}

TEST_F(ListOpsTest, AUniqueKeyViolationCarriesTheAttributeAndTheObject) {
  TTestFrame& frame = ListFrame({{1, 10}}, true);
  try {
    // Key 1 is already there with 10, so 11 under the same key is refused even though the data
    // differs.
    list_.InsertElement(frame, N(1).get(), N(11).get());
    ADD_FAILURE() << "no failure";
  } catch (const TTR_List_Unique_Violation& e) {
    EXPECT_EQ(e.Attr(), exec_->GetAttr());
    ASSERT_NE(e.Object(), nullptr);
    EXPECT_EQ(e.Object()->GetIdo(), 7u);
  }
  // The violation ends the insert before anything is propagated.
  EXPECT_EQ(frame.propagated, 0);
}

TEST_F(ListOpsTest, AddingSkipsWhatIsThereWhenAsked) {
  TTestFrame& frame = ListFrame({{1, 10}});
  // The pair 1/10 exists, so with true as the last argument the call leaves the list at one
  // element.
  list_.AddElement(frame, N(1).get(), N(10).get(), true);
  EXPECT_EQ(List().Count(), 1);
  EXPECT_TRUE(list_.HasKey(frame, N(1).get(), N(10).get()));
  // A null key with null data matches nothing, even though the list is not empty.
  EXPECT_FALSE(list_.HasElement(frame, 0, Null().get(), Null().get()));
  list_.AddElement(frame, N(2).get(), N(20).get(), true);
  EXPECT_EQ(List().Count(), 2);
  // Two calls but one propagation: the skipped pair sent nothing on.
  EXPECT_EQ(frame.propagated, 1);
}

}  // namespace
}  // namespace zn
