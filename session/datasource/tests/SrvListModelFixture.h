// The fixture of the server list tests over a model the meta constructor builds: the
// class "Вещь" with a string "Имя" and a number "N", related to the root type (its
// reference "->Корень" and the root's list "/Вещь/" of every object, tied by their
// sockets), and a sorting of that list by "N". The constructor computes the cached
// properties and the model goes to the engine; the functionals are the real registry's.
// Objects are made by the test under the root object, through the engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionActions.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"
#include "session/datasource/tests/DataSourceTestSupport.h"
#include "session/datasource/tests/SrvListStoreFixture.h"

namespace zn::test {

class SrvListModelTest : public RegistryWaveTest {
 protected:
  // No recycle bin: its type is not part of this model.
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override {
    auto engine = std::make_unique<TDataEngineImpl>(nullptr);
    engine->SetObjectBin(nullptr);
    return engine;
  }
  void SetUp() override {
    RegistryWaveTest::SetUp();
    RegisterTransactionActions();
    TDeclaration& decl = *declaration_;
    decl.GetType(kStringIdt)->SetAtomClass(&TAtomString::StaticClass());
    root_ = decl.GetType(30);
    AddAttr(*root_, "Тип"_cp, number_);
    AddAttr(*root_, "Удален"_cp, decl.GetType(4));
    AddAttr(*root_, "Сам"_cp, root_, PhysOuter);
    TAttr* self = type_->Attrs()->GetAttr(3);
    self->AType = type_;
    self->Physic = PhysOuter;
    type_->Name = "Вещь"_cp;
    name_ = AddAttr(*type_, "Имя"_cp, decl.GetType(kStringIdt));
    n_ = AddAttr(*type_, "N", number_);
    ExtendModel(decl);
    BuildModel();
  }
  // False over a store kept from an earlier run, which holds the root object already.
  virtual bool StoreIsNew() const { return true; }
  // Adds to the model before the constructor builds it; nothing here.
  virtual void ExtendModel(TDeclaration&) {}
  void TearDown() override {
    source_.reset();
    global_.reset();
    constructor_.reset();
    RegistryWaveTest::TearDown();
  }

  void BuildModel() {
    constructor_ = BeginModelAlteration();
    constructor_->CreateRelation(false, type_, 0, 0, 0, 0, 1, false, rkSingle, "/Вещь/"_cp,
                                 "->Корень"_cp, root_);
    list_ = root_->FindAttr("/Вещь/"_cp);
    holder_ = type_->FindAttr("->Корень"_cp);
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(holder_, nullptr);
    std::unique_ptr<TSorting> sorting = constructor_->NewSortingByIds(
        true, "по N", 0, 0, 0, 0, n_->IDA, false, list_->IDA, root_->IDT);
    ASSERT_NE(sorting, nullptr);
    sorted_ = sorting->GetSortAttr();
    ASSERT_NE(sorted_, nullptr);
    EndModelAlteration(*constructor_);
    model_ = declaration_.get();
    Install();
    if (StoreIsNew())
      Modify([&] {
        TActionCreateNewObject rootObject;
        rootObject.SetTypeId(30);
        rootObject.SetIdo(kRootObjectIdo);
        ASSERT_TRUE(Context().ExecuteAction(rootObject));
      });
    global_ = std::make_unique<TListGlobal>(*model_, *constructor_);
    source_ = std::make_unique<TListSource>(*global_);
    source_->SetClassAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
    source_->SetIsList(true);
    // The cases run inside the test's own transaction.
    source_->OnModify = [](bool, bool) {};
  }

  // New objects numbered as given ("Имя" "t<n>"), made and set through the engine: the
  // object's reference to the root is set when it is made, and the engine puts the object
  // into the root's list and its sorted variant.
  std::vector<uint32_t> MakeThings(const std::vector<int32_t>& numbers) {
    std::vector<uint32_t> idos;
    for (int32_t n : numbers) {
      TActionCreateNewObject create;
      create.SetTypeId(type_->IDT);
      if (!Context().ExecuteAction(create)) ADD_FAILURE() << "object not made";
      std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(create.Ido());
      Data().SetValue(*object, *n_, nullptr, 0, 0, nullptr, TAtomFloat::CreateValue(n).get(), 0);
      Data().SetValue(*object, *name_, nullptr, 0, 0, nullptr,
                      TAtomString::CreateValue("t" + std::to_string(n)).get(), 0);
      idos.push_back(object->GetIdo());
    }
    return idos;
  }
  // Appends the object to the root's list by a direct write, as a damaged store would
  // hold it (the object need not exist).
  void AddToBaseList(uint32_t ido) {
    std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
    std::unique_ptr<TCustomVal> node = root->GetAttrVal(list_->IDA, 0);
    auto& list = dynamic_cast<TListVal&>(*node);
    list.Add(nullptr, TAtomDataAddr::CreateIdo(ido).get());
    root->WriteValue(list_->IDA, 0, &list);
  }
  // The root's sorted variant as a store that has never built it holds it: without
  // elements, never written.
  void SetSortedUnbuilt() {
    std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
    std::unique_ptr<TCustomVal> node = root->GetAttrVal(sorted_->IDA, 0);
    node->Clear();
    root->WriteValue(sorted_->IDA, 0, node.get());
    root->SetState(sorted_->IDA, 0, vsNeverWritten);
  }
  static std::unique_ptr<TAtomValImpl> Value(std::unique_ptr<TAtomValue> atom, TType* type) {
    return TAtomValImpl::Create(std::move(atom), type);
  }
  TDeclaration* declaration() const { return model_; }

  TType* root_ = nullptr;
  TAttr* name_ = nullptr;
  TAttr* n_ = nullptr;
  TAttr* list_ = nullptr;
  TAttr* holder_ = nullptr;
  TAttr* sorted_ = nullptr;
  TDeclaration* model_ = nullptr;
  std::unique_ptr<TMetaConstructor> constructor_;
  std::unique_ptr<TListGlobal> global_;
  std::unique_ptr<TListSource> source_;
};

}  // namespace zn::test
