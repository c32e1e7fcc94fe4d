// The fixture of the server list tests over the real transaction engine and memory store:
// the access layer's model, whose root list "Things" of the T objects is keyed by "Num"
// (its natural key), a meta constructor that answers questions about that model, and a
// list source of T objects standing in for the server data source. The objects are made
// by the test inside the modify transaction its case runs in.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/SC_SrvList.h"
#include "session/datasource/tests/SrvListTestSupport.h"

namespace zn::test {

// An access object over the engine's declaration and a meta constructor over it.
class TListGlobal : public TOMGlobal {
 public:
  TListGlobal(TDeclaration& declaration, TMetaConstructor& constructor)
      : declaration_(declaration), constructor_(constructor) {}
  TDeclaration* GetDeclaration() const override { return &declaration_; }
  TMetaConstructor* MetaConstructor() const override { return &constructor_; }

 private:
  TDeclaration& declaration_;
  TMetaConstructor& constructor_;
};

// A source of T objects with the list, standing in for the server data source.
class TListSource : public TCustomDataSource, public TSrvListHost {
 public:
  explicit TListSource(TOMGlobal& global) : global_(global), list_(*this) {}

  TOMGlobal* AccessObject() const override { return &global_; }
  TSrvList& List() { return list_; }

  TCustomDataSource& ListSource() override { return *this; }
  const TDSSortingProps* ListSortingProps() override { return Sorting.get(); }
  void SetSelectionKeyAttr(std::unique_ptr<TOMAttrAddr> addr) override {
    KeyAttr = std::move(addr);
  }
  TDSSelection* LastSelection() override { return Selection.get(); }
  TDSSelection& WindowSelection() override {
    if (Selection == nullptr) Selection = std::make_unique<TDSSelection>();
    return *Selection;
  }
  // The cases run inside the test's own transaction.
  void BeginListRead() override { ++Reads; }
  void EndListRead() override { --Reads; }
  int32_t PreviousRowCount() override { return static_cast<int32_t>(Rows.size()); }
  const TOMDObjAddr* PreviousRow(int32_t index) override {
    return Rows.at(static_cast<size_t>(index)).get();
  }
  int32_t PreviousCurrentIndex() override { return PreviousIndex; }
  void LockSource() override { ++Locks; }
  void UnlockSource() override { --Locks; }
  void RequestRequery() override { ++Requeries; }
  void BeginListModify() override { OnModify(true, false); }
  void EndListModify(bool commit) override { OnModify(false, commit); }
  int32_t DynamicFilterCount() override { return static_cast<int32_t>(Dynamic.size()); }
  TDSFilter* DynamicFilter(int32_t k) override {
    return Dynamic.at(static_cast<size_t>(k - 1)).get();
  }
  bool ModificationOpen() override { return Mode != 0; }
  bool NewModificationOpen() override { return Mode == 2; }
  bool SingleNewApplied() override { return NewApplied; }

  std::unique_ptr<TDSSortingProps> Sorting;
  std::unique_ptr<TOMAttrAddr> KeyAttr;
  std::vector<std::unique_ptr<TOMDObjAddr>> Rows;
  std::unique_ptr<TDSSelection> Selection;
  std::vector<std::unique_ptr<TDSFilter>> Dynamic;
  int32_t Reads = 0;
  int32_t PreviousIndex = 0;
  int32_t Locks = 0;
  int32_t Requeries = 0;
  int32_t Mode = 0;  // 0 none, 1 edit, 2 new
  bool NewApplied = false;
  std::function<void(bool begin, bool commit)> OnModify = [](bool, bool) {};

 private:
  TOMGlobal& global_;
  TSrvList list_;
};

class SrvListStoreTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    things_ = super_->FindAttr("Things");
    num_ = thing_->FindAttr("Num");
    text_ = thing_->FindAttr("Text");
    ASSERT_NE(things_, nullptr);
    ASSERT_NE(num_, nullptr);
    // The root's list of T objects, keyed by their number.
    things_->KeyType = number_;
    things_->RefDescr.RefRole = rrBase;
    thing_->PrimaryAttr = num_;
    // The constructor only answers questions about the model: bound without loading it.
    constructor_ = std::make_unique<TMetaConstructor>();
    constructor_->Alteration->SetMetaRef(TMetaObjectRef::CreateNew(decl_, false, false));
    global_ = std::make_unique<TListGlobal>(*decl_, *constructor_);
    source_ = MakeSource(true);
  }
  void TearDown() override {
    source_.reset();
    global_.reset();
    constructor_.reset();
    AccessTest::TearDown();
  }

  std::unique_ptr<TListSource> MakeSource(bool isList) {
    auto source = std::make_unique<TListSource>(*global_);
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(thing_->IDT));
    source->SetIsList(isList);
    return source;
  }
  // New T objects numbered as given ("Text" "t<n>"), each in the root's list under its
  // number.
  std::vector<uint32_t> MakeThings(const std::vector<int32_t>& numbers) {
    std::vector<uint32_t> idos;
    std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
    std::unique_ptr<TCustomVal> node = root->GetAttrVal(things_->IDA, 0);
    auto& list = dynamic_cast<TListVal&>(*node);
    for (int32_t n : numbers) {
      const uint32_t ido = NewThing([&](TStructValImpl& object) {
        object.WriteValue(num_->IDA, 0, Number(n).get());
        object.WriteValue(text_->IDA, 0, Text("t" + std::to_string(n)).get());
      });
      list.Add(TAtomFloat::CreateValue(n).get(), TAtomDataAddr::CreateIdo(ido).get());
      idos.push_back(ido);
    }
    root->WriteValue(things_->IDA, 0, &list);
    return idos;
  }
  // A master link of the source to the root's list of T objects.
  TDSLink* LinkToRoot(TCustomDataSource& source) {
    TDSLink* link = source.CreateLink();
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(super_->IDT, 0, things_->IDA));
    link->SetKeptMasterObject(TOMDObjAddr::CreateByID(kRootObjectIdo));
    return link;
  }
  static uint32_t IdoAt(TListVal& list, int32_t position) {
    list.SetPosition(position);
    return static_cast<TAtomDataAddr*>(list.GetValueAtom())->GetIdo();
  }
  void SetUserFilter(TCustomDataSource& source, const std::string& text) {
    WriteUserFilter(source, *global_, thing_->IDT, text);
  }

  TAttr* things_ = nullptr;
  TAttr* num_ = nullptr;
  TAttr* text_ = nullptr;
  std::unique_ptr<TMetaConstructor> constructor_;
  std::unique_ptr<TListGlobal> global_;
  std::unique_ptr<TListSource> source_;
};

}  // namespace zn::test
