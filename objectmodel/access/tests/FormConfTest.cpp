// Form configurations: the store file layout, the manager's tree and its refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/platform/StructuredStorage.h"

namespace zn::test {
namespace {

// Drives a form configuration store and the manager above it against real files in a temporary
// directory made afresh for each test. Some tests call the store directly, others go through the
// manager, and several close one object and reopen the file with another to see what reached the
// disk. A store file accepts one opener at a time, so whatever holds it must let go before the
// next one opens it. The helpers here build and read tiny cells with a single integer, which stand
// in for form content, and turn thrown errors into comparable text.
TGUID Guid(uint8_t seed) {
  TGUID g;
  g.D1 = 0xA0B0C000u + seed;
  g.D4[0] = seed;
  return g;
}

// The caller owns the returned cell and wraps it in a TCellPtr or passes it on to something that
// takes it over.
PCell Block(int32_t value) {
  auto maker = TObjMaker::CreateNew();
  maker->WriteInt(1, value);
  return maker->ExtractObj(true);
}

// Takes over the cell, so the caller must neither free nor use it afterwards. A null cell gives
// -1, which lets a missing entry fail a comparison with an expected 7 instead of crashing the
// test.
int32_t BlockValue(PCell cell) {
  TCellPtr owned(cell);
  if (!owned) return -1;
  return TObjMaker::CreateOn(owned.get(), false)->ReadInt(1);
}

std::unique_ptr<TFRConfiguration> Conf(std::string guid, std::string parent, uint8_t type,
                                       std::string name = "") {
  auto conf = std::make_unique<TFRConfiguration>();
  conf->GUID = std::move(guid);
  conf->ParentGUID = std::move(parent);
  conf->Type = type;
  // The fallback reads conf->GUID because the guid parameter was already moved from above.
  conf->Name = name.empty() ? conf->GUID : std::move(name);
  return conf;
}

class FormConfTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/access-tests.log", "");
    // The temporary file serves to reserve a unique name; it is deleted so that a directory can be
    // created under the same name.
    dir_ = CreatePrivateTempFile("", "t", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
  }
  // The manager goes first so that its store files are closed before their directory is removed.
  // The error_code overload keeps a failed removal from throwing out of the teardown.
  void TearDown() override {
    manager_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    SysLogTest::TearDown();
  }
  std::string BaseFile() const { return dir_ + "/Scenario.stg"; }
  std::string Folder() const { return dir_ + "/Forms"; }
  // The new manager is built before the assignment destroys the old one. A test that reopens must
  // therefore call manager_.reset() first, or both managers would meet on the same base file.
  TFRConfManager& Open() {
    manager_ = std::make_unique<TFRConfManager>(BaseFile(), Folder());
    return *manager_;
  }
  // Returns whatever the folder holds, with no filter on the extension, so a stray leftover file
  // also breaks the comparisons.
  std::vector<std::string> StgFiles() const {
    std::vector<TDirEntry> entries;
    ListDirectory(Folder(), entries);
    std::vector<std::string> names;
    for (const TDirEntry& e : entries) names.push_back(e.Name);
    return names;
  }
  // Messages are converted from code page 1251 to UTF-8, which is why the expected texts in these
  // tests carry no _cp suffix. No exception gives an empty string; an exception of another class
  // passes through and fails the test.
  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EZnException& e) {
      return Cp1251ToUtf8(e.Message());
    }
    return "";
  }

  std::string dir_;
  std::unique_ptr<TFRConfManager> manager_;
};

TEST_F(FormConfTest, ANewBaseStoreGainsTheBaseRecord) {
  Open();
  EXPECT_EQ(manager_->Current(), &manager_->Base());
  // Releases the base file; the storage opened next would be refused while the manager held it.
  manager_.reset();
  TStructuredStorage storage(BaseFile());
  std::optional<std::vector<uint8_t>> bytes = storage.ReadFile("\\Forms_conf.zno");
  ASSERT_TRUE(bytes.has_value());
  TCellPtr record(CellObjFromBuffer(bytes->data(), static_cast<int64_t>(bytes->size())));
  auto maker = TObjMaker::CreateOn(record.get(), false);
  EXPECT_TRUE(TComponentSaver::IsSortedForm(*maker));
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, "Version")), 3);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*maker, "Name")), "Базовая"_cp);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*maker, "GUID")), "Forms");
  // An empty parent is stored as a real string cell rather than left out, and the type check is
  // what tells the two apart.
  EXPECT_EQ(CellGetType(TComponentSaver::FindValue(*maker, "ParentGUID")), CELL_STR);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*maker, "ParentGUID")), "");
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, "Type")), 0);
}

TEST_F(FormConfTest, EntriesLiveUnderTheirNames) {
  const TFormKey key = MakeFormKey(40, Guid(1));
  EXPECT_EQ(FormEntryName(ekDecl, key, "Forms"), "\\Forms\\40\\decl\\" + GUIDToHex(key.GUID) + ".zno");
  EXPECT_EQ(ClassDeclName(40, "Forms"), "\\Forms\\40\\class_decl");
  EXPECT_EQ(ConfRecordName("X"), "\\X_conf.zno");

  TFRStoreGPSS store(BaseFile());
  // Nothing has been written yet: reads answer with null and listings with an empty list, not with
  // an exception.
  EXPECT_EQ(store.ReadEntry(ekDecl, key, "Forms"), nullptr);
  std::vector<std::string> list;
  store.ListEntries(ekDecl, 40, list, "Forms");
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(store.ReadClassDecl(40, "Forms"), nullptr);
  EXPECT_EQ(store.ReadConvMap(), nullptr);

  TCellPtr block(Block(7));
  store.WriteEntry(ekDecl, key, "Forms", block.get());
  store.WriteEntry(ekHistory, key, "Forms", block.get());
  store.WriteClassDecl(40, block.get(), "Forms");
  TCellPtr plain(IntToCell(9));
  store.WriteConvMap(plain.get());
  EXPECT_TRUE(store.EntryExists(ekDecl, key, "Forms"));
  // The declaration and the history were written under this very key, so a false here shows that
  // each kind of entry has its own place.
  EXPECT_FALSE(store.EntryExists(ekRes, key, "Forms"));
  EXPECT_EQ(BlockValue(store.ReadEntry(ekDecl, key, "Forms")), 7);
  EXPECT_EQ(BlockValue(store.ReadClassDecl(40, "Forms")), 7);
  TCellPtr map(store.ReadConvMap());
  EXPECT_EQ(CellToInt(map.get()), 9);
  store.ListEntries(ekDecl, 40, list, "Forms");
  // The listing gives the bare GUID text, without the folder path and the .zno ending that
  // FormEntryName puts around it.
  EXPECT_EQ(list, std::vector<std::string>{GUIDToHex(key.GUID)});

  // Only names of the record form count as configurations.
  TFRConfiguration conf;
  conf.GUID = "Forms";
  store.SaveConfiguration(conf);
  // Puts an entry that is no configuration next to the saved record, so the listing has something
  // to pass over.
  store.WriteConvMap(plain.get());
  std::vector<std::string> guids;
  store.ListConfigurations(guids);
  EXPECT_EQ(guids, std::vector<std::string>{"Forms"});
  // The result is not needed. The block below opens the same file while store is still alive,
  // which works only if store no longer holds it open by then, so keep this call directly ahead of
  // the block.
  store.FileSize();
  {
    TStructuredStorage storage(BaseFile());
    // Three near misses: the first differs from the saved record only in the case of its
    // extension, the second has an extra underscore before _conf, and the third has nothing before
    // it. The listing must come out unchanged.
    storage.WriteFile("\\Forms_conf.ZNO", "x", 1);
    storage.WriteFile("\\a_b_conf.zno", "x", 1);
    storage.WriteFile("\\_conf.zno", "x", 1);
  }
  guids.clear();
  store.ListConfigurations(guids);
  EXPECT_EQ(guids, std::vector<std::string>{"Forms"});
}

TEST_F(FormConfTest, DeletionsAreCompactedOnceAtTheNextOperation) {
  TFRStoreGPSS store(BaseFile());
  // Six entries of 20000 bytes make about 120000, so dropping three frees some 60000 bytes, enough
  // for the file size to show it.
  std::vector<uint8_t> filler(20000, 0x5A);
  for (uint8_t i = 1; i <= 6; ++i) {
    auto maker = TObjMaker::CreateNew();
    maker->WriteCell(1, CellCreate(CELL_NONE, filler.data(), static_cast<int32_t>(filler.size())));
    TCellPtr big(maker->ExtractObj(true));
    store.WriteEntry(ekRes, MakeFormKey(1, Guid(i)), "Forms", big.get());
  }
  const int64_t full = store.FileSize();
  for (uint8_t i = 1; i <= 3; ++i) store.DeleteEntry(ekRes, MakeFormKey(1, Guid(i)), "Forms");
  std::vector<std::string> list;
  store.ListEntries(ekRes, 1, list, "Forms");  // compacts
  EXPECT_EQ(list.size(), 3u);
  const int64_t compacted = store.FileSize();
  EXPECT_LT(compacted, full);

  // The remaining three are removed through an explicit Pack, so both ways to shrink the file are
  // measured, each against the size before it.
  for (uint8_t i = 4; i <= 6; ++i) store.DeleteEntry(ekRes, MakeFormKey(1, Guid(i)), "Forms");
  store.Pack();
  const int64_t packed = store.FileSize();
  EXPECT_LT(packed, compacted);
  TStructuredStorage storage(BaseFile());
  EXPECT_FALSE(storage.FolderExists("\\Forms"));  // empty folders went
}

TEST_F(FormConfTest, AFileHasOneStoreAtATime) {
  TStructuredStorage first(BaseFile());
  EXPECT_THROW(TStructuredStorage second(BaseFile()), EZnException);
  // The manager runs into the same exclusive opening. Its constructor throws before the
  // assignment, so manager_ stays empty.
  EXPECT_THROW(Open(), EZnException);
  // A foreign file is neither listed as a store nor opened.
  const std::string foreign = dir_ + "/foreign.stg";
  WriteBytes(foreign, {'h', 'e', 'l', 'l', 'o'});
  EXPECT_FALSE(TStructuredStorage::IsStructuredStorage(foreign));
  EXPECT_THROW(TStructuredStorage open(foreign), EZnException);
  // The refused file keeps its five bytes: a failed opening must not turn it into a new store.
  EXPECT_EQ(FileBytes(foreign).size(), 5u);
}

TEST_F(FormConfTest, AddConfigurationRefusals) {
  Open();
  manager_->AddConfiguration(Conf("A", "Forms", 0));
  // The row with "Forms" and an empty parent fits two refusals. It must report the duplicate GUID,
  // so that check comes before the one for a second base configuration.
  const struct {
    const char* guid;
    const char* parent;
    const char* error;
  } cases[] = {
      {"A", "Forms", "Конфигурация с таким GUID уже есть"},
      {"Forms", "", "Конфигурация с таким GUID уже есть"},
      {"B", "", "Вторая базовая конфигурация не возможна"},
      {"B", "Z", "Неверный GUID родительской конфигурации"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { manager_->AddConfiguration(Conf(c.guid, c.parent, 0)); }), c.error)
        << c.guid;
  // Only the "A" added at the start hangs under the base; refused configurations leave no trace in
  // the tree.
  EXPECT_EQ(manager_->Base().Children().size(), 1u);

  // The calls are kept as functions and run in the loop below. A base configuration and an unknown
  // GUID get different messages, so both are tried for deletion and for saving.
  const struct {
    const char* what;
    std::function<void()> call;
    const char* error;
  } refusals[] = {
      {"delete base", [&] { manager_->DeleteConfiguration("Forms"); },
       "Базовую конфигурацию удалять нельзя"},
      {"save base", [&] { manager_->SaveConfiguration("Forms"); },
       "Базовую конфигурацию изменять нельзя"},
      {"delete unknown", [&] { manager_->DeleteConfiguration("Q"); }, "Неверный GUID конфигурации"},
      {"save unknown", [&] { manager_->SaveConfiguration("Q"); }, "Неверный GUID конфигурации"},
      {"read unknown", [&] { TCellPtr cell(manager_->ReadEntry(ekDecl, {}, "Q")); },
       "Неверный GUID конфигурации"},
  };
  for (const auto& r : refusals) EXPECT_EQ(ErrorOf(r.call), r.error) << r.what;
}

TEST_F(FormConfTest, OwnFilesAndTheirDeletion) {
  Open();
  // Both names become A_B once the slash and the colon are replaced, so the second file takes the
  // suffix _1.
  manager_->AddConfiguration(Conf("A", "Forms", 1, "A/B"));
  manager_->AddConfiguration(Conf("B", "Forms", 1, "A:B"));
  EXPECT_EQ(StgFiles(), (std::vector<std::string>{"A_B.stg", "A_B_1.stg"}));
  // A second configuration stored in A's file.
  TFRConfiguration* a = manager_->FindConfiguration("A");
  auto c = Conf("C", "A", 0);
  c->Store = a->Store;
  // The reference is taken before SetParent moves the pointer into the tree. Setting Store by hand
  // and saving directly puts C's record into A's file, which AddConfiguration is not asked to do
  // here.
  TFRConfiguration& cRef = *c;
  TFRConfiguration::SetParent(std::move(c), *a);
  cRef.Store->SaveConfiguration(cRef);

  manager_->DeleteConfiguration("B");
  EXPECT_EQ(StgFiles(), std::vector<std::string>{"A_B.stg"});
  manager_->DeleteConfiguration("A");  // C first, then A: the file goes with the last
  EXPECT_TRUE(StgFiles().empty());
  EXPECT_EQ(manager_->FindConfiguration("C"), nullptr);
  // The base store is still in use by the manager, so an empty list means that it is not counted
  // here.
  EXPECT_TRUE(manager_->Stores().empty());
}

TEST_F(FormConfTest, DeletingOneOfTwoKeepsTheFile) {
  Open();
  TFRConfiguration& a = manager_->AddConfiguration(Conf("A", "Forms", 1));
  auto b = Conf("B", "Forms", 0);
  b->Store = a.Store;
  TFRConfiguration& bRef = *b;
  // B hangs under the base but is saved in A's file. Place in the tree and place on disk are
  // independent, and A's record must keep the file alive when B goes.
  TFRConfiguration::SetParent(std::move(b), manager_->Base());
  bRef.Store->SaveConfiguration(bRef);
  manager_->DeleteConfiguration("B");
  EXPECT_EQ(StgFiles(), std::vector<std::string>{"A.stg"});
}

TEST_F(FormConfTest, LoadingBuildsTheTreeAndChoosesTheDeepestOwnFile) {
  Open();
  // The tree is base with D1 and T0, and T0 with D2 and E2. Type 0 marks T0 as no candidate for
  // the current configuration; D1 lies one level down, D2 and E2 two, and D2 wins between the
  // equals.
  manager_->AddConfiguration(Conf("D1", "Forms", 1));
  manager_->AddConfiguration(Conf("T0", "Forms", 0));
  manager_->AddConfiguration(Conf("D2", "T0", 1));
  manager_->AddConfiguration(Conf("E2", "T0", 1));
  manager_.reset();
  {
    // The inner scope closes this file before the manager loads the folder. Its parent GUID
    // matches no configuration, so O is left out of the tree although its type is 1.
    TFRStoreGPSS orphan(Folder() + "/orphan.stg");
    TFRConfiguration conf;
    conf.GUID = "O";
    conf.ParentGUID = "Missing";
    conf.Type = 1;
    orphan.SaveConfiguration(conf);
  }
  Open();
  EXPECT_EQ(manager_->Current()->GUID, "D2");
  EXPECT_EQ(manager_->FindConfiguration("O"), nullptr);
  // An empty GUID stands for the current configuration.
  EXPECT_EQ(manager_->FindConfiguration("")->GUID, "D2");
  EXPECT_EQ(manager_->FindConfiguration("E2")->Parent()->GUID, "T0");
  // The name search ignores surrounding spaces and letter case, for Cyrillic letters too, as the
  // next check shows.
  EXPECT_EQ(manager_->FindByName("  d1 ")->GUID, "D1");
  EXPECT_EQ(manager_->FindByName("базовая"_cp), &manager_->Base());

  int changes = 0;
  manager_->OnChange = [&](TFRConfManager&) { ++changes; };
  // Removes T0 together with D2 and E2, yet the handler is expected to run once for the whole
  // subtree.
  manager_->DeleteConfiguration("T0");
  EXPECT_EQ(manager_->Current(), &manager_->Base());  // the current one went with T0
  EXPECT_EQ(changes, 1);
  manager_.reset();
  Open();
  // The deepest configuration is chosen on loading, not on deletion: the manager stayed on the
  // base after T0 went, and D1 is picked only now.
  EXPECT_EQ(manager_->Current()->GUID, "D1");
  manager_->DeleteConfiguration("D1");
  manager_.reset();
  Open();
  EXPECT_EQ(manager_->Current(), &manager_->Base());
}

TEST_F(FormConfTest, InheritedListsTakeTheNearestConfiguration) {
  Open();
  TFRConfiguration& child = manager_->AddConfiguration(Conf("A", "Forms", 1));
  TCellPtr block(Block(1));
  // The first GUID is written to both configurations and the second to the base alone. Listed from
  // A, the first must come from A, the second from the base, and neither twice.
  manager_->WriteEntry(ekDecl, MakeFormKey(5, Guid(1)), "Forms", block.get());
  manager_->WriteEntry(ekDecl, MakeFormKey(5, Guid(2)), "Forms", block.get());
  manager_->WriteEntry(ekDecl, MakeFormKey(5, Guid(1)), "A", block.get());
  std::vector<std::pair<std::string, TFRConfiguration*>> list;
  manager_->ListEntriesInherited(ekDecl, 5, "A", list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], std::make_pair(GUIDToHex(Guid(1)), &child));
  EXPECT_EQ(list[1], std::make_pair(GUIDToHex(Guid(2)), &manager_->Base()));

  manager_->SetCurrent(&child);
  manager_->WriteClassDecl(5, block.get());  // into the current one
  EXPECT_EQ(BlockValue(child.Store->ReadClassDecl(5, "A")), 1);

  manager_->DeleteConfiguration("A");
  // Writing to a deleted configuration does not throw, unlike reading from an unknown one; the
  // form is dropped and one log line tells of it.
  manager_->WriteEntry(ekDecl, MakeFormKey(5, Guid(3)), "A", block.get());
  int32_t lines = 0;
  for (const std::string& line : rec_.Lines("FormResMan"))
    if (line == "Сохранение формы проигнорировано, т.к. её конфигурация была удалена"_cp) ++lines;
  EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace zn::test
