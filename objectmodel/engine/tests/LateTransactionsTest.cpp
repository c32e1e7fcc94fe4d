// The late-transactions file: its name, its exclusive creation, its record layout, and
// the execution of its actions in batches of 100 group changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/StartDir.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/transactions/omLateTransactions.h"

namespace zn {
namespace {

using test::TTestAction;

// Each test gets a directory path of its own for its late-transaction files, and TearDown removes
// it with its contents. The files are made for one fixed moment, so the tests can spell out the
// expected names.
class LateTransactionsTest : public test::TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    // The temporary file only reserves a unique path. It is deleted at once so that a directory
    // can take the name. Nothing in this class creates that directory, so that is left to
    // TLateTransactionsFile::Create.
    dir_ = CreatePrivateTempFile("", "late", "");
    DeleteFile(dir_);
  }
  void TearDown() override {
    // The overload with an error code keeps a failed removal from throwing out of TearDown, and
    // TransactionTest::TearDown still runs.
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    TransactionTest::TearDown();
  }
  static TDateTime Moment() { return EncodeDate(2026, 12, 18) + EncodeTime(10, 15, 30, 0); }
  std::unique_ptr<TLateTransactionsFile> File() { return TLateTransactionsFile::Create(dir_, Moment()); }
  // Counts the start line of each iteration in all the log lines LogLines returns. A test that
  // processes several files must therefore compare the count before and after each run.
  int32_t Iterations() {
    int32_t count = 0;
    for (const std::string& line : LogLines("omDataEngine"))
      if (line.starts_with("Отложенные транзакции... итерация № ")) ++count;
    return count;
  }

  std::string dir_;
};

TEST_F(LateTransactionsTest, TheFileIsCreatedExclusivelyUnderTheNextFreeName) {
  EXPECT_EQ(LateTransactionsFileName(Moment()), "LateTrans 18.12.2026 10_15_30.tmp");
  // All three objects ask for the same moment in the same directory, so the second and third find
  // the plain name taken and get the suffixes _1 and _2.
  std::unique_ptr<TLateTransactionsFile> first = File();
  std::unique_ptr<TLateTransactionsFile> second = File();
  std::unique_ptr<TLateTransactionsFile> third = File();
  EXPECT_EQ(first->FileName(), dir_ + "\\LateTrans 18.12.2026 10_15_30.tmp");
  EXPECT_EQ(second->FileName(), dir_ + "\\LateTrans 18.12.2026 10_15_30_1.tmp");
  EXPECT_EQ(third->FileName(), dir_ + "\\LateTrans 18.12.2026 10_15_30_2.tmp");
  struct stat info {};
  ASSERT_EQ(::stat(ToOsPath(first->FileName()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The header of blanks, then one record: group, class index, length, 0, 0, block.
  TTestAction action("late", 0, 7);
  // The negative group shows that the field is signed, and IDO 0 means that the action has no
  // object.
  first->AddAction(action, -3);
  const std::string name = first->FileName();
  // The file is closed before it is read through a second stream, and it stays on disk after its
  // object is gone. The name had to be copied first.
  first.reset();
  std::ifstream in(ToOsPath(name), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // The header takes 100 bytes and the five record fields 4 bytes each, so the block starts at
  // 120. The assertion also protects the indexed reads below.
  ASSERT_GT(bytes.size(), 120u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 100), std::string(100, ' '));
  EXPECT_EQ(GetI32(&bytes[100]), -3);
  EXPECT_EQ(static_cast<int32_t>(GetU32(&bytes[104])), TransactionActionList()->IndexOf(TTestAction::StaticClass()));
  EXPECT_EQ(GetU32(&bytes[108]), bytes.size() - 120);
  EXPECT_EQ(GetU32(&bytes[112]), 0u);
  EXPECT_EQ(GetU32(&bytes[116]), 0u);
}

TEST_F(LateTransactionsTest, RecordsReadBackInOrder) {
  std::unique_ptr<TLateTransactionsFile> file = File();
  for (int32_t i = 1; i <= 3; ++i) file->AddAction(TTestAction("a" + std::to_string(i), 0, i * 10), i);
  // Writing and reading go through the same open file, so reading must first return to the first
  // record.
  file->Rewind();
  for (int32_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(file->ReadNext());
    EXPECT_EQ(file->CurrentGroup(), i);
    auto* action = dynamic_cast<TTestAction*>(file->CurrentAction());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->Name, "a" + std::to_string(i));
    EXPECT_EQ(action->Value, i * 10);
  }
  EXPECT_FALSE(file->ReadNext());
}

TEST_F(LateTransactionsTest, EveryHundredGroupChangesOpenANewTransaction) {
  struct TCase {
    std::vector<int32_t> groups;
    int32_t iterations;
  };
  // The first group counts as a change too. 250 distinct groups make batches of 100, 100 and 50,
  // so three iterations, while 250 actions of one group make a single one. The alternating list
  // has just two groups but 201 changes, giving 100, 100 and 1: changes are counted, not different
  // groups.
  std::vector<int32_t> distinct, same(250, 4);
  for (int32_t i = 1; i <= 250; ++i) distinct.push_back(i);
  std::vector<int32_t> backAndForth;  // 1, 2, 1, 2 ...: 201 changes
  for (int32_t i = 0; i < 201; ++i) backAndForth.push_back(1 + i % 2);
  const TCase cases[] = {{distinct, 3}, {same, 1}, {backAndForth, 3}};
  for (const TCase& c : cases) {
    const int32_t before = Iterations();
    std::unique_ptr<TLateTransactionsFile> file = File();
    for (int32_t group : c.groups) file->AddAction(TTestAction("g", 0, group), group);
    int32_t executed = 0;
    // The hook is static and captures a local by reference, so it must be cleared before that
    // local goes out of scope.
    TTestAction::OnExecute = [&](TTestAction&) { ++executed; };
    ProcessLateTransactions(Engine(), file.get(), 0);
    TTestAction::OnExecute = nullptr;
    EXPECT_EQ(executed, static_cast<int32_t>(c.groups.size()));
    EXPECT_EQ(Iterations() - before, c.iterations);
    EXPECT_EQ(CurrentSessionContext(), nullptr);
  }
  ProcessLateTransactions(Engine(), nullptr, 0);
}

TEST_F(LateTransactionsTest, AFailureRollsBackOnlyItsBatch) {
  std::unique_ptr<TLateTransactionsFile> file = File();
  for (int32_t group = 1; group <= 150; ++group) {
    TTestAction action("g", 0, group);
    // Fail is saved in the action's flags and so survives the way through the file. Groups 1 to
    // 100 form the first batch, so group 120 fails inside the second.
    action.Fail = group == 120;
    file->AddAction(action, group);
  }
  EXPECT_NE(test::ErrorOf([&] { ProcessLateTransactions(Engine(), file.get(), 0); }), "");
  EXPECT_EQ(CurrentSessionContext(), nullptr);
  // The second iteration is the last one started. The absolute count relies on the log holding no
  // iteration lines from earlier tests.
  EXPECT_EQ(Iterations(), 2);
}

TEST_F(LateTransactionsTest, DeferredActionsRunAfterACommitAndAreDroppedWithARollback) {
  const std::filesystem::path temp = ToOsPath(GetTempFolder());
  // Deferred actions go to files in the common temporary folder, not in dir_. The names present
  // beforehand are noted so that the cleanup removes just the files that appeared during the test.
  std::set<std::filesystem::path> before;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ignored)) before.insert(entry.path());
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    int32_t executed = 0;
    Engine().BeginModify(0, false, 0.0);
    Context().AddLateAction(TTestAction("later", 0, 1), 1);
    Context().AddLateAction(TTestAction("later", 0, 2), 2);
    // Set after both actions are deferred, so the count covers what EndModify runs: two actions
    // after a commit, none after a rollback.
    TTestAction::OnExecute = [&](TTestAction&) { ++executed; };
    Engine().EndModify(commit);
    TTestAction::OnExecute = nullptr;
    EXPECT_EQ(executed, commit ? 2 : 0);
    EXPECT_EQ(CurrentSessionContext(), nullptr);
  }
  // The files stay on disk (data start-up removes them); the test's own go.
  for (const auto& entry : std::filesystem::directory_iterator(temp, ignored))
    if (!before.contains(entry.path()) && entry.path().filename().string().starts_with("LateTrans "))
      std::filesystem::remove(entry.path(), ignored);
}

}  // namespace
}  // namespace zn
