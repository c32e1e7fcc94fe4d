// Counters read through the data engine over the real registry: session numbers in and
// out of a selection scope, relative to the object and shared with the in-words
// variant; the auto-increments inside and outside a modification; the recalculation
// order and the interleaving split by the layer of the object's address.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/dataengine/omDebugEvent.h"
#include "objectmodel/functionals/omSessionNumInc.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

// Outgoing numbers of the registry.
constexpr int32_t kAutoIncDeferred = 14;
constexpr int32_t kRecalc = 30;
constexpr int32_t kSignum = 38;
constexpr int32_t kOnlyComing = 39;
constexpr int32_t kOnlyExpense = 40;
constexpr int32_t kSessionNumInc = 55;
constexpr int32_t kSessionNumIncRelative = 56;
constexpr int32_t kSessionNumIncInWords = 60;
constexpr int32_t kAutoIncAtOnce = 78;

// Every test adds its attributes first, then calls Install, and only after that opens a
// modification with Begin and reads counters. A new test has to keep this order.
class CountersEngineTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    // AStoredCounterOfAnotherKindIsRefused writes a TAtomString into an attribute of type 10, so
    // that type needs the string atom class before the test starts.
    declaration_->GetType(10)->SetAtomClass(&TAtomString::StaticClass());
  }
  void TearDown() override {
    // OnExecute is static and outlives the test. InAction clears it too, but an exception leaving
    // the action would skip that line and leave a lambda holding references to dead locals.
    test::TTestAction::OnExecute = nullptr;
    RegistryWaveTest::TearDown();
  }
  // The element read through outgoing functional n; nullopt for no value, its text
  // otherwise (UTF-8).
  static std::optional<std::string> Read(TStructValImpl& object, const TAttr& attr, int32_t n,
                                         int32_t element = 0) {
    std::unique_ptr<TCustomVal> value = TDataEngineImpl::GetOutFuncValue(object, attr.IDA, nullptr, nullptr, n, element);
    const TAtomValue* atom = GetAtomOfOrNil(value.get());
    // Keeping "no value" apart from any text lets the recalculation test tell an absent result
    // from "0" or an empty string.
    if (atom == nullptr) return std::nullopt;
    return Cp1251ToUtf8(atom->GetAsString());
  }
  // Runs the step as a transaction action, which the posted actions follow.
  void InAction(const std::function<void()>& step) {
    // The lambda captures step by reference, which holds because it is used only until
    // ExecuteAction returns and is cleared right after.
    test::TTestAction::OnExecute = [&](test::TTestAction&) { step(); };
    test::TTestAction action("step", 0, 0);
    // The posted actions have run by the time this returns: the deferred test reads the
    // incremented number directly after InAction.
    Context().ExecuteAction(action);
    test::TTestAction::OnExecute = nullptr;
  }
};

TEST_F(CountersEngineTest, SessionNumbersCountPerSelectionPerObjectAndPerDeclaringType) {
  TAttr& n = Attr("N");
  TAttr& row = Attr("R");
  TType* other = test::AddType(*declaration_, "V", tkClass, {31});
  test::AddAttr(*other, "Тип"_cp, number_);
  test::AddAttr(*other, "Удален"_cp, declaration_->GetType(4));
  test::AddAttr(*other, "Сам"_cp, number_);
  TAttr& sameName = *test::AddAttr(*other, "N", number_);
  // A descendant of W holding W's attributes: they stay W's.
  TType* child = test::AddType(*declaration_, "W2", tkClass, {type_->IDT});
  // The attributes are added in this order so that N gets the same IDA in W2 as in W, since the
  // next check looks it up in the child by n.IDA.
  for (const char* name : {"Тип", "Удален", "Сам", "N"}) test::AddAttr(*child, Utf8ToCp1251(name), number_);
  // The counter name is built from the type that declares the attribute, so the point in W2 yields
  // W's name and not "W2.N".
  EXPECT_EQ(TSessionNumInc::CounterNameOf(TFuncPnt(child, child->Attrs()->GetAttr(n.IDA), ifkNone, 0)), "W.N");
  Install();
  TStructValImpl& a = Begin();
  std::unique_ptr<TStructValImpl> b = TStructValImpl::CreateNewObject(*type_, 0);
  std::unique_ptr<TStructValImpl> v = TStructValImpl::CreateNewObject(*other, 0);
  EXPECT_EQ(TSessionNumInc::CounterNameOf(TFuncPnt(type_, &n, ifkNone, 0)), "W.N");

  Context().PushNumbering();
  std::vector<std::optional<std::string>> rows;
  // The number advances with each read, not with each object: three reads of the same a give 1, 2,
  // 3.
  for (int i = 0; i < 3; ++i) rows.push_back(Read(a, n, kSessionNumInc));
  EXPECT_EQ(rows, (std::vector<std::optional<std::string>>{"1", "2", "3"}));
  EXPECT_EQ(Read(*v, sameName, kSessionNumInc), "1") << "the same full name in another type counts apart";
  // Three numeric reads came before, so the words say four. The read through V in between did not
  // move this counter, and the trailing space is part of the text.
  EXPECT_EQ(Read(a, n, kSessionNumIncInWords), "Четыре ") << "the in-words variant shares the counter";
  Context().PopNumbering();

  Context().PushNumbering();
  // The last scope ended at 4. Popping it dropped that count, so the pushed scope gives 1 and then
  // "Два " for the second read.
  EXPECT_EQ(Read(a, n, kSessionNumInc), "1") << "a new selection starts again";
  EXPECT_EQ(Read(a, n, kSessionNumIncInWords), "Два ");
  std::vector<std::optional<std::string>> relative;
  // The count restarts whenever the object differs from that of the previous read: a, a gives 1,
  // 2, then b gives 1, and the return to a gives 1 again rather than 3. Reading R keeps this apart
  // from the reads of N above.
  for (TStructValImpl* object : {&a, &a, b.get(), &a}) relative.push_back(Read(*object, row, kSessionNumIncRelative));
  EXPECT_EQ(relative, (std::vector<std::optional<std::string>>{"1", "2", "1", "1"}));
  Context().PopNumbering();
}

TEST_F(CountersEngineTest, AutoIncrementsCountOnlyInsideAModification) {
  TAttr& counter = Attr("C");
  Install();
  // Reads the stored number directly, not through an outgoing functional, so checking it does not
  // advance it.
  const auto stored = [&](TStructValImpl& object) { return Get(object, counter); };

  // At once: each read executes its increment.
  TStructValImpl& object = Begin();
  Set(object, counter, 7);
  // The read yields the number from before its increment: 7 is returned and 8 stored, then 8 is
  // returned and 9 stored.
  EXPECT_EQ(Read(object, counter, kAutoIncAtOnce), "7");
  EXPECT_EQ(Read(object, counter, kAutoIncAtOnce), "8");
  EXPECT_EQ(stored(object), 9);

  // Deferred: two reads inside one action see the same number; both posted increments
  // set the number that was read plus 1.
  Set(object, counter, 7);
  std::vector<std::optional<std::string>> reads;
  InAction([&] {
    reads.push_back(Read(object, counter, kAutoIncDeferred));
    reads.push_back(Read(object, counter, kAutoIncDeferred));
    EXPECT_EQ(stored(object), 7) << "nothing counted before the action ends";
  });
  EXPECT_EQ(reads, (std::vector<std::optional<std::string>>{"7", "7"}));
  // Both increments write 7 + 1, so two deferred reads move the counter by one, to 8, where two
  // immediate reads moved it to 9.
  EXPECT_EQ(stored(*Context().GetCurrentObject()), 8);

  // No stored number counts from 0.
  std::unique_ptr<TStructValImpl> fresh = TStructValImpl::CreateNewObject(*type_, 0);
  EXPECT_EQ(Read(*fresh, counter, kAutoIncAtOnce), "0");
  EXPECT_EQ(stored(*fresh), 1);
  // The modification has to be closed before the read session opens, because the rest of the test
  // needs a state in which no modification is running.
  Engine().EndModify(false);

  // Outside a modification nothing counts.
  Engine().BeginRead(0, 0);
  TOutCallRec call;
  std::unique_ptr<TCustomVal> seven = test::NumberNode(number_, 7);
  // The call record holds a bare pointer, so seven stays owned by the test and must outlive both
  // calculations.
  call.Value = seven.get();
  for (int32_t n : {kAutoIncAtOnce, kAutoIncDeferred}) {
    std::unique_ptr<TFuncEx> func = FuncManager().CreateFunc(fkOutgoing, n);
    std::unique_ptr<TOutResult> result = dynamic_cast<TOutgoingFunc&>(*func).Calculate(call);
    EXPECT_EQ(test::Num(TValRef::GetVal(result->Value.get())), 7) << n;
  }
  // The functionals passed 7 through and left the node they were given unchanged.
  EXPECT_EQ(test::Num(seven.get()), 7);
  Engine().EndRead();
}

TEST_F(CountersEngineTest, AStoredCounterOfAnotherKindIsRefused) {
  TAttr& text = *test::AddAttr(*type_, "T", declaration_->GetType(10));
  Install();
  TStructValImpl& object = Begin();
  // The text would read as the number 7, so the refusal depends on the kind of the stored atom and
  // not on its content.
  std::unique_ptr<TAtomValue> atom = TAtomString::CreateValue("7");
  Data().SetValue(object, text, nullptr, 0, 0, nullptr, atom.get(), 0);
  EXPECT_THROW(Read(object, text, kAutoIncAtOnce), EInvalidCast);
}

TEST_F(CountersEngineTest, RecalcRecalculatesTheElementAndYieldsNoValue) {
  TAttr& source = Attr("S");
  TAttr& copy = Attr("Copy", 1);
  Connect(source, copy);
  TAttr& array = *test::AddAttr(*type_, "A", number_, MakePhysics(true, 0, false, false));
  array.ElementCount = 2;
  array.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, 1));
  Connect(source, array);
  Install();
  TStructValImpl& object = Begin();
  Set(object, source, 5);
  // The elements whose modification points open, as (IDA, element).
  std::vector<std::pair<int32_t, int32_t>> opened;
  // Installed after Set, so that points opened by writing the source are not recorded. The engine
  // keeps a pointer to opened, which is why the handler is removed at the end of the test.
  Data().SetDebugHandler(
      [](void* receiver, const TDEDebugEvent& event) {
        if (event.kind == 4 && event.begin == 1)
          static_cast<std::vector<std::pair<int32_t, int32_t>>*>(receiver)->emplace_back(event.ida, event.element);
      },
      &opened);
  EXPECT_EQ(Read(object, copy, kRecalc), std::nullopt);
  EXPECT_EQ(opened, (std::vector<std::pair<int32_t, int32_t>>{{copy.IDA, 0}}));
  // Each check compares the whole list, so the pairs from the previous read must go first.
  opened.clear();
  EXPECT_EQ(Read(object, source, kRecalc), std::nullopt) << "nothing to recalculate, still no value";
  EXPECT_TRUE(opened.empty());
  // Element 0 stands for the whole array here: with ElementCount 2 the points opened are 1 and 2,
  // while the plain attribute above reported element 0 itself.
  EXPECT_EQ(Read(object, array, kRecalc, 0), std::nullopt);
  EXPECT_EQ(opened, (std::vector<std::pair<int32_t, int32_t>>{{array.IDA, 1}, {array.IDA, 2}}))
      << "element 0 of an array recalculates every element";
  Data().SetDebugHandler(nullptr, nullptr);
}

TEST_F(CountersEngineTest, InterleavingSplitsByTheLayerOfTheObjectsAddress) {
  TAttr& amount = Attr("X");
  Install();
  TStructValImpl& object = Begin();
  Set(object, amount, 150);
  const struct {
    int32_t layer;
    const char* signum;
    const char* coming;
    const char* expense;
  } cases[] = {{2, "-150", "0", "150"}, {1, "150", "150", "0"}, {0, "150", "150", "150"}};
  for (const auto& c : cases) {
    // Only the layer changes between the cases; the stored amount stays 150. Layer 2 negates it
    // and counts it as expense, layer 1 as coming, and layer 0 lets it through all three
    // functionals with its sign kept.
    object.Addr().SetLayer(c.layer);
    EXPECT_EQ(Read(object, amount, kSignum), c.signum) << c.layer;
    EXPECT_EQ(Read(object, amount, kOnlyComing), c.coming) << c.layer;
    EXPECT_EQ(Read(object, amount, kOnlyExpense), c.expense) << c.layer;
  }
  std::unique_ptr<TStructValImpl> empty = TStructValImpl::CreateNewObject(*type_, 0);
  empty->Addr().SetLayer(2);
  // An amount that was never set reads as "0" and not as no value, even on layer 2, where the sign
  // is turned.
  for (int32_t n : {kSignum, kOnlyComing, kOnlyExpense}) EXPECT_EQ(Read(*empty, amount, n), "0") << n;
}

}  // namespace
}  // namespace zn
