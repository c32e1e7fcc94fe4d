// Small fakes of the engine for the tests of the metadata actions and of the replay: a
// data engine that records what is stored, a session context that holds the current
// metadata, a transaction engine that writes down every call in order, and an object
// service with a list of stored transactions (each record an INT cell of its id).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDataAction.h"
#include "objectmodel/declarations/omDataEngine.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/declarations/omTransactionEngine.h"
#include "store/service/CustomObjService.h"

namespace zn::test {

using TCalls = std::vector<std::string>;

// Reads the context's declaration inside the store call, so a test can tell which metadata was
// current at the moment of the write. It keeps only a reference, so the context has to outlive it;
// TFakeSessionContext holds it as a member for that.
class TFakeDataEngine : public TDataEngine {
 public:
  explicit TFakeDataEngine(const TSessionContext& context) : context_(context) {}
  void StartNewMetadata(PCell cell, int32_t size) override {
    // Everything is recorded before the failure is raised, so a test of a failed write can still
    // check what was passed in and what was current.
    ++storeCalls;
    storedBytes = CellBytes(cell);
    storedSize = size;
    metadataWhileStoring = context_.GetDeclaration();
    if (failStore) RaiseError("сбой записи в хранилище"_cp);
  }
  void AfterNewMetadata() override { ++afterCalls; }
  void Reset() {
    storeCalls = afterCalls = 0;
    storedBytes.clear();
    // -1 stands for nothing stored since the reset, because 0 could be a size that was really
    // passed.
    storedSize = -1;
    metadataWhileStoring = nullptr;
    failStore = false;
  }

  int32_t storeCalls = 0;
  int32_t afterCalls = 0;
  std::vector<uint8_t> storedBytes;
  int32_t storedSize = -1;
  // Not owned. After a failed write the declaration may already be destroyed, so compare the
  // address and do not read through it.
  const TDeclaration* metadataWhileStoring = nullptr;
  // Stays set over several calls until Reset, so set it after Reset and not before.
  bool failStore = false;

 private:
  const TSessionContext& context_;
};

// Executes actions at once; the current metadata is a holder it owns.
class TFakeSessionContext : public TSessionContext {
 public:
  // The action runs before the answer is given: with executeResult false the caller hears of a
  // failure, but the effects of the action remain. An exception of the action passes through with
  // the count already raised.
  bool ExecuteAction(TOMDataAction& action) override {
    ++executed;
    action.ExecuteNow();
    return executeResult;
  }
  TDeclaration* GetDeclaration() const override {
    // The cast is not checked at run time, so the holder must contain a TDeclaration.
    return meta ? static_cast<TDeclaration*>(meta->Obj()) : nullptr;
  }
  void SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) override {
    meta = std::move(metadata);
    metaByTransaction = byTransaction;
  }
  // Hands the old holder and its flag to the caller, who can put both back if a later step fails.
  // SetMetadata, in contrast, destroys the old holder.
  std::unique_ptr<TMetaObj> ExchangeMetadata(std::unique_ptr<TMetaObj> metadata,
                                             bool byTransaction,
                                             bool& previousByTransaction) override {
    // The old flag has to be read before the next line overwrites it: with false held and true
    // passed in, the caller gets false and true is kept.
    previousByTransaction = metaByTransaction;
    metaByTransaction = byTransaction;
    return std::exchange(meta, std::move(metadata));
  }
  bool IsStateNumberOne() const override { return newStore; }
  TDataEngine& DataEngine() const override { return data; }
  // The metadata actions and the replay reach no stored data.
  TCustomObjService& ObjService() const override {
    // The result is a reference, so there is no null to return and a stray call has to raise.
    RaiseError("TFakeSessionContext: нет сервиса объектов"_cp);
  }
  TState2* GetState() const override { return nullptr; }
  TDataListMan& DataListMan() const override {
    RaiseError("TFakeSessionContext: нет менеджера списков"_cp);
  }

  // Installs a declaration (with that flag) as the current metadata.
  TDeclaration* Install(std::unique_ptr<TDeclaration> declaration, bool byTransaction) {
    // Taken before release() empties the smart pointer. The returned pointer is not owning and is
    // good only while this metadata stays installed.
    TDeclaration* raw = declaration.get();
    SetMetadata(std::make_unique<TMetaObj>(declaration.release(), true), byTransaction);
    return raw;
  }

  std::unique_ptr<TMetaObj> meta;
  bool metaByTransaction = false;
  bool newStore = false;
  bool executeResult = true;
  int32_t executed = 0;
  // Mutable because DataEngine() is const but hands out a non-const reference. Its constructor
  // only stores the reference to the context, so passing *this during construction is fine.
  mutable TFakeDataEngine data{*this};
};

// Re-executes a record by its id: ids in raising throw, failures gives the count of
// failed actions of an id.
class TFakeTransactionEngine : public TTransactionEngine {
 public:
  // The service is not owned and may be null, in which case ObjService() returns null too.
  explicit TFakeTransactionEngine(TCustomObjService* service = nullptr) : service_(service) {}
  // The context is a member, so the current session pointer would dangle if a test ended between
  // BeginModify and EndModify. The body runs before the members are destroyed, so the pointer is
  // cleared in time.
  ~TFakeTransactionEngine() override { SetCurrentSessionContext(nullptr); }

  // Makes the engine's own context the current session, which is where the metadata actions look
  // for it. The arguments are ignored.
  void BeginModify(uint32_t, bool, double, int32_t) override {
    calls.push_back("BeginModify");
    SetCurrentSessionContext(&context);
  }
  // A rollback is only written down: changes made to the context stay. The current session becomes
  // null and not the one that was set before BeginModify.
  void EndModify(bool commit) override {
    calls.push_back(commit ? "Commit" : "Rollback");
    SetCurrentSessionContext(nullptr);
  }
  void SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) override {
    calls.push_back("SetMetadata");
    context.SetMetadata(std::move(metadata), byTransaction);
  }
  // Raises before touching the flag or the list, so a refused second entry leaves no trace in
  // calls.
  void EnterReexecMode() override {
    if (inReexec) RaiseError("Попытка повторного входа в режим переисполнения"_cp);
    inReexec = true;
    calls.push_back("EnterReexecMode");
  }
  void LeaveReexecMode() override {
    if (!inReexec) RaiseError("Попытка повторного выхода из режима переисполнения"_cp);
    inReexec = false;
    calls.push_back("LeaveReexecMode");
  }
  // The call is written down first, so a record that throws still appears in calls. With failures
  // {7: 2} record 7 adds "Reexec 7" and returns 2; if 7 is in raising as well, it throws instead.
  int32_t ApplyStoredTransaction(PCell record, bool) override {
    const int32_t id = CellToInt(record);
    calls.push_back("Reexec " + std::to_string(id) + (inReexec ? "" : " outside the mode"));
    if (raising.count(id) != 0) RaiseError("сбой транзакции"_cp);
    auto found = failures.find(id);
    return found != failures.end() ? found->second : 0;
  }
  void ReloadMetadata() override { calls.push_back("ReloadMetadata"); }
  TCustomObjService* ObjService() const override { return service_; }
  PCell CurrentTransaction() const override { return nullptr; }
  PCell GetScriptFileStore() const override { return nullptr; }

  TFakeSessionContext context;
  // Can be passed to a TFakeObjService as well, so that the calls of both fall into one sequence.
  TCalls calls;
  bool inReexec = false;
  std::set<int32_t> raising;
  std::map<int32_t, int32_t> failures;

 private:
  TCustomObjService* service_;
};

// Stored transactions with the given ids; pending until the restart unless told
// otherwise.
class TFakeObjService : public TCustomObjService {
 public:
  // The ids are used in the given order and the first and last id are the ends of the list, not
  // its extremes: {5, 3} gives first 5 and last 3. The call list is held by reference and must
  // outlive the service.
  TFakeObjService(std::vector<int32_t> ids, TCalls& calls) : ids_(std::move(ids)), calls_(calls) {}

  // Changes the pending state but does not rewind the fetching, which goes on from next_.
  void Start() override {
    calls_.push_back("Start");
    pending = pendingAfterRestart;
  }
  void Stop(int32_t flag) override { calls_.push_back("Stop " + std::to_string(flag)); }
  bool IsReexecPending() override { return pending; }
  int32_t GetReexecLastId() override { return ids_.empty() ? 0 : ids_.back(); }
  int32_t GetReexecFirstId() override { return ids_.empty() ? 0 : ids_.front(); }
  // Each fetch frees the previous record, so a pointer from GetCurrentRecord is good only until
  // the next one. With ids {3, 4} it returns true, true, then false, after which the record is
  // null and its id reads as 0.
  bool ReexecFetchNext() override {
    if (next_ >= ids_.size()) {
      record_.reset();
      return false;
    }
    record_.reset(IntToCell(ids_[next_++]));
    return true;
  }
  PCell GetCurrentRecord() override { return record_.get(); }
  int32_t GetCurrentRecordId() override { return record_ ? CellToInt(record_.get()) : 0; }
  void ReexecFinished() override { calls_.push_back("ReexecFinished"); }
  // The rest of the service is not used by the replay.
  [[noreturn]] static void Unused() { RaiseError("TFakeObjService: не используется"_cp); }
  // Unused is marked noreturn, which lets the overrides with a result end without a return
  // statement.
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

  bool pending = true;
  bool pendingAfterRestart = false;

 private:
  std::vector<int32_t> ids_;
  std::size_t next_ = 0;
  TCellPtr record_;
  TCalls& calls_;
};

}  // namespace zn::test
