// The list functionals driven by the data engine: a list of values kept by the changes
// of its sources, and the chain maker, whose links to the previous and next objects are
// posted as actions that run after the action that changed the list, and are not
// posted while recorded transactions are re-executed; then lists kept element by element
// from the insertions and deletions of their source lists, over the standard store.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/functionals/omInFuncLists.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

// Over the real registry: the list of values 2, the chain maker 76, the list equality
// as the lists' outgoing functional.
class ListEngineTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    TAttr* self = type_->Attrs()->GetAttr(3);
    self->AType = type_;
    self->Physic = PhysOuter;
  }
  void TearDown() override {
    test::TTestAction::OnExecute = nullptr;
    RegistryWaveTest::TearDown();
  }
  TAttr& Ref(std::string_view name) { return *test::AddAttr(*type_, name, type_, PhysOuter); }
  // A list (inner, or with outer set kept as a stored list) calculated by the functional
  // of that number from the sources, parameter 1.
  TAttr& ListOf(TAttr& valueType, std::string_view name, int32_t calc, std::initializer_list<TAttr*> sources,
                bool outer = false) {
    const uint8_t physics = outer ? MakePhysics(false, 2, true, false) : MakePhysics(false, 1, false, false);
    TAttr& list = *test::AddAttr(*type_, name, valueType.AType, physics);
    list.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, calc));
    for (TAttr* source : sources) Connect(*source, list);
    return list;
  }
  static std::unique_ptr<TStructValImpl> Obj(uint32_t ido) { return TStructValImpl::CreateByIdo(ido); }
  // Runs the step as a transaction action, which the posted actions follow.
  void InAction(const std::function<void()>& step) {
    test::TTestAction::OnExecute = [&](test::TTestAction&) { step(); };
    test::TTestAction action("step", 0, 0);
    Context().ExecuteAction(action);
    test::TTestAction::OnExecute = nullptr;
  }
  // Sets a reference element to the object (0: empty).
  void SetRef(TStructValImpl& object, TAttr& attr, uint32_t ido) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(ido);
    Data().SetValue(object, attr, nullptr, 0, 0, nullptr, ido != 0 ? address.get() : nullptr, 0);
  }
  void SetEmpty(TStructValImpl& object, TAttr& attr) {
    std::unique_ptr<TAtomFloat> atom = TAtomFloat::CreateValue(0);
    TAtomValue::SetNull(atom.get());
    Data().SetValue(object, attr, nullptr, 0, 0, nullptr, atom.get(), 0);
  }
  // The object a reference element holds (0: none).
  uint32_t RefOf(uint32_t ido, const TAttr& attr) {
    std::unique_ptr<TCustomVal> value = Obj(ido)->GetAttrVal(attr.IDA, 0);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value.get()));
    return address != nullptr && !address->IsNull() ? address->GetIdo() : 0;
  }
  // The data of the list's elements, ascending: numbers, or the objects' IDOs.
  std::vector<long double> Elements(TStructValImpl& object, const TAttr& list) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(list.IDA, 0);
    std::vector<long double> items;
    auto* elements = dynamic_cast<TListVal*>(value.get());
    if (elements == nullptr) return items;
    for (int32_t i = 0; i < elements->Count(); ++i) {
      elements->SetPosition(i);
      const TAtomValue* atom = elements->GetValueAtom();
      if (const auto* address = dynamic_cast<const TAtomDataAddr*>(atom))
        items.push_back(address->GetIdo());
      else
        items.push_back(atom->GetAsFloat());
    }
    std::sort(items.begin(), items.end());
    return items;
  }
};

TEST_F(ListEngineTest, TheListOfValuesHoldsWhatItsSourcesHold) {
  TAttr& a = Attr("A");
  TAttr& b = Attr("B");
  TAttr& c = Attr("C");
  TAttr& list = ListOf(a, "L", 2, {&a, &b, &c});
  Install();
  TStructValImpl& object = Begin();
  Set(object, a, 10);
  Set(object, b, 20);
  Set(object, c, 30);
  EXPECT_EQ(Elements(object, list), (std::vector<long double>{10, 20, 30}));
  SetEmpty(object, b);
  EXPECT_EQ(Elements(object, list), (std::vector<long double>{10, 30}));
  Set(object, c, 5);
  EXPECT_EQ(Elements(object, list), (std::vector<long double>{5, 10}));
  // A rebuild reads every source again.
  Data().Recalc(object, list, 0);
  EXPECT_EQ(Elements(object, list), (std::vector<long double>{5, 10}));
}

// A holder H lists the objects its references A, B and C name; each listed object links
// to the previous one through Prev, and forward through Next, its pair.
class ChainEngineTest : public ListEngineTest {
 protected:
  void SetUp() override {
    ListEngineTest::SetUp();
    prev_ = &Ref("Prev");
    next_ = &Ref("Next");
    for (const char* name : {"A", "B", "C"}) refs_.push_back(&Ref(name));
    // A stored list, sorted by object: its last element is the object made last, the
    // end of the chain the maker links a new object to.
    chain_ = &ListOf(*refs_[0], "L", 76, {refs_[0], refs_[1], refs_[2]}, true);
    // Parameter 2 names the link; its socket passes no changes on.
    auto [out, in] = Connect(*prev_, *chain_, skMain, {});
    in->INParam = 2;
    Install();
    // The pair as the metadata's relation would make it.
    prev_->SetOppositeAttr(next_);
    next_->SetOppositeAttr(prev_);
  }
  // Opens the transaction and makes the holder and three objects, in that order.
  void MakeObjects() {
    holder_ = Begin().GetIdo();
    for (int32_t i = 0; i < 3; ++i) items_.push_back(TStructValImpl::CreateNewObject(*type_, 0)->GetIdo());
  }
  // Lists the object through the holder's reference r, in an action of its own.
  void List(size_t r, uint32_t ido) {
    InAction([&] { SetRef(*Obj(holder_), *refs_[r], ido); });
  }
  void ListAll() {
    for (size_t i = 0; i < 3; ++i) List(i, items_[i]);
  }
  // The objects of the holder's list in the list's own order.
  std::vector<uint32_t> Order() {
    std::unique_ptr<TCustomVal> value = Obj(holder_)->GetAttrVal(chain_->IDA, 0);
    std::vector<uint32_t> order;
    if (auto* list = dynamic_cast<TListVal*>(value.get()))
      for (int32_t i = 0; i < list->Count(); ++i) {
        list->SetPosition(i);
        order.push_back(dynamic_cast<const TAtomDataAddr&>(*list->GetValueAtom()).GetIdo());
      }
    return order;
  }
  std::vector<uint32_t> Links(const TAttr* link, const std::vector<uint32_t>& objects) {
    std::vector<uint32_t> links;
    for (uint32_t ido : objects) links.push_back(RefOf(ido, *link));
    return links;
  }
  // Lists the three objects and links them along the list's order, both ways, as the
  // relation of Prev and Next keeps them; answers that order.
  std::vector<uint32_t> ListAndLink() {
    ListAll();
    const std::vector<uint32_t> order = Order();
    for (size_t i = 0; i + 1 < order.size(); ++i)
      InAction([&] {
        SetRef(*Obj(order[i]), *next_, order[i + 1]);
        SetRef(*Obj(order[i + 1]), *prev_, order[i]);
      });
    return order;
  }

  TAttr* prev_ = nullptr;
  TAttr* next_ = nullptr;
  std::vector<TAttr*> refs_;
  TAttr* chain_ = nullptr;
  uint32_t holder_ = 0;
  std::vector<uint32_t> items_;
};

// The object last in the list, the one listed before, is the previous one of the object
// that joins it.
TEST_F(ChainEngineTest, EachNewObjectPointsToThePreviousOne) {
  MakeObjects();
  ListAll();
  EXPECT_EQ(Order().size(), 3u);
  EXPECT_EQ(Links(prev_, items_), (std::vector<uint32_t>{0, items_[0], items_[1]}));
  EXPECT_EQ(Links(next_, items_), (std::vector<uint32_t>{0, 0, 0})) << "nothing else is linked";
}

// An object that comes with its link set keeps it.
TEST_F(ChainEngineTest, ANewObjectWithItsLinkSetKeepsIt) {
  MakeObjects();
  List(0, items_[0]);
  InAction([&] { SetRef(*Obj(items_[1]), *prev_, items_[2]); });
  List(1, items_[1]);
  EXPECT_EQ(RefOf(items_[1], *prev_), items_[2]);
}

TEST_F(ChainEngineTest, AnObjectLeavingTheMiddleClosesTheChainOverIt) {
  MakeObjects();
  const std::vector<uint32_t> order = ListAndLink();
  const size_t middle = static_cast<size_t>(std::find(items_.begin(), items_.end(), order[1]) - items_.begin());
  InAction([&] { SetRef(*Obj(holder_), *refs_[middle], 0); });
  EXPECT_EQ(Order().size(), 2u);
  EXPECT_EQ(Links(next_, order), (std::vector<uint32_t>{order[2], 0, 0}));
}

TEST_F(ChainEngineTest, TheFirstOrTheLastObjectLeavesTheLinksAsTheyAre) {
  for (const size_t leaving : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(leaving);
    MakeObjects();
    const std::vector<uint32_t> order = ListAndLink();
    const std::vector<uint32_t> prev = Links(prev_, order);
    const std::vector<uint32_t> next = Links(next_, order);
    const size_t r = static_cast<size_t>(std::find(items_.begin(), items_.end(), order[leaving]) - items_.begin());
    InAction([&] { SetRef(*Obj(holder_), *refs_[r], 0); });
    EXPECT_EQ(Order().size(), 2u);
    EXPECT_EQ(Links(prev_, order), prev);
    EXPECT_EQ(Links(next_, order), next);
    Engine().EndModify(false);
    items_.clear();
  }
}

// Outside an action there is nothing to post after: the link is logged as not set and
// the list changes all the same.
TEST_F(ChainEngineTest, ALinkThatCannotBePostedIsLoggedAndTheListStillChanges) {
  MakeObjects();
  for (size_t i = 0; i < 2; ++i) SetRef(*Obj(holder_), *refs_[i], items_[i]);
  EXPECT_EQ(Order().size(), 2u);
  EXPECT_EQ(Links(prev_, items_), (std::vector<uint32_t>{0, 0, 0}));
  const std::vector<std::string> lines = LogLines("omInFuncSimplest");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("связь цепочки [Prev] объекта ", 0), 0u) << lines[0];
}

TEST_F(ChainEngineTest, ReExecutionPostsNoLink) {
  Engine().EnterReexecMode();
  MakeObjects();
  ListAll();
  EXPECT_EQ(Order().size(), 3u);
  EXPECT_EQ(Links(prev_, items_), (std::vector<uint32_t>{0, 0, 0}));
  Engine().EndModify(false);

  MakeObjects();
  items_.erase(items_.begin(), items_.begin() + 3);
  const std::vector<uint32_t> order = ListAndLink();
  const std::vector<uint32_t> next = Links(next_, order);
  const size_t middle = static_cast<size_t>(std::find(items_.begin(), items_.end(), order[1]) - items_.begin());
  InAction([&] { SetRef(*Obj(holder_), *refs_[middle], 0); });
  EXPECT_EQ(Order().size(), 2u);
  EXPECT_EQ(Links(next_, order), next);
  Engine().EndModify(false);
  Engine().LeaveReexecMode();
}

// Two stored lists of numbers A and B, and lists calculated from them whose parameters
// take lists, so that the sources hand them each insertion and deletion: V the list of
// values of A, U the union and I the intersection of A and B. Each change is a committed
// list action on A or B.
class ListImpulseEngineTest : public test::StoredRegistryWaveTest {
 protected:
  static constexpr int32_t kValues = 2;
  static constexpr int32_t kIntersection = 17;
  static constexpr int32_t kUnion = 18;

  void SetUp() override {
    StoredRegistryWaveTest::SetUp();
    a_ = &List("A");
    b_ = &List("B");
    values_ = &List("V", kValues);
    Feed(*a_, *values_, 1);
    union_ = &List("U", kUnion);
    intersection_ = &List("I", kIntersection);
    for (TAttr* target : {union_, intersection_}) {
      Feed(*a_, *target, 1);
      Feed(*b_, *target, 2);
    }
    CalcAndInstall();
    Committed([&] { ido_ = TStructValImpl::CreateNewObject(*type_, 0)->GetIdo(); });
  }
  TAttr& List(std::string_view name, int32_t calc = 0) {
    TAttr& list = *test::AddAttr(*type_, name, number_, MakePhysics(false, 1, false, false));
    if (calc != 0) list.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, calc));
    return list;
  }
  // Inserts the number into the list, or deletes it, in a committed list action.
  void Change(const TAttr& list, long double number, bool insert) {
    Committed([&] {
      Data().SetCurrentObject(TStructValImpl::CreateByIdo(ido_));
      std::unique_ptr<TAtomValue> atom = TAtomFloat::CreateValue(number);
      std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
      if (insert)
        Data().ListInsert(*path, nullptr, 0, atom->GetData(), atom->GetDataSize(), 0);
      else
        Data().ListDelete(*path, nullptr, 0, atom->GetData(), atom->GetDataSize(), 0);
    });
  }
  // The numbers of the list, ascending, as a read transaction sees them.
  std::vector<long double> Numbers(const TAttr& list) {
    std::vector<long double> numbers;
    Read([&] {
      std::unique_ptr<TCustomVal> value = TStructValImpl::CreateByIdo(ido_)->GetAttrVal(list.IDA, 0);
      if (auto* elements = dynamic_cast<TListVal*>(value.get()))
        for (int32_t i = 0; i < elements->Count(); ++i) {
          elements->SetPosition(i);
          numbers.push_back(elements->GetValueAtom()->GetAsFloat());
        }
    });
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  TAttr* a_ = nullptr;
  TAttr* b_ = nullptr;
  TAttr* values_ = nullptr;
  TAttr* union_ = nullptr;
  TAttr* intersection_ = nullptr;
  uint32_t ido_ = 0;
};

TEST_F(ListImpulseEngineTest, ListsFollowEachElementChangeOfTheirSources) {
  for (TAttr* source : {a_, b_}) {
    TSocket* socket = nullptr;
    while (source->NextSocket(socket, 0))
      if (socket->isOut()) {
        EXPECT_TRUE(socket->isListIterate) << source->Name;
      }
  }
  using TNumbers = std::vector<long double>;
  const struct {
    const TAttr* list;
    long double number;
    bool insert;
    TNumbers values, united, common;
  } steps[] = {
      {a_, 1, true, {1}, {1}, {}},
      {a_, 2, true, {1, 2}, {1, 2}, {}},
      {b_, 2, true, {1, 2}, {1, 2}, {2}},
      {b_, 3, true, {1, 2}, {1, 2, 3}, {2}},
      {a_, 3, true, {1, 2, 3}, {1, 2, 3}, {2, 3}},
      {a_, 2, false, {1, 3}, {1, 2, 3}, {3}},
      {b_, 3, false, {1, 3}, {1, 2, 3}, {}},
      {b_, 1, true, {1, 3}, {1, 2, 3}, {1}},
      {a_, 1, false, {3}, {1, 2, 3}, {}},
      {b_, 2, false, {3}, {1, 3}, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.list->Name + (step.insert ? " + " : " - ") + std::to_string(static_cast<int>(step.number)));
    Change(*step.list, step.number, step.insert);
    EXPECT_EQ(Numbers(*values_), step.values);
    EXPECT_EQ(Numbers(*union_), step.united);
    EXPECT_EQ(Numbers(*intersection_), step.common);
  }
  // A full recalculation from the sources gives the same lists.
  Committed([&] {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido_);
    for (TAttr* list : {values_, union_, intersection_}) Data().Recalc(*object, *list, 0);
  });
  EXPECT_EQ(Numbers(*values_), (TNumbers{3}));
  EXPECT_EQ(Numbers(*union_), (TNumbers{1, 3}));
  EXPECT_EQ(Numbers(*intersection_), TNumbers{});
}

}  // namespace
}  // namespace zn
