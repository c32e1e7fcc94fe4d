// The additive analytic: running totals by key kept from the amounts of its two list
// parameters, the raw amounts it emits for the additive sockets, a second analytic fed
// by those emissions (and by the view on a full recalculation) holding the same totals,
// and the read-only view that presents totals as amounts. The algorithm runs over a
// frame double; the data engine runs it from keyed amounts of an object, over the
// standard store, and carries the emissions to a chained analytic.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/omInFunc_AdditiveAnalytic.h"
#include "objectmodel/functionals/omOutFuncLists.h"
#include "objectmodel/functionals/tests/FrameFixture.h"
#include "objectmodel/functionals/tests/ListFrameFixture.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

using test::RaisedBy;
using TPairs = std::vector<std::pair<long double, long double>>;

// (key, data) of every element of a list node, in its order.
TPairs PairsOf(TListVal* list) {
  // A null list gives no pairs, so a failed dynamic_cast at a caller looks the same as an empty
  // list. The walk moves the list's own position and leaves it on the last element.
  TPairs pairs;
  for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
    list->SetPosition(i);
    pairs.emplace_back(list->GetKeyAtom()->GetAsFloat(), list->GetValueAtom()->GetAsFloat());
  }
  return pairs;
}

// A raw amount emitted for the additive sockets: insert or delete, key, signed amount.
struct TEmission {
  uint8_t kind;
  long double key;
  // The sign belongs to the amount and not to the kind: 4 through the second parameter comes out
  // as an insert of -4, while a delete of 3 keeps its positive 3.
  long double amount;
  bool operator==(const TEmission&) const = default;
};

// One analytic over a keyed list target of its own.
struct TAnalytic {
  // Must stay declared ahead of frame: members are initialised in declaration order, and frame is
  // built over exec.
  test::TTestExec exec;
  test::TListFrame frame;
  std::vector<TEmission> emitted;

  // The comma expression puts the list modifier into exec before frame is constructed from it, so
  // the frame never sees an exec without its list.
  TAnalytic(TType* type, TAttr* attr, TType* number)
      : exec(type, attr), frame((exec.list = NewModifier(number), exec)) {
    // The hook also sees the ordinary edits of the totals; the Restricted flag singles out the raw
    // amounts. It captures this, so a TAnalytic must stay at one address for its whole life.
    frame.OnPropagate = [this](const TListModifier& modifier) {
      if (modifier.Restricted)
        emitted.push_back({modifier.Kind, modifier.GetKey()->GetAsFloat(), modifier.GetData()->GetAsFloat()});
    };
  }
  // Builds the empty list that receives the totals, with numbers for both keys and values.
  // Ownership goes from the node through the cast to the list, and from there into the modifier.
  static std::unique_ptr<TListModifier> NewModifier(TType* number) {
    std::unique_ptr<TCustomVal> node = CreateValByPhysics(number, 0, 1, vmInside, vcSimple);
    std::unique_ptr<TListVal> list(dynamic_cast<TListVal*>(node.release()));
    list->SetKeyType(number);
    return std::make_unique<TListModifier>(std::move(list));
  }
  TPairs Totals() { return PairsOf(exec.list->GetList()); }
};

class AdditiveFrameTest : public test::FrameTest {
 protected:
  // The base fixture runs first because type_ and number_ are used here. The key type makes the
  // target a keyed list.
  void SetUp() override {
    FrameTest::SetUp();
    target_ = test::AddAttr(*type_, "T", number_, MakePhysics(false, 1, false, false));
    target_->KeyType = number_;
  }
  // Made on the heap because the propagation hook holds the object's address.
  std::unique_ptr<TAnalytic> NewAnalytic() { return std::make_unique<TAnalytic>(type_, target_, number_); }
  // A list impulse of parameter n: the amount inserted (or deleted) at the key.
  void Impulse(TAnalytic& analytic, int32_t n, bool insert, long double key, long double amount) {
    atoms_.push_back(TAtomFloat::CreateValue(key));
    // Points at the atom itself and not at the vector's slot, so the next push_back may move the
    // slots without harming it.
    const TAtomValue* k = atoms_.back().get();
    atoms_.push_back(TAtomFloat::CreateValue(amount));
    std::unique_ptr<TListInsDelIID> data;
    if (insert)
      data = std::make_unique<TListInsertIID>();
    else
      data = std::make_unique<TListDeleteIID>();
    // The impulse gets plain pointers here; the atoms themselves stay in atoms_, which outlives
    // the calculation.
    data->SetKey(k);
    data->SetData(atoms_.back().get());
    analytic.frame.impulse = std::move(data);
    analytic.frame.impulseParam = n;
    // With 0 the functional applies the pending impulse. The full recalculation further down
    // passes 1 and fills the frame's sources instead.
    func_.CalcResult(analytic.frame, 0);
  }

  TAttr* target_ = nullptr;
  // One instance serves every analytic of a test, upstream, chained and rebuilt alike. That works
  // because the totals live in the target list of each frame and not in the functional.
  TInFunc_AdditiveAnalytic func_;
  // Keeps the keys and amounts of all impulses alive until the test ends.
  std::vector<std::unique_ptr<TAtomValue>> atoms_;
};

// Each amount moves the totals from its key on, and is emitted as it came, negated
// through the second parameter. A second analytic fed with the emissions holds the same
// totals after every step, and so does one recalculated from the view of the totals.
TEST_F(AdditiveFrameTest, KeepsRunningTotalsThatAChainedAnalyticRepeats) {
  struct TStep {
    int32_t param;
    long double key;
    long double amount;
    // The complete list expected after the step, so an entry that should have gone shows up as a
    // difference.
    TPairs after;
  };
  // An entry stays only while its total differs from the one before it, with 0 standing before the
  // first. In the second case 5 at key 1 and 3 at key 2 give 5 and 8; then -5 at key 1 leaves 0,
  // which goes, and 8 becomes 3. For an amount between keys, totals 1 and 3 at keys 1 and 3 take 5
  // at key 2: the new entry starts from the earlier total, 1 + 5 = 6, and the later one becomes 3
  // + 5 = 8.
  const struct {
    const char* name;
    std::vector<TStep> steps;
  } cases[] = {
      {"two amounts into an empty target", {{1, 1, 5, {{1, 5}}}, {1, 2, 3, {{1, 5}, {2, 8}}}}},
      {"the first total becomes 0 and goes",
       {{1, 1, 5, {{1, 5}}}, {1, 2, 3, {{1, 5}, {2, 8}}}, {1, 1, -5, {{2, 3}}}}},
      {"a total equal to the one before goes", {{1, 1, 5, {{1, 5}}}, {1, 3, 3, {{1, 5}, {3, 8}}}, {1, 3, -3, {{1, 5}}}}},
      {"an amount before every key moves them all", {{1, 2, 3, {{2, 3}}}, {1, 1, 4, {{1, 4}, {2, 7}}}}},
      {"an amount between keys moves the later ones", {{1, 1, 1, {{1, 1}}}, {1, 3, 2, {{1, 1}, {3, 3}}}, {1, 2, 5, {{1, 1}, {2, 6}, {3, 8}}}}},
      {"the negative parameter lowers the totals", {{2, 1, 4, {{1, -4}}}, {1, 2, 6, {{1, -4}, {2, 2}}}}},
      {"an amount of 0 into an empty target changes nothing", {{1, 1, 0, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TAnalytic> upstream = NewAnalytic();
    std::unique_ptr<TAnalytic> chained = NewAnalytic();
    for (const TStep& step : c.steps) {
      // Marks where this step's emissions begin, so that amounts already handed to the chained
      // analytic are not applied twice.
      const size_t from = upstream->emitted.size();
      Impulse(*upstream, step.param, true, step.key, step.amount);
      EXPECT_EQ(upstream->Totals(), step.after);
      for (size_t i = from; i < upstream->emitted.size(); ++i) {
        const TEmission& e = upstream->emitted[i];
        // Parameter 1 is right even for steps that came through parameter 2, since the emission
        // already carries the negated amount. Feeding parameter 2 here would turn the sign back.
        Impulse(*chained, 1, e.kind == lmkInsert, e.key, e.amount);
      }
      EXPECT_EQ(chained->Totals(), step.after) << "the raw amounts repeat the totals";
    }
    // Starts from an empty target and gets no impulses, so its totals can come from the view
    // alone. Totals 5 and 8 are read as amounts 5 and 3, which add up to 5 and 8 again.
    std::unique_ptr<TAnalytic> rebuilt = NewAnalytic();
    TOutCallRec call;
    call.Value = upstream->exec.list->GetList();
    std::unique_ptr<TOutResult> view = test::MakeOut<TOutFunc_AdditiveAnalytic>()->Calculate(call);
    // The frame gets a clone of its own, because the result still owns the view.
    rebuilt->frame.sources[1].push_back({nullptr, TCustomVal::Clone(TValRef::GetVal(view->Value.get()), false)});
    func_.CalcResult(rebuilt->frame, 1);
    EXPECT_EQ(rebuilt->Totals(), c.steps.back().after) << "a full recalculation reads the same amounts back";
  }
}

TEST_F(AdditiveFrameTest, EmitsTheRawAmountsUnderTheSuppressFlag) {
  std::unique_ptr<TAnalytic> analytic = NewAnalytic();
  Impulse(*analytic, 2, true, 1, 4);
  EXPECT_EQ(analytic->Totals(), (TPairs{{1, -4}}));
  EXPECT_EQ(analytic->emitted, (std::vector<TEmission>{{lmkInsert, 1, -4}})) << "emitted negated";
  // A delete through the first parameter lowers the total by its amount: -4 - 3 = -7.
  Impulse(*analytic, 1, false, 1, 3);
  EXPECT_EQ(analytic->Totals(), (TPairs{{1, -7}}));
  EXPECT_EQ(analytic->emitted.back(), (TEmission{lmkDelete, 1, 3}));
  EXPECT_FALSE(analytic->exec.list->Restricted) << "the flag is cleared after the emission";

  // Only the emissions pass an additive socket; other functionals refuse them.
  std::unique_ptr<TOutgoingFunc> additive = test::MakeOut<TOutFunc_AdditiveAnalytic>();
  std::unique_ptr<TOutgoingFunc> equal = test::MakeOut<TOutFunc_ListEqual>();
  // The same modifier is offered to both functionals, first with the flag clear and then with it
  // set, so the flag alone decides who accepts it.
  TListModifier& modifier = *analytic->exec.list;
  EXPECT_FALSE(additive->ClassAccepts(modifier)) << "an ordinary element edit stays upstream";
  EXPECT_TRUE(equal->ClassAccepts(modifier));
  modifier.Restricted = true;
  EXPECT_TRUE(additive->ClassAccepts(modifier));
  EXPECT_FALSE(equal->ClassAccepts(modifier));
  modifier.Restricted = false;

  // A failing emission still clears the flag.
  analytic->frame.failAt = analytic->frame.propagated + 3;
  EXPECT_EQ(RaisedBy([&] { Impulse(*analytic, 1, true, 1, 1); }), "сбой распространения");
  EXPECT_FALSE(analytic->exec.list->Restricted);
}

TEST_F(AdditiveFrameTest, TotalsAreRoundedHalfAwayFromZero) {
  // No decimals are kept, so each total is rounded to a whole number.
  target_->Exactness = 0;
  std::unique_ptr<TAnalytic> analytic = NewAnalytic();
  // 2.5 is stored as 3; rounding half to even would give 2. The next step starts from the stored 3
  // and not from 2.5, hence 3 - 2.5 = 0.5, which becomes 1.
  Impulse(*analytic, 1, true, 1, 2.5L);
  EXPECT_EQ(analytic->Totals(), (TPairs{{1, 3}}));
  Impulse(*analytic, 1, true, 2, -2.5L);
  EXPECT_EQ(analytic->Totals(), (TPairs{{1, 3}, {2, 1}})) << "3 - 2.5 = 0.5 rounds to 1";
}

TEST_F(AdditiveFrameTest, RefusesOtherPhasesAndIgnoresEmptyImpulses) {
  std::unique_ptr<TAnalytic> analytic = NewAnalytic();
  // A value and a bare event are guarded separately, as the two messages show. In the phase wpSet
  // both are refused.
  analytic->frame.impulse = std::make_unique<TURDataIID>(wpSet, true, new TValRef(test::Number(number_, 5)), nullptr);
  EXPECT_EQ(RaisedBy([&] { func_.CalcResult(analytic->frame, 0); }), "CASE OUT OF RANGE: D.Phase");
  analytic->frame.impulse = std::make_unique<TUREventIID>(wpSet);
  EXPECT_EQ(RaisedBy([&] { func_.CalcResult(analytic->frame, 0); }), "CASE OUT OF RANGE: UR.Phase");

  // An impulse without data and no impulse at all are different cases: the first has nothing to
  // apply, the second still lets the functional run.
  TIncomingImpulse impulse;
  EXPECT_FALSE(func_.ShouldExecute(&impulse)) << "no data";
  EXPECT_TRUE(func_.ShouldExecute(nullptr));
  // Each entry makes its value when called, so every impulse gets a fresh TValRef. Null, zero and
  // empty values cannot change a running total and are skipped before any calculation.
  const struct {
    const char* name;
    std::function<TValRef*()> value;
    bool executes;
  } values[] = {
      {"no value", [] { return nullptr; }, false},
      {"a zero", [&] { return new TValRef(test::Number(number_, 0)); }, false},
      {"a null float", [&] { return new TValRef(test::Number(number_, test::kNull)); }, false},
      {"an empty view", [] { return new TValRef(std::make_unique<TAdditiveList>()); }, false},
      {"an amount", [&] { return new TValRef(test::Number(number_, 2)); }, true},
  };
  for (const auto& v : values) {
    // The phase is wpReset here, and the same impulse object is reused with its data replaced for
    // each value.
    impulse.SetData(std::make_unique<TURDataIID>(wpReset, true, v.value(), nullptr));
    EXPECT_EQ(func_.ShouldExecute(&impulse), v.executes) << v.name;
  }
}

TEST_F(AdditiveFrameTest, TheViewReadsTotalsAsAmountsAndRefusesWrites) {
  // The totals become 5 at key 1 and 8 at key 2, which the view must show as 5 and 8 - 5 = 3.
  std::unique_ptr<TAnalytic> analytic = NewAnalytic();
  Impulse(*analytic, 1, true, 1, 5);
  Impulse(*analytic, 1, true, 2, 3);
  TOutCallRec call;
  call.Value = analytic->exec.list->GetList();
  std::unique_ptr<TOutgoingFunc> reader = test::MakeOut<TOutFunc_AdditiveAnalytic>();
  std::unique_ptr<TOutResult> result = reader->Calculate(call);
  auto* view = dynamic_cast<TAdditiveList*>(TValRef::GetVal(result->Value.get()));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(result->Second, nullptr);
  // A new view stands before its first element, so a reader has to set a position before asking
  // for a value.
  EXPECT_EQ(view->GetPosition(), -1);
  EXPECT_EQ(view->GetValueAtom(), nullptr) << "no element at position -1";
  EXPECT_EQ(PairsOf(view), (TPairs{{1, 5}, {2, 3}}));
  // Positions run from -1 to Count(). Both ends are legal places without an element, and going one
  // further raises an error.
  view->SetPosition(view->Count());
  EXPECT_EQ(view->GetValueAtom(), nullptr) << "the place after the last element holds nothing";
  EXPECT_EQ(view->GetKeyAtom(), nullptr);
  EXPECT_EQ(RaisedBy([&] { view->SetPosition(view->Count() + 1); }), "невозможно установить заданную позицию");
  std::unique_ptr<TAtomValue> key = TAtomFloat::CreateValue(2);
  std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
  // A successful search also moves the position, here to index 1, where the key is 2.
  EXPECT_TRUE(view->Find(0, key.get(), nullptr));
  EXPECT_EQ(view->GetPosition(), 1);
  EXPECT_EQ(view->GetValueAtom()->GetAsFloat(), 3);
  // Last goes to the place after the last element and not onto it, so reading a value straight
  // afterwards yields null.
  view->Last();
  EXPECT_EQ(view->GetPosition(), view->Count());

  // The messages differ in the case of their first letter, so each entry spells out its own text.
  const struct {
    const char* name;
    std::function<void()> call;
    std::string message;
  } refusals[] = {
      {"insert", [&] { view->Insert(key.get(), key.get()); }, "недопустимый вызов"},
      {"add", [&] { view->Add(key.get(), key.get()); }, "недопустимый вызов"},
      {"delete", [&] { view->DeleteCurrent(); }, "недопустимый вызов"},
      {"reset", [&] { view->Clear(); }, "Недопустимый вызов"},
      {"load", [&] { view->ReadFromPoint(*point, nullptr); }, "Недопустимый вызов"},
      {"save", [&] { view->WriteToPoint(*point); }, "Недопустимый вызов"},
      {"deep copy of another list", [&] { view->Assign(*analytic->exec.list->GetList(), true); }, "недопустимый вызов"},
  };
  for (const auto& r : refusals) {
    const std::optional<ETransactError> error = test::TransactErrorOf(r.call);
    // Stops the test here when nothing was raised, since the lines below dereference the error.
    ASSERT_TRUE(error.has_value()) << r.name;
    // The message is held in code page 1251 and has to be converted before it can equal the UTF-8
    // literals of the table.
    EXPECT_EQ(Cp1251ToUtf8(error->BaseMessage()), r.message) << r.name;
    EXPECT_EQ(error->Code(), 0) << r.name;
  }
  EXPECT_EQ(analytic->Totals(), (TPairs{{1, 5}, {2, 8}})) << "the view holds a copy of the totals";

  TAdditiveList empty;
  EXPECT_EQ(empty.Count(), 0);
  // Without elements both moves raise an error, although Last on a filled view accepts the place
  // after the end.
  EXPECT_EQ(RaisedBy([&] { empty.First(); }), "Count = 0");
  EXPECT_EQ(RaisedBy([&] { empty.Last(); }), "Count = 0");
  // A copy, shallow or deep, keeps the amounts.
  for (const bool deep : {false, true}) {
    std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(view, deep);
    EXPECT_EQ(PairsOf(dynamic_cast<TListVal*>(copy.get())), (TPairs{{1, 5}, {2, 3}})) << deep;
  }
  // The value from the earlier call is kept, so the mark is the sole difference from the call that
  // succeeded above.
  call.ListImpulseMark = true;
  EXPECT_EQ(RaisedBy([&] { reader->Calculate(call); }), "недопустимый вызов");
}

TEST_F(AdditiveFrameTest, DeclaresBothFunctionals) {
  const TFuncManagerImpl& registry = test::RealRegistry();
  // These indexes must agree with kAdditiveIn and kAdditiveOut below, which create the same
  // functionals by number.
  EXPECT_EQ(registry.IndexOfClass(&TInFunc_AdditiveAnalytic::StaticClass(), fkIncoming), 39);
  EXPECT_EQ(registry.IndexOfClass(&TOutFunc_AdditiveAnalytic::StaticClass(), fkOutgoing), 45);
  const auto* in = dynamic_cast<const TInFuncDeclImpl*>(registry.InDecls().GetItem(39));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(Cp1251ToUtf8(in->Fields.Caption), "Аддитивная аналитика");
  EXPECT_EQ(Cp1251ToUtf8(in->Fields.Description), "Аддитивная аналитика");
  EXPECT_EQ(in->Fields.ImageName, "func_analytic_add");
  EXPECT_EQ(in->Fields.Symbol, "A+");
  EXPECT_EQ(in->ResultType, 15);
  EXPECT_EQ(in->TargetShapes(), 152);
  // Asserted before the parameters are read by number; those numbers start at 1.
  ASSERT_EQ(in->Params().Count(), 2);
  EXPECT_EQ(in->Params_.Item(1)->Caption(), "A+");
  EXPECT_EQ(in->Params_.Item(2)->Caption(), "A+(neg)");
  // Both parameters take the same kind of source and differ in caption and in the sign given to
  // their amounts.
  for (int32_t n : {1, 2}) {
    EXPECT_TRUE(in->Params_.Item(n)->IsList && in->Params_.Item(n)->MultiSource) << n;
    EXPECT_EQ(func_.GetParamMode(n), 1);
    EXPECT_EQ(func_.GetParamShapes(n, Point()), 184);
    EXPECT_EQ(func_.GetParamType(n, Point()), decl_.GetType(14));
    EXPECT_TRUE(func_.ParamJoinsSources(n));
  }
  const auto* out = dynamic_cast<const TOutFuncDeclImpl*>(registry.OutDecls().GetItem(45));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Cp1251ToUtf8(out->Fields.Caption), "аддитивная аналитика");
  EXPECT_EQ(Cp1251ToUtf8(out->Fields.Symbol), "аддитивная аналитика");
  EXPECT_TRUE(out->KeyEqual && out->ListPassThrough);
  EXPECT_FALSE(out->IterativeMemory() || out->NotActive() || out->Reversible());
  EXPECT_EQ(out->SourceType(), 15);
}

// Over the real registry and data engine on the standard store: amounts A1, A2 with keys
// K1, K2 feed the analytic T through the key-passing functional, N with key KN its
// negative parameter; the analytic C reads T through the additive functional.
class AdditiveEngineTest : public test::StoredRegistryWaveTest {
 protected:
  void SetUp() override {
    StoredRegistryWaveTest::SetUp();
    // Both lists come first because Keyed connects to totals_ and the chain needs the two ends.
    totals_ = &KeyedList("T", kAdditiveIn);
    chained_ = &KeyedList("C", kAdditiveIn);
    // Both amounts feed parameter 1, which joins several sources, each with a key attribute of its
    // own.
    for (const char* name : {"1", "2"}) {
      amounts_.push_back(&Attr(std::string("A") + name));
      keys_.push_back(&Attr(std::string("K") + name));
      Keyed(*amounts_.back(), *keys_.back(), 1);
    }
    negative_ = &Attr("N");
    negativeKey_ = &Attr("KN");
    Keyed(*negative_, *negativeKey_, 2);
    // C takes T's amounts through its positive parameter, as their signs are already settled. The
    // installation is left to each test, so that a test can still change attributes before it.
    auto [out, in] = Connect(*totals_, *chained_);
    in->INParam = 1;
    out->SetFunc(FuncManager().CreateFunc(fkOutgoing, kAdditiveOut));
    chain_ = out;
  }
  // Positions in the registry, passed to CreateFunc as they are.
  static constexpr int32_t kAdditiveIn = 39;
  static constexpr int32_t kAdditiveOut = 45;
  static constexpr int32_t kKeyEqual = 17;

  TAttr& KeyedList(std::string_view name, int32_t calc) {
    TAttr& list = *test::AddAttr(*type_, name, number_, MakePhysics(false, 1, false, false));
    list.KeyType = number_;
    list.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, calc));
    return list;
  }
  // The amount feeds parameter n of T with the key read at its object.
  void Keyed(TAttr& amount, TAttr& key, int32_t n) {
    auto [out, in] = Connect(amount, *totals_);
    in->INParam = n;
    out->SetFunc(FuncManager().CreateFunc(fkOutgoing, kKeyEqual));
    // The key is not a source of T's parameter. It is read as context of the amount's socket:
    // GetCtxA names the key attribute and GetCtxS the socket it is reached through.
    TSocket* route = test::AddSocket(key);
    route->Vector = svIn;
    route->Kind = skMain;
    out->GetCtxA = &key;
    out->GetCtxS = route;
  }
  TPairs Totals(TStructValImpl& object, const TAttr& list) {
    // The value is held here until its pairs have been copied out.
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(list.IDA, 0);
    return PairsOf(dynamic_cast<TListVal*>(value.get()));
  }
  // The totals of the object's list as a read transaction sees them.
  TPairs StoredTotals(uint32_t ido, const TAttr& list) {
    TPairs pairs;
    // The object is opened anew from its number inside the read transaction, so the result comes
    // from committed data and not from an object left over from a writing transaction.
    Read([&] { pairs = Totals(*TStructValImpl::CreateByIdo(ido), list); });
    return pairs;
  }

  TAttr* totals_ = nullptr;
  TAttr* chained_ = nullptr;
  std::vector<TAttr*> amounts_;
  // Parallel to amounts_: the key at an index belongs to the amount at the same index.
  std::vector<TAttr*> keys_;
  TAttr* negative_ = nullptr;
  TAttr* negativeKey_ = nullptr;
  TSocket* chain_ = nullptr;  // T's socket to C
};

TEST_F(AdditiveEngineTest, KeyedAmountsOfAnObjectKeepItsTotals) {
  CalcAndInstall();
  TStructValImpl& object = Begin();
  // The keys are set before the amounts, so that each amount arrives with its key already known.
  Set(object, *keys_[0], 1);
  Set(object, *keys_[1], 2);
  Set(object, *amounts_[0], 5);
  Set(object, *amounts_[1], 3);
  EXPECT_EQ(Totals(object, *totals_), (TPairs{{1, 5}, {2, 8}}));
  std::unique_ptr<TCustomVal> read =
      TDataEngineImpl::GetOutFuncValue(object, totals_->IDA, nullptr, nullptr, kAdditiveOut, 0);
  EXPECT_EQ(PairsOf(dynamic_cast<TListVal*>(read.get())), (TPairs{{1, 5}, {2, 3}})) << "the view's amounts";
  // C is recalculated explicitly within the open transaction; the next test covers C following T
  // by itself.
  Data().Recalc(object, *chained_, 0);
  EXPECT_EQ(Totals(object, *chained_), (TPairs{{1, 5}, {2, 8}})) << "rebuilt from the view";

  // Replacing 5 by 0 takes 5 off both totals: key 1 falls to 0 and goes, key 2 falls from 8 to 3.
  Set(object, *amounts_[0], 0);
  EXPECT_EQ(Totals(object, *totals_), (TPairs{{2, 3}})) << "5 removed at key 1";
  // The negative amount gets its key first as well. Then 1 at key 2 lowers 3 to 2.
  Set(object, *negativeKey_, 2);
  Set(object, *negative_, 1);
  EXPECT_EQ(Totals(object, *totals_), (TPairs{{2, 2}}));
  // Recomputed from the sources as they now stand: A1 is 0 and leaves no entry, A2 gives 3 and N
  // takes off 1, so 2 remains at key 2.
  Data().Recalc(object, *totals_, 0);
  EXPECT_EQ(Totals(object, *totals_), (TPairs{{2, 2}})) << "a full recalculation of both parameters";
}

// C follows T transaction by transaction through the raw amounts T emits, which its
// socket hands on element by element (C's parameters take lists): it holds T's totals
// without being recalculated, and what a full recalculation from T's view gives.
TEST_F(AdditiveEngineTest, AChainedAnalyticFollowsTheAmountsItsSourceEmits) {
  CalcAndInstall();
  EXPECT_TRUE(chain_->isListIterate);
  // The number is what survives from one transaction to the next; the object is opened from it
  // each time.
  uint32_t ido = 0;
  Committed([&] { ido = TStructValImpl::CreateNewObject(*type_, 0)->GetIdo(); });
  // Every change is a transaction of its own, so C has to keep up commit by commit.
  auto set = [&](TAttr& attr, long double value) {
    Committed([&] { Set(*TStructValImpl::CreateByIdo(ido), attr, value); });
  };
  set(*keys_[0], 1);
  set(*keys_[1], 2);
  set(*negativeKey_, 2);
  // A changed amount counts by its difference. A1 going from 5 to 7 adds 2 to both totals, giving
  // 7 and 10; N takes 4 off key 2, leaving 6; A1 going to 0 removes 7, leaving -1 at key 2 alone;
  // A2 going from 3 to 5 brings that to 1.
  const struct {
    TAttr* attr;
    long double value;
    TPairs totals;
  } steps[] = {
      {amounts_[0], 5, {{1, 5}}},
      {amounts_[1], 3, {{1, 5}, {2, 8}}},
      {amounts_[0], 7, {{1, 7}, {2, 10}}},
      {negative_, 4, {{1, 7}, {2, 6}}},
      {amounts_[0], 0, {{2, -1}}},
      {amounts_[1], 5, {{2, 1}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.attr->Name + " " + std::to_string(static_cast<double>(step.value)));
    set(*step.attr, step.value);
    EXPECT_EQ(StoredTotals(ido, *totals_), step.totals);
    EXPECT_EQ(StoredTotals(ido, *chained_), step.totals);
  }
  // The recalculation must reproduce what the increments built up: 5 - 4 = 1 at key 2.
  Committed([&] { Data().Recalc(*TStructValImpl::CreateByIdo(ido), *chained_, 0); });
  EXPECT_EQ(StoredTotals(ido, *chained_), (TPairs{{2, 1}}));
}

// The totals keep the target's precision (0 here), raised to that of the attributes
// feeding it: (source precision, total of 2.5).
class AdditivePrecisionTest : public AdditiveEngineTest,
                              public ::testing::WithParamInterface<std::pair<uint16_t, long double>> {};

TEST_P(AdditivePrecisionTest, TotalsAreRoundedToTheLargestPrecisionOfTargetAndSources) {
  // Set before the installation, so that the source's precision is in place when the calculation
  // is prepared.
  amounts_[0]->Exactness = GetParam().first;
  CalcAndInstall();
  TStructValImpl& object = Begin();
  Set(object, *keys_[0], 1);
  Set(object, *amounts_[0], 2.5L);
  EXPECT_EQ(Totals(object, *totals_), (TPairs{{1, GetParam().second}}));
}

// With source precision 0 the total 2.5 is rounded to 3; with 2 the larger precision wins over the
// target's 0 and 2.5 is kept.
INSTANTIATE_TEST_SUITE_P(Precisions, AdditivePrecisionTest,
                         ::testing::Values(std::pair<uint16_t, long double>{0, 3},
                                           std::pair<uint16_t, long double>{2, 2.5L}));

}  // namespace
}  // namespace zn
