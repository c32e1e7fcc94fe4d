// The wave fixture of the engine's tests over the real functional registry.
//
// RegistryWaveTest installs the process's registry in place of the wave tests' own, so
// the engine reads and writes through the library's functionals (outgoing 1 the atom
// equality); it puts the registry back when the test ends, since the wave fixture
// removes whatever registry is installed.
//
// StoredRegistryWaveTest runs it over the standard store on files, each step committed.
//
// TRegistryOverlay answers a few numbers with declarations of the test's (a functional
// that counts its runs, or a stand-in for a class the registry still holds as a
// placeholder) and every other question as the real registry does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "foundation/LongJobMan.h"
#include "foundation/platform/FileSystem.h"

#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omIncomingFuncs.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn::test {

// A list of the registry with some numbers answered by the test's declarations.
class TOverlayDeclList final : public TFuncDelcList {
 public:
  explicit TOverlayDeclList(const TFuncDelcList& real) : real_(real) {}
  int32_t Count() const override { return std::max(real_.Count(), own_.Count()); }
  const TFuncDecl* GetItem(int32_t n) const override {
    if (const TFuncDecl* decl = own_.GetItem(n)) return decl;
    return real_.GetItem(n);
  }
  const TFuncDecl* OwnItem(int32_t n) const { return own_.GetItem(n); }
  int32_t OwnCount() const { return own_.Count(); }
  template <typename D>
  void Put(int32_t n, std::unique_ptr<D> decl) {
    decl->Fields.Index = n;
    own_.Put(n, std::move(decl));
  }

 private:
  const TFuncDelcList& real_;
  TTestDeclList own_;
};

class TRegistryOverlay : public TFuncManager {
 public:
  explicit TRegistryOverlay(const TFuncManagerImpl& real)
      : real_(real),
        lists_{TOverlayDeclList(real.InDecls()), TOverlayDeclList(real.OutDecls()),
               TOverlayDeclList(real.SourceDecls())} {}

  // Declaration number n of the kind becomes class T's.
  template <typename T>
  void PutIn(int32_t n) {
    lists_[fkIncoming].Put(n, CreateInDecl<T>());
  }
  template <typename T>
  void PutOut(int32_t n) {
    lists_[fkOutgoing].Put(n, CreateOutDecl<T>());
  }

  const TFuncDelcList& GetDecls(int32_t kind) const override { return lists_[ListOf(kind)]; }
  int32_t IndexOfClass(const TClassInfo* funcClass, int32_t kind) const override {
    const TOverlayDeclList& list = lists_[ListOf(kind)];
    for (int32_t n = 1; funcClass != nullptr && n <= list.OwnCount(); ++n)
      if (const TFuncDecl* decl = list.OwnItem(n); decl != nullptr && &decl->GetFuncClass() == funcClass)
        return n;
    return real_.IndexOfClass(funcClass, kind);
  }
  int32_t IndexOfClassAnyKind(const TClassInfo* funcClass) const override {
    for (int32_t kind : {fkIncoming, fkOutgoing, fkSource})
      if (const int32_t n = IndexOfClass(funcClass, kind); n != 0) return n;
    return 0;
  }
  std::unique_ptr<TFuncEx> CreateFunc(int32_t kind, int32_t number) const override {
    const TFuncDecl* decl = lists_[ListOf(kind)].OwnItem(number);
    if (const auto* in = dynamic_cast<const TInFuncDeclImpl*>(decl)) return in->CreateFunc();
    if (const auto* out = dynamic_cast<const TOutFuncDeclImpl*>(decl)) return out->CreateFunc();
    return real_.CreateFunc(kind, number);
  }
  std::unique_ptr<TFuncEx> CreateFuncByName(int32_t kind, std::string_view name) const override {
    return CreateFunc(kind, IndexOfClassName(kind, name));
  }
  std::unique_ptr<TFuncEx> CreatePlaceholder(std::string_view className, TAttr* attr,
                                             uint8_t inFuncKind, int32_t kind) const override {
    return real_.CreatePlaceholder(className, attr, inFuncKind, kind);
  }
  int32_t GetEqualFunc(bool isList, bool inContext) const override {
    return real_.GetEqualFunc(isList, inContext);
  }
  bool IsEqualFunc(int32_t number) const override { return real_.IsEqualFunc(number); }
  int32_t OutFuncOrDefault(int32_t number, bool isList) const override {
    return real_.OutFuncOrDefault(number, isList);
  }
  int32_t GetDefaultInFunc(bool isList) const override { return real_.GetDefaultInFunc(isList); }
  const TInFuncDecl* GetDefaultInDecl(bool isList) const override {
    return real_.GetDefaultInDecl(isList);
  }
  int32_t DeletedFuncIndex() const override { return real_.DeletedFuncIndex(); }
  int32_t KeyEqualFuncIndex() const override { return real_.KeyEqualFuncIndex(); }
  bool IsDateForwarding(const TInFuncDecl* decl) const override { return real_.IsDateForwarding(decl); }
  bool IsBaseFunc(const TFunctional* functional) const override { return real_.IsBaseFunc(functional); }

 private:
  static int32_t ListOf(int32_t kind) {
    if (kind < fkIncoming || kind > fkSource) CaseOutOfRange("AKind");
    return kind;
  }

  const TFuncManagerImpl& real_;
  TOverlayDeclList lists_[3];
};

// The transaction error of the call; nullopt when there is none.
inline std::optional<ETransactError> TransactErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ETransactError& e) {
    return e;
  }
  return std::nullopt;
}

// The process's registry; the functionals' test environment makes it.
inline const TFuncManagerImpl& RealRegistry() {
  const TFuncManagerImpl* registry = FunctionalRegistry();
  if (registry == nullptr) throw std::logic_error("no functional registry");
  return *registry;
}

class RegistryWaveTest : public WaveTest {
 protected:
  void SetUp() override {
    WaveTest::SetUp();
    SetFuncManager(Registry());
  }
  void TearDown() override {
    WaveTest::TearDown();
    SetFuncManager(FunctionalRegistry());
  }
  // The registry the test runs over: the real one unless the test overlays it.
  virtual TFuncManager* Registry() { return FunctionalRegistry(); }
  // An incoming socket of parameter n of the target fed by the source.
  TSocket* Feed(TAttr& source, TAttr& target, int32_t n, bool reverse = false) {
    auto [out, in] = Connect(source, target);
    in->INParam = n;
    if (reverse) in->SetOption(TSocket::REVERSE, true);
    return in;
  }
  // A meta constructor over the fixture's declaration with an alteration begun, for a
  // model whose relations and sortings the constructor makes (EndModelAlteration after them).
  std::unique_ptr<TMetaConstructor> BeginModelAlteration() {
    TDeclaration& decl = *declaration_;
    decl.MetaConstructorVersion = 16;
    // Conglomerate numbers are counted on from the largest one in use.
    decl.GetType(1)->CID = 1;
    decl.isPropCalced = true;
    auto constructor =
        std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(true, false));
    constructor->SetMetaRef(TMetaObjectRef::CreateNew(&decl, true, false));
    constructor->BeginAlteration();
    return constructor;
  }
  // Ends that alteration and computes the cached properties of the changed model.
  void EndModelAlteration(TMetaConstructor& constructor) {
    constructor.EndAlteration(true);
    declaration_->isPropCalced = false;
    constructor.CalcCachedProps(true);
  }
  // The cached properties of the declaration as the meta constructor computes them
  // (sockets without functional get the default outgoing one), then the declaration
  // goes to the engine.
  void CalcAndInstall() {
    TDeclaration& decl = *declaration_;
    decl.MetaConstructorVersion = 16;
    decl.isPropCalced = true;
    TMetaConstructor constructor(std::make_unique<TMetaConstructorParams>(true, false));
    constructor.SetMetaRef(TMetaObjectRef::CreateNew(&decl, true, false));
    decl.isPropCalced = false;
    constructor.CalcCachedProps(true);
    Install();
  }
};

// RegistryWaveTest over the standard store on files of the test's own: a step runs as a
// recorded action in a transaction of its own, which the store commits to its journal
// and banks, and a read transaction after it reads the committed version back. The folder
// is made for the test and removed after it.
class StoredRegistryWaveTest : public RegistryWaveTest {
 protected:
  void SetUp() override {
    folder_ = CreatePrivateTempFile("", "wave", "");
    DeleteFile(folder_);
    if (!ForceDirectories(folder_)) ADD_FAILURE() << "no folder " << folder_;
    // Store operations announce long jobs; the tests run without the job manager.
    SetLongJobManagerFolderForTests(folder_);
    RegistryWaveTest::SetUp();
  }
  void TearDown() override {
    RegistryWaveTest::TearDown();
    SetLongJobManagerFolderForTests("");
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(folder_), ignored);
  }
  std::unique_ptr<TObjServParams> ServiceParams() override {
    std::unique_ptr<TObjServParams> params = MemoryParams();
    params->InMemory = false;
    params->WorkFolder = folder_ + "/W";
    params->RollbackFolder = folder_ + "/R";
    return params;
  }
  // The step in a committed transaction, run by a recorded action (a transaction that
  // records nothing is not stored).
  void Committed(const std::function<void()>& step) {
    Modify([&] {
      TTestAction::OnExecute = [&](TTestAction&) { step(); };
      TTestAction action("step", 0, 0);
      try {
        Context().ExecuteAction(action);
      } catch (...) {
        TTestAction::OnExecute = nullptr;
        throw;
      }
      TTestAction::OnExecute = nullptr;
    });
  }
  // A number of an object as a read transaction sees it (0: none).
  long double Stored(uint32_t ido, const TAttr& attr) {
    long double value = 0;
    Read([&] { value = Num(TStructValImpl::CreateByIdo(ido)->GetAttrVal(attr.IDA, 0).get()); });
    return value;
  }

  std::string folder_;
};

}  // namespace zn::test
