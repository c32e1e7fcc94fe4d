// The grouping self-tests run on a prepared store: each returns true and leaves the model
// and the store as it found them; a spoiled grouping makes the check fail, and a failed
// run leaves no class of its own behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/web/tests/WebFixture.h"
#include "shell/plugins/uAutoTestList.h"

namespace zn::test {
namespace {

using TTypeRow = std::tuple<int32_t, std::string, std::string>;

class SelfTestsTest : public SysLogTest {
  friend struct SelfTestsTestAccess;

 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    folder_ = std::make_unique<TWebFolder>("");
    folder_->Start();
    SetAutoTestSeed(20070601);
  }
  void TearDown() override {
    SetAutoTestHooks({});
    folder_.reset();
    SysLogTest::TearDown();
  }

  // The live types with their names and GUIDs.
  static std::vector<TTypeRow> LiveTypes() {
    std::vector<TTypeRow> rows;
    TType* type = nullptr;
    while (GetCurrentDeclaration()->NextType(type)) rows.emplace_back(type->IDT, type->Name, type->GUID);
    return rows;
  }
  // The objects of every class listed on the super object.
  static int32_t ObjectCount() {
    TTransactionEngineImpl& engine = *GlobalTransactionEngine();
    engine.BeginRead(0, 0);
    int32_t count = 0;
    try {
      TType* type = nullptr;
      while (GetCurrentDeclaration()->NextType(type)) {
        const std::unique_ptr<TCustomVal> list = TypeObjectList(*type);
        if (auto* l = dynamic_cast<TListVal*>(list.get())) count += l->Count();
      }
    } catch (...) {
      engine.EndRead();
      throw;
    }
    engine.EndRead();
    return count;
  }
  static bool HasTestClass() {
    for (const char* name : {"A", "B", "C", "D"})
      if (GetCurrentDeclaration()->Types().FindByName(name) != nullptr) return true;
    return false;
  }
  // The memberships the groups of the owners hold, and each group's elements.
  static std::vector<std::vector<uint32_t>> GroupElements(const TAutoTestState& s) {
    std::vector<uint32_t> groups;
    for (const uint32_t owner : s.Owners)
      for (const uint32_t group : Objects(GetObjAttrValue(owner, s.OwnerGroupsIda, 0).get()))
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    std::vector<std::vector<uint32_t>> elements;
    for (const uint32_t group : groups) {
      elements.push_back(Objects(GetObjAttrValue(group, s.GroupElementsIda, 0).get()));
      elements.back().insert(elements.back().begin(), group);
    }
    return elements;
  }
  static std::vector<uint32_t> Objects(TCustomVal* value) {
    std::vector<uint32_t> idos;
    auto* list = dynamic_cast<TListVal*>(value);
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
      list->SetPosition(i);
      const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetValueAtom());
      idos.push_back(address != nullptr ? address->GetIdo() : 0);
    }
    return idos;
  }
  static int32_t Memberships(const TAutoTestState& s) {
    int32_t count = 0;
    for (const std::vector<uint32_t>& group : GroupElements(s)) count += static_cast<int32_t>(group.size()) - 1;
    return count;
  }
  static int32_t AttrOf(int32_t idt, const char* name) {
    TAttr* attr = GetCurrentDeclaration()->Types().GetType(idt)->FindAttr(name);
    if (attr == nullptr) RaiseError(std::string("нет атрибута ") + name);
    return attr->IDA;
  }
  // Runs the test, answering the error it raised (empty when it returned true).
  static std::string RunOf(TOMAutoTestCustom& test) {
    try {
      return test.Run(nullptr) ? std::string() : std::string("false");
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  static std::unique_ptr<TOMAutoTestCustom> Make(std::size_t n) {
    std::unique_ptr<TOMAutoTestCustom> test = AutoTestList().at(n).Create();
    test->SetMetaConstructor(GetMetaConstructor());
    return test;
  }

  std::unique_ptr<TWebFolder> folder_;
};

struct SelfTestsTestAccess {
  static std::vector<std::vector<uint32_t>> GroupElements(const TAutoTestState& s) {
    return SelfTestsTest::GroupElements(s);
  }
  static int32_t AttrOf(int32_t idt, const char* name) { return SelfTestsTest::AttrOf(idt, name); }
};



TEST_F(SelfTestsTest, TheListHoldsTheTestsInTheirOrderWithTheirCaptions) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"TOMAutoTestGroupingByKey", "Группировка по ключу"_cp},
      {"TOMAutoTestGroupingByRef", "Группировка по ссылке"_cp},
      {"TOMAutoTestGroupingByRefKeyIsArray", "Группировка по ссылке (ключ - массив)"_cp},
      {"TOMAutoTestGroupingByRefTransportIsArray", "Группировка по ссылке (транспорт - массив)"_cp},
      {"TOMAutoTestGroupingOfDouble", "Группировка двойной"_cp},
  };
  ASSERT_EQ(AutoTestList().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(AutoTestList()[i].ClassName, expected[i].first);
    std::unique_ptr<TOMAutoTestCustom> test = AutoTestList()[i].Create();
    EXPECT_EQ(test->GetCaption(), expected[i].second);
    EXPECT_EQ(test->GetDescription(), expected[i].second);
    EXPECT_EQ(test->GetDeclaration(), nullptr) << "no constructor given yet";
    EXPECT_TRUE(test->CheckBefore(nullptr));
    EXPECT_TRUE(test->CheckAfter(nullptr));
  }
}

// A failure between the data step and the check (the hook raises) rolls the modify
// transaction back, deletes the classes of the model, and passes the first error on.
TEST_F(SelfTestsTest, AFailedRunRollsBackAndLeavesNoClass) {
  const std::vector<TTypeRow> types = LiveTypes();
  const int32_t objects = ObjectCount();
  TAutoTestState seen;
  SetAutoTestHooks({[&](const TAutoTestState& s) {
    seen = s;
    RaiseError("сбой между данными и проверкой"_cp);
  }});
  std::unique_ptr<TOMAutoTestCustom> test = Make(0);
  std::string error;
  try {
    test->Run(nullptr);
  } catch (const EZnException& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "сбой между данными и проверкой"_cp);
  EXPECT_EQ(seen.Elements.size(), 270u) << "the data step made its elements";
  EXPECT_EQ(seen.Owners.size(), 10u);
  EXPECT_NE(seen.A, 0);
  EXPECT_FALSE(HasTestClass());
  EXPECT_EQ(LiveTypes(), types);
  EXPECT_EQ(ObjectCount(), objects) << "the modify transaction was rolled back";
}

// Each test returns true on the prepared store, counts its memberships, and leaves the
// model's live types (names and GUIDs) and the store's objects as they were.
struct TRunCase {
  std::size_t Index;
  int32_t Memberships;
};

class SelfTestRunTest : public SelfTestsTest, public ::testing::WithParamInterface<TRunCase> {};

TEST_P(SelfTestRunTest, PassesAndLeavesTheModelAndTheStoreAsTheyWere) {
  const TRunCase& c = GetParam();
  const std::vector<TTypeRow> types = LiveTypes();
  const int32_t objects = ObjectCount();
  int32_t counted = -1;
  SetAutoTestHooks({[&](const TAutoTestState& s) { counted = Memberships(s); }});
  std::unique_ptr<TOMAutoTestCustom> test = Make(c.Index);
  EXPECT_EQ(RunOf(*test), "");
  EXPECT_EQ(counted, c.Memberships);
  EXPECT_EQ(LiveTypes(), types);
  EXPECT_EQ(ObjectCount(), objects);
  EXPECT_FALSE(HasTestClass());
}

INSTANTIATE_TEST_SUITE_P(
    EveryTest, SelfTestRunTest,
    ::testing::Values(TRunCase{0, 270}, TRunCase{1, 310}, TRunCase{2, 550}, TRunCase{3, 550},
                      TRunCase{4, 910}),
    [](const ::testing::TestParamInfo<TRunCase>& info) { return "Test" + std::to_string(info.param.Index); });

// An element of a reference array, set to an object, lists the holder in that object's
// inverse list with the element as the entry's relation layer; one object named by two
// elements is listed twice, once per element, and clearing one element removes only its
// entry.
TEST_F(SelfTestsTest, AnArrayReferenceListsItsHolderOncePerElementWithTheElementAsLayer) {
  TMetaConstructor& constructor = *GetMetaConstructor();
  int32_t toB = 0, listOfC = 0, idtB = 0, idtC = 0;
  constructor.BeginAlteration();
  try {
    TType* b = constructor.NewTypeDecl("B", tkClass, 31);
    TType* c = constructor.NewTypeDecl("C", tkClass, 31);
    idtB = b->IDT;
    idtC = c->IDT;
    constructor.CreateRelation(false, c, 0, 0, 0, 0, 3, false, rkEnumeration, "/C/", "->B", b);
    toB = c->FindAttr("->B")->IDA;
    listOfC = b->FindAttr("/C/")->IDA;
  } catch (...) {
    constructor.EndAlteration(false);
    throw;
  }
  constructor.EndAlteration(true);
  // The entries of the list as (object, layer).
  auto entries = [&](uint32_t ido) {
    std::vector<std::pair<uint32_t, int32_t>> rows;
    const std::unique_ptr<TCustomVal> value = GetObjAttrValue(ido, listOfC, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
      list->SetPosition(i);
      const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetValueAtom());
      rows.emplace_back(address != nullptr ? address->GetIdo() : 0, address != nullptr ? address->GetLayer() : -1);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  using TRows = std::vector<std::pair<uint32_t, int32_t>>;
  TTransactionEngineImpl& engine = *GlobalTransactionEngine();
  engine.BeginModify(0, false, 0.0);
  try {
    const uint32_t first = AutoTestNewObject(idtB);
    const uint32_t second = AutoTestNewObject(idtB);
    const uint32_t holder = AutoTestNewObject(idtC);
    AutoTestSetRef(holder, toB, 1, first);
    AutoTestSetRef(holder, toB, 2, second);
    AutoTestSetRef(holder, toB, 3, first);
    EXPECT_EQ(entries(first), (TRows{{holder, 1}, {holder, 3}}));
    EXPECT_EQ(entries(second), (TRows{{holder, 2}}));
    AutoTestSetRef(holder, toB, 3, second);
    EXPECT_EQ(entries(first), (TRows{{holder, 1}}));
    EXPECT_EQ(entries(second), (TRows{{holder, 2}, {holder, 3}}));
    AutoTestSetRef(holder, toB, 2, 0);
    EXPECT_EQ(entries(second), (TRows{{holder, 3}}));
    AutoTestDelete({holder});
    EXPECT_EQ(entries(first), TRows{});
    EXPECT_EQ(entries(second), TRows{});
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(false);
  constructor.BeginAlteration();
  constructor.DeleteType(*constructor.GetTypes().GetType(idtC));
  constructor.DeleteType(*constructor.GetTypes().GetType(idtB));
  constructor.EndAlteration(true);
  EXPECT_FALSE(HasTestClass());
}

// The five one after another leave the model as it was.
TEST_F(SelfTestsTest, TheTestsOneAfterAnotherLeaveTheModelAsItWas) {
  const std::vector<TTypeRow> types = LiveTypes();
  const int32_t objects = ObjectCount();
  for (std::size_t i = 0; i < AutoTestList().size(); ++i) {
    std::unique_ptr<TOMAutoTestCustom> test = Make(i);
    EXPECT_EQ(RunOf(*test), "") << i;
    EXPECT_FALSE(HasTestClass()) << i;
  }
  EXPECT_EQ(LiveTypes(), types);
  EXPECT_EQ(ObjectCount(), objects);
}

// An element whose key changes before the check leaves its group for a new one of its
// new key (a day no other element has): the check still holds, with one group more.
TEST_F(SelfTestsTest, AnElementWhoseKeyChangesMovesToTheGroupOfItsNewKey) {
  std::size_t before = 0, after = 0;
  SetAutoTestHooks({[&](const TAutoTestState& s) {
    before = GroupElements(s).size();
    const uint32_t element = s.Elements.front();
    AutoTestRequire(SetCurrentObject(element) && SetDateFromParts(2007, 7, 15, {AttrOf(s.C, "Key")}, {0}),
                    "ключ");
    const std::vector<std::vector<uint32_t>> groups = GroupElements(s);
    after = groups.size();
    const auto own = std::find_if(groups.begin(), groups.end(), [&](const std::vector<uint32_t>& g) {
      return std::find(g.begin() + 1, g.end(), element) != g.end();
    });
    ASSERT_NE(own, groups.end());
    EXPECT_EQ(own->size(), 2u) << "alone in its group";
  }});
  std::unique_ptr<TOMAutoTestCustom> test = Make(0);
  EXPECT_EQ(RunOf(*test), "");
  EXPECT_GE(after, before);
  EXPECT_LE(after, before + 1) << "at most its old group is left empty";
}

// With an array key, a C whose array names one D twice is in that D's group twice.
TEST_F(SelfTestsTest, AnArrayKeyNamingOneObjectTwiceCountsTwiceInItsGroup) {
  int32_t twice = 0;
  SetAutoTestHooks({[&](const TAutoTestState& s) {
    const int32_t toB = AttrOf(s.C, "->B"), toD = AttrOf(s.C, "->D");
    for (const uint32_t element : s.Elements) {
      // The group of each element and how often the element's array names its D.
      std::vector<uint32_t> groupOf;
      for (int32_t e = 1; e <= 5; ++e) {
        const std::unique_ptr<TAtomValue> link = AutoTestAtom(element, toB, e);
        const auto* address = dynamic_cast<const TAtomDataAddr*>(link.get());
        groupOf.push_back(address != nullptr ? address->GetIdo() : 0);
      }
      for (int32_t e = 1; e <= 5; ++e) {
        int32_t same = 0;
        const std::unique_ptr<TAtomValue> d = AutoTestAtom(element, toD, e);
        for (int32_t f = 1; d != nullptr && f <= 5; ++f)
          if (const std::unique_ptr<TAtomValue> other = AutoTestAtom(element, toD, f);
              other != nullptr && d->IsEqual(other.get()))
            ++same;
        if (same < 2) continue;
        const std::vector<uint32_t> members = Objects(GetObjAttrValue(groupOf[e - 1], s.GroupElementsIda, 0).get());
        EXPECT_EQ(std::count(members.begin(), members.end(), element), same) << element;
        ++twice;
        break;
      }
    }
  }});
  std::unique_ptr<TOMAutoTestCustom> test = Make(2);
  EXPECT_EQ(RunOf(*test), "");
  EXPECT_GT(twice, 0) << "the seed gives such elements";
}

// Over a two-element reference, a group's reference takes its owner and its key element by
// element from the references of its members: element 1 the owner, element 2 the key.
TEST_F(SelfTestsTest, AGroupOverATwoElementReferenceTakesItsOwnerAndKeyElementByElement) {
  int32_t members = 0;
  SetAutoTestHooks({[&](const TAutoTestState& s) {
    const int32_t groupRef = AttrOf(s.B, "->A"), memberRef = AttrOf(s.C, "->A");
    const auto ido = [](const std::unique_ptr<TAtomValue>& atom) {
      const auto* address = dynamic_cast<const TAtomDataAddr*>(atom.get());
      return address != nullptr ? address->GetIdo() : 0u;
    };
    for (const std::vector<uint32_t>& group : GroupElements(s))
      for (std::size_t m = 1; m < group.size(); ++m, ++members)
        for (const int32_t element : {1, 2}) {
          const uint32_t expected = ido(AutoTestAtom(group[m], memberRef, element));
          EXPECT_NE(expected, 0u);
          EXPECT_EQ(ido(AutoTestAtom(group.front(), groupRef, element)), expected)
              << "group " << group.front() << " member " << group[m] << " element " << element;
        }
  }});
  std::unique_ptr<TOMAutoTestCustom> test = Make(4);
  EXPECT_EQ(RunOf(*test), "");
  EXPECT_EQ(members, 910);
}

// A spoiled grouping between the data step and the check fails the check with its
// message; the modify transaction is rolled back and the classes are deleted.
struct TSpoilCase {
  const char* Name;
  std::size_t Index;
  std::function<void(const TAutoTestState&)> Spoil;
  std::string Message;
};

class SelfTestSpoilTest : public SelfTestsTest, public ::testing::WithParamInterface<TSpoilCase> {};

TEST_P(SelfTestSpoilTest, FailsTheCheckAndLeavesNothingBehind) {
  const TSpoilCase& c = GetParam();
  const std::vector<TTypeRow> types = LiveTypes();
  const int32_t objects = ObjectCount();
  SetAutoTestHooks({c.Spoil});
  std::unique_ptr<TOMAutoTestCustom> test = Make(c.Index);
  EXPECT_EQ(RunOf(*test), c.Message);
  EXPECT_FALSE(HasTestClass());
  EXPECT_EQ(LiveTypes(), types);
  EXPECT_EQ(ObjectCount(), objects) << "the modify transaction was rolled back";
}

// One membership goes with its element; one group's key is moved to a day of July, off
// the keys of its elements.
void DropOneElement(const TAutoTestState& s) {
  AutoTestRequire(DeleteDataObject(s.Elements.front()), "удаление");
}
void MoveOneKey(const TAutoTestState& s, const char* name) {
  const std::vector<std::vector<uint32_t>> groups = SelfTestsTestAccess::GroupElements(s);
  if (groups.empty()) RaiseError("нет групп");
  const uint32_t group = groups.front().front();
  const int32_t key = SelfTestsTestAccess::AttrOf(s.B, name);
  if (std::string(name) == "Key") {
    AutoTestRequire(SetCurrentObject(group) && SetDateFromParts(2007, 7, 15, {key}, {0}), "ключ");
    return;
  }
  // Another D than the group's: the D of an element of another group.
  const uint32_t other = groups.back().back();
  const std::unique_ptr<TAtomValue> d = AutoTestAtom(other, SelfTestsTestAccess::AttrOf(s.C, name), 0);
  const auto* address = dynamic_cast<const TAtomDataAddr*>(d.get());
  if (address == nullptr || groups.size() < 2) RaiseError("нет другого D");
  AutoTestSetRef(group, key, 0, address->GetIdo());
}

INSTANTIATE_TEST_SUITE_P(
    EverySpoil, SelfTestSpoilTest,
    ::testing::Values(
        TSpoilCase{"KeyDropped", 0, DropOneElement, AutoTestCountMismatch()},
        TSpoilCase{"KeyMoved", 0, [](const TAutoTestState& s) { MoveOneKey(s, "Key"); }, AutoTestKeyMismatch()},
        TSpoilCase{"RefDropped", 1, DropOneElement, AutoTestCountMismatch()},
        TSpoilCase{"RefMoved", 1, [](const TAutoTestState& s) { MoveOneKey(s, "->D"); }, AutoTestKeyMismatch()}),
    [](const ::testing::TestParamInfo<TSpoilCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace zn::test
