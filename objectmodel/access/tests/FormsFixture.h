// The fixture of the tests of forms: an access object over a meta constructor of the
// test's own, opened as the designer in a start folder of its own, so that it holds the
// form configurations ("scen/ScenarioDesigner.stg"). The model adds to the small
// declaration "P" (IDT 33, a class) and its child "C" (IDT 34).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/tests/TestGlobal.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"

namespace zn::test {

inline TGUID Guid(uint8_t seed) {
  TGUID g;
  g.D1 = 0xC0DE0000u + seed;
  g.D4[7] = seed;
  return g;
}

// A cell object of one INT child.
inline PCell Block(int32_t value) {
  auto maker = TObjMaker::CreateNew();
  maker->WriteInt(1, value);
  return maker->ExtractObj(true);
}

// The INT child of a Block (freed); -1 for nil.
inline int32_t BlockValue(PCell cell) {
  TCellPtr owned(cell);
  if (!owned) return -1;
  return TObjMaker::CreateOn(owned.get(), false)->ReadInt(1);
}

class FormsFixture : public MetaConstructorTest {
 protected:
  // A configuration below the base, in the base store file.
  static inline const std::string kDerived = "{D0000000-0000-0000-0000-00000000000D}";

  void SetUp() override {
    MetaConstructorTest::SetUp();
    dir_ = CreatePrivateTempFile("", "frm", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    ASSERT_TRUE(CreateDir(dir_ + "/scen"));
    oldStart_ = GetStartDir();
    ASSERT_TRUE(SetCurrentDir(dir_));
    RememberStartDir();
    WriteSettings("[scenario]\npath=scen\n");
    parent_ = AddType(Decl(), "P", tkClass, {31});
    child_ = AddType(Decl(), "C", tkClass, {parent_->IDT});
    ExtendModel();
    keeper_.Put(Decl());
    global_ = std::make_unique<TTestGlobal>(*ctor_);
    global_->Open(TOMGlobal::omDesigner, "");
  }
  void TearDown() override {
    global_.reset();
    SetCurrentDir(oldStart_);
    RememberStartDir();
    UnregisterAppConfig();
    RegisterAppConfig();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    MetaConstructorTest::TearDown();
  }
  // Adds the types of a test's own after P and C.
  virtual void ExtendModel() {}
  void WriteSettings(std::string_view ini) {
    WriteBytes(dir_ + "/zenbar.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    UnregisterAppConfig();
    RegisterAppConfig();
  }

  std::shared_ptr<TOMType> Type(const TType& type) { return global_->GetType(type.IDT); }

  // A new form of the type with the given Order, made as the designer does.
  TGUID NewForm(const TType& type, std::string_view caption, TFormType formType,
                TFormKind formKind, double order) {
    global_->BeginMetaChange();
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(*global_);
    modifier->TypeId = type.IDT;
    modifier->Decl().Caption = caption;
    modifier->Decl().FormType = formType;
    modifier->Decl().FormKind = formKind;
    modifier->Decl().Order = order;
    modifier->Apply();
    global_->EndMetaChange();
    return modifier->Decl().GUID;
  }
  void DeleteForm(const TType& type, const TGUID& guid) {
    global_->BeginMetaChange();
    global_->GetForm(TOMFormAddr(type.IDT, guid))->Delete();
    global_->EndMetaChange();
  }
  // The four default forms (create, modify, list, select) in the current configuration.
  void SetDefaults(const TType& type, const std::array<TGUID, 4>& guids) {
    TTypeModifier modifier(*global_, TOMTypeAddr(type.IDT));
    modifier.Decl().CreateForm = guids[0];
    modifier.Decl().ModifyForm = guids[1];
    modifier.Decl().ListForm = guids[2];
    modifier.Decl().SelectForm = guids[3];
    modifier.Apply();
  }
  // Adds kDerived below the base and makes it current.
  void UseDerivedConfiguration() {
    auto conf = std::make_unique<TFRConfiguration>();
    conf->GUID = kDerived;
    conf->ParentGUID = std::string(kBaseConfGUID);
    conf->Name = "derived";
    TFRConfManager& manager = *global_->FormConfigurations();
    manager.SetCurrent(&manager.AddConfiguration(std::move(conf)));
  }
  bool HasEntry(TFREntryKind kind, const TFormKey& key, std::string_view conf) {
    TCellPtr cell{global_->FormConfigurations()->ReadEntry(kind, key, conf)};
    return cell != nullptr;
  }
  TFormHistory History(const TFormKey& key) {
    TFormHistory history;
    TCellPtr cell{global_->FormConfigurations()->ReadEntry(ekHistory, key, "")};
    if (cell) history.LoadFromCell(cell.get());
    return history;
  }
  // Every entry and class declaration of the live types in every configuration, by name,
  // with its bytes.
  std::map<std::string, std::vector<uint8_t>> Snapshot() {
    std::map<std::string, std::vector<uint8_t>> entries;
    TFRConfManager& manager = *global_->FormConfigurations();
    std::vector<TFRConfiguration*> confs;
    std::function<void(TFRConfiguration&)> walk = [&](TFRConfiguration& c) {
      confs.push_back(&c);
      for (const auto& child : c.Children()) walk(*child);
    };
    walk(manager.Base());
    auto keep = [&](const std::string& name, PCell made) {
      TCellPtr cell(made);
      if (cell) entries[name] = CellBytes(cell.get());
    };
    std::vector<const TType*> types;
    for (TType* type = nullptr; Decl().NextType(type);) types.push_back(type);
    for (TFRConfiguration* conf : confs) {
      for (const TType* type : types) {
        keep(ClassDeclName(type->IDT, conf->GUID),
             conf->Store->ReadClassDecl(type->IDT, conf->GUID));
        for (TFREntryKind kind : {ekDecl, ekRes, ekHistory}) {
          std::vector<std::string> names;
          conf->Store->ListEntries(kind, type->IDT, names, conf->GUID);
          for (const std::string& hex : names) {
            TGUID guid;
            HexToGUID(hex, guid);
            const TFormKey key = MakeFormKey(type->IDT, guid);
            keep(FormEntryName(kind, key, conf->GUID),
                 conf->Store->ReadEntry(kind, key, conf->GUID));
          }
        }
      }
    }
    return entries;
  }

  std::string dir_, oldStart_;
  TType* parent_ = nullptr;
  TType* child_ = nullptr;
  std::unique_ptr<TTestGlobal> global_;
};

}  // namespace zn::test
