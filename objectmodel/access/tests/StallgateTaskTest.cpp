// The market configuration's data-version task: its steps, which of them run, the
// reference data they keep, its users and the settings pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/db/DBServices.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/tests/StallgateFixture.h"

namespace zn::test {
namespace {

using TPair = std::pair<int32_t, int32_t>;

// The task with its list recalculations recorded instead of run.
class TRecordingStallgateTask : public TStallgateTaskDVAlt {
 public:
  // The pair is stored before the hook is called, so a recalculation that the hook makes fail is
  // recorded as well.
  bool RecalcSuperList(int32_t ida, int32_t nextIda) override {
    Recalcs.emplace_back(ida, nextIda);
    if (OnRecalc) OnRecalc(ida, nextIda);
    return true;
  }
  // Goes the same way with 0 as the second number, which keeps both kinds of recalculation in one
  // sequence.
  bool RecalcSuperAttr(int32_t ida) override { return RecalcSuperList(ida, 0); }
  std::vector<TPair> Recalcs;
  // Optional. It lets a test look at the state in the middle of a step, or raise from there.
  std::function<void(int32_t, int32_t)> OnRecalc;
};

class StallgateTaskTest : public StallgateTest {
 protected:
  void SetUp() override {
    StallgateTest::SetUp();
    // Step 40 reaches the settings through attribute 34 of the root object, so the reference must
    // be in place before a run gets that far.
    settings_ = Make(kSettingsIdt);
    Modify([&] {
      SetCurrentObject(kRootObjectIdo);
      SetObjRefValue(34, 0, settings_);
    });
  }
  // Constructing the task is what enters it in the run, hence the bare Task() calls before
  // RunDataVersionTasks. After task_.reset() the next call makes a fresh one with no records and
  // no hook.
  TRecordingStallgateTask& Task() {
    if (!task_) task_ = std::make_unique<TRecordingStallgateTask>();
    return *task_;
  }
  // Sets the starting point of a run: steps whose DataVersion is above this number are due, and
  // step 1, with version 0, runs regardless.
  void StoreVersion(int32_t version) {
    Modify([&] {
      SetCurrentObject(kRootObjectIdo);
      SetFloatValue(kSuperVersion, 0, version);
    });
  }
  int32_t StoredVersion() {
    return ReadBack<int32_t>([&] { return Engine().DataEngine().GetDataVersion(); });
  }
  // Number -> name of the objects of a numbered type.
  std::map<int32_t, std::string> Numbered(int32_t idt, int32_t numberIda) {
    // The map is sorted and keeps one name per number, so its size counts distinct numbers and its
    // ends are the lowest and the highest.
    std::map<int32_t, std::string> named;
    const std::vector<uint32_t> objects = Objects(idt);
    Read([&] {
      for (uint32_t ido : objects)
        named[static_cast<int32_t>(GetObjFloat(ido, numberIda, 0))] = GetObjString(ido, 5, 0);
    });
    return named;
  }
  uint32_t GoodsGroup(int32_t number) {
    return Make(169, [&] { SetFloatValue(22, 0, number); });
  }
  // Gives the user's object number, or 0 if the login and password do not match.
  uint32_t LoginOf(std::string_view login, std::string_view password) {
    uint32_t ido = 0;
    Read([&] { CheckUserLogin(login, password, ido); });
    return ido;
  }

  uint32_t settings_ = 0;
  std::unique_ptr<TRecordingStallgateTask> task_;
};

TEST_F(StallgateTaskTest, TheUnitListsItsTaskBehindTheBuiltinUsersTask) {
  // The start-up order of the access layer: the data-version unit, then this one.
  UnregisterStallgateTaskDVAlt();
  // Both units are taken out first, in reverse order, so that the list below holds one task of
  // each in the order of the two registrations.
  UnregisterDataVersionAlteration();
  RegisterDataVersionAlteration();
  RegisterStallgateTaskDVAlt();
  const std::vector<TTaskDVAlt*>& tasks = DataVersionTasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]->GetMetaKey(), "ForAll");
  EXPECT_EQ(tasks[1]->GetMetaKey(), "{2FE918CC-6466-4435-A0F5-A45F4434E49C}");
  EXPECT_EQ(tasks[1]->StepCount(), 42);
  EXPECT_NE(DBImportServices(), nullptr) << "the imports are installed with the task";
}

TEST_F(StallgateTaskTest, TheStepsCarryTheirCaptionsVersionsAndFlags) {
  TTaskDVAlt& task = Task();
  ASSERT_EQ(task.StepCount(), 42);
  std::vector<int32_t> versions;
  for (int32_t i = 1; i <= 42; ++i) versions.push_back(task.GetStep(i).DataVersion);
  // The steps are numbered from 1 and their versions never fall. Several steps may share one, as
  // steps 20 to 27 share 8, so a stored version of 8 leaves them out and starts again at step 28.
  EXPECT_EQ(versions, (std::vector<int32_t>{0,  1,  2,  3,  3,  3,  4,  5,  6,  7,  7,  7,  7,  7,
                                            7,  7,  7,  7,  7,  8,  8,  8,  8,  8,  8,  8,  8,  9,
                                            9,  9,  9,  9,  10, 12, 14, 15, 16, 17, 18, 20, 21, 22}));
  struct TRow {
    int32_t step;
    const char* caption;
    uint32_t minMeta;
    bool log, own;
  } rows[] = {
      {1, "Переменные договора", 0, false, true},
      {2, "Пересчет 1", 0, true, false},
      {3, "Подготовка к работе с пользователями", 1, true, true},
      {16, "Пересчет: Дог<>ТСМ<>Продавец", 0, true, false},
      {19, "Пересчет: Договор<>ТСМ 2", 0, true, false},
      {21, "Группы товаров", 0, true, true},
      {24, "Пересчет: Арендатор", 0, true, false},
      {40, "Пересчет: 38-ой указатель", 0, true, true},
      {42, "Пересчет: ТМС по площади", 0, true, false},
  };
  for (const TRow& r : rows) {
    const TTaskDVAltFunc& step = task.GetStep(r.step);
    EXPECT_EQ(Cp1251ToUtf8(step.Caption), r.caption) << r.step;
    EXPECT_EQ(step.MinMetaVersion, r.minMeta) << r.step;
    EXPECT_EQ(step.Log, r.log) << r.step;
    EXPECT_EQ(step.OwnTransaction, r.own) << r.step;
  }
  // Step 3 alone asks for a minimum meta version; the table above has its value.
  for (int32_t i = 1; i <= 42; ++i) {
    if (i != 3) {
      EXPECT_EQ(task.GetStep(i).MinMetaVersion, 0u) << i;
    }
  }
}

TEST_F(StallgateTaskTest, AFreshStoreRunsEveryStepAfterTheUsersTaskAndEndsAtVersion22) {
  // Constructed before Task() so that it runs first. It brings the data to version 1, which is
  // already the version of step 2, so that step is no longer due.
  TSysUserPasswVAlt forAll;
  Task();
  RunDataVersionTasks(Engine());
  EXPECT_TRUE(Logged("DP_DataVersionAlteration", "Версия данных переведена в 1"));
  EXPECT_TRUE(Logged("DP_DataVersionAlteration", "Версия данных переведена в 22"));
  EXPECT_EQ(StoredVersion(), 22);
  const std::vector<TPair>& r = Task().Recalcs;
  // Step 2 was reached by the users task; step 4 comes first, then the rest in order.
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[0], TPair(21, 93));
  // This pair would come from step 2.
  EXPECT_EQ(std::count(r.begin(), r.end(), TPair(21, 69)), 0);
  EXPECT_EQ(std::count(r.begin(), r.end(), TPair(42, 20)), 2) << "steps 8 and 16";
  EXPECT_EQ(std::vector<TPair>(r.end() - 3, r.end()),
            (std::vector<TPair>{{18, 56}, {21, 160}, {18, 78}}));
  // Step 19's three, between step 18's and step 20's.
  const auto at = std::find(r.begin(), r.end(), TPair(22, 44));
  ASSERT_NE(at, r.end());
  // The first of the five belongs to step 18 and the last to step 20, so step 19 must make its
  // three in between without a gap.
  EXPECT_EQ(std::vector<TPair>(at, at + 5),
            (std::vector<TPair>{{22, 44}, {22, 46}, {22, 48}, {22, 49}, {18, 50}}));
  EXPECT_EQ(Numbered(73, 7).size(), 73u);
  EXPECT_EQ(Numbered(169, 22).size(), 36u);
  EXPECT_TRUE(Logged("DP_DataVersionAlteration",
                     "Автоматическая корректировка данных: Подготовка к работе с пользователями"));
  EXPECT_FALSE(Logged("DP_DataVersionAlteration", "Автоматическая корректировка данных: Переменные договора"))
      << "step 1 is not logged";
}

TEST_F(StallgateTaskTest, AtVersion8OnlyStepOneAndTheStepsFrom28Run) {
  // Step 21, which would make the goods groups, has version 8 and is not due. Step 40 still needs
  // the numbers 38 and 13, so the test provides them.
  GoodsGroup(38);
  GoodsGroup(13);
  StoreVersion(8);
  Task();
  RunDataVersionTasks(Engine());
  EXPECT_EQ(StoredVersion(), 22);
  ASSERT_FALSE(Task().Recalcs.empty());
  EXPECT_EQ(Task().Recalcs.front(), TPair(86, 6)) << "step 28 first";
  EXPECT_EQ(Numbered(169, 22).size(), 2u) << "step 21 did not run";
  // Step 1 has version 0 and makes the contract variables at any stored version.
  EXPECT_EQ(Numbered(73, 7).size(), 73u);
}

TEST_F(StallgateTaskTest, ContractVariablesAndGoodsGroupsAreKeptByNumber) {
  Task();
  RunDataVersionTasks(Engine());
  std::map<int32_t, std::string> variables = Numbered(73, 7);
  ASSERT_EQ(variables.size(), 73u);
  EXPECT_EQ(variables.begin()->first, 1);
  EXPECT_EQ(variables.rbegin()->first, 73);
  // The blank at the end belongs to the stored name; the comparison is exact.
  EXPECT_EQ(Cp1251ToUtf8(variables[69]), "Арендатор.Адрес2( прописка ФЛ ) ");
  EXPECT_EQ(Cp1251ToUtf8(variables[1]), "Договор.Номер");
  EXPECT_EQ(Cp1251ToUtf8(variables[73]), "Дополнительное соглашение.Специализация");
  const std::map<int32_t, std::string> groups = Numbered(169, 22);
  // The numbers 12 to 47 without a gap make 36 groups.
  ASSERT_EQ(groups.size(), 36u);
  EXPECT_EQ(groups.begin()->first, 12);
  EXPECT_EQ(groups.rbegin()->first, 47);
  EXPECT_EQ(Cp1251ToUtf8(groups.at(47)), "прочие непродовольственные товары");

  // Variable 5 renamed, variable 7 gone from the list: the next start mends both.
  const std::vector<uint32_t> objects = Objects(73);
  uint32_t renamed = 0, removed = 0;
  Read([&] {
    for (uint32_t ido : objects) {
      if (GetObjFloat(ido, 7, 0) == 5) renamed = ido;
      if (GetObjFloat(ido, 7, 0) == 7) removed = ido;
    }
  });
  Modify([&] {
    SetCurrentObject(renamed);
    SetStringValue(5, 0, "чужое имя"_cp);
  });
  // The list is found through the type: attribute 4 of type 73 has its opposite in the root
  // object. The object is taken out of that list, and the step then no longer sees number 7.
  RemoveRef(kRootObjectIdo, Type(73).Attrs()->GetAttr(4)->OppositeAttr->IDA, removed);
  ASSERT_EQ(Numbered(73, 7).size(), 72u);
  // The data is at version 22 by now, so of this task step 1 alone is due, and the repair is its
  // work.
  RunDataVersionTasks(Engine());
  variables = Numbered(73, 7);
  EXPECT_EQ(variables.size(), 73u);
  EXPECT_EQ(Cp1251ToUtf8(variables[5]), "Договор.Дата С");
  EXPECT_EQ(Cp1251ToUtf8(variables[7]), "Договор.Оплата.Периодичность Тарифа(в день, в месяц)");
  // The same object has its name back; it was not replaced by a new one.
  EXPECT_EQ(Text(renamed, 5), variables[5]) << "renamed back in place";
}

// Step 19 sets the flag for its three recalculations and must put back the value it found, whether
// they succeed or raise. The flag belongs to the attribute and not to the task, so a changed value
// would outlast the run.
TEST_F(StallgateTaskTest, Step19RestoresTheOverlapFlagAlsoWhenARecalculationFails) {
  TAttr* attr = Type(98).Attrs()->GetAttr(19);
  struct TCase {
    uint8_t before;
    bool fail;
  } cases[] = {{0, false}, {0, true}, {1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.before) << " " << c.fail);
    // Needed in each round, since the successful one ends at version 22 and step 19, at version 7,
    // would not be due again.
    StoreVersion(6);
    task_.reset();
    std::vector<uint8_t> seen;
    Task().OnRecalc = [&](int32_t ida, int32_t next) {
      // Lets step 19's pairs 46, 48 and 49 through. The pair with 44 has the same first number but
      // belongs to step 18, which runs before the flag is set.
      if (ida != 22 || next == 44) return;
      seen.push_back(attr->SuspendOverlapCheck.load());
      if (c.fail && next == 48) RaiseError("сбой пересчета"_cp);
    };
    attr->SuspendOverlapCheck = c.before;
    if (c.fail) {
      EXPECT_THROW(RunDataVersionTasks(Engine()), EZnException);
      // The failure comes at 48, the second of the three, so two values are seen and 49 is never
      // reached.
      EXPECT_EQ(seen, (std::vector<uint8_t>{1, 1}));
      EXPECT_EQ(StoredVersion(), 6);
    } else {
      RunDataVersionTasks(Engine());
      EXPECT_EQ(seen, (std::vector<uint8_t>{1, 1, 1}));
    }
    EXPECT_EQ(attr->SuspendOverlapCheck.load(), c.before);
  }
}

TEST_F(StallgateTaskTest, Step40PointsTheSettingsAtGroup38AndMarksGroup13) {
  const uint32_t first38 = GoodsGroup(38);
  // A second group with the same number; the settings must point at the first one.
  GoodsGroup(38);
  const uint32_t first13 = GoodsGroup(13);
  // Steps 40 to 42 have the versions 20 to 22, so 19 makes step 40 the first that is due after
  // step 1.
  StoreVersion(19);
  Task();
  RunDataVersionTasks(Engine());
  // The reference sits at the index equal to the group number, 38, and its neighbour 37 stays
  // empty.
  EXPECT_EQ(RefOf(settings_, 144, 38), first38);
  EXPECT_EQ(RefOf(settings_, 144, 37), 0u);
  EXPECT_TRUE(Logic(first13, 30));
  EXPECT_FALSE(Logic(first38, 30));
  EXPECT_EQ(StoredVersion(), 22);
}

TEST_F(StallgateTaskTest, Step40WithoutWhatItNeedsRaisesAndWritesNothing) {
  struct TCase {
    const char* name;
    std::vector<int32_t> groups;
    bool settings;
    const char* message;
  } cases[] = {
      {"no settings", {38, 13}, false, "Не найден объект настроек суперобъекта (IDA=34)"},
      {"no 38", {13}, true, "В списке IDA=206 суперобъекта нет элемента с номером 38"},
      {"no 13", {38}, true, "В списке IDA=206 суперобъекта нет элемента с номером 13"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> groups;
    for (int32_t number : c.groups) groups.push_back(GoodsGroup(number));
    // Done in each round, as the first case clears the reference and the later ones need it back.
    Modify([&] {
      SetCurrentObject(kRootObjectIdo);
      SetObjRefValue(34, 0, c.settings ? settings_ : 0);
    });
    StoreVersion(19);
    task_.reset();
    Task();
    try {
      RunDataVersionTasks(Engine());
      ADD_FAILURE() << "no error";
    } catch (const EZnException& e) {
      EXPECT_EQ(Cp1251ToUtf8(e.what()), c.message);
    }
    // In the last case group 38 exists and just 13 is missing. The pointer must be absent even
    // then, so the step leaves no half of its work behind.
    EXPECT_EQ(RefOf(settings_, 144, 38), 0u);
    for (uint32_t group : groups) EXPECT_FALSE(Logic(group, 30));
    EXPECT_EQ(StoredVersion(), 19);
    // The next case starts without these groups.
    for (uint32_t group : groups) RemoveRef(kRootObjectIdo, 206, group);
  }
}

class StallgateUsersTest : public StallgateTaskTest {
 protected:
  void SetUp() override {
    StallgateTaskTest::SetUp();
    WriteSettings("[common]\nInitialUserPassword=init\n");
    // Stands for a finished users task, which is not constructed in these tests. Step 3 has
    // version 2 and is due.
    StoreVersion(1);
  }
  uint32_t User(std::string_view login) {
    uint32_t ido = 0;
    Modify([&] {
      CreateUserObject(login, "x");
      // CreateUserObject leaves the new user as the current object, so its number is read inside
      // the same action.
      ido = Context().GetCurrentObject()->GetIdo();
    });
    return ido;
  }
};

TEST_F(StallgateUsersTest, BuiltinUsersGetTheInitialPasswordOthersTheirRightsAndAnAdministratorIsMade) {
  const uint32_t designer = User("designer");
  const uint32_t admin = User("admin");
  const uint32_t bob = User("bob");
  Task();
  RunDataVersionTasks(Engine());
  struct TRow {
    uint32_t ido;
    const char* password;
    bool r7780, r8927, r8928;
  } rows[] = {
      {designer, "init", true, false, false},
      {admin, "init", true, false, false},
      {bob, "x", true, true, false},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.ido);
    EXPECT_EQ(LoginOf(Text(r.ido, 5), r.password), r.ido);
    EXPECT_EQ(Logic(r.ido, 7780), r.r7780);
    EXPECT_EQ(Logic(r.ido, 8927), r.r8927);
    EXPECT_EQ(Logic(r.ido, 8928), r.r8928);
  }
  const uint32_t administrator = LoginOf("administrator", "init");
  ASSERT_NE(administrator, 0u) << "the initial password, not an empty one";
  // The prefix is the usual mark of an encoded Argon2id hash, so the attribute does not hold the
  // password itself.
  EXPECT_EQ(Text(administrator, 6).rfind("$argon2id$", 0), 0u) << "stored hashed";
  EXPECT_EQ(Text(designer, 6).rfind("$argon2id$", 0), 0u);
  EXPECT_FALSE(Logic(administrator, 7780));
  EXPECT_TRUE(Logic(administrator, 8927));
  EXPECT_TRUE(Logic(administrator, 8928));
  // With a designer present there is nothing to warn about.
  EXPECT_TRUE(StallgateLines().empty());
}

TEST_F(StallgateUsersTest, AMissingDesignerIsOnlyLogged) {
  const uint32_t admin = User("admin");
  Task();
  RunDataVersionTasks(Engine());
  EXPECT_EQ(StallgateLines(),
            (std::vector<std::string>{"Внимание! Пользователь \"designer\" не найден в базе."}));
  // The step goes on after the warning: admin still gets the initial password and the
  // administrator is still made.
  EXPECT_EQ(LoginOf("admin", "init"), admin);
  EXPECT_NE(LoginOf("administrator", "init"), 0u);
}

TEST_F(StallgateUsersTest, TheUsersStepRollsBackWholeWhenItsLastActionFails) {
  const uint32_t admin = User("admin");
  const uint32_t bob = User("bob");
  // Step 1 makes the 73 contract variables first; the administrator is the next object.
  data_->FailCreateAt = data_->Created + 74;
  Task();
  EXPECT_THROW(RunDataVersionTasks(Engine()), EZnException);
  // The old password works again and the rights are gone, so what the step did before the failing
  // creation was undone with it.
  EXPECT_EQ(LoginOf("admin", "x"), admin);
  EXPECT_FALSE(Logic(admin, 7780));
  EXPECT_FALSE(Logic(bob, 8927));
  EXPECT_EQ(LoginOf("administrator", "init"), 0u);
  EXPECT_EQ(Numbered(73, 7).size(), 73u) << "step 1 committed on its own";
  // The version stays at 1, and step 3 is due again at the next start.
  EXPECT_EQ(StoredVersion(), 1);
}

}  // namespace
}  // namespace zn::test
