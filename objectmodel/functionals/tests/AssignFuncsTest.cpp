// The assignment, filter and sequence functionals against frames of their own: their
// declarations, their numbers in the registry, and what each impulse makes of the
// target.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omInFuncAssign.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn {
namespace {

using test::kNull;
using test::RaisedBy;
using test::TSrc;

// A frame that hands everything on to a test frame and notes the parameters opened, in
// order.
class TOpenOrderFrame final : public TInFrame {
 public:
  // The base gets the inner frame's own Exec(), so a functional run through this frame works on
  // the same execution state and the fixture's Result() still shows what it wrote.
  explicit TOpenOrderFrame(test::TTestFrame& inner) : TInFrame(inner.Exec()), inner_(inner) {}
  const TInImpulseData* ImpulseData() const override { return inner_.ImpulseData(); }
  int32_t ImpulseParam() const override { return inner_.ImpulseParam(); }
  // Notes the number before handing the call on, so a parameter counts as opened even when the
  // inner frame has no source for it.
  std::unique_ptr<TParamCursor> OpenParam(int32_t n, uint8_t kind, bool onlyTriggering) override {
    opened.push_back(n);
    return inner_.OpenParam(n, kind, onlyTriggering);
  }
  void PropagateListChange() override { inner_.PropagateListChange(); }
  bool CheckAtomDomain(const TAtomValue* atom) override { return inner_.CheckAtomDomain(atom); }
  std::string PointText() const override { return inner_.PointText(); }

  // Grows over every run made with this frame; a test that runs twice has to clear it in between.
  std::vector<int32_t> opened;

 private:
  // Held by reference and not owned: the inner frame has to outlive this one.
  test::TTestFrame& inner_;
};

// What one parameter's declaration is expected to hold. Rows are filled by position, so the five
// flags on one line must keep their order: set source, reverse source, iterative, unset, reset.
// The texts are UTF-8 and are compared after the declaration's own are converted.
struct TParamRow {
  std::string caption;
  std::string hint;
  bool multi;
  bool setSource, reverseSource, iterative, unset, reset;
};

// One expected declaration with the factory that makes the real one. Caption, symbol and
// description are UTF-8 and meet converted text, while name and image are compared as they stand.
// The two numbers after the texts are the result type and the target shapes, in that order.
struct TDeclRow {
  std::function<std::unique_ptr<TInFuncDeclImpl>()> make;
  const char* name;
  std::string caption, symbol, image, description;
  uint8_t resultType;
  uint8_t targetShapes;
  std::vector<TParamRow> params;
};

// Builds each declaration afresh through its factory and compares it field by field with a row.
// The parameter rows are derived from one another, so that each copy shows only the flag in which
// its class differs.
TEST(AssignDeclTest, EveryClassDeclaresItsTextsAndParameters) {
  // The starting row for the assignments: one source, which may be both read and written back,
  // iterative, and no handling of unset or reset. A change here reaches withoutUnset, back and
  // multy, and the signal's first parameter as well.
  const TParamRow equal = {"=", "простое равно", false, true, true, true, false, false};
  TParamRow withoutUnset = equal;
  withoutUnset.unset = true;
  // Copied from withoutUnset, not from equal, so it handles unset and takes many sources besides.
  TParamRow back = withoutUnset;
  back.multi = true;
  TParamRow multy = equal;
  multy.multi = true;
  // The signal's second parameter: many sources, but no writing back into them.
  const TParamRow events = {"События", "", true, true, false, false, false, false};
  const TParamRow blink = {"=", "простое равно", false, true, true, false, false, false};
  // Five parameters with the captions "1" to "5", each declared to handle both unset and reset.
  std::vector<TParamRow> sequence;
  for (const char* n : {"1", "2", "3", "4", "5"}) sequence.push_back({n, "", true, true, false, false, true, true});
  // Ten parameters whose captions carry their own number, from №1 to №10. None of them can be
  // written back.
  std::vector<TParamRow> first;
  for (int n = 1; n <= 10; ++n)
    first.push_back({"Значение №" + std::to_string(n), "", false, true, false, false, false, false});

  const std::vector<TDeclRow> rows = {
      {CreateInDecl<TInFunc_AnySimpleEqual>, "TInFunc_AnySimpleEqual", "Присвоение (с опустошением)", "=",
       "func_equal", "Присвоение значения источника (с опустошением)", 1, 172, {equal}},
      {CreateInDecl<TInFunc_AnySimpleEqualWithoutUnset>, "TInFunc_AnySimpleEqualWithoutUnset", "Присвоение",
       "=[nil]", "func_equal", "Присвоение", 1, 172, {withoutUnset}},
      {CreateInDecl<TInFunc_AtomBack>, "TInFunc_AtomBack", "Back [=* без опустошения инициализационное]", "Back",
       "func_equal", "Простое равно", 1, 172, {back}},
      // The "c" of this caption is the Latin letter, and the description ends in a blank.
      {CreateInDecl<TInFunc_AnyMultySimpleEqualWithClearing>, "TInFunc_AnyMultySimpleEqualWithClearing",
       "Присвоение (\x63 опустошением, из множества источников)", "=[nil]*", "func_equal",
       "Позволяет строить множество источников данных. Реагирует на выемку значения по Unset. ", 1, 172, {multy}},
      {CreateInDecl<TInFunc_SignalEqual>, "TInFunc_SignalEqual", "Равно по событию", "Равно по событию",
       "func_equal", "Равно по событию", 2, 172, {equal, events}},
      {CreateInDecl<TInFunc_BlinkLocker>, "TInFunc_BlinkLocker", "Шумовой фильтр", "Фильтр", "filter",
       "Передает изменение атрибута 1 раз, когда источник его значения меняется несколько раз за одно "
       "транзакционное действие.",
       1, 172, {blink}},
      {CreateInDecl<TInFunc_Sequence>, "TInFunc_Sequence", "Последовательный вызов источников", "Sequence",
       "create_peer_to_peer", "Последовательно опрашиваются входные параметры", 15, 168, sequence},
      {CreateInDecl<TInFunc_FirstActualValue>, "TInFunc_FirstActualValue", "Первое актуальное значение",
       "Первое актуальное значение", "func_case", "Берет первое не nil значение", 2, 172, first},
  };
  // The trace adds the class name to each failure, since all rows share the same checks.
  for (const TDeclRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<TInFuncDeclImpl> decl = row.make();
    EXPECT_EQ(decl->GetFuncClass().Name, std::string_view(row.name));
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Caption), row.caption);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Symbol), row.symbol);
    EXPECT_EQ(decl->Fields.ImageName, row.image);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Description), row.description);
    EXPECT_EQ(decl->ResultType, row.resultType);
    EXPECT_EQ(decl->TargetShapes(), row.targetShapes);
    // Fatal on purpose: the loop below indexes row.params by the declaration's own count, and a
    // declaration with more parameters than the row would read past the vector's end.
    ASSERT_EQ(decl->Params_.Count(), static_cast<int32_t>(row.params.size()));
    // Declared parameters are numbered from 1 and the expected rows from 0, hence n - 1 for the
    // row.
    for (int32_t n = 1; n <= decl->Params_.Count(); ++n) {
      SCOPED_TRACE(n);
      const TInParamRec& param = *decl->Params_.Item(n);
      const TParamRow& want = row.params[static_cast<size_t>(n - 1)];
      EXPECT_EQ(Cp1251ToUtf8(param.Caption()), want.caption);
      EXPECT_EQ(Cp1251ToUtf8(param.Hint), want.hint);
      EXPECT_EQ(param.MultiSource, want.multi);
      // Has no field in the row because the answer is the same for the parameters of all eight
      // classes.
      EXPECT_FALSE(param.IsList);
      EXPECT_EQ(param.AllowsSetSource, want.setSource);
      EXPECT_EQ(param.AllowsReverseSource, want.reverseSource);
      EXPECT_EQ(param.IterativeReverse_, want.iterative);
      EXPECT_EQ(param.HandlesUnset, want.unset);
      EXPECT_EQ(param.HandlesReset, want.reset);
    }
  }
  // The Latin letter, byte for byte.
  const std::string caption = CreateInDecl<TInFunc_AnyMultySimpleEqualWithClearing>()->Fields.Caption;
  // Takes the two characters after the bracket. The Cyrillic letter looks the same on screen but
  // is another byte in code page 1251, so only a comparison of the raw, unconverted caption tells
  // them apart.
  EXPECT_EQ(caption.substr(caption.find('(') + 1, 2), "c ");
}

// Pins the registry numbers, which other tests use to create functionals. Checks the way from
// class to number, from number to object and from the object back to its number, then which
// classes count as plain.
TEST(AssignDeclTest, TheRegistryHoldsEachClassAtItsNumber) {
  const TFuncManagerImpl* registry = FunctionalRegistry();
  ASSERT_NE(registry, nullptr);
  // Not a full list of the registry: the gaps between the numbers are not checked here.
  const std::pair<const TClassInfo*, int32_t> classes[] = {
      {&TInFunc_AnySimpleEqualWithoutUnset::StaticClass(), 1},
      {&TInFunc_AnySimpleEqual::StaticClass(), 3},
      {&TInFunc_AnyMultySimpleEqualWithClearing::StaticClass(), 4},
      {&TInFunc_FirstActualValue::StaticClass(), 11},
      {&TInFunc_AtomBack::StaticClass(), 21},
      {&TInFunc_Sequence::StaticClass(), 42},
      {&TInFunc_BlinkLocker::StaticClass(), 82},
      {&TInFunc_SignalEqual::StaticClass(), 88},
  };
  for (const auto& [funcClass, number] : classes) {
    SCOPED_TRACE(funcClass->Name);
    // The class is looked up among the incoming functionals; the kind is part of the key, here and
    // in the creation below.
    EXPECT_EQ(registry->IndexOfClass(funcClass, fkIncoming), number);
    std::unique_ptr<TFuncEx> made = registry->CreateFunc(fkIncoming, number);
    ASSERT_NE(made, nullptr);
    // Compares addresses: the object has to report the very class record that was registered, not
    // merely one of the same name.
    EXPECT_EQ(&made->ClassType(), funcClass);
    EXPECT_EQ(GetFuncDeclIndex(made.get()), number);
  }
  // The default incoming functional is the one at number 1, the assignment that keeps its value on
  // unset.
  EXPECT_EQ(&registry->GetDefaultInDecl(false)->GetFuncClass(), &TInFunc_AnySimpleEqualWithoutUnset::StaticClass());

  // The plain ones pass a value on unchanged, and so does what derives from them.
  const std::pair<const char*, bool> plain[] = {
      {"TInFunc_AnySimpleEqualWithoutUnset", true}, {"TInFunc_AnySimpleEqual", true},
      {"TInFunc_AnyMultySimpleEqualWithClearing", true}, {"TInFunc_AtomBack", true},
      {"TInFunc_SignalEqual", true}, {"TInFunc_BlinkLocker", false},
      {"TInFunc_Sequence", false}, {"TInFunc_FirstActualValue", false},
  };
  // Created by name this time, so the name lookup is covered too. One expected flag serves both
  // questions, because for these eight classes being plain and forwarding a date go together. The
  // filter is not plain, although its only parameter looks like that of an assignment.
  for (const auto& [name, expected] : plain) {
    std::unique_ptr<TFuncEx> made = registry->CreateFuncByName(fkIncoming, name);
    ASSERT_NE(made, nullptr) << name;
    EXPECT_EQ(registry->IsPlainInFunc(made.get()), expected) << name;
    EXPECT_EQ(registry->IsDateForwarding(dynamic_cast<const TInFuncDecl*>(made->GetDecl())), expected) << name;
  }
}

// Runs a functional directly on a frame, with no engine around it. A test sets up the frame first,
// then the sources, then the impulse, and only then calls CalcResult and reads Result().
class AssignFuncsTest : public test::FrameTest {
 protected:
  // One call: the impulse (or a recalculation), the sources of each parameter, the
  // current value; answers the new value.
  enum TKind { kAgain, kDirect, kData, kEvent };
  // One case of the table. A field that the kind of call does not use is still filled, with 0 or
  // none, because rows are built by position.
  struct TRow {
    const char* name;
    // Points at one of the fixture's own functionals; the row does not own it.
    TAtomIncomingFunc* func;
    TKind kind;
    uint8_t phase;  // of a data or event impulse
    TSrc current;
    TSrc delivered;  // the direct impulse's new value, or the data impulse's value
    // The outer position gives the parameter, the inner list its sources in order. {{5}, {1}}
    // gives 5 to parameter 1 and 1 to parameter 2; {{}} is a parameter without sources; {{none,
    // 7}} has a first source without a value.
    std::vector<std::vector<TSrc>> sources;
    TSrc result;
  };
  // Every row gets a new frame, so neither the value nor the impulse of an earlier row can leak
  // into the next one.
  TSrc Run(const TRow& row) {
    NewFrame(row.current);
    // Parameters count from 1 while the vector counts from 0: sources[0] belongs to parameter 1.
    for (size_t n = 0; n < row.sources.size(); ++n) Sources(static_cast<int32_t>(n + 1), row.sources[n]);
    switch (row.kind) {
      case kAgain:
        // No impulse is set: a recalculation is told apart by the second argument of CalcResult
        // alone.
        break;
      case kDirect:
        Direct(1, 1, row.delivered);
        break;
      case kData:
        URData(1, row.phase, row.delivered);
        break;
      case kEvent:
        UREvent(1, row.phase);
        break;
    }
    // 1 asks for a recalculation from the sources, 0 has the functional act on the impulse set
    // above.
    row.func->CalcResult(*frame_, row.kind == kAgain ? 1 : 0);
    return Result();
  }

  // One object of each class serves all the rows of a test; what changes from row to row lives in
  // the frame.
  TInFunc_AnySimpleEqual equal_;
  TInFunc_AnySimpleEqualWithoutUnset keep_;
  TInFunc_AtomBack back_;
  TInFunc_AnyMultySimpleEqualWithClearing multy_;
  TInFunc_SignalEqual signal_;
  TInFunc_Sequence sequence_;
  TInFunc_FirstActualValue first_;
};

TEST_F(AssignFuncsTest, EachImpulseGivesTheTargetItsValue) {
  // Stands for "no value at all", which the rows keep apart from kNull, a value that is null.
  // AtomBack, for one, takes 8 over either of them.
  const std::nullopt_t none = std::nullopt;
  // The columns are name, functional, kind, phase, current value, delivered value, sources,
  // result. Current values, mostly 3, differ from what is delivered or read, so the result tells
  // which one was used. On unset data, for instance, the first assignment goes from 3 to none, the
  // one without unset stays at 3, and the one over many sources reads them again. In "multy:
  // direct rereads" the delivered 8 is ignored and the 7 of the second source wins.
  const std::vector<TRow> rows = {
      {"equal: recalculated", &equal_, kAgain, 0, 3, none, {{5}}, 5},
      {"equal: recalculated without source", &equal_, kAgain, 0, 3, none, {{}}, none},
      {"equal: the last source wins", &equal_, kAgain, 0, 3, none, {{5, 6}}, 6},
      {"equal: direct", &equal_, kDirect, 0, 3, 8, {}, 8},
      {"equal: direct to nothing", &equal_, kDirect, 0, 3, none, {}, none},
      {"equal: reset data", &equal_, kData, wpReset, 3, 4, {}, 4},
      {"equal: unset data empties", &equal_, kData, wpUnset, 3, 4, {}, none},
      {"equal: reset event rereads", &equal_, kEvent, wpReset, 3, none, {{6}}, 6},
      {"equal: unset event empties", &equal_, kEvent, wpUnset, 3, none, {{6}}, none},
      {"without unset: recalculated", &keep_, kAgain, 0, 3, none, {{5}}, 5},
      {"without unset: no source keeps", &keep_, kAgain, 0, 3, none, {{}}, 3},
      {"without unset: a null source keeps", &keep_, kAgain, 0, 3, none, {{kNull}}, 3},
      {"without unset: unset data keeps", &keep_, kData, wpUnset, 3, 4, {}, 3},
      {"without unset: unset event keeps", &keep_, kEvent, wpUnset, 3, none, {{6}}, 3},
      {"without unset: reset data", &keep_, kData, wpReset, 3, 4, {}, 4},
      {"without unset: direct", &keep_, kDirect, 0, 3, 8, {}, 8},
      {"back: takes the first value", &back_, kDirect, 0, none, 8, {}, 8},
      {"back: keeps its value", &back_, kDirect, 0, 3, 8, {}, 3},
      {"back: takes a value over a null one", &back_, kDirect, 0, kNull, 8, {}, 8},
      {"back: unset data into nothing", &back_, kData, wpUnset, none, 4, {}, 4},
      {"back: reset data keeps", &back_, kData, wpReset, 3, 4, {}, 3},
      {"back: unset event keeps", &back_, kEvent, wpUnset, 3, none, {{6}}, 3},
      {"multy: an empty source and 7", &multy_, kAgain, 0, none, none, {{none, 7}}, 7},
      {"multy: 7 and a null source", &multy_, kAgain, 0, none, none, {{7, kNull}}, 7},
      {"multy: the last with a value wins", &multy_, kAgain, 0, none, none, {{5, 7}}, 7},
      {"multy: direct rereads", &multy_, kDirect, 0, 3, 8, {{none, 7}}, 7},
      {"multy: unset leaves no value", &multy_, kData, wpUnset, 7, 7, {{none}}, none},
      {"multy: unset event rereads", &multy_, kEvent, wpUnset, 7, none, {{5}}, 5},
      {"signal: recalculated", &signal_, kAgain, 0, 3, none, {{5}, {1}}, 5},
      {"signal: any impulse copies parameter 1", &signal_, kDirect, 0, 3, 9, {{5}, {1}}, 5},
      {"signal: without parameter 1", &signal_, kEvent, wpUnset, 3, none, {{}, {1}}, none},
      {"sequence: recalculated keeps", &sequence_, kAgain, 0, 3, none, {{5}, {6}}, 3},
      {"sequence: direct keeps", &sequence_, kDirect, 0, 3, 8, {{5}}, 3},
      {"sequence: data keeps", &sequence_, kData, wpUnset, 3, 8, {}, 3},
      {"sequence: event keeps", &sequence_, kEvent, wpReset, 3, none, {}, 3},
      {"first: missing, null, 5, 6", &first_, kAgain, 0, none, none, {{none}, {kNull}, {5}, {6}}, 5},
      {"first: on an impulse too", &first_, kDirect, 0, none, 1, {{}, {}, {}, {}, {}, {}, {}, {}, {}, {4}}, 4},
  };
  // A failing row is reported by its name and the remaining rows still run.
  for (const TRow& row : rows) EXPECT_EQ(Run(row), row.result) << row.name;
}

// The two assignments know only the phases reset and unset. wpSet falls outside their choice and
// has to raise, for data and event impulses alike.
TEST_F(AssignFuncsTest, ImpulsesOfAnotherPhaseAreRefused) {
  for (TAtomIncomingFunc* func : std::vector<TAtomIncomingFunc*>{&equal_, &keep_}) {
    // A new frame for each impulse, so the second check does not still see the first one's.
    NewFrame(3);
    URData(1, wpSet, 4);
    // The whole text is compared, including the name of the value that was out of range.
    EXPECT_EQ(RaisedBy([&] { func->CalcResult(*frame_, 0); }), "CASE OUT OF RANGE: D.Phase");
    NewFrame(3);
    UREvent(1, wpSet);
    EXPECT_EQ(RaisedBy([&] { func->CalcResult(*frame_, 0); }), "CASE OUT OF RANGE: D.Phase");
  }
  // AtomBack takes a delivered value whatever the phase.
  NewFrame();
  URData(1, wpSet, 4);
  back_.CalcResult(*frame_, 0);
  EXPECT_EQ(Result(), 4);
}

TEST_F(AssignFuncsTest, FirstActualValueLeavesTheNewValueWhenNoParameterHasOne) {
  NewFrame(3);
  // The new value is set to 42 beforehand while the current one is 3. Ending at 42 shows that the
  // functional wrote nothing; 3 would mean that it restored the old value, and none that it
  // cleared the target.
  exec_->single.SetNewValue(test::Number(number_, 42));
  // Both ways of having nothing are covered: a null value in parameter 1 and a source without a
  // value in parameter 5.
  Sources(1, {kNull});
  Sources(5, {std::nullopt});
  first_.CalcResult(*frame_, 1);
  EXPECT_EQ(Result(), 42);
}

TEST_F(AssignFuncsTest, SequenceReadsItsFiveParametersInOrder) {
  NewFrame(3);
  // Only parameter 2 has a source, yet all five are expected to be opened: the walk does not stop
  // at the first value found, nor skip the empty parameters.
  Sources(2, {5});
  TOpenOrderFrame frame(*frame_);
  sequence_.CalcResult(frame, 1);
  EXPECT_EQ(frame.opened, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // The 5 read from parameter 2 is not passed on: the sources are visited, but the target keeps
  // its 3.
  EXPECT_EQ(Result(), 3);
  // An impulse reads nothing.
  Direct(1, 1, 2);
  // Drops the five numbers of the first run; otherwise the check below would fail on them.
  frame.opened.clear();
  sequence_.CalcResult(frame, 0);
  EXPECT_TRUE(frame.opened.empty());
}

// Covers the five classes whose first parameter is declared as open to writing back; the sequence
// and the first actual value declare none such.
TEST_F(AssignFuncsTest, WrittenBackTheWishedValueGoesToTheSource) {
  NewFrame(3);
  // The wished value 11 differs from the current 3, so the check shows which of the two travels to
  // the source.
  exec_->single.SetNewValue(test::Number(number_, 11));
  // One record serves all five functionals: parameter 1 of this frame, with the wished value in
  // its execution state.
  TReverseRec rec{*frame_, 1, exec_->single};
  for (TCalcFuncBase* func : std::vector<TCalcFuncBase*>{&equal_, &keep_, &back_, &multy_, &signal_}) {
    EXPECT_EQ(test::Held(func->GetReverseValue(rec).get()), 11) << func->ClassName();
    EXPECT_TRUE(func->NeedsNoParamValues()) << "the other sources are not visited";
    // This asks the functional itself; the IterativeReverse_ flag in the declaration, set for the
    // same parameter, is a separate answer.
    EXPECT_FALSE(func->ParamIsIterative(1));
    EXPECT_TRUE(func->ParamAcceptsUnsetSource(1));
  }
  // AtomBack's result depends on what the target already holds: 3 stays against 8, while a null
  // value gives way. It therefore reports itself as self-dependent and has a compare kind of its
  // own.
  EXPECT_EQ(back_.GetCompareKind(), 2);
  EXPECT_TRUE(back_.isSelfDependent());
  EXPECT_EQ(keep_.GetCompareKind(), 0);
  EXPECT_FALSE(keep_.isSelfDependent());
}

// The target is of the number type, so a parameter that answers number_ follows its target, and
// one that answers type 1 does not.
TEST_F(AssignFuncsTest, ParameterTypesAndShapes) {
  NewFrame();
  const TFuncPnt point = Point();
  TType* any = decl_.GetType(1);
  EXPECT_EQ(equal_.GetParamType(1, point), number_);
  // The signal's parameter 1 behaves as in a plain assignment, with the same type and, further
  // down, the same shapes. Its event parameter takes the general type and has shapes of its own.
  EXPECT_EQ(signal_.GetParamType(1, point), number_);
  EXPECT_EQ(signal_.GetParamType(2, point), any);
  EXPECT_EQ(first_.GetParamType(7, point), number_);
  EXPECT_EQ(sequence_.GetParamType(3, point), any);
  EXPECT_EQ(signal_.GetParamShapes(1, point), equal_.GetParamShapes(1, point));
  EXPECT_EQ(signal_.GetParamShapes(2, point), 252);
  EXPECT_EQ(sequence_.GetParamShapes(1, point), 188);
  // Here the signal parts from the assignment it otherwise resembles: it accepts the target and
  // reports a loss of precision where the plain one does neither.
  EXPECT_TRUE(signal_.AcceptsTarget(point));
  EXPECT_FALSE(equal_.AcceptsTarget(point));
  EXPECT_TRUE(signal_.LosesPrecision(point, 0));
  EXPECT_FALSE(equal_.LosesPrecision(point, 0));
}

}  // namespace
}  // namespace zn
