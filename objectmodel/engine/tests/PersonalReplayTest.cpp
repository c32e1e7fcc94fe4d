// The transaction engine over the personal object service: after the data file was put
// back from an archive or lost, the start replays the journaled transactions the data
// lacks from the re-execution file, under their own numbers and stored blocks, marks the
// file as done, and the next start replays nothing; a replay that skips a failed
// transaction keeps data and journal equal. The statistics group follows the engine's
// service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/transactions/omDataStatistics.h"
#include "store/local/PersonalObjectService.h"
#include "store/local/TransactStore.h"

namespace zn {
namespace {

using test::TTestAction;

class PersonalReplayTest : public test::SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    dir_ = CreatePrivateTempFile("", "pr", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    InitSysLog(0, dir_ + "/test.log", "");
    StartTransactionActionList().Register(TTestAction::StaticClass());
  }
  void TearDown() override {
    RemoveServiceStatistics();
    StopEngine();
    EXPECT_EQ(CurrentSessionContext(), nullptr);
    SetCurrentSessionContext(nullptr);
    StartTransactionActionList();
    SysLogTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }

  // A new engine over a personal service on the test folder, started as data start-up
  // starts it: with the replay of what waits for re-execution.
  void StartEngine() {
    auto params = std::make_unique<TObjServParams>();
    std::unique_ptr<TCustomObjService> service = CreatePersonalObjectService(std::move(params), dir_);
    service_ = static_cast<TPersonalObjectService*>(service.get());
    engine_ = std::make_unique<TTransactionEngineImpl>(std::make_unique<test::TTestDataEngine>(),
                                                       nullptr, 0, std::move(service));
    engine_->ZnBStart(false, true, nullptr, false);
  }
  // The engine is freed also when stopping it fails.
  void StopEngine() {
    if (!engine_) return;
    std::unique_ptr<TTransactionEngineImpl> engine = std::move(engine_);
    service_ = nullptr;
    engine->ZnBStop();
    engine->ObjService()->Stop(1);
  }

  // A committed transaction of one test action on object 4 (made by the first one).
  void Append(int32_t value) {
    engine_->BeginModify(0, false, 0.0);
    TTestAction action("append", 4, value);
    action.Create = value == 0;
    ThreadContextImpl().ExecuteAction(action);
    engine_->EndModify(true);
  }
  std::vector<int32_t> Values() {
    engine_->BeginRead(0, 0);
    std::vector<int32_t> values = test::ObjectValues(*HDSPServiceImpl::CreateByIdo(4));
    engine_->EndRead();
    return values;
  }

  // The records of a journal file by number, as bytes.
  static std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Records(const std::string& file) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
    TUnitaryTransactStore journal(file);
    uint32_t id = 0;
    while (journal.NextTransaction(id)) {
      PCell record = journal.CurrentRecord();
      records.emplace_back(id, std::vector<uint8_t>(record, record + CellGetSize(record)));
    }
    return records;
  }

  std::string Sdb(std::string_view name) const { return dir_ + "/sdb/" + std::string(name); }

  std::string dir_;
  std::unique_ptr<TTransactionEngineImpl> engine_;
  TPersonalObjectService* service_ = nullptr;  // the engine's
};

// How the data file lost its last transactions.
struct TLoss {
  const char* Name;
  int32_t Kept;  // transactions the data file keeps
};

class PersonalReplayLossTest : public PersonalReplayTest,
                               public ::testing::WithParamInterface<TLoss> {};

TEST_P(PersonalReplayLossTest, TransactionsTheDataLacksAreReplayedOnceFromTheReexecutionFile) {
  const int32_t kept = GetParam().Kept;
  // Twelve transactions; the data file as it was after the kept ones is put aside.
  const std::string archive = dir_ + "/archive";
  StartEngine();
  for (int32_t value = 0; value < 12; ++value) {
    if (value == kept && kept > 0) {
      ASSERT_TRUE(ForceDirectories(archive));
      service_->BackupTo(archive, "");
    }
    Append(value);
  }
  const std::vector<int32_t> values = Values();
  ASSERT_EQ(values.size(), 12u);
  const int32_t lastAction = engine_->GetLastActionNumber();
  StopEngine();
  const auto journaled = Records(Sdb("STransactStore.znt"));
  ASSERT_EQ(journaled.size(), 12u);

  // The data file is put back from the archive, or lost: the journal is ahead.
  if (kept > 0) {
    CopyFileTo(archive + "/SDataStore.znb", Sdb("SDataStore.znb"), true);
  } else {
    ASSERT_TRUE(DeleteFile(Sdb("SDataStore.znb")));
  }
  StartEngine();
  EXPECT_FALSE(service_->IsReexecPending());
  EXPECT_EQ(Values(), values);
  EXPECT_EQ(service_->Simple().Store().DBState(), 12u);
  EXPECT_EQ(engine_->GetLastActionNumber(), lastAction);
  EXPECT_FALSE(FileExists(Sdb("Reexec/STransactStore.znt")));
  ASSERT_TRUE(FileExists(Sdb("Reexec/STransactStore.znt_")));
  StopEngine();
  // The replay journaled the stored blocks themselves under their own numbers.
  EXPECT_EQ(Records(Sdb("STransactStore.znt")), journaled);
  EXPECT_EQ(Records(Sdb("Reexec/STransactStore.znt_")),
            decltype(journaled)(journaled.begin() + kept, journaled.end()));

  // The next start finds nothing to replay and the same data.
  StartEngine();
  EXPECT_FALSE(service_->IsReexecPending());
  EXPECT_EQ(Values(), values);
  EXPECT_EQ(service_->GetTransactionVersion(), 12);
  StopEngine();
  EXPECT_EQ(Records(Sdb("STransactStore.znt")), journaled);
  std::vector<TDirEntry> reexec;
  ASSERT_TRUE(ListDirectory(Sdb("Reexec"), reexec));
  ASSERT_EQ(reexec.size(), 1u);
  EXPECT_EQ(reexec[0].Name, "STransactStore.znt_");
}

INSTANTIATE_TEST_SUITE_P(Losses, PersonalReplayLossTest,
                         ::testing::Values(TLoss{"RestoredFromAnArchive", 10},
                                           TLoss{"DataFileLost", 0}),
                         [](const ::testing::TestParamInfo<TLoss>& info) {
                           return std::string(info.param.Name);
                         });

TEST_F(PersonalReplayTest, AReplayThatFailsLeavesAGapAndTheNextOneKeepsItsNumber) {
  const std::string archive = dir_ + "/archive";
  StartEngine();
  for (int32_t value = 0; value < 12; ++value) {
    if (value == 10) {
      ASSERT_TRUE(ForceDirectories(archive));
      service_->BackupTo(archive, "");
    }
    Append(value);
  }
  StopEngine();
  CopyFileTo(archive + "/SDataStore.znb", Sdb("SDataStore.znb"), true);

  // Transaction 11 fails when it is replayed and is not committed; 12 is committed under
  // its own number, so data and journal meet at 12 again.
  TTestAction::OnExecute = [this](TTestAction& action) {
    if (engine_->IsReexecMode() && action.Value == 10) RaiseError("сбой");
  };
  StartEngine();
  TTestAction::OnExecute = nullptr;
  const std::vector<std::string> replayLines = rec_.Lines("omReexecTransactions");
  EXPECT_NE(std::find(replayLines.begin(), replayLines.end(), "Ошибок переисполнения: 1"_cp),
            replayLines.end());
  std::vector<int32_t> values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
  EXPECT_EQ(Values(), values);
  EXPECT_EQ(service_->Simple().Store().DBState(), 12u);
  EXPECT_EQ(service_->GetTransactionVersion(), 12);
  StopEngine();
  std::vector<uint32_t> ids;
  for (const auto& [id, record] : Records(Sdb("STransactStore.znt"))) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));

  // Nothing is replayed a second time.
  StartEngine();
  EXPECT_FALSE(service_->IsReexecPending());
  EXPECT_EQ(Values(), values);
  EXPECT_EQ(service_->Simple().Store().DBState(), 12u);
  StopEngine();

  // Put back from the archive once more, the data gets 12 again across the gap.
  CopyFileTo(archive + "/SDataStore.znb", Sdb("SDataStore.znb"), true);
  StartEngine();
  EXPECT_EQ(Values(), values);
  EXPECT_EQ(service_->Simple().Store().DBState(), 12u);
  EXPECT_EQ(service_->GetTransactionVersion(), 12);
}

TEST_F(PersonalReplayTest, TheStatisticsFollowTheEnginesServiceAndForgetAFreedOne) {
  StartEngine();
  Append(0);
  TServiceTracedValues& group = AddServiceStatistics(
      [this]() -> TCustomObjService* { return engine_ ? engine_->ObjService() : nullptr; });
  engine_->BeginRead(0, 0);
  GlobalTracedGroup().Refresh();
  engine_->EndRead();
  EXPECT_EQ(group.ReadStates->Value, 1);
  ASSERT_NE(group.DetailGroup(), nullptr);
  std::string name;
  group.DetailGroup()->GetName(name);
  EXPECT_EQ(name, "Personal Service");
  StopEngine();
  GlobalTracedGroup().Refresh();
  EXPECT_EQ(group.AllStates->Value, 0);
  EXPECT_EQ(group.DetailGroup(), nullptr);
}

}  // namespace
}  // namespace zn
