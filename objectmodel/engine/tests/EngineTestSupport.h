// What the engine's tests and the engine's benchmark set up the transaction engine with:
// a data engine that notes the object operations, an object service over the
// memory store that keeps what reaches its journal, and a recordable test action.
//
// The test action appends its value to the root of its object's block (and may create
// the object first), queues the actions it is given, and fails or fails to save itself
// when told; a hook sees every execution. Its saved form: child 1 the name, 2 the IDO,
// 3 the value, 4 the flags (create, fail).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "store/service/EnterpriseObjectService.h"

namespace zn::test {

// The data engine whose late fill after new metadata only counts its calls and whose
// object operations only note theirs, for the tests of what reaches the engine.
class TTestDataEngine : public TDataEngineImpl {
 public:
  explicit TTestDataEngine(std::unique_ptr<TDataEngineParams> params = nullptr)
      : TDataEngineImpl(std::move(params)) {}
  void AfterNewMetadata() override { ++AfterNewMetadataCalls; }
  int32_t AfterNewMetadataCalls = 0;

  // Each object operation notes its call ("name args") instead of running.
  uint32_t CreateNewObject(int32_t idt, uint32_t ido) override {
    Note("create " + std::to_string(idt) + " " + std::to_string(ido));
    return ido != 0 ? ido : NewIdo;
  }
  void DeleteObject(const TAtomDataAddr& a, uint8_t mode) override {
    Note("delete " + a.GetAsString() + " " + std::to_string(mode));
  }
  void RestoreObject(const TAtomDataAddr& a) override { Note("restore " + a.GetAsString()); }
  void DestroyObject(const TAtomDataAddr& a) override { Note("destroy " + a.GetAsString()); }
  void DisappearObject(uint32_t ido) override {
    Note("disappear " + std::to_string(ido));
    if (OnDisappear) OnDisappear(ido);
  }
  void ApplyObjectState(const TAtomDataAddr& a, bool deleted) override {
    Note("state " + a.GetAsString() + " " + std::to_string(deleted));
  }
  void ValClearing(int32_t ida, int32_t element, const TAtomValue*, const TAtomValue*) override {
    Note("valclearing " + std::to_string(ida) + " " + std::to_string(element));
  }
  bool FillEmpty(const TAtomDataAddr& a, const TAtomPath& p) override {
    Note("fillempty " + a.GetAsString() + " " + p.GetAsString());
    return false;
  }
  void InitObject(TStructValImpl& object) override {
    Note("init");
    if (OnInitObject) OnInitObject(object);
  }
  // Run by InitObject when given.
  std::function<void(TStructValImpl&)> OnInitObject;
  void LateFillObject(const TAtomDataAddr& a) override { Note("latefill " + a.GetAsString()); }
  void RecalcPathElems(const TAtomDataAddr& a, const TAtomPath& p, int32_t idt) override {
    Note("recalcpath " + a.GetAsString() + " " + p.GetAsString() + " " + std::to_string(idt));
  }
  void ClearPathElems(const TAtomDataAddr& a, const TAtomPath& p, int32_t idt) override {
    Note("clearpath " + a.GetAsString() + " " + p.GetAsString() + " " + std::to_string(idt));
  }
  void AddObjectStateChangeAction(TStructValImpl&, bool deleted) override {
    Note("statechange " + std::to_string(deleted));
  }

  void Note(std::string call) {
    std::lock_guard<std::mutex> guard(callsLock_);
    Calls.push_back(std::move(call));
  }
  std::vector<std::string> Calls;
  uint32_t NewIdo = 77;
  // Sees every DisappearObject after its note (and may raise); nil: none.
  std::function<void(uint32_t)> OnDisappear;

 private:
  std::mutex callsLock_;
};

// What AddTransaction received.
struct TJournaled {
  int32_t Id;
  std::vector<uint8_t> Record;
};

// The enterprise service whose journal the tests read back: every record handed over is
// kept (and goes on to the store), and FetchLast gives the last one kept.
class TJournalingService : public TEnterpriseObjectService {
 public:
  using TEnterpriseObjectService::TEnterpriseObjectService;

  void AddTransaction(int32_t id, PCell record, bool flag) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      const auto* bytes = static_cast<const uint8_t*>(record);
      journal_.push_back({id, std::vector<uint8_t>(bytes, bytes + CellGetSize(record))});
    }
    TEnterpriseObjectService::AddTransaction(id, record, flag);
  }
  void FetchLast() override {
    std::lock_guard<std::mutex> guard(lock_);
    SetCursor(journal_.empty() ? nullptr : CellObjCopy(journal_.back().Record.data()));
  }

  // The journal kept here answers for the memory store, which keeps none.
  int32_t GetTransactionVersion() override {
    std::lock_guard<std::mutex> guard(lock_);
    return journal_.empty() ? TEnterpriseObjectService::GetTransactionVersion() : journal_.back().Id;
  }
  void FindTransaction(int32_t id) override {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TJournaled& entry : journal_) {
      if (entry.Id != id) continue;
      SetCursor(CellObjCopy(const_cast<uint8_t*>(entry.Record.data())));
      return;
    }
    SetCursor(nullptr);
  }

  std::vector<TJournaled> Journal() const {
    std::lock_guard<std::mutex> guard(lock_);
    return journal_;
  }
  void ClearJournal() {
    std::lock_guard<std::mutex> guard(lock_);
    journal_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<TJournaled> journal_;
};

// Small tables of a service kept in memory.
inline std::unique_ptr<TObjServParams> MemoryParams() {
  auto p = std::make_unique<TObjServParams>();
  p->InMemory = true;
  p->CacheSize = 1 << 22;
  p->StaticObjMaxSize = 32768;
  p->CellTableSize = 20000;
  p->SessionCount = 10;
  p->WaitGetObject = 10;
  p->WaitOpenSession = 30000;
  p->WaitCloseTempStates = 100;
  p->CellTryCount = 1;
  p->CellTryPause = 1;
  return p;
}

// The type of the test actions' objects.
inline constexpr int32_t kTestObjectType = 40;

// The values appended to the root of the object's block, in order.
inline std::vector<int32_t> ObjectValues(THDSPoint& object) {
  std::vector<int32_t> values;
  for (int32_t i = 1; i <= object.ChildCount(); ++i) {
    int32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(object.ReadRawAt(i, size));
    values.push_back(data != nullptr && size == 4 ? GetI32(data) : -1);
  }
  return values;
}

class TTestAction : public TCustomTransactionAction {
  ZN_ACTION_CLASS(TTestAction, TCustomTransactionAction)

 public:
  TTestAction() = default;
  TTestAction(std::string name, uint32_t ido, int32_t value)
      : Name(std::move(name)), Ido(ido), Value(value) {}

  static std::string ClassGetCaption() { return "тестовое действие"_cp; }
  static std::string ClassGetHint() { return "действие тестов движка"_cp; }
  std::string GetDescription() const override { return "test " + Name; }
  bool IsOptional() const override { return Optional; }
  const TAtomDataAddr* GetTargetObj() const override { return Target.get(); }

  void Assign(const TOMDataAction& source, bool deep) override {
    TCustomTransactionAction::Assign(source, deep);
    const auto& other = CheckedCast<TTestAction>(source);
    Name = other.Name;
    Ido = other.Ido;
    Value = other.Value;
    Create = other.Create;
    Fail = other.Fail;
    Optional = other.Optional;
    Target = CloneAsDataAddr(other.Target.get());
  }
  void SaveToPoint(HDSPPtr& point) const override {
    point.WriteData(1, Name.data(), static_cast<int32_t>(Name.size()));
    uint8_t word[4];
    PutU32(word, Ido);
    point.WriteData(2, word, 4);
    if (FailSave) RaiseError("сбой записи действия"_cp);
    PutI32(word, Value);
    point.WriteData(3, word, 4);
    const uint8_t flags = static_cast<uint8_t>((Create ? 1 : 0) | (Fail ? 2 : 0));
    point.WriteData(4, &flags, 1);
  }
  void LoadFromPoint(const HDSPPtr& point) override {
    int32_t size = 0;
    const auto* name = static_cast<const char*>(point.ReadItem(1, 0, size));
    Name.assign(name != nullptr ? name : "", static_cast<std::size_t>(size));
    const auto* ido = static_cast<const uint8_t*>(point.ReadItem(2, 0, size));
    Ido = ido != nullptr && size == 4 ? GetU32(ido) : 0;
    const auto* value = static_cast<const uint8_t*>(point.ReadItem(3, 0, size));
    Value = value != nullptr && size == 4 ? GetI32(value) : 0;
    const auto* flags = static_cast<const uint8_t*>(point.ReadItem(4, 0, size));
    Create = flags != nullptr && size == 1 && (*flags & 1) != 0;
    Fail = flags != nullptr && size == 1 && (*flags & 2) != 0;
  }

  // Sees every execution (and may raise); nil: none.
  static inline std::function<void(TTestAction&)> OnExecute;

  std::string Name;
  uint32_t Ido = 0;  // 0: no object
  int32_t Value = 0;
  bool Create = false;
  bool Fail = false;
  bool Optional = false;
  bool FailSave = false;  // neither saved nor copied
  std::unique_ptr<TAtomDataAddr> Target;
  // Queued by Execute, once.
  std::vector<std::unique_ptr<TOMDataAction>> ToQueue;

 protected:
  void Execute() override {
    if (OnExecute) OnExecute(*this);
    if (Ido != 0) {
      if (Create) PutNewObject(kTestObjectType, Ido);
      std::unique_ptr<HDSPServiceImpl> object = HDSPServiceImpl::CreateByIdo(Ido);
      uint8_t word[4];
      PutI32(word, Value);
      object->WriteRawAt(object->ChildCount() + 1, word, 4);
    }
    for (auto& next : ToQueue) ThreadContextImpl().Engine().QueueAction(std::move(next));
    ToQueue.clear();
    if (Fail) RaiseError("x");
  }
};

}  // namespace zn::test
