// The re-execution part of the object service interface: what the base answers, and the
// order in which the transaction engine drives a service through it.
#include "store/service/CustomObjService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"

namespace zn {
namespace {

// A service whose store keeps journaled transactions to replay until they are finished
// and the service is started again. It overrides only what has no base behaviour.
class TReplayService : public TCustomObjService {
 public:
  explicit TReplayService(std::vector<int32_t> ids) : ids_(std::move(ids)) {}
  ~TReplayService() override { CellObjFree(record_); }

  void Start() override {
    log += "Start;";
    started_ = true;
  }
  void Stop(int32_t flag) override {
    log += "Stop(" + std::to_string(flag) + ");";
    started_ = false;
  }
  int32_t GetReexecLastId() override { return ids_.empty() ? 0 : ids_.back(); }
  int32_t GetReexecFirstId() override { return ids_.empty() ? 0 : ids_.front(); }
  bool ReexecFetchNext() override {
    CellObjFree(record_);
    if (next_ >= ids_.size()) return false;
    record_ = CellObjCreate(12);
    PutI32(CellObjGetProps(record_), ids_[next_++]);
    return true;
  }
  PCell GetCurrentRecord() override { return record_; }
  int32_t GetCurrentRecordId() override { return record_ ? GetI32(CellObjGetProps(record_)) : 0; }
  // The rest of the service is not used by the replay.
  [[noreturn]] static void Unused() { RaiseError("TReplayService: не используется"_cp); }
  void AddTransaction(int32_t, PCell, bool) override { Unused(); }
  int32_t GetTransactionVersion() override { Unused(); }
  void Transact_TructFrom(int32_t) override { Unused(); }
  void BackupTo(std::string_view, std::string_view) override { Unused(); }
  void ClearData() override { Unused(); }
  void ClearJournal() override { Unused(); }
  std::unique_ptr<TReadState2> CreateReadState() override { Unused(); }
  std::unique_ptr<TWriteState2> CreateWriteState() override { Unused(); }
  std::unique_ptr<TTempState2> CreateTempState() override { Unused(); }
  std::unique_ptr<TWriteState2> CreateNestedWriteState(TWriteState2&) override { Unused(); }
  std::unique_ptr<TTempState2> CreateNestedTempState(TTempState2&) override { Unused(); }
  void FindTransaction(int32_t) override { Unused(); }
  void ResetCursor() override { Unused(); }
  bool FetchNext() override { Unused(); }
  void FetchLast() override { Unused(); }
  std::string TextRequest(std::string_view) override { Unused(); }
  TObjAccess2Ptr ObjGet(TState2&, uint32_t) override { Unused(); }
  std::unique_ptr<TState2> OpenState(bool) override { Unused(); }
  bool ObjExists(TState2&, uint32_t) override { Unused(); }
  bool IsList(uint32_t) override { Unused(); }
  bool IsObject(uint32_t) override { Unused(); }

  std::string log;

 protected:
  std::vector<int32_t> ids_;
  std::size_t next_ = 0;
  PCell record_ = nullptr;
  bool started_ = false;
};

// Pending until the finished replay was followed by a new start.
class TPendingService : public TReplayService {
 public:
  using TReplayService::TReplayService;
  bool IsReexecPending() override { return pending_; }
  void ReexecFinished() override {
    log += "ReexecFinished;";
    finished_ = true;
  }
  void Start() override {
    TReplayService::Start();
    pending_ = !finished_ && !ids_.empty();
  }

 private:
  bool pending_ = false;
  bool finished_ = false;
};

// The journal start-up of the transaction engine, through the interface alone: the ids
// of the replayed records, each checked against its record's word 0.
std::vector<int32_t> Replay(TCustomObjService& service) {
  std::vector<int32_t> replayed;
  if (!service.IsReexecPending()) return replayed;
  int32_t last = service.GetReexecLastId();
  int32_t first = service.GetReexecFirstId();
  EXPECT_LE(first, last);
  while (service.ReexecFetchNext()) {
    PCell record = service.GetCurrentRecord();
    EXPECT_NE(record, nullptr);
    EXPECT_EQ(GetI32(CellObjGetProps(record)), service.GetCurrentRecordId());
    replayed.push_back(service.GetCurrentRecordId());
  }
  service.ReexecFinished();
  service.Stop(1);
  service.Start();
  EXPECT_FALSE(service.IsReexecPending());
  return replayed;
}

TEST(CustomObjService, TheBaseHasNothingToReexecute) {
  TReplayService service({4, 5});
  service.Start();
  EXPECT_FALSE(service.IsReexecPending());
  service.ReexecFinished();
  EXPECT_EQ(service.log, "Start;");
  EXPECT_TRUE(service.InheritsFrom(TCustomObjService::StaticClass()));
  EXPECT_EQ(TCustomObjService::StaticClass().Name, "TCustomObjService");
  // Abstract: no class reference can make one.
  EXPECT_EQ(TCustomObjService::StaticClass().Factory, nullptr);
  EXPECT_TRUE(Replay(service).empty());
}

TEST(CustomObjService, APendingReplayWalksTheStoredTransactionsOnce) {
  TPendingService service({7, 8, 9});
  service.Start();
  EXPECT_EQ(Replay(service), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(service.log, "Start;ReexecFinished;Stop(1);Start;");
  EXPECT_EQ(service.GetCurrentRecord(), nullptr);
  EXPECT_EQ(service.GetCurrentRecordId(), 0);
  EXPECT_TRUE(Replay(service).empty());
}

// A service that keeps what it is asked to journal.
class TJournalService : public TReplayService {
 public:
  TJournalService() : TReplayService({}) {}
  void AddTransaction(int32_t id, PCell record, bool flag) override {
    journaled.push_back({id, GetI32(CellObjGetProps(record)), CellObjIsPacked(record), flag});
    passed = record;
  }
  struct TEntry {
    int32_t id, word0;
    bool packed, flag;
    bool operator==(const TEntry&) const = default;
  };
  std::vector<TEntry> journaled;
  PCell passed = nullptr;
};

TEST(CustomObjService, TheBaseJournalsAStampedCopyAndReadsItsCursor) {
  TJournalService service;
  std::string info;
  service.GetInfo(info);
  EXPECT_EQ(info, "Информация не задана"_cp);
  EXPECT_FALSE(service.IsOptimizing());
  EXPECT_EQ(service.GetCursorTransactionId(), 0);
  PCell record = CellObjCreate(20);
  PutI32(CellObjGetProps(record), 3);
  service.SetCursor(record);
  EXPECT_EQ(service.GetCursorTransactionId(), 3);
  service.SetCursor(nullptr);
  EXPECT_EQ(service.GetCursorTransactionId(), 0);

  TCellPtr own(CellObjCreate(20));
  PutI32(CellObjGetProps(own.get()), 1);
  service.CommitTransaction(12, own.get(), false);
  ASSERT_EQ(service.journaled.size(), 1u);
  EXPECT_EQ(service.journaled[0], (TJournalService::TEntry{12, 12, true, false}));
  EXPECT_NE(service.passed, own.get());
  EXPECT_EQ(GetI32(CellObjGetProps(own.get())), 1);
  // The instance is named by a GUID of its own.
  EXPECT_EQ(service.InstanceGUID().size(), 38u);
  EXPECT_NE(service.InstanceGUID(), TJournalService().InstanceGUID());
  EXPECT_FALSE(service.Active());
}

}  // namespace
}  // namespace zn
