// The personal object service: the object service of a single-user installation that
// keeps its data in local files, a thin layer over the simple data service. Under the
// folder "sdb" of the start folder it keeps
//
//   SDataStore.znb, Objs.dat, Lists.dat   the unitary data store
//   STransactStore.znt                    the main journal (or meta\TransactionsFile)
//   Reexec\STransactStore.znt             transactions to execute again at the next
//                                         start; renamed with "_" once executed
//   BackUp\BeforReexec                    the service's backup folder
//   BackUp\1_by_weeks, 2_by_days,         dated copies of the data file and the journal
//   3_by_start                            (the root may be meta\BackUpDir)
//   Readme.txt                            the folders described, rewritten at each start
//
// Archive names are yyyy_mm_dd, and yyyy_mm_dd__hh_mm_ss for the starts; the date comes
// from the service's clock. Weekly copies stay; the daily and per-start folders are
// rotated to seven entries.
//
// The state wrappers own one state of the simple service each and the access wrappers
// one of its handles; the locking is the simple service's. Start, Stop and the archive
// work run on the starting thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/DateUtils.h"
#include "store/local/SimpleDataService.h"
#include "store/service/CustomObjService.h"

namespace zn {

class TPersonalObjectService;

class TPOSObjAccess : public TObjAccess2 {
  ZN_CLASS(TPOSObjAccess, TObjAccess2)

 public:
  explicit TPOSObjAccess(simpleservice::TObjAccess* inner) : inner_(inner) {}
  // Releases a handle that was not released, logging a failure.
  ~TPOSObjAccess() override;

  PCell GetObj() override;
  uint32_t GetID() override;
  void GetObjForModify() override;
  bool HoldsCopyForModify() override;
  // "Объект уже закрыт" the second time.
  void Release() override;

 private:
  simpleservice::TObjAccess& Inner() const;

  simpleservice::TObjAccess* inner_;  // nil once released
  uint32_t id_ = 0;
};

// An access around the inner state's handle of the object.
TObjAccess2Ptr WrapAccess(simpleservice::TState& state, uint32_t id);

// What every state wrapper does: it owns one state of the simple service and answers
// from it.
template <typename TBase, typename TInner>
class TPOSStateOf : public TBase {
 public:
  uint32_t GetLastListId() override { return IdoPrev(idtList, inner_->NextListId()); }
  uint32_t GetLastObjId() override { return IdoPrev(idtObject, inner_->NextObjId()); }
  int32_t GetDBVersion() override { return static_cast<int32_t>(inner_->DBVersion()); }
  TObjAccess2Ptr GetObj(uint32_t id) override { return WrapAccess(*inner_, id); }
  bool ObjExists(uint32_t id) override { return inner_->ObjExists(id); }

  TInner& Inner() const { return *inner_; }

 protected:
  // The base gets the service or the parent wrapper.
  template <typename TOwner>
  TPOSStateOf(TOwner& owner, std::unique_ptr<TInner> inner)
      : TBase(owner), inner_(std::move(inner)) {}

  std::unique_ptr<TInner> inner_;
};

// The write and temporary wrappers: changes and commits go to the inner state.
template <typename TBase, typename TInner>
class TPOSWriteStateOf : public TPOSStateOf<TBase, TInner> {
 public:
  bool IsQueued() override { return this->inner_->Queued(); }
  void ObjPut(uint32_t id, PCell block) override { this->inner_->PutObj(id, block); }
  void DeleteObj(uint32_t id) override { this->inner_->DeleteObj(id); }
  uint32_t NewId(int32_t kind) override { return this->inner_->NewId(kind); }
  void Rollback() override { this->inner_->Reset(); }
  void Commit() override { this->inner_->Apply(); }

 protected:
  using TPOSStateOf<TBase, TInner>::TPOSStateOf;
};

class TPOSReadState : public TPOSStateOf<TReadState2, simpleservice::TReadState> {
  ZN_CLASS(TPOSReadState, TReadState2)

 public:
  explicit TPOSReadState(TPersonalObjectService& service);
};

class TPOSWriteState : public TPOSWriteStateOf<TWriteState2, simpleservice::TWriteState> {
  ZN_CLASS(TPOSWriteState, TWriteState2)

 public:
  // A top-level write state: waits for the simple service's write lock.
  explicit TPOSWriteState(TPersonalObjectService& service);
  // Nested in a write state of the same service.
  explicit TPOSWriteState(TPOSWriteState& parent);

  // The replay's number for the state's commit; a negative one is below every version.
  void ExternalDBVersionset(int32_t version) override {
    inner_->SetExternalVersion(version < 0 ? 0u : static_cast<uint32_t>(version));
  }
};

class TPOSTempState : public TPOSWriteStateOf<TTempState2, simpleservice::TTempState> {
  ZN_CLASS(TPOSTempState, TTempState2)

 public:
  explicit TPOSTempState(TPersonalObjectService& service);
  explicit TPOSTempState(TPOSTempState& parent);

  bool IsActive() override { return inner_->IsActive(); }
  void SetActive(bool active) override { inner_->SetActive(active); }
  bool IsLocked() override { return inner_->IsLocked(); }
  void Lock() override { inner_->Lock(); }
  void Unlock() override { inner_->Unlock(); }
};

class TPersonalObjectService : public TCustomObjService {
  ZN_CLASS(TPersonalObjectService, TCustomObjService)

 public:
  // The simple service gets the store kind, ClearTrans and CanMultiCut of the
  // parameters.
  explicit TPersonalObjectService(std::unique_ptr<TObjServParams> params);
  ~TPersonalObjectService() override;

  void AddTransaction(int32_t id, PCell record, bool flag) override;
  int32_t GetTransactionVersion() override;
  void Transact_TructFrom(int32_t id) override;
  // The data file, then the journal; the comment is not used.
  void BackupTo(std::string_view folder, std::string_view comment) override;
  void Start() override;
  void Stop(int32_t flag) override;
  void ClearData() override;
  void ClearJournal() override;
  std::unique_ptr<TReadState2> CreateReadState() override;
  std::unique_ptr<TWriteState2> CreateWriteState() override;
  std::unique_ptr<TTempState2> CreateTempState() override;
  std::unique_ptr<TWriteState2> CreateNestedWriteState(TWriteState2& parent) override;
  std::unique_ptr<TTempState2> CreateNestedTempState(TTempState2& parent) override;
  bool IsReexecPending() override { return simple_->ReexecPending(); }
  int32_t GetReexecLastId() override;
  int32_t GetReexecFirstId() override;
  bool ReexecFetchNext() override;
  PCell GetCurrentRecord() override;
  int32_t GetCurrentRecordId() override;
  // Closes the re-execution journal and renames its file with "_" appended; a failure
  // is only logged.
  void ReexecFinished() override;
  // The cursor := a copy of the main journal's record of the transaction.
  void FindTransaction(int32_t id) override;
  void ResetCursor() override { SetCursor(nullptr); }
  bool FetchNext() override;
  void FetchLast() override;
  std::string TextRequest(std::string_view request) override;
  // "По переданному ID сервис вернул объект с другим ID" (the access released) when the
  // state has no object of the identifier or another one.
  TObjAccess2Ptr ObjGet(TState2& state, uint32_t id) override;
  std::unique_ptr<TState2> OpenState(bool forRead) override;
  // The state's view: false for a deleted object or none.
  bool ObjExists(TState2& state, uint32_t id) override { return state.ObjExists(id); }
  bool IsList(uint32_t id) override { return TSimpleService::IsList(id); }
  bool IsObject(uint32_t id) override { return TSimpleService::IsObject(id); }

  TSimpleService& Simple() const { return *simple_; }
  // The folder "sdb" lies in it; the start folder unless set.
  void SetStartFolder(std::string folder) { startFolder_ = std::move(folder); }
  // The date and time of the archive names; the system clock unless set.
  void SetClock(std::function<TDateTime()> clock) { clock_ = std::move(clock); }
  std::string SdbFolder() const;

 private:
  // The journal NextTransaction of a fetch read from.
  enum class TFetched { None, Main, Reexec };

  bool FetchFrom(TUnitaryTransactStore& journal, TFetched which);
  void MakeArchives();
  // A folder named name in the parent, made and backed up into when missing.
  void ArchiveInto(const std::string& parent, const std::string& name);
  // Deletes the oldest dated entries while the folder holds more than seven.
  void Rotate(const std::string& folder, std::string_view troubleLine);
  void WriteReadme();

  std::unique_ptr<TSimpleService> simple_;
  std::string startFolder_;
  std::function<TDateTime()> clock_;
  TFetched fetched_ = TFetched::None;
};

void RegisterPersonalObjectService();
void UnregisterPersonalObjectService();

}  // namespace zn
