// The enterprise object service: the object service interface over the local service
// engine (the service control with its cells, states, cache, store and writer). It wraps
// the engine's states and cells into the interface's states and accesses, and retries
// object access and state opening while the engine reports that it is busy (a service
// error without the critical mark).
//
// One service serves every thread; each thread opens its own states. Start, Stop and
// ClearData run while no state is open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "store/service/ControlAccess.h"
#include "store/service/CustomObjService.h"
#include "store/service/ServiceControl.h"

namespace zn {

class TEnterpriseObjectService;

// An access over one cell, holding one reference on it until released.
class TEOSObjAccess : public TObjAccess2 {
  ZN_CLASS(TEOSObjAccess, TObjAccess2)

 public:
  explicit TEOSObjAccess(controlaccess::TObjAccess* cell) : cell_(cell) {}
  ~TEOSObjAccess() override;

  PCell GetObj() override;
  uint32_t GetID() override;
  int32_t GetKind() override { return 0; }
  std::shared_ptr<TObjAttachment> GetStateNumber() override;
  void SetStateNumber(std::unique_ptr<TObjAttachment> attachment) override;
  void GetObjForModify() override;
  bool HoldsCopyForModify() override;
  void Release() override;

  controlaccess::TObjAccess* Cell() const { return cell_; }

 private:
  controlaccess::TObjAccess* cell_;
};

class TEOSReadState : public TReadState2 {
  ZN_CLASS(TEOSReadState, TReadState2)

 public:
  explicit TEOSReadState(TEnterpriseObjectService& service);

  uint32_t GetLastListId() override { return inner_->LastListId(); }
  uint32_t GetLastObjId() override { return inner_->LastObjId(); }
  int32_t GetDBVersion() override { return inner_->DBVersion(); }
  TObjAccess2Ptr GetObj(uint32_t id) override;
  void ExternalDBVersionset(int32_t version) override { inner_->SetExternalVersion(version); }
  bool ObjExists(uint32_t id) override { return inner_->ObjExists(id); }

  controlaccess::TReadState& Inner() const { return *inner_; }

 private:
  std::unique_ptr<controlaccess::TReadState> inner_;
};

class TEOSWriteState : public TWriteState2 {
  ZN_CLASS(TEOSWriteState, TWriteState2)

 public:
  // A top-level write state.
  explicit TEOSWriteState(TEnterpriseObjectService& service);
  // Nested on the parent's write state.
  TEOSWriteState(TWriteState2& parent, controlaccess::TCustomWriteState& parentInner);

  uint32_t GetLastListId() override { return inner_->LastListId(); }
  uint32_t GetLastObjId() override { return inner_->LastObjId(); }
  int32_t GetDBVersion() override { return inner_->DBVersion(); }
  TObjAccess2Ptr GetObj(uint32_t id) override;
  void ExternalDBVersionset(int32_t version) override { inner_->SetExternalVersion(version); }
  bool ObjExists(uint32_t id) override { return inner_->ObjExists(id); }
  bool IsQueued() override { return inner_->Applied(); }
  // Put with copy, retried while the service is busy.
  void ObjPut(uint32_t id, PCell block) override;
  void DeleteObj(uint32_t id) override { inner_->DeleteObj(id); }
  uint32_t NewId(int32_t kind) override { return inner_->NewId(kind); }
  void Rollback() override { inner_->Rollback(); }
  void Commit() override { inner_->Apply(); }

  controlaccess::TWriteState& Inner() const { return *inner_; }

 private:
  std::unique_ptr<controlaccess::TWriteState> inner_;
};

class TEOSTempState : public TTempState2 {
  ZN_CLASS(TEOSTempState, TTempState2)

 public:
  explicit TEOSTempState(TEnterpriseObjectService& service);
  TEOSTempState(TTempState2& parent, controlaccess::TCustomWriteState& parentInner);

  uint32_t GetLastListId() override { return inner_->LastListId(); }
  uint32_t GetLastObjId() override { return inner_->LastObjId(); }
  int32_t GetDBVersion() override { return inner_->DBVersion(); }
  TObjAccess2Ptr GetObj(uint32_t id) override;
  void ExternalDBVersionset(int32_t version) override { inner_->SetExternalVersion(version); }
  bool ObjExists(uint32_t id) override { return inner_->ObjExists(id); }
  bool IsQueued() override { return inner_->Applied(); }
  void ObjPut(uint32_t id, PCell block) override { inner_->Put(id, block, true); }
  void DeleteObj(uint32_t id) override { inner_->DeleteObj(id); }
  uint32_t NewId(int32_t kind) override { return inner_->NewId(kind); }
  void Rollback() override { inner_->Rollback(); }
  void Commit() override { inner_->Apply(); }
  bool IsActive() override { return inner_->IsOpen(); }
  void SetActive(bool active) override {
    if (!active) inner_->CloseAll();
  }
  bool IsLocked() override { return inner_->IsLocked(); }
  void Lock() override { inner_->Lock(); }
  void Unlock() override { inner_->Unlock(); }

  controlaccess::TTempState& Inner() const { return *inner_; }

 private:
  std::unique_ptr<controlaccess::TTempState> inner_;
};

class TEnterpriseObjectService : public TCustomObjService {
  ZN_CLASS(TEnterpriseObjectService, TCustomObjService)

 public:
  explicit TEnterpriseObjectService(std::unique_ptr<TObjServParams> params);
  ~TEnterpriseObjectService() override;

  bool IsOptimizing() override;
  // The store's journal, always asked to flush.
  void AddTransaction(int32_t id, PCell record, bool flag) override;
  void GetInfo(std::string& text) override;
  void CreateSafePoint(std::string_view name, int32_t minimumTransactions) override;
  int32_t GetTransactionVersion() override;
  int32_t GetCursorTransactionId() override;
  void Transact_TructFrom(int32_t id) override;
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
  int32_t GetReexecLastId() override;
  int32_t GetReexecFirstId() override;
  bool ReexecFetchNext() override;
  bool IsReexecPending() override;
  PCell GetCurrentRecord() override;
  int32_t GetCurrentRecordId() override;
  void FindTransaction(int32_t id) override;
  void ResetCursor() override;
  bool FetchNext() override;
  void FetchLast() override;
  std::string TextRequest(std::string_view request) override;
  TObjAccess2Ptr ObjGet(TState2& state, uint32_t id) override;
  std::unique_ptr<TState2> OpenState(bool forRead) override;
  bool ObjExists(TState2& state, uint32_t id) override { return state.ObjExists(id); }
  void StartOptimization() override;
  void StopOptimization() override;
  bool IsList(uint32_t id) override { return !IdoIsObject(id); }
  bool IsObject(uint32_t id) override { return IdoIsObject(id); }

  // The service control of the running service; "сервис объектов не запущен" without one.
  TServiceControl& Control() const;
  bool HasControl() const { return control_ != nullptr; }
  void SetControl(std::unique_ptr<TServiceControl> control) { control_ = std::move(control); }

 private:
  TCustomZnStore& Store() const { return Control().Store(); }

  std::unique_ptr<TServiceControl> control_;
};

// The inner state of a wrapper state; "AState is..." for a state of another class.
controlaccess::TState& SnapshotOf(TState2& state);

void RegisterEnterpriseObjectService();
void UnregisterEnterpriseObjectService();

}  // namespace zn
