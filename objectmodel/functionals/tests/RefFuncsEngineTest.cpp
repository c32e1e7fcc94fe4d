// The reference, deletion and auto-creation functionals driven by the data engine over
// the real registry. What the functionals make happen is read back from the engine's
// action log: every action executed, at once or posted behind the current one, in the
// order it ran.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/functionals/omInFuncRefs.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

constexpr int32_t kDeleted = 19;
constexpr int32_t kDirect = 20;
constexpr int32_t kRefAutoFill = 63;

class RefEngineTest : public test::RegistryWaveTest {
 protected:
  // The real object lifecycle: objects are created and deleted, not only noted.
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override { return std::make_unique<TDataEngineImpl>(nullptr); }
  void SetUp() override {
    RegistryWaveTest::SetUp();
    TAttr* self = type_->Attrs()->GetAttr(3);
    self->AType = type_;
    self->Physic = PhysOuter;
    logic_ = declaration_->GetType(4);
  }
  void TearDown() override {
    test::TTestAction::OnExecute = nullptr;
    RegistryWaveTest::TearDown();
  }
  // A reference to W objects; with a functional number, calculated by it.
  TAttr& Ref(std::string_view name, int32_t calc = 0) {
    TAttr& attr = *test::AddAttr(*type_, name, type_, PhysOuter);
    if (calc != 0) attr.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, calc));
    return attr;
  }
  TAttr& Logic(std::string_view name) { return *test::AddAttr(*type_, name, logic_); }
  // Another class, with the standard attributes of a class.
  TType* Class(std::string_view name) {
    TType* type = test::AddType(*declaration_, name, tkClass, {31});
    test::AddAttr(*type, "Тип"_cp, number_);
    test::AddAttr(*type, "Удален"_cp, logic_);
    test::AddAttr(*type, "Сам"_cp, type, PhysOuter);
    return type;
  }
  // A source of parameter n whose changes do not reach the target: it is read only
  // when the target is calculated.
  void FeedInactive(TAttr& source, TAttr& target, int32_t n) {
    auto [out, in] = Connect(source, target, skMain, {});
    in->INParam = n;
  }
  // Installs the metadata with the engine logging every action it executes.
  void InstallLogged() {
    CalcAndInstall();
    Data().MutableParams().LogActions = true;
    // Deleted objects are only marked: the metadata has no recycle bin.
    Data().SetObjectBin(nullptr);
  }
  static std::unique_ptr<TStructValImpl> Obj(uint32_t ido) { return TStructValImpl::CreateByIdo(ido); }
  uint32_t NewObject() { return TStructValImpl::CreateNewObject(*type_, 0)->GetIdo(); }
  // Runs the step as a transaction action, which the posted actions follow.
  void InAction(const std::function<void()>& step) {
    test::TTestAction::OnExecute = [&](test::TTestAction&) { step(); };
    test::TTestAction action("step", 0, 0);
    Context().ExecuteAction(action);
    test::TTestAction::OnExecute = nullptr;
  }
  // Sets a reference element to the object; 0 is the empty reference to object 0.
  void SetRef(uint32_t holder, TAttr& attr, uint32_t ido, int32_t element = 0) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(ido);
    Data().SetValue(*Obj(holder), attr, nullptr, 0, 0, nullptr, address.get(), element);
  }
  void SetLogic(uint32_t holder, TAttr& attr, bool value) {
    std::unique_ptr<TAtomValue> atom = TAtomLogic::CreateValue(value);
    Data().SetValue(*Obj(holder), attr, nullptr, 0, 0, nullptr, atom.get(), 0);
  }
  // The object a reference element holds (0: none).
  static uint32_t RefOf(uint32_t holder, const TAttr& attr) {
    std::unique_ptr<TCustomVal> value = Obj(holder)->GetAttrVal(attr.IDA, 0);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value.get()));
    return address != nullptr && !address->IsNull() ? address->GetIdo() : 0;
  }
  static bool HasValue(uint32_t holder, const TAttr& attr) {
    std::unique_ptr<TCustomVal> value = Obj(holder)->GetAttrVal(attr.IDA, 0);
    return !IsAbsentValue(value.get());
  }
  long double Number(uint32_t holder, const TAttr& attr) { return Get(*Obj(holder), attr); }
  // The kinds of the actions executed since the last call, in order: "step" (the test's
  // action), "create", "set", "delete optional", "delete ex", or the logged text.
  std::vector<std::string> Ran() {
    std::vector<std::string> kinds;
    const std::vector<std::string> lines = LogLines("omDataEngine");
    for (size_t i = seenLines_; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.rfind("a: ", 0) != 0) continue;
      const std::string text = line.substr(3);
      if (text.rfind("test ", 0) == 0)
        kinds.push_back("step");
      else if (text.rfind("new: ", 0) == 0)
        kinds.push_back("create");
      else if (text.rfind("set: ", 0) == 0)
        kinds.push_back("set");
      else if (text.rfind("[SYSTEM] удалить опционально", 0) == 0)
        kinds.push_back("delete optional");
      else if (text.rfind("[SYSTEM] смена состояния объекта", 0) == 0)
        kinds.push_back("object state");
      else if (text.find("urr: obj=") != std::string::npos)
        kinds.push_back("set current");
      else
        kinds.push_back(text);
    }
    seenLines_ = lines.size();
    return kinds;
  }
  void ForgetRan() { Ran(); }

  TType* logic_ = nullptr;
  size_t seenLines_ = 0;
};

// --- The direct reference --------------------------------------------------------------

TEST_F(RefEngineTest, TwoActiveSourcesNamingDifferentObjectsAreRefused) {
  TAttr& a = Ref("A");
  TAttr& b = Ref("B");
  TAttr& c = Ref("C");
  TAttr& r = Ref("R", kDirect);
  Feed(a, r, 1);
  Feed(b, r, 2);
  FeedInactive(c, r, 1);
  InstallLogged();
  const uint32_t holder = Begin().GetIdo();
  const uint32_t x = NewObject();
  const uint32_t y = NewObject();
  // The inactive source names y first; the active one that follows wins.
  SetRef(holder, c, y);
  SetRef(holder, a, x);
  EXPECT_EQ(RefOf(holder, r), x);
  std::optional<ETransactError> refused = test::TransactErrorOf([&] { SetRef(holder, b, y); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(Cp1251ToUtf8(refused->BaseMessage()), "Значение не может быть присвоено (Нарушение ссылочной целостности)");
  EXPECT_EQ(refused->Code(), 0);
  EXPECT_FALSE(refused->UserError);
  EXPECT_EQ(refused->Attr(), &r);
  EXPECT_EQ(refused->Element(), 0);
  ASSERT_NE(refused->Object(), nullptr);
  EXPECT_EQ(refused->Object()->GetIdo(), holder);
  EXPECT_EQ(RefOf(holder, r), x);
  // The same object through the second source is no conflict.
  SetRef(holder, b, x);
  EXPECT_EQ(RefOf(holder, r), x);
}

// With nothing named and the flag of parameter 10 true, one object of the attribute's
// type is made at once and its reference posted; a permission given as false, or
// re-execution, creates nothing.
TEST_F(RefEngineTest, TheFlagCreatesAndReferencesAnObject) {
  TAttr& flag = Logic("F");
  TAttr& permission = Logic("P");
  TAttr& r = Ref("R", kDirect);
  Feed(flag, r, 10);
  Feed(permission, r, 6);
  InstallLogged();
  const struct {
    const char* name;
    bool forbid;
    bool reexec;
    std::vector<std::string> ran;
  } rows[] = {
      {"permission missing", false, false, {"step", "create", "set"}},
      {"permission false", true, false, {"step"}},
      {"re-execution", false, true, {"step"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.reexec) Engine().EnterReexecMode();
    const uint32_t holder = Begin().GetIdo();
    if (row.forbid) SetLogic(holder, permission, false);
    ForgetRan();
    InAction([&] { SetLogic(holder, flag, true); });
    EXPECT_EQ(Ran(), row.ran);
    const uint32_t made = RefOf(holder, r);
    if (row.ran.size() > 1) {
      EXPECT_NE(made, 0u);
      EXPECT_NE(made, holder);
      EXPECT_EQ(Obj(made)->GetType(), type_) << "an object of the attribute's type";
    } else {
      EXPECT_EQ(made, 0u) << "the value stays empty";
    }
    Engine().EndModify(false);
    if (row.reexec) Engine().LeaveReexecMode();
  }
}

// A grouping that names no object makes one; with MustDel the object referenced before
// is deleted after it. A grouping that names an object other than the current one gets
// it stored with the reference.
TEST_F(RefEngineTest, TheGroupingChoosesOrCreatesTheObject) {
  // The grouped objects are of a class of their own, as a document's client is.
  TType* client = Class("V");
  TAttr& back = *test::AddAttr(*type_, "B", client, PhysOuter);
  TAttr& grouping = *test::AddAttr(*type_, "G", client, PhysOuter);
  TAttr& mustDel = Logic("M");
  TAttr& r = *test::AddAttr(*type_, "R", client, PhysOuter);
  r.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, kDirect));
  Feed(back, r, 3);
  Feed(grouping, r, 5);
  Feed(mustDel, r, 9);
  InstallLogged();
  const uint32_t holder = Begin().GetIdo();
  const uint32_t x = TStructValImpl::CreateNewObject(*client, 0)->GetIdo();
  const uint32_t y = TStructValImpl::CreateNewObject(*client, 0)->GetIdo();
  SetRef(holder, back, x);
  EXPECT_EQ(RefOf(holder, r), x) << "initialised through parameter 3";
  SetLogic(holder, mustDel, true);
  EXPECT_EQ(RefOf(holder, r), x);

  ForgetRan();
  InAction([&] { SetRef(holder, grouping, 0); });
  EXPECT_EQ(Ran(), (std::vector<std::string>{"step", "create", "set", "delete optional", "object state", "set current"}));
  const uint32_t made = RefOf(holder, r);
  EXPECT_NE(made, 0u);
  EXPECT_NE(made, x);
  EXPECT_EQ(Obj(made)->GetType(), client);
  EXPECT_TRUE(Obj(x)->IsDeleted()) << "the old grouping object";
  EXPECT_FALSE(Obj(made)->IsDeleted());

  InAction([&] { SetRef(holder, grouping, y); });
  EXPECT_EQ(Ran(), (std::vector<std::string>{"step", "set"})) << "the chosen object is stored";
  EXPECT_EQ(RefOf(holder, r), y);
}

// With a grouping mark on the type to create, the objects of the grouping attribute
// narrow the type by the class their paired attribute names: the same class creates
// it, an unrelated one names no type to create, and the change is refused with nothing
// made.
TEST_F(RefEngineTest, TheGroupingAttributeNarrowsTheTypeToCreate) {
  TType* other = Class("V");
  TAttr& flag = Logic("F");
  TAttr& groups = RefList("L");
  TAttr& mark = *test::AddAttr(*type_, "M", declaration_->GetType(29), PhysOuter);
  TAttr& r = Ref("R", kDirect);
  Feed(flag, r, 10);
  InstallLogged();
  auto& direct = dynamic_cast<TInFunc_Direct&>(*r.CalcFunc());
  direct.DirectGrouping.LastAttr = &groups;
  direct.DirectGrouping.OppositeIDA = mark.IDA;
  type_->GroupingMark = 1;
  for (bool unrelated : {false, true}) {
    SCOPED_TRACE(unrelated);
    const uint32_t holder = Begin().GetIdo();
    const uint32_t group = NewObject();
    const uint32_t named = unrelated ? TStructValImpl::CreateNewObject(*other, 0)->GetIdo() : NewObject();
    Data().SetCurrentObject(Obj(holder));
    std::unique_ptr<TAtomDataAddr> element = TAtomDataAddr::CreateIdo(group);
    Data().ListInsert(*TAtomPath::CreateSteps({static_cast<uint16_t>(groups.IDA)}, {0}), nullptr, 0,
                      TAtomValue::SafeData(element.get()), TAtomValue::SafeDataSize(element.get()), 0);
    SetRef(group, mark, named);
    ForgetRan();
    std::optional<ETransactError> refused =
        test::TransactErrorOf([&] { InAction([&] { SetLogic(holder, flag, true); }); });
    if (!unrelated) {
      EXPECT_FALSE(refused.has_value());
      EXPECT_EQ(Ran(), (std::vector<std::string>{"step", "create", "set"}));
      EXPECT_EQ(Obj(RefOf(holder, r))->GetType(), type_);
    } else {
      ASSERT_TRUE(refused.has_value());
      EXPECT_EQ(refused->Code(), 0);
      const std::string message = Cp1251ToUtf8(refused->BaseMessage());
      EXPECT_NE(message.find("[W]"), std::string::npos) << message;
      EXPECT_NE(message.find("[V]"), std::string::npos) << message;
      EXPECT_EQ(Ran(), (std::vector<std::string>{"step"})) << "nothing created";
      EXPECT_EQ(RefOf(holder, r), 0u);
    }
    Engine().EndModify(false);
  }
}

// --- The deletion state --------------------------------------------------------------

class DeletedEngineTest : public RefEngineTest {
 protected:
  void SetUp() override {
    RefEngineTest::SetUp();
    deleted_ = type_->DeletedAttr();
    deleted_->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, kDeleted));
  }
  TAttr* deleted_ = nullptr;
};

TEST_F(DeletedEngineTest, AutomaticDeletionNeedsEverySourceTrueAndNoBan) {
  TAttr& first = Logic("A1");
  TAttr& second = Logic("A2");
  TAttr& ban = Logic("F");
  Feed(first, *deleted_, 1);
  Feed(second, *deleted_, 1);
  Feed(ban, *deleted_, 2);
  InstallLogged();
  const struct {
    bool first, second, ban, deleted;
  } rows[] = {
      {true, true, false, true},
      {true, false, false, false},
      {false, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.first << row.second << row.ban);
    const uint32_t holder = Begin().GetIdo();
    InAction([&] {
      SetLogic(holder, ban, row.ban);
      SetLogic(holder, second, row.second);
      SetLogic(holder, first, row.first);
    });
    EXPECT_EQ(Obj(holder)->IsDeleted(), row.deleted);
    Engine().EndModify(false);
  }
  // A ban that comes later keeps the value as it is.
  const uint32_t holder = Begin().GetIdo();
  InAction([&] {
    SetLogic(holder, first, true);
    SetLogic(holder, second, true);
  });
  EXPECT_TRUE(Obj(holder)->IsDeleted());
  InAction([&] { SetLogic(holder, ban, true); });
  EXPECT_TRUE(Obj(holder)->IsDeleted());
}

TEST_F(DeletedEngineTest, AFirstSourceThatIsNotActiveGivesFalse) {
  TAttr& quiet = Logic("Q");
  TAttr& loud = Logic("L");
  FeedInactive(quiet, *deleted_, 1);
  Feed(loud, *deleted_, 1);
  InstallLogged();
  const uint32_t holder = Begin().GetIdo();
  InAction([&] {
    SetLogic(holder, quiet, true);
    SetLogic(holder, loud, true);
  });
  EXPECT_FALSE(Obj(holder)->IsDeleted());
}

// An accordance attribute that still holds a value binds the object: a deletion written
// by hand is refused with its name, logged first. The attribute through which a
// referring object deletes this one does not count.
TEST_F(DeletedEngineTest, ABoundObjectCannotBeDeleted) {
  TAttr& link = Ref("Связь"_cp);
  link.RefDescr.RefKind = 3;
  InstallLogged();
  const uint32_t holder = Begin().GetIdo();
  const uint32_t other = NewObject();
  SetRef(holder, link, other);
  std::optional<ETransactError> refused = test::TransactErrorOf([&] { InAction([&] { SetLogic(holder, *deleted_, true); }); });
  ASSERT_TRUE(refused.has_value());
  const std::string name = Cp1251ToUtf8(link.GetFullName());
  EXPECT_EQ(Cp1251ToUtf8(refused->BaseMessage()), "Объект не может быть удален, так как связан значением: " + name);
  EXPECT_EQ(refused->Code(), 1);
  EXPECT_TRUE(refused->UserError);
  EXPECT_EQ(refused->Attr(), deleted_);
  ASSERT_NE(refused->Object(), nullptr);
  EXPECT_EQ(refused->Object()->GetIdo(), holder);
  EXPECT_FALSE(Obj(holder)->IsDeleted());
  const std::vector<std::string> lines = LogLines("omInFuncSimplest");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"Объект не может быть удален...", "Тип объекта: W",
                                      "Атрибут: " + name + " IDA=" + std::to_string(link.IDA)}));

  // Deleted through the binding attribute itself, by the object it names.
  TActionDObjDeleteEx byReferrer;
  byReferrer.SetObjAddr(TAtomDataAddr::CreateIdo(holder));
  byReferrer.SetIda(static_cast<uint32_t>(link.IDA));
  byReferrer.SetRefAddr(TAtomDataAddr::CreateIdo(other));
  Context().ExecuteAction(byReferrer);
  EXPECT_TRUE(Obj(holder)->IsDeleted());
}

TEST_F(DeletedEngineTest, AnUnboundObjectIsDeletedByHand) {
  TAttr& link = Ref("Связь"_cp);
  link.RefDescr.RefKind = 3;
  InstallLogged();
  const uint32_t holder = Begin().GetIdo();
  InAction([&] { SetLogic(holder, *deleted_, true); });
  EXPECT_TRUE(Obj(holder)->IsDeleted());
}

// An object its sources delete cannot be restored by hand; inside a nested action the
// value goes back to true instead.
TEST_F(DeletedEngineTest, AnAutomaticallyDeletedObjectIsNotRestored) {
  TAttr& demand = Logic("A");
  Feed(demand, *deleted_, 1);
  InstallLogged();
  const uint32_t holder = Begin().GetIdo();
  InAction([&] { SetLogic(holder, demand, true); });
  ASSERT_TRUE(Obj(holder)->IsDeleted());

  std::optional<ETransactError> refused = test::TransactErrorOf([&] { InAction([&] { SetLogic(holder, *deleted_, false); }); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(Cp1251ToUtf8(refused->BaseMessage()), "Объект не может быть восстановлен");
  EXPECT_EQ(refused->Code(), 1);
  EXPECT_TRUE(Obj(holder)->IsDeleted());

  test::TTestAction::OnExecute = [&](test::TTestAction& action) {
    if (action.Name == "inner") {
      SetLogic(holder, *deleted_, false);
      return;
    }
    test::TTestAction inner("inner", 0, 0);
    Context().ExecuteAction(inner);
  };
  test::TTestAction outer("outer", 0, 0);
  Context().ExecuteAction(outer);
  test::TTestAction::OnExecute = nullptr;
  EXPECT_TRUE(Obj(holder)->IsDeleted()) << "nested: the value went back to true";
}

// A structure embedded in a deleted object is deleted whatever its own sources say.
TEST_F(DeletedEngineTest, ANestedObjectOfADeletedOwnerIsDeleted) {
  TType* part = test::AddType(*declaration_, "P", tkStruct, {28});
  test::AddAttr(*part, "Тип"_cp, number_);
  TAttr& partDeleted = *test::AddAttr(*part, "Удален"_cp, logic_);
  test::AddAttr(*part, "Сам"_cp, part, PhysOuter);
  TAttr& demand = *test::AddAttr(*part, "Q", logic_);
  partDeleted.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, kDeleted));
  Feed(demand, partDeleted, 1);
  TAttr& embedding = *test::AddAttr(*type_, "Pos", part, PhysPlain);
  type_->Attrs()->SetIDV(embedding.IDA, 1);
  InstallLogged();
  for (bool ownerDeleted : {false, true}) {
    SCOPED_TRACE(ownerDeleted);
    const uint32_t holder = Begin().GetIdo();
    std::unique_ptr<TAtomDataAddr> inner = TAtomDataAddr::CreateIdo(holder);
    inner->AddStepOf(static_cast<uint16_t>(embedding.IDA), 0, 0);
    std::unique_ptr<TStructValImpl> made = TStructValImpl::CreateEmpty(std::move(inner), part);
    made->WriteValue(1, 0, test::NumberNode(number_, part->IDT).get());
    Obj(holder)->WriteValue(embedding.IDA, 0, made.get());
    if (ownerDeleted) InAction([&] { SetLogic(holder, *deleted_, true); });
    InAction([&] {
      std::unique_ptr<TStructValImpl> nested = Obj(holder)->CreateStepInto(embedding.IDA, 0);
      ASSERT_EQ(nested->GetType(), part);
      std::unique_ptr<TAtomValue> no = TAtomLogic::CreateValue(false);
      Data().SetValue(*nested, demand, nullptr, 0, 0, nullptr, no.get(), 0);
    });
    EXPECT_EQ(Obj(holder)->CreateStepInto(embedding.IDA, 0)->IsDeleted(), ownerDeleted);
    Engine().EndModify(false);
  }
}

// --- The reference filled by a flag ----------------------------------------------------

class RefAutoFillEngineTest : public RefEngineTest {
 protected:
  // The counter N of the objects made for the target, with the flag F and the block K.
  void Build(TAttr& target) {
    flag_ = &Logic("F");
    block_ = &Logic("K");
    counter_ = &Attr("N", kRefAutoFill);
    Feed(target, *counter_, 1);
    Feed(*flag_, *counter_, 2);
    Feed(*block_, *counter_, 3);
    InstallLogged();
  }
  // Sets the flag true in an action of its own, after setting it false.
  void Raise(uint32_t holder) {
    InAction([&] { SetLogic(holder, *flag_, false); });
    InAction([&] { SetLogic(holder, *flag_, true); });
  }

  TAttr* flag_ = nullptr;
  TAttr* block_ = nullptr;
  TAttr* counter_ = nullptr;
};

TEST_F(RefAutoFillEngineTest, ASingleReferenceIsFilledOnce) {
  TAttr& target = Ref("T");
  Build(target);
  const uint32_t holder = Begin().GetIdo();
  ForgetRan();
  InAction([&] { SetLogic(holder, *flag_, true); });
  EXPECT_EQ(Ran(), (std::vector<std::string>{"step", "create", "set", "set"}));
  const uint32_t made = RefOf(holder, target);
  EXPECT_NE(made, 0u);
  EXPECT_NE(made, holder);
  EXPECT_EQ(Number(holder, *counter_), 1);
  Raise(holder);
  Data().Recalc(*Obj(holder), *counter_, 0);
  EXPECT_EQ(RefOf(holder, target), made) << "filled once";
  EXPECT_EQ(Number(holder, *counter_), 1);
}

TEST_F(RefAutoFillEngineTest, AListGetsAnObjectPerRecalculationLinkedBack) {
  TAttr& owner = Ref("Владелец"_cp);
  TAttr& target = RefList("L");
  Build(target);
  // The pair as the metadata's relation would make it.
  target.SetOppositeAttr(&owner);
  const uint32_t holder = Begin().GetIdo();
  InAction([&] { SetLogic(holder, *flag_, true); });
  Raise(holder);
  EXPECT_EQ(Number(holder, *counter_), 2);
  size_t linked = 0;
  for (uint32_t ido = holder + 1; ido <= holder + 10; ++ido) {
    std::unique_ptr<TStructValImpl> object;
    if (TryCreateByAddr(*TAtomDataAddr::CreateIdo(ido), object) && RefOf(ido, owner) == holder) ++linked;
  }
  EXPECT_EQ(linked, 2u) << "each new object refers back through the paired attribute";
}

TEST_F(RefAutoFillEngineTest, ABlockOrReExecutionCreatesNothing) {
  TAttr& target = Ref("T");
  Build(target);
  for (bool reexec : {false, true}) {
    SCOPED_TRACE(reexec);
    if (reexec) Engine().EnterReexecMode();
    const uint32_t holder = Begin().GetIdo();
    if (!reexec) SetLogic(holder, *block_, true);
    ForgetRan();
    InAction([&] { SetLogic(holder, *flag_, true); });
    EXPECT_EQ(Ran(), (std::vector<std::string>{"step"}));
    EXPECT_EQ(RefOf(holder, target), 0u);
    EXPECT_FALSE(HasValue(holder, *counter_));
    Engine().EndModify(false);
    if (reexec) Engine().LeaveReexecMode();
  }
}

}  // namespace
}  // namespace zn
