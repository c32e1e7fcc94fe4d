// The fixture of the scenario tests: a start folder of the test's own with its virtual
// registry "zn.znr", and a declaration whose classes have form slots of every state:
//
//   A (33)          1 "A1" UID 101            2 "A2" UID 102
//   B (34) : A      1 inherits A1             2 "B2" UID 202 overrides A2   3 "B3" UID 203
//   C (35)          1 "C1" UID 57 ... 4 "C4" UID 304, 5 "C5" UID 305 (deleted)
//   D (36) : B      1 a hole                  2 "D2" UID 402 overrides (A2 by way of B)
//   E (37) : D      1 "E1" UID 501 overrides the hole, so it is its own origin
//                   2 inherits D2
//
// Every slot has its own caption, a form type (ResFlag1) and a form kind (ResFlag2) that
// differ from each other. Old data are written by the tests through the old stores.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/Values.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/platform/StructuredStorage.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"
#include "shell/scenario/FormResMan_old.h"
#include "shell/scenario/ScenarioConvert.h"
#include "shell/scenario/ScenarioConvertMap.h"

namespace zn::test {

using Bytes = std::vector<uint8_t>;

// A stored old form address: IDT and IDF, or a text address when a text is given.
inline PCell OldAddr(int32_t idt, int32_t idf, std::string_view text = {}) {
  TOMFormAddrOld addr;
  addr.IDT = idt;
  addr.Index = idf;
  addr.Text = text;
  addr.IsText = !text.empty();
  return SaveToCell(&addr);
}

inline PCell FormAddrCell(int32_t idt, const TGUID& guid) {
  const TOMFormAddr addr(idt, guid);
  return SaveToCell(&addr);
}

// A resource: a cell object with the cells (taken over) as children 1..n, packed.
inline PCell Resource(std::vector<PCell> cells) {
  auto maker = TObjMaker::CreateNew();
  for (std::size_t i = 0; i < cells.size(); ++i) maker->WriteCell(static_cast<int32_t>(i) + 1, cells[i]);
  return maker->ExtractObj(true);
}

// A resource of one INT child, to tell resources apart.
inline PCell Marked(int32_t mark) {
  return Resource({IntToCell(mark)});
}

// The INT child 1 of a Marked resource; -1 for nil.
inline int32_t MarkOf(PCell cell) {
  return cell ? TObjMaker::CreateOn(cell, false)->ReadInt(1) : -1;
}

// The stored value at child i of a cell object (nil for an empty child).
inline std::unique_ptr<TCustomValue> ValueAt(PCell obj, int32_t i) {
  auto maker = TObjMaker::CreateOn(obj, false);
  return CreateValueFromCell(maker->GetCell(i));
}

inline std::vector<std::string> Utf8(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(Cp1251ToUtf8(line));
  return out;
}

class ScenarioFixture : public MetaConstructorTest {
 protected:
  static inline const std::string kC1 = "{0C100000-0000-0000-0000-000000000001}";

  void SetUp() override {
    MetaConstructorTest::SetUp();
    dir_ = CreatePrivateTempFile("", "scn", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    oldStart_ = GetStartDir();
    ASSERT_TRUE(SetCurrentDir(dir_));
    RememberStartDir();
    WriteSettings("");
    ASSERT_TRUE(ZnRegOpenFile(Path("zn.znr"), 0));
    BuildModel();
  }
  void TearDown() override {
    ZnRegCloseFile();
    SetCurrentDir(oldStart_);
    RememberStartDir();
    UnregisterAppConfig();
    RegisterAppConfig();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    MetaConstructorTest::TearDown();
  }

  void BuildModel() {
    TDeclaration& d = Decl();
    a_ = AddType(d, "A", tkClass, {31});
    Slot(*a_, "A1", 101, ftDesktop, fkObject);
    Slot(*a_, "A2", 102, ftClass, fkList);
    b_ = AddType(d, "B", tkClass, {a_->IDT});
    b_->Resources()->Add(rrsInherited, a_->Resources()->GetResource(1));
    Slot(*b_, "B2", 202, ftConstruct, fkObject, rrsRedefined);
    Slot(*b_, "B3", 203, ftClass, fkList);
    c_ = AddType(d, "C", tkClass, {31});
    Slot(*c_, "C1", 57, ftDesktop, fkList);
    Slot(*c_, "C2", 302, ftClass, fkObject);
    Slot(*c_, "C3", 303, ftReport, fkList);
    Slot(*c_, "C4", 304, ftFolder, fkObject);
    Slot(*c_, "C5", 305, ftClass, fkList)->isDeleted = true;
    d_ = AddType(d, "D", tkClass, {b_->IDT});
    d_->Resources()->Add(rrsHole, nullptr);
    Slot(*d_, "D2", 402, ftClass, fkObject, rrsRedefined);
    e_ = AddType(d, "E", tkClass, {d_->IDT});
    Slot(*e_, "E1", 501, ftDesktop, fkObject, rrsRedefined);
    e_->Resources()->Add(rrsInherited, d_->Resources()->GetResource(2));
  }
  TResource* Slot(TType& type, std::string_view name, int32_t uid, TFormType formType,
                  TFormKind kind, uint8_t state = rrsBase) {
    auto* slot = new TResource(type.Declaration());
    slot->Name = name;
    slot->UID = uid;
    slot->ResFlag1 = formType;
    slot->ResFlag2 = kind;
    type.Resources()->Add(state, slot);
    return slot;
  }
  TResource* SlotOf(const TType& type, int32_t idf) { return type.Resources()->GetResource(idf); }

  void WriteSettings(std::string_view ini) {
    WriteBytes(Path("zenbar.ini"), Bytes(ini.begin(), ini.end()));
    UnregisterAppConfig();
    RegisterAppConfig();
  }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  void Touch(std::string_view name, std::string_view text = {}) {
    WriteBytes(Path(name), Bytes(text.begin(), text.end()));
  }
  void Run(bool designer = false) { ConvertScenario(designer, &Decl()); }

  // An old configuration record in an old store.
  static void PutOldConf(TFROldStoreCustom& store, const std::string& guid, std::string_view name,
                         std::string_view parent, int32_t type) {
    TFROldConfiguration conf;
    conf.GUID = guid;
    conf.Name = name;
    conf.ParentGUID = parent;
    conf.Type = type;
    store.SaveConfiguration(conf);
  }
  // The resource (taken over) in an old store.
  static void PutOldRes(TFROldStoreCustom& store, const std::string& conf, const TType& type,
                        int32_t idf, PCell resource) {
    TCellPtr owned(resource);
    store.WriteRes(type.IDT, idf, conf, owned.get());
  }
  // The user's old registry store with configuration C1 ("Конфигурация 1", Type 5).
  TFROldStoreReg UserRegistry(bool withC1 = true) {
    TFROldStoreReg store("ScenarioUser");
    if (withC1) PutOldConf(store, kC1, "Конфигурация 1"_cp, "Forms", 5);
    Touch("ScenarioUser.znr");
    return store;
  }

  // --- Reading a store file back (each opens and closes the file) ---
  std::vector<std::string> Confs(const std::string& file) {
    TFRStoreGPSS store(file);
    std::vector<std::string> guids;
    store.ListConfigurations(guids);
    return guids;
  }
  std::unique_ptr<TFRConfiguration> Conf(const std::string& file, std::string_view guid) {
    TFRStoreGPSS store(file);
    auto conf = store.LoadConfiguration(guid);
    if (conf) conf->Store = nullptr;
    return conf;
  }
  TCellPtr Entry(const std::string& file, TFREntryKind kind, const TType& type,
                 const TGUID& guid, std::string_view conf) {
    TFRStoreGPSS store(file);
    return TCellPtr(store.ReadEntry(kind, MakeFormKey(type.IDT, guid), conf));
  }
  TCellPtr ClassDecl(const std::string& file, const TType& type, std::string_view conf) {
    TFRStoreGPSS store(file);
    return TCellPtr(store.ReadClassDecl(type.IDT, conf));
  }
  std::vector<TCVMapRec> MapOf(const std::string& file) {
    TFRStoreGPSS store(file);
    TCellPtr cell(store.ReadConvMap());
    std::vector<TCVMapRec> recs;
    if (!cell) return recs;
    TConvertMap map;
    map.LoadFromCell(cell.get());
    for (int32_t i = 0; i < map.Count(); ++i) recs.push_back(map.GetRec(i));
    return recs;
  }
  // The GUID the store's convert map gives the UID; the empty GUID when none.
  TGUID GuidOf(const std::string& file, int32_t uid) {
    for (const TCVMapRec& rec : MapOf(file))
      if (rec.UID == uid) return rec.GUID;
    return TGUID{};
  }
  // Every file of a structured storage by its path, with its bytes.
  std::map<std::string, Bytes> Dump(const std::string& file) {
    TStructuredStorage storage(file);
    std::map<std::string, Bytes> files;
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
      const std::string prefix = folder == "\\" ? folder : folder + "\\";
      for (const std::string& name : storage.FileNames(folder))
        files[prefix + name] = *storage.ReadFile(prefix + name);
      for (const std::string& name : storage.FolderNames(folder)) walk(prefix + name);
    };
    walk("\\");
    return files;
  }
  std::vector<std::string> Lines(std::string_view channel) { return Utf8(rec_.Lines(channel)); }

  std::string dir_, oldStart_;
  TType *a_ = nullptr, *b_ = nullptr, *c_ = nullptr, *d_ = nullptr, *e_ = nullptr;
};

}  // namespace zn::test
