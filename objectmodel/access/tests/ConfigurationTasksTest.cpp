// The data-version tasks of the ERP and mail-sending configurations: the task list of all
// configurations, which of their steps run after the task of every configuration, the
// passwords they reset and the recalculations they ask for.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "objectmodel/access/Access.h"
#include "objectmodel/access/DataVersionAlteration.h"
#include "objectmodel/access/ERPTaskDVAlt.h"
#include "objectmodel/access/PostSendingTaskDVAlt.h"
#include "objectmodel/access/StallgateTaskDVAlt.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/tests/AccessFixture.h"

namespace zn::test {
namespace {

// The two keys serve both ways: the list test expects them from GetMetaKey, and the other tests
// put them into decl_->GUID to choose the configuration whose task is to run.
const std::string kERPKey = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
const std::string kPostSendingKey = "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}";

TEST(ConfigurationTaskListTest, TheConfigurationTasksFollowTheTaskOfEveryConfiguration) {
  // Started again, so that the list is the one the start of a program makes.
  FinalizeAccess();
  InitializeAccess();
  std::vector<std::string> keys;
  for (const TTaskDVAlt* task : DataVersionTasks()) keys.push_back(task->GetMetaKey());
  // Comparing whole vectors checks the order as well as the content, so a task registered earlier
  // or later than expected fails here even when no key is missing.
  EXPECT_EQ(keys, (std::vector<std::string>{"ForAll", std::string(kStallgateMetaKey), kERPKey,
                                            kPostSendingKey}));
  // This has to be an ASSERT, because the casts below index elements 0 to 3 and would read past
  // the end of a shorter list.
  ASSERT_EQ(DataVersionTasks().size(), 4u);
  EXPECT_NE(dynamic_cast<const TSysUserPasswVAlt*>(DataVersionTasks()[0]), nullptr);
  EXPECT_NE(dynamic_cast<const TStallgateTaskDVAlt*>(DataVersionTasks()[1]), nullptr);
  EXPECT_NE(dynamic_cast<const TERPTaskDVAlt*>(DataVersionTasks()[2]), nullptr);
  EXPECT_NE(dynamic_cast<const TPostSendingTaskDVAlt*>(DataVersionTasks()[3]), nullptr);
}

// A task whose list recalculations are only noted: "a>b" for a list, "a" for one
// attribute, with whether a transaction was open on the thread at the call.
template <typename TTask>
class TRecording : public TTask {
 public:
  // The base method is not called, so nothing is rebuilt and the test store needs no such lists.
  // Returning true reports success to the task, which then goes on to its next recalculation.
  bool RecalcSuperList(int32_t ida, int32_t nextIda) override {
    Note(std::to_string(ida) + ">" + std::to_string(nextIda));
    return true;
  }
  bool RecalcSuperAttr(int32_t ida) override {
    Note(std::to_string(ida));
    return true;
  }
  std::vector<std::string> Recalcs;
  // Stays true once set: clearing Recalcs between two runs does not reset it.
  bool InTransaction = false;

 private:
  void Note(std::string recalc) {
    Recalcs.push_back(std::move(recalc));
    if (CurrentSessionContext() != nullptr) InTransaction = true;
  }
};

class ConfigurationTasksTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    // Only the tasks a test makes are in the list.
    UnregisterDataVersionAlteration();
    RegisterDataVersionAlteration(false);
    // StoreUsers creates users with the password "old", so a login that accepts "s3" proves that a
    // task has reset it from this setting.
    WriteSettings("[common]\nInitialUserPassword=s3\n");
  }
  void TearDown() override {
    // The test's own tasks are destroyed while the list they belong to still exists. After that
    // the usual registration is restored, so that the base teardown and later tests don't inherit
    // the bare list.
    tasks_.clear();
    UnregisterDataVersionAlteration();
    RegisterDataVersionAlteration();
    AccessTest::TearDown();
  }
  // Making the task is enough for RunDataVersionTasks to find it, so the order of the Task calls
  // in a test is the order in which the tasks run. The reference points at the heap object, not
  // into the vector, and therefore stays good when tasks_ grows; it ends with the clear in
  // TearDown.
  template <typename T>
  T& Task() {
    auto task = std::make_unique<T>();
    T& made = *task;
    tasks_.push_back(std::move(task));
    return made;
  }
  void StoreUsers(const std::vector<std::string>& logins) {
    Modify([&] {
      for (const std::string& login : logins) CreateUserObject(login, "old");
    });
  }
  // CheckUserLogin reports through ido, and a value still 0 afterwards means that the login was
  // refused.
  bool Accepts(std::string_view login, std::string_view password) {
    uint32_t ido = 0;
    Read([&] { CheckUserLogin(login, password, ido); });
    return ido != 0;
  }
  int32_t StoredVersion() {
    int32_t version = 0;
    Read([&] { version = Engine().DataEngine().GetDataVersion(); });
    return version;
  }
  // Counts the log lines that announce a step with this caption. A count of 1 after two tasks that
  // both contain the step shows that one of them skipped it.
  int32_t StepLines(std::string_view caption) {
    return LinesOf("DP_DataVersionAlteration",
                   "Автоматическая корректировка данных: " + std::string(caption));
  }

  std::vector<std::unique_ptr<TTaskDVAlt>> tasks_;
};

TEST_F(ConfigurationTasksTest,
       PostSendingSkipsThePasswordStepThatEveryConfigurationRanAndRebuilds) {
  decl_->GUID = kPostSendingKey;
  StoreUsers({"admin", "designer", "system"});
  // The task of every configuration must be made first: its reset of the passwords is what lets
  // the second task leave out its own password step.
  Task<TSysUserPasswVAlt>();
  auto& task = Task<TRecording<TPostSendingTaskDVAlt>>();
  RunDataVersionTasks(Engine());

  EXPECT_EQ(StepLines("Подготовка к работе с пользователями"), 1) << "only the first task's";
  EXPECT_EQ(StepLines("Пересборка списков 2"), 1);
  for (const char* login : {"admin", "designer", "system"})
    EXPECT_TRUE(Accepts(login, "s3")) << login;
  EXPECT_EQ(StoredVersion(), 4);
  EXPECT_EQ(LinesOf("DP_DataVersionAlteration", "Версия данных переведена в 1"), 1);
  EXPECT_EQ(LinesOf("DP_DataVersionAlteration", "Версия данных переведена в 4"), 1);

  // "12>11" comes from RecalcSuperList(12, 11) and a bare "16" from RecalcSuperAttr(16). The order
  // is compared too, so moving a recalculation within the task fails the test.
  EXPECT_EQ(task.Recalcs,
            (std::vector<std::string>{"12>11", "12>12", "12>14", "12>15", "12>16", "12>25", "16",
                                      "38", "37", "41", "14>17", "14>19", "14>15", "14>16", "30>14",
                                      "30>15", "30>17", "4>15", "43>9"}));
  EXPECT_FALSE(task.InTransaction) << "each recalculation opens its own transactions";

  // Without the clear, the notes of the first run would hide whether the second one did anything.
  // The stored version is already 4 here, so no step is due.
  task.Recalcs.clear();
  RunDataVersionTasks(Engine());
  EXPECT_TRUE(task.Recalcs.empty()) << "the next start";
}

// Both tasks have the password step, yet its caption is logged once, and the stored version is 1
// after the run.
TEST_F(ConfigurationTasksTest, ERPSkipsThePasswordStepThatEveryConfigurationRan) {
  decl_->GUID = kERPKey;
  StoreUsers({"admin", "designer", "system"});
  Task<TSysUserPasswVAlt>();
  Task<TERPTaskDVAlt>();
  RunDataVersionTasks(Engine());
  EXPECT_EQ(StepLines("Подготовка к работе с пользователями"), 1);
  EXPECT_EQ(StoredVersion(), 1);
}

// Run alone on a fresh store, each task resets the three passwords itself and logs a
// missing user on its own channel.
struct TAloneCase {
  std::string Key;
  // A plain function pointer keeps the case copyable, which a unique_ptr member would not, and
  // puts off making the task until the fixture has emptied the list.
  std::unique_ptr<TTaskDVAlt> (*Make)();
  std::string Channel;
  int32_t Version;
};

// Names the case in the test's listing.
void PrintTo(const TAloneCase& c, std::ostream* os) {
  *os << c.Channel;
}

class ConfigurationTaskAloneTest : public ConfigurationTasksTest,
                                   public ::testing::WithParamInterface<TAloneCase> {};

TEST_P(ConfigurationTaskAloneTest, ResetsThePasswordsAndLogsAMissingUserOnItsOwnChannel) {
  const TAloneCase& c = GetParam();
  // "designer" is left out on purpose, to provoke the message about a missing user, while the two
  // present users must still be reset.
  StoreUsers({"admin", "system"});
  decl_->GUID = c.Key;
  tasks_.push_back(c.Make());
  RunDataVersionTasks(Engine());
  EXPECT_TRUE(Accepts("admin", "s3"));
  EXPECT_TRUE(Accepts("system", "s3"));
  EXPECT_EQ(StoredVersion(), c.Version);
  const std::string missing = "Внимание! Пользователь \"designer\" не найден в базе.";
  EXPECT_EQ(LinesOf(c.Channel, missing), 1);
  // The same text on the common channel would mean that the general task had logged it instead of
  // the configuration's own.
  EXPECT_EQ(LinesOf("DP_DataVersionAlteration", missing), 0);
}

// The channel doubles as the test name, so it must be unique among the cases and hold nothing but
// characters that GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(
    Tasks, ConfigurationTaskAloneTest,
    ::testing::Values(TAloneCase{kERPKey,
                                 []() -> std::unique_ptr<TTaskDVAlt> {
                                   return std::make_unique<TERPTaskDVAlt>();
                                 },
                                 "ERPTaskDVAlt", 1},
                      TAloneCase{kPostSendingKey,
                                 []() -> std::unique_ptr<TTaskDVAlt> {
                                   // The recording variant is needed because this task goes up to
                                   // version 4 and asks for list recalculations on the way, which
                                   // the bare test store is not set up for.
                                   return std::make_unique<TRecording<TPostSendingTaskDVAlt>>();
                                 },
                                 "PostSendingTaskDVAlt", 4}),
    [](const ::testing::TestParamInfo<TAloneCase>& info) { return info.param.Channel; });

}  // namespace
}  // namespace zn::test
