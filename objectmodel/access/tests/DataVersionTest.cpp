// The data-version tasks: which steps run, the stored data version, and the built-in
// users' task.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/LongJobs.h"
#include "objectmodel/access/DataVersionAlteration.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/tests/AccessFixture.h"

namespace zn::test {
namespace {

// A task of the test whose steps note their data version when they run.
class TNotingTask : public TTaskDVAlt {
 public:
  // Each pair is {data version, least metadata version}, the reverse of the order in which
  // TTaskDVAltFunc takes them. The steps keep a reference to ran and the task's own pointer, so
  // the vector must outlive the task and the task must stay where it was made.
  TNotingTask(std::string key, std::vector<std::pair<int32_t, uint32_t>> steps,
              std::vector<std::string>& ran)
      : key_(std::move(key)) {
    for (const auto& [version, minMeta] : steps) {
      AddStep(std::make_unique<TTaskDVAltFunc>(
          "шаг "_cp + std::to_string(version), minMeta, version,
          [this, version, &ran](TTaskDVAlt&) {
            // The note comes before OnStep, so a step that throws is still listed as run.
            ran.push_back(key_ + std::to_string(version));
            if (OnStep) OnStep(version);
          },
          false, true));
    }
    RegisterTask();
  }
  std::string GetMetaKey() const override { return key_; }
  // Looked up when a step runs, so a test may set it after the task is built and registered; left
  // empty, the step does nothing more than note itself.
  std::function<void(int32_t)> OnStep;

 private:
  std::string key_;
};

class DataVersionTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    // The tests' own tasks run alone.
    UnregisterDataVersionAlteration();
    RegisterDataVersionAlteration(false);
  }
  // The test's tasks go first, while ran_ is still there, and then the default registration is put
  // back for tests that run later in the same process.
  void TearDown() override {
    tasks_.clear();
    UnregisterDataVersionAlteration();
    RegisterDataVersionAlteration();
    AccessTest::TearDown();
  }
  TNotingTask& Task(std::string key, std::vector<std::pair<int32_t, uint32_t>> steps) {
    tasks_.push_back(std::make_unique<TNotingTask>(std::move(key), std::move(steps), ran_));
    // The task lives on the heap behind a unique_ptr, so the reference stays good when later calls
    // make the vector grow.
    return *tasks_.back();
  }
  int32_t StoredVersion() {
    int32_t version = 0;
    Read([&] { version = Engine().DataEngine().GetDataVersion(); });
    return version;
  }
  // A new object of T in the thread's transaction, through an action.
  void CreateThing() {
    uint32_t ido = 0;
    ASSERT_TRUE(CreateObjectOfType(*thing_, &ido));
  }
  int32_t ThingCount() {
    int32_t count = 0;
    Read([&] { count = GetObjListCount(kRootObjectIdo, kSuperThings, 0); });
    return count;
  }

  std::vector<std::string> ran_;
  std::vector<std::unique_ptr<TNotingTask>> tasks_;
};

// The stored version starts at 0, so ForAll runs all its steps and leaves 3. The version is
// journaled once per task with the highest step, which is why there is a line for 3 and one for 4.
// On the second start the stored version is 4 and just the version-0 step is due: such a step runs
// on each start and stores nothing.
TEST_F(DataVersionTest, DueStepsRunAndRaiseTheStoredVersionToTheirHighest) {
  Task("ForAll", {{0, 0}, {1, 0}, {3, 0}});
  Task(decl_->GUID, {{2, 0}, {4, 0}});
  RunDataVersionTasks(Engine());
  EXPECT_EQ(ran_, (std::vector<std::string>{"ForAll0", "ForAll1", "ForAll3", decl_->GUID + "4"}))
      << "the second task reads 3 and skips its step 2";
  EXPECT_EQ(StoredVersion(), 4);
  EXPECT_EQ(LinesOf("DP_DataVersionAlteration", "Версия данных переведена в 3"), 1);
  EXPECT_EQ(LinesOf("DP_DataVersionAlteration", "Версия данных переведена в 4"), 1);

  ran_.clear();
  const size_t journaled = service_->Journal().size();
  RunDataVersionTasks(Engine());
  EXPECT_EQ(ran_, (std::vector<std::string>{"ForAll0"})) << "the next start";
  EXPECT_EQ(service_->Journal().size(), journaled) << "nothing written";
}

TEST_F(DataVersionTest, TasksAndStepsThatDoNotApplyAreSkipped) {
  decl_->GUID = "{ABCDEF00-2222-3333-4444-555555555555}";
  // Differs from the declaration's GUID in letter case alone. Its step does not run, so task keys
  // are matched exactly.
  const std::string lower = "{abcdef00-2222-3333-4444-555555555555}";
  Task("{00000000-2222-3333-4444-555555555555}", {{1, 0}});
  Task(lower, {{1, 0}});
  Task("", {{1, 0}});
  // Step 5 needs metadata version 3 and is passed over while VersionNum is 2. Once it is due, it
  // runs ahead of step 0: steps go in the order they were added, not by version.
  Task("ForAll", {{5, 3}, {0, 0}});
  decl_->VersionNum = 2;
  RunDataVersionTasks(Engine());
  EXPECT_EQ(ran_, (std::vector<std::string>{"ForAll0"}));
  EXPECT_EQ(StoredVersion(), 0) << "only a version-0 step ran";
  decl_->VersionNum = 3;
  RunDataVersionTasks(Engine());
  EXPECT_EQ(ran_, (std::vector<std::string>{"ForAll0", "ForAll5", "ForAll0"}));
  EXPECT_EQ(StoredVersion(), 5);
}

TEST_F(DataVersionTest, WithoutMetadataVersionOrDataVersionAttributeNothingRuns) {
  Task("ForAll", {{1, 0}});
  const size_t journaled = service_->Journal().size();
  decl_->VersionNum = 0;
  RunDataVersionTasks(Engine());
  decl_->VersionNum = 1;
  // The version attribute is recognised by its GUID; with that emptied there is no place to keep a
  // data version, so the run does nothing even though VersionNum is valid again.
  decl_->Types().SuperClassType()->Attrs()->GetAttr(kSuperVersion)->GUID.clear();
  RunDataVersionTasks(Engine());
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(service_->Journal().size(), journaled);
}

// Step 1 commits in its own transaction, but the version is written after the last step of the
// task. As step 2 throws, step 3 never starts and the stored version stays 0, which leaves step 1
// due again on the next run. A step therefore has to bear being repeated.
TEST_F(DataVersionTest, AFailingStepIsRolledBackAndEndsTheRunWithoutAVersion) {
  TNotingTask& task = Task("ForAll", {{1, 0}, {2, 0}, {3, 0}});
  task.OnStep = [&](int32_t version) {
    CreateThing();
    // The counted job and the step's own are alive while the step runs.
    EXPECT_GE(LiveLongJobCount(), 2);
    if (version == 2) RaiseError("сбой шага"_cp);
  };
  EXPECT_THROW(RunDataVersionTasks(Engine()), EZnException);
  EXPECT_EQ(ran_, (std::vector<std::string>{"ForAll1", "ForAll2"}));
  EXPECT_EQ(ThingCount(), 1) << "the first step committed, the second rolled back";
  EXPECT_EQ(StoredVersion(), 0);
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

TEST_F(DataVersionTest, AStepRecalculatesAListOfTheSuperObjectInItsOwnTransactions) {
  std::vector<uint32_t> things;
  Modify([&] {
    for (int32_t i = 0; i < 12; ++i) {
      CreateThing();
      things.push_back(Context().GetCurrentObject()->GetIdo());
    }
  });
  // Taken after the objects are made, so that the count below covers just the entries of the run.
  const size_t journaled = service_->Journal().size();
  TTaskDVAlt* seen = nullptr;
  auto task = std::make_unique<TNotingTask>("ForAll", std::vector<std::pair<int32_t, uint32_t>>{},
                                            ran_);
  // The step is added after construction because it needs the running task, which it gets as its
  // argument. Twelve objects are recalculated in batches of ten, giving transactions of 10 and 2,
  // and the version is written in a third.
  task->AddStep(std::make_unique<TTaskDVAltFunc>(
      "пересчет"_cp, 0, 2,
      [&](TTaskDVAlt& running) {
        seen = &running;
        EXPECT_NE(running.Declaration(), nullptr);
        EXPECT_TRUE(running.RecalcSuperList(kSuperThings, kCalc));
      },
      false, false));
  task->Execute(Engine());
  EXPECT_EQ(seen, task.get());
  EXPECT_EQ(task->Engine(), nullptr) << "forgotten after the run";
  // Ten, then two, then the version.
  EXPECT_EQ(JournaledActionCounts(journaled).size(), 3u);
  Read([&] {
    for (uint32_t ido : things) EXPECT_EQ(GetObjFloat(ido, kCalc, 0), ido);
  });
  EXPECT_EQ(StoredVersion(), 2);
}

// The built-in users' task, with users made without an initial password.
class SysUserTaskTest : public DataVersionTest {
 protected:
  // Answers the user's object identifier, or 0 when the login is refused.
  uint32_t Login(std::string_view login, std::string_view password) {
    uint32_t ido = 0;
    Read([&] { CheckUserLogin(login, password, ido); });
    return ido;
  }
};

TEST_F(SysUserTaskTest, TheUsersTaskResetsThreeBuiltinPasswordsToTheInitialOne) {
  EnsureBuiltinUsers(Engine());
  const uint32_t system = Login("system", "");
  ASSERT_NE(system, 0u);
  // Written after the users exist, so they still have the empty password and the task has
  // something to change.
  WriteSettings("[common]\nInitialUserPassword=s3\n");
  // Constructing the task is enough to register it: the run below is not given it and still finds
  // it.
  TSysUserPasswVAlt task;
  RunDataVersionTasks(Engine());
  EXPECT_EQ(LinesOf("DP_DataVersionAlteration",
                    "Автоматическая корректировка данных: Подготовка к работе с пользователями"),
            1);
  EXPECT_EQ(StoredVersion(), 1);
  for (const char* login : {"system", "admin", "designer"}) EXPECT_NE(Login(login, "s3"), 0u) << login;
  EXPECT_NE(Login("user", ""), 0u) << "left alone";
  // The reset changes the password on the existing object and does not replace the user.
  Read([&] { EXPECT_EQ(BuiltinUserObject(0), system); });
}

// A missing user does not stop the task: the other two get the initial password, which is empty
// here as no setting gives one, and the data version still rises to 1.
TEST_F(SysUserTaskTest, AMissingUserIsOnlyLogged) {
  Modify([&] {
    CreateUserObject("system", "x");
    CreateUserObject("admin", "x");
  });
  TSysUserPasswVAlt task;
  RunDataVersionTasks(Engine());
  EXPECT_EQ(LinesOf("DP_DataVersionAlteration",
                    "Внимание! Пользователь \"designer\" не найден в базе."),
            1);
  EXPECT_NE(Login("system", ""), 0u);
  EXPECT_NE(Login("admin", ""), 0u);
  EXPECT_EQ(StoredVersion(), 1);
}

}  // namespace
}  // namespace zn::test
