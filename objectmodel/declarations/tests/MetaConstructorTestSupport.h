// Fixtures of the meta constructor's tests: a small declaration, a keeper in memory that
// counts what it is asked and can hold a save back, and a recorder of the signals.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omFileMetaDeclKeeper.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"

namespace zn::test {

// The standard types, the class "Товар" (IDT 32) with "Наименование" (string) and "Цена"
// (number), both numbered (IDV 1 and 2) as metadata of this version requires, a
// metadata GUID, a revision and an empty script image.
inline std::unique_ptr<TDeclaration> MakeSmallDeclaration() {
  auto decl = std::make_unique<TDeclaration>();
  AddStandardTypes(*decl);
  TType* goods = AddType(*decl, "Товар"_cp, tkClass, {31});
  AddAttr(*goods, "Наименование"_cp, decl->GetType(10));
  AddAttr(*goods, "Цена"_cp, decl->GetType(15));
  goods->Attrs()->SetIDV(1, 1);
  goods->Attrs()->SetIDV(2, 2);
  decl->GUID = "{5E6F7A8B-1111-4222-8333-444455556666}";
  decl->Version = "{0A1B2C3D-0000-4000-8000-000000000001}";
  decl->VersionNum = 7;
  decl->MetaConstructorVersion = 16;
  decl->SetPropObject(CellObjCreate(0));
  return decl;
}

inline std::vector<uint8_t> SavedBytes(const TDeclaration& decl) {
  TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(decl));
  return CellBytes(obj.get());
}

// A keeper in memory. A save serialises at once into the pending copy, which reaches the
// store at once, or with holdBack set only on Flush or WaitSaved; a cancel drops it.
class TMemoryKeeper : public TCustomMetaDeclKeeper {
 public:
  std::unique_ptr<TDeclaration> Load() override {
    ++Loads;
    if (FailLoad) RaiseError("хранилище недоступно"_cp);
    if (!stored_) RaiseError("Переданы пустые метаданные"_cp);
    return TomDeclarationKeeper::LoadFromCellObj(stored_.get());
  }
  void Save(const TDeclaration& declaration) override {
    ++Saves;
    pending_.reset(TomDeclarationKeeper::SaveToCellObj(declaration));
    unwritten_ = true;
    if (!HoldBack) Flush();
  }
  std::string ReadVersion() override {
    if (!stored_) return "";
    std::unique_ptr<TDeclaration> d = TomDeclarationKeeper::LoadFromCellObj(stored_.get());
    return d->Version;
  }
  void CancelSave() override {
    ++Cancels;
    pending_.reset();
  }
  bool CancelSaveUnwritten() override {
    CancelSave();
    return unwritten_;
  }
  bool IsSaving() const override { return pending_ != nullptr; }
  // Without WaitFlushes a wait returns with the save still pending, as when another
  // thread starts one right after it.
  void WaitSaved() override {
    if (WaitFlushes) Flush();
  }
  bool Exists() const override { return stored_ != nullptr; }
  void SaveCellObj(PCell cellObject) override {
    ++DirectWrites;
    pending_.reset();
    stored_.reset(CellObjCopy(cellObject));
    unwritten_ = false;
  }
  PCell LoadCellObj() override { return stored_ ? CellObjCopy(stored_.get()) : nullptr; }

  void Flush() {
    if (!pending_) return;
    stored_ = std::move(pending_);
    unwritten_ = false;
  }
  // Stores the declaration as it is, as a finished save would.
  void Put(const TDeclaration& declaration) {
    stored_.reset(TomDeclarationKeeper::SaveToCellObj(declaration));
    unwritten_ = false;
  }
  std::vector<uint8_t> StoredBytes() const { return CellBytes(stored_.get()); }

  // A failure of an earlier save, handed out once as the file keeper does.
  std::exception_ptr EarlierFailure;
  int32_t Loads = 0;
  int32_t Saves = 0;
  int32_t Cancels = 0;
  int32_t DirectWrites = 0;
  bool HoldBack = false;
  bool WaitFlushes = true;
  bool FailLoad = false;

 protected:
  std::exception_ptr TakeSaveFailure() override { return std::exchange(EarlierFailure, nullptr); }

 private:
  TCellPtr stored_;
  TCellPtr pending_;
  bool unwritten_ = false;
};

// Records the signals of a constructor in the order they fire, with their parameters.
class TSignalLog : public TObject {
 public:
  void Connect(TMetaConstructor& c) {
    c.OnRolledBack->Connect(SignalMethod<&TSignalLog::RolledBack>(this));
    c.OnRecalculate->Connect(SignalMethod<&TSignalLog::Recalculate>(this));
    c.OnDeclarationLoaded->Connect(SignalMethod<&TSignalLog::Loaded>(this));
  }
  void RolledBack(TObject*, intptr_t param) { Add("rolledBack", param); }
  void Recalculate(TObject*, intptr_t param) { Add("recalculate", param); }
  void Loaded(TObject*, intptr_t param) { Add("loaded", param); }

  std::vector<std::string> Events;
  std::vector<intptr_t> Params;

 private:
  void Add(const char* name, intptr_t param) {
    Events.push_back(name);
    Params.push_back(param);
  }
};

// Whether another thread can take the metadata lock now.
inline bool MetadataLockFree() {
  bool free = false;
  std::thread probe([&] {
    std::recursive_mutex* lock = MetadataCriticalSection();
    free = lock->try_lock();
    if (free) lock->unlock();
  });
  probe.join();
  return free;
}

// The declarations started, the test registry of functionals installed, and a
// constructor bound to a small declaration stored in a keeper in memory.
class MetaConstructorTest : public FuncRegistryTest {
 protected:
  void SetUp() override {
    FuncRegistryTest::SetUp();
    keeper_.Put(*MakeSmallDeclaration());
    ctor_ = std::make_unique<TMetaConstructor>();
    ctor_->SetKeeper(&keeper_);
    ctor_->Reload(keeper_, false);
    log_.Connect(*ctor_);
  }
  void TearDown() override {
    ctor_.reset();
    FuncRegistryTest::TearDown();
  }
  TDeclaration& Decl() { return *ctor_->GetDeclaration(); }
  std::vector<std::string> ConstructorLines() { return rec_.Lines("omMetaConstructor"); }

  TMemoryKeeper keeper_;
  std::unique_ptr<TMetaConstructor> ctor_;
  TSignalLog log_;
};

}  // namespace zn::test
