// The conversion of a session opening: which files a run works on, the old registry
// store, old form addresses, old "*.stg" files, loose form files and the failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Helpers.h"
#include "foundation/LongJobMan.h"
#include "foundation/LongJobs.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "shell/scenario/tests/ScenarioFixture.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

std::filesystem::file_time_type MTime(const std::string& path) {
  return std::filesystem::last_write_time(ToOsPath(path));
}

class ScenarioConvertTest : public ScenarioFixture {};

// --- Files of a run ---------------------------------------------------------------------

TEST_F(ScenarioConvertTest, DesignerAndUserRunsKeepToTheirOwnFiles) {
  TFROldStoreReg user = UserRegistry();
  PutOldRes(user, kC1, *c_, 1, Marked(1));
  const std::string designerConf = "{0D000000-0000-0000-0000-000000000001}";
  TFROldStoreReg designer("Scenario");
  PutOldConf(designer, designerConf, "designer", "Forms", 0);
  PutOldRes(designer, designerConf, *c_, 2, Marked(2));
  Touch("Scenario.znr");
  ASSERT_TRUE(CreateDir(Path("Forms")));
  ASSERT_TRUE(CreateDir(Path("FormsDesigner")));
  // Each folder gets an old store, so every run has one file to convert and one it must leave
  // alone.
  for (const char* name : {"Forms/a.stg", "FormsDesigner/d.stg"}) {
    TFROldStoreGPSS oldFile(Path(name));
    PutOldConf(oldFile, "{0F000000-0000-0000-0000-000000000001}", "old file", "Forms", 1);
  }

  Run(false);
  ASSERT_TRUE(FileExists(Path("Scenario.stg")));
  EXPECT_EQ(Confs(Path("Scenario.stg")), (Strings{"Forms", kC1}));
  EXPECT_TRUE(FileExists(Path("Forms/a.old")));
  EXPECT_FALSE(FileExists(Path("FormsDesigner/d.old")));
  EXPECT_FALSE(FileExists(Path("ScenarioDesigner.stg")));
  // Bytes and times are both kept, since a rewrite with equal content would change only the time.
  const Bytes store = FileBytes(Path("Scenario.stg"));
  const Bytes oldScenario = FileBytes(Path("ScenarioUser.znr"));
  const auto storeTime = MTime(Path("Scenario.stg"));
  const auto oldTime = MTime(Path("ScenarioUser.znr"));

  // The designer run comes second, when the user's store already exists, and must neither convert
  // into it nor touch its source.
  Run(true);
  EXPECT_EQ(Confs(Path("ScenarioDesigner.stg")), (Strings{"Forms", designerConf}));
  EXPECT_TRUE(FileExists(Path("FormsDesigner/d.old")));
  EXPECT_EQ(FileBytes(Path("Scenario.stg")), store);
  EXPECT_EQ(MTime(Path("Scenario.stg")), storeTime);
  EXPECT_EQ(FileBytes(Path("ScenarioUser.znr")), oldScenario);
  EXPECT_EQ(MTime(Path("ScenarioUser.znr")), oldTime);
}

TEST_F(ScenarioConvertTest, TheScenarioFolderHoldsBothStores) {
  WriteSettings("[scenario]\npath=scn\n");
  // The returned store object is dropped at once; what matters is the old registry store it leaves
  // in the start folder for the run to find.
  UserRegistry();
  Run(false);
  Run(true);
  EXPECT_TRUE(FileExists(Path("scn/Scenario.stg")));
  EXPECT_TRUE(FileExists(Path("scn/ScenarioDesigner.stg")));
  EXPECT_FALSE(FileExists(Path("Scenario.stg")));
  EXPECT_FALSE(FileExists(Path("ScenarioDesigner.stg")));
  EXPECT_EQ(Confs(Path("scn/Scenario.stg")), (Strings{"Forms", kC1}))
      << "the old scenario file is looked for in the start folder";
}

TEST_F(ScenarioConvertTest, AFreshFolderGetsTheBaseConfigurationOnce) {
  Run();
  const std::string file = Path("Scenario.stg");
  ASSERT_EQ(Confs(file), (Strings{"Forms"}));
  auto base = Conf(file, "Forms");
  EXPECT_EQ(base->GUID, "Forms");
  // Names are stored in code page 1251, so they are converted before being compared with the UTF-8
  // literals of this file.
  EXPECT_EQ(Cp1251ToUtf8(base->Name), "Базовая конфигурация");
  EXPECT_EQ(base->Type, 0);
  EXPECT_EQ(base->Version, 3);
  {
    TFRStoreGPSS store(file);
    TCellPtr map(store.ReadConvMap());
    ASSERT_TRUE(map);
    ASSERT_EQ(CellGetType(map.get()), CELL_OBJECT);
    // A run that converted no form still writes the map, as an object without children, so readers
    // need not treat a fresh store as a special case.
    EXPECT_EQ(TObjMaker::CreateOn(map.get(), false)->ChildCount(0), 0);
  }
  const Bytes first = FileBytes(file);
  Run();
  EXPECT_EQ(FileBytes(file), first) << "nothing is written on a current store";
}

// --- The old registry store ----------------------------------------------------------------

TEST_F(ScenarioConvertTest, ARegistryStoreBecomesConfigurationsWithFormsAndHistories) {
  // The metadata is changed before the run, which copies these flags. A deleted slot that has a
  // stored resource is still converted, and its declaration carries the deleted mark.
  SlotOf(*b_, 3)->isDeleted = true;
  c_->FormModify = 1;
  TFROldStoreReg old = UserRegistry();
  PutOldRes(old, "Forms", *a_, 1, Marked(10));
  PutOldRes(old, kC1, *c_, 1, Marked(11));
  PutOldRes(old, kC1, *b_, 3, Marked(12));
  // The two times bracket the run, so the history records can be checked without knowing the exact
  // moment they were made.
  const double before = Now();
  Run();
  const double after = Now();

  const std::string file = Path("Scenario.stg");
  ASSERT_EQ(Confs(file), (Strings{"Forms", kC1}));
  auto c1 = Conf(file, kC1);
  EXPECT_EQ(Cp1251ToUtf8(c1->Name), "Конфигурация 1");
  EXPECT_EQ(c1->ParentGUID, "Forms");
  EXPECT_EQ(c1->Type, 1) << "an old type other than 0";
  EXPECT_EQ(c1->Version, 3);
  EXPECT_EQ(Conf(file, "Forms")->Version, 3);

  // The map in creation order: the walk goes by type, then by slot.
  const std::vector<TCVMapRec> map = MapOf(file);
  // C1's resource for C was written before the one for B, yet B's record comes first, so the order
  // of writing plays no part. The UIDs are those of the slots: 101, 203 and 57.
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ((std::vector<int32_t>{map[0].IDT, map[0].IDF, map[0].UID}),
            (std::vector<int32_t>{a_->IDT, 1, 101}));
  EXPECT_EQ((std::vector<int32_t>{map[1].IDT, map[1].IDF, map[1].UID}),
            (std::vector<int32_t>{b_->IDT, 3, 203}));
  EXPECT_EQ((std::vector<int32_t>{map[2].IDT, map[2].IDF, map[2].UID}),
            (std::vector<int32_t>{c_->IDT, 1, 57}));
  {
    // Its stored form, child by child.
    TFRStoreGPSS store(file);
    TCellPtr cell(store.ReadConvMap());
    auto maker = TObjMaker::CreateOn(cell.get(), false);
    ASSERT_EQ(maker->ChildCount(0), 3);
    // Enters the third child, the same record that map[2] was read from. Inside it the children
    // are type, slot, UID and GUID, in that order.
    TMakerLevel level(*maker, 3);
    EXPECT_EQ(maker->ReadInt(1), c_->IDT);
    EXPECT_EQ(maker->ReadInt(2), 1);
    EXPECT_EQ(maker->ReadInt(3), 57);
    EXPECT_EQ(CellToGUID(maker->GetCell(4)), map[2].GUID);
  }

  // One expected form: the type and slot it came from, the configuration it must land in, and the
  // mark that tells its resource from the others.
  struct Form {
    const TType* type;
    int32_t idf;
    std::string conf;
    int32_t mark;
  };
  for (const Form& f : {Form{a_, 1, "Forms", 10}, Form{c_, 1, kC1, 11}, Form{b_, 3, kC1, 12}}) {
    SCOPED_TRACE(f.type->Name + std::to_string(f.idf));
    const TResource* slot = SlotOf(*f.type, f.idf);
    // Entries are found by GUID, not by slot, so the slot's UID is first turned into a GUID
    // through the map. The declaration, the resource and the history below all share that GUID.
    const TGUID guid = GuidOf(file, slot->UID);
    TCellPtr declCell = Entry(file, ekDecl, *f.type, guid, f.conf);
    ASSERT_TRUE(declCell);
    TFormDecl decl;
    decl.ReadFromCell(declCell.get());
    EXPECT_EQ(decl.GUID, guid);
    EXPECT_EQ(decl.Caption, slot->Name);
    // The two flags of the metadata slot become the form's type and kind; the old stores held only
    // the resource itself.
    EXPECT_EQ(decl.FormType, slot->ResFlag1);
    EXPECT_EQ(decl.FormKind, slot->ResFlag2);
    EXPECT_EQ(decl.Deleted, slot->isDeleted);
    EXPECT_EQ(decl.Order, f.idf) << "ordered by correction #2 by the slot";

    TCellPtr res = Entry(file, ekRes, *f.type, guid, f.conf);
    ASSERT_TRUE(res);
    EXPECT_EQ(TObjMaker::CreateOn(res.get(), false)->ReadInt(1), f.mark);
    TCellPtr histCell = Entry(file, ekHistory, *f.type, guid, f.conf);
    ASSERT_TRUE(histCell);
    TFormHistory history;
    history.LoadFromCell(histCell.get());
    ASSERT_EQ(history.Count(), 1);
    EXPECT_EQ(history.GetRec(0).User, GetCurrentUserName());
    // The checksum covers the whole resource cell as it lies in the new store, so it must be
    // computed after the conversion of the content.
    EXPECT_EQ(history.GetRec(0).Checksum, BufferChecksum(res.get(), CellGetSize(res.get())));
    EXPECT_GE(history.GetRec(0).Time, before);
    EXPECT_LE(history.GetRec(0).Time, after);
  }
  EXPECT_FALSE(Entry(file, ekDecl, *c_, GuidOf(file, 57), "Forms")) << "each in its own";

  // C's modify form is its slot 1; the other purposes and the types without a default
  // form reference stay without a record.
  TCellPtr typeDecl = ClassDecl(file, *c_, kC1);
  ASSERT_TRUE(typeDecl);
  auto maker = TObjMaker::CreateOn(typeDecl.get(), false);
  // A purpose without a form keeps its place as an empty child, so the modify form is always child
  // 2 and does not move up to child 1.
  EXPECT_EQ(maker->GetCell(1), nullptr);
  EXPECT_EQ(CellToGUID(maker->GetCell(2)), GuidOf(file, 57));
  EXPECT_EQ(maker->GetCell(3), nullptr);
  EXPECT_EQ(maker->GetCell(4), nullptr);
  EXPECT_FALSE(ClassDecl(file, *b_, kC1));
  EXPECT_FALSE(ClassDecl(file, *a_, "Forms"));
}

TEST_F(ScenarioConvertTest, TheFourDefaultFormsKeepTheirPurposes) {
  // No purpose gets the slot equal to its own position: create, in position 1, has slot 3, modify
  // has 1, list has 4 and select has 2. Copying the positions or swapping two purposes would
  // therefore show.
  c_->FormCreate = 3;
  c_->FormModify = 1;
  c_->FormList = 4;
  c_->FormSelect = 2;
  TFROldStoreReg old = UserRegistry();
  // All four slots need a resource, because only a converted form has a map record and so a GUID
  // to refer to.
  for (int32_t idf = 1; idf <= 4; ++idf) PutOldRes(old, kC1, *c_, idf, Marked(idf));
  Run();
  const std::string file = Path("Scenario.stg");
  TCellPtr typeDecl = ClassDecl(file, *c_, kC1);
  ASSERT_TRUE(typeDecl);
  auto maker = TObjMaker::CreateOn(typeDecl.get(), false);
  ASSERT_EQ(maker->ChildCount(0), 4);
  // Create, modify, list, select.
  EXPECT_EQ(CellToGUID(maker->GetCell(1)), GuidOf(file, 303));
  // Slot 1 of this type has UID 57, not 301, so a UID worked out from the slot number would miss
  // it.
  EXPECT_EQ(CellToGUID(maker->GetCell(2)), GuidOf(file, 57));
  EXPECT_EQ(CellToGUID(maker->GetCell(3)), GuidOf(file, 304));
  EXPECT_EQ(CellToGUID(maker->GetCell(4)), GuidOf(file, 302));
}

TEST_F(ScenarioConvertTest, AnExistingStoreIsNotConvertedAgain) {
  TFROldStoreReg old = UserRegistry();
  PutOldRes(old, kC1, *c_, 1, Marked(1));
  Run();
  const Bytes first = FileBytes(Path("Scenario.stg"));
  // Added after the first run, so a second conversion would bring it into the store and change the
  // bytes.
  PutOldRes(old, kC1, *c_, 2, Marked(2));
  Run();
  EXPECT_EQ(FileBytes(Path("Scenario.stg")), first);
}

// --- Old form addresses ------------------------------------------------------------------

TEST_F(ScenarioConvertTest, OldAddressesBecomeFormAddressesOrAreClearedWithTheirReason) {
  TFROldStoreReg old = UserRegistry();
  // One more than the number of types, and so just past the highest valid type index.
  const int32_t beyond = Decl().Types().Count() + 1;
  // Gives slot 2 a map record; without one the valid address below would be cleared as not found.
  PutOldRes(old, kC1, *c_, 2, Marked(2));
  // Child 1 is a good address and child 2 all zero. Then come one with text, type 0, a type past
  // the end, a slot that does not exist, the deleted slot 5, and a slot of A that has no stored
  // form. Child 9 is a plain number that the conversion must pass over.
  PutOldRes(old, kC1, *c_, 1,
            Resource({OldAddr(c_->IDT, 2), OldAddr(0, 0), OldAddr(c_->IDT, 2, "C.C2"),
                      OldAddr(0, 3), OldAddr(beyond, 1), OldAddr(c_->IDT, 9),
                      OldAddr(c_->IDT, 5), OldAddr(a_->IDT, 2), IntToCell(77)}));
  Run();

  const std::string file = Path("Scenario.stg");
  TCellPtr res = Entry(file, ekRes, *c_, GuidOf(file, 57), kC1);
  ASSERT_TRUE(res);
  // The returned object owns what addr points to, so it is kept in a variable of its own for as
  // long as addr is used.
  auto converted = ValueAt(res.get(), 1);
  auto* addr = dynamic_cast<TOMFormAddr*>(converted.get());
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->IDT, c_->IDT);
  EXPECT_EQ(addr->GUID, GuidOf(file, 302));
  auto dummy = ValueAt(res.get(), 2);
  auto* empty = dynamic_cast<TOMFormAddr*>(dummy.get());
  ASSERT_NE(empty, nullptr) << "a dummy address is kept, empty";
  EXPECT_EQ(empty->IDT, 0);
  EXPECT_TRUE(IsEmptyGUID(empty->GUID));
  auto maker = TObjMaker::CreateOn(res.get(), false);
  // Cleared addresses leave empty children behind and are not removed, so the number after them is
  // still child 9.
  for (int32_t i = 3; i <= 8; ++i) EXPECT_EQ(maker->GetCell(i), nullptr) << "child " << i;
  EXPECT_EQ(maker->ReadInt(9), 77) << "other values stay";

  // Names the form that holds the address, not the one it points to, and ends every message.
  const std::string form = Format("в форме Conf=Конфигурация 1, IDT=C(%d), IDF=C1(1), UID=57",
                                  {c_->IDT});
  // The type id in the form text is already filled in, so the joined string has three placeholders
  // left: type, slot and reason.
  const std::string shortText = "Не удалось сконвертировать адрес: IDT=%d, IDF=%d " + form +
                                ". Причина: %s";
  // The lines follow the children 2 to 8; child 1 was converted and logs nothing. The last two
  // addresses name an existing slot and carry no text, so their messages give type name, slot name
  // and UID instead of bare numbers.
  EXPECT_EQ(Lines("ScenarioConvert1"),
            (Strings{
                "Найден адрес пустышка " + form,
                Format(shortText, {c_->IDT, 2, "Адрес в текстовом виде после импорта"}),
                Format(shortText, {0, 3, "Неверный индекс типа"}),
                Format(shortText, {beyond, 1, "Неверный индекс типа"}),
                Format(shortText, {c_->IDT, 9, "Неверный индекс формы"}),
                Format("Не удалось сконвертировать адрес: IDT=C(%d), IDF=C5(5), UID=305 " + form +
                           ". Причина: Форма удалена",
                       {c_->IDT}),
                Format("Не удалось сконвертировать адрес: IDT=A(%d), IDF=A2(2), UID=102 " + form +
                           ". Причина: Форма не найдена в карте конвертации",
                       {a_->IDT}),
            }));
}

TEST_F(ScenarioConvertTest, ACompressedResourceStaysCompressed) {
  TFROldStoreReg old = UserRegistry();
  PutOldRes(old, kC1, *c_, 2, Marked(2));
  TCellPtr plain(Resource({OldAddr(c_->IDT, 2)}));
  // The address lies inside the packed data, so it can be replaced only by unpacking the cell, and
  // the result has to be packed again before it is stored.
  PutOldRes(old, kC1, *c_, 1, CellCompress(plain.get(), CELL_COMPRESSED));
  Run();
  const std::string file = Path("Scenario.stg");
  TCellPtr res = Entry(file, ekRes, *c_, GuidOf(file, 57), kC1);
  ASSERT_EQ(CellGetType(res.get()), CELL_COMPRESSED);
  TCellPtr inflated(CellDecompress(res.get()));
  auto value = ValueAt(inflated.get(), 1);
  auto* addr = dynamic_cast<TOMFormAddr*>(value.get());
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->GUID, GuidOf(file, 302));
}

// --- Old structured storage files ----------------------------------------------------------

TEST_F(ScenarioConvertTest, OldStgFilesAreConvertedAndKeptAsOld) {
  ASSERT_TRUE(CreateDir(Path("Forms")));
  const std::string a = Path("Forms/a.stg");
  {
    TFROldStoreGPSS old(a);
    PutOldConf(old, "{0A000000-0000-0000-0000-000000000001}", "a1", "Forms", 1);
    PutOldRes(old, "{0A000000-0000-0000-0000-000000000001}", *c_, 2, Marked(5));
  }
  const std::string b = Path("Forms/b.stg");
  {
    // The first configuration in list order has a version, the second none.
    TFRStoreGPSS current(b);
    TFRConfiguration conf;
    conf.GUID = "{0B000000-0000-0000-0000-000000000001}";
    conf.Type = 1;
    conf.Version = 3;
    current.SaveConfiguration(conf);
  }
  {
    TFROldStoreGPSS old(b);
    // The old store writes into the same file as the current one above, which leaves a file with
    // both kinds of configuration.
    PutOldConf(old, "{0B000000-0000-0000-0000-000000000002}", "b2", "Forms", 1);
    PutOldRes(old, "{0B000000-0000-0000-0000-000000000002}", *c_, 3, Marked(6));
  }
  Touch("Forms/c.stg", "plain text, no storage");
  // Takes the name that a.stg would be renamed to, which forces the conversion to look for another
  // one.
  Touch("Forms/a.old", "an earlier conversion's old file");
  // A leftover temporary file must not stop the conversion of a.stg, and must be gone after it.
  Touch("Forms/a.tmp", "left by an interrupted run");
  const Bytes aBytes = FileBytes(a);
  const Bytes bBytes = FileBytes(b);
  const Bytes cBytes = FileBytes(Path("Forms/c.stg"));

  Run();

  EXPECT_EQ(FileBytes(Path("Forms/a.old")), Bytes(std::string_view("an earlier conversion's old file").begin(),
                                                   std::string_view("an earlier conversion's old file").end()));
  EXPECT_EQ(FileBytes(Path("Forms/a_1.old")), aBytes) << "the first free name keeps the old bytes";
  EXPECT_FALSE(FileExists(Path("Forms/a.tmp")));
  ASSERT_TRUE(TStructuredStorage::IsStructuredStorage(a));
  auto conf = Conf(a, "{0A000000-0000-0000-0000-000000000001}");
  ASSERT_TRUE(conf);
  EXPECT_EQ(conf->Version, 3);
  EXPECT_EQ(conf->Name, "a1");
  // The GUID comes from the map in Scenario.stg, as one map serves all files of a run; a.stg
  // itself holds just the entries.
  TCellPtr res = Entry(a, ekRes, *c_, GuidOf(Path("Scenario.stg"), 302),
                       "{0A000000-0000-0000-0000-000000000001}");
  ASSERT_TRUE(res) << "the forms are in the converted file, their records in the run's map";
  // The version on its first configuration is enough for b.stg to count as current, so it keeps
  // its bytes and its second configuration stays as it was.
  EXPECT_EQ(FileBytes(b), bBytes);
  EXPECT_EQ(FileBytes(Path("Forms/c.stg")), cBytes);
}

// --- Loose form files -----------------------------------------------------------------------

TEST_F(ScenarioConvertTest, LooseFormFilesJoinTheExternalConfiguration) {
  TFROldStoreReg old = UserRegistry();
  PutOldRes(old, kC1, *c_, 1, Marked(1));
  // Puts UID 302 into the map, so the address inside the loose form can be resolved.
  PutOldRes(old, kC1, *c_, 2, Marked(2));
  ASSERT_TRUE(CreateDir(Path("Forms")));
  TCellPtr loose(Resource({OldAddr(c_->IDT, 2)}));
  // The file name is the UID of a slot. Of the three, 57 belongs to C's slot 1, 58 to no slot, and
  // x is not a number, so just the first can be imported.
  CellSaveToFile(loose.get(), Path("Forms/57.fr"));
  CellSaveToFile(loose.get(), Path("Forms/58.fr"));
  CellSaveToFile(loose.get(), Path("Forms/x.fr"));
  Run();

  EXPECT_FALSE(FileExists(Path("Forms/57.fr")));
  EXPECT_TRUE(FileExists(Path("Forms/57.fr.old")));
  EXPECT_TRUE(FileExists(Path("Forms/58.fr"))) << "no slot has UID 58";
  EXPECT_TRUE(FileExists(Path("Forms/x.fr")));

  const std::string ext = Path("Forms/extforms.stg");
  const Strings confs = Confs(ext);
  ASSERT_EQ(confs.size(), 1u);
  auto conf = Conf(ext, confs[0]);
  // The run makes up this GUID, so only its form can be checked. At 32 characters it has no braces
  // or dashes, while the GUIDs written out in these tests have 38.
  EXPECT_EQ(conf->GUID.size(), 32u);
  EXPECT_EQ(Cp1251ToUtf8(conf->Name), "Внешние формы");
  EXPECT_EQ(conf->ParentGUID, "Forms");
  EXPECT_EQ(conf->Type, 1);
  EXPECT_EQ(conf->Version, 3);

  // The form keeps the GUID it got in C1; its old addresses are converted.
  const TGUID guid = GuidOf(Path("Scenario.stg"), 57);
  TCellPtr declCell = Entry(ext, ekDecl, *c_, guid, conf->GUID);
  ASSERT_TRUE(declCell);
  TFormDecl decl;
  decl.ReadFromCell(declCell.get());
  // The caption is the slot's name from the metadata, as a loose file brings nothing but the
  // resource.
  EXPECT_EQ(decl.Caption, "C1");
  TCellPtr res = Entry(ext, ekRes, *c_, guid, conf->GUID);
  ASSERT_TRUE(res);
  auto value = ValueAt(res.get(), 1);
  auto* addr = dynamic_cast<TOMFormAddr*>(value.get());
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->GUID, GuidOf(Path("Scenario.stg"), 302));
  EXPECT_TRUE(Entry(ext, ekHistory, *c_, guid, conf->GUID));
  EXPECT_EQ(MapOf(Path("Scenario.stg")).size(), 2u) << "no second record for UID 57";
}

// --- Long jobs -----------------------------------------------------------------------------

// The run with the recording job manager bound: what it announced and how far each job
// went, read back from the blocks the manager received.
class ScenarioJobsTest : public ScenarioFixture {
 protected:
  // One announced job, with the progress values that arrived for it in order of arrival.
  struct Job {
    std::string Id, Caption;
    int32_t Kind = -1, Max = -1;
    std::vector<int32_t> Positions;
  };

  // The variable is set before the manager is registered again, since a process inherits its
  // environment when it starts. The earlier link is dropped first, so that the new folder applies
  // to the next one.
  void SetUp() override {
    ScenarioFixture::SetUp();
    records_ = Path("jobs");
    ASSERT_TRUE(CreateDir(records_));
    ::setenv("ZN_FAKE_BATCH_DIR", ToOsPath(records_).c_str(), 1);
    UnregisterLongJobMan();
    SetLongJobManagerFolderForTests(ZN_FAKE_BATCH_DIR);
    RegisterLongJobMan();
  }
  // The link ends before anything else is undone, so the manager is no longer writing when the
  // fixture cleans up. The usual folder is then put back and a manager registered for the tests
  // that follow.
  void TearDown() override {
    EndLink();
    SetLongJobManagerFolderForTests(PrivateTempDir());
    RegisterLongJobMan();
    ::unsetenv("ZN_FAKE_BATCH_DIR");
    ScenarioFixture::TearDown();
  }
  // Frees the link; once the manager has seen the end of its pipe, every block is in.
  void EndLink() {
    // Makes a second call harmless: Jobs ends the link, and TearDown does so again.
    if (LongJobMan() == nullptr) return;
    // The state is read before the link is freed. A manager that was never started writes no end
    // file, and waiting for one would fail.
    const bool started = LongJobMan()->State() == ljsRunning;
    UnregisterLongJobMan();
    if (started) {
      EXPECT_TRUE(Eventually([&] { return FileExists(records_ + "/end"); }));
    }
  }
  // The jobs in the order they were announced.
  std::vector<Job> Jobs() {
    EndLink();
    const Bytes all = FileBytes(records_ + "/blocks");
    std::vector<Job> jobs;
    // The blocks are whole cells laid end to end. A cell's first three bytes hold its size, low
    // byte first and with the 4-byte header counted in, so 10 00 00 means 16 bytes, of which 12
    // are content.
    for (std::size_t at = 0; at + 4 <= all.size();) {
      const std::size_t size = all[at] | (all[at + 1] << 8) | (all[at + 2] << 16);
      // A size below 4 could not cover the header, and zero would keep the loop in place for ever.
      // A block cut off at the end of the file ends the reading.
      if (size < 4 || at + size > all.size()) break;
      // The cell is created only for its room; the copy then overwrites the header too, so the
      // type comes from the block.
      PCell cell = CellCreate(CELL_NONE, nullptr, static_cast<int32_t>(size) - 4);
      std::memcpy(cell, all.data() + at, size);
      at += size;
      auto block = TObjMaker::CreateOn(cell, true);
      const int32_t code = block->ReadInt(1);
      // The code is child 1 and the message body child 2, so the numbers read from here on count
      // within the body.
      block->Enter(2);
      if (code == ljcJobCreated) {
        jobs.push_back({block->ReadStr(1), Cp1251ToUtf8(block->ReadStr(2)), block->ReadInt(4),
                        block->ReadInt(7), {}});
      } else if (code == ljcProgress) {
        const std::string id = block->ReadStr(1);
        // Jobs of one kind share an id, and form conversion is announced once per configuration.
        // Searching from the end gives the progress to the latest of them and not to the first.
        for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
          if (it->Id == id) {
            it->Positions.push_back(block->ReadInt(3));
            break;
          }
      }
    }
    return jobs;
  }

  std::string records_;
};

TEST_F(ScenarioJobsTest, EveryStepAnnouncesItsJobAndItsPositions) {
  TFROldStoreReg old = UserRegistry();
  PutOldRes(old, kC1, *c_, 1, Marked(1));
  ASSERT_TRUE(CreateDir(Path("Forms")));
  const std::string kA = "{0A000000-0000-0000-0000-000000000001}";
  const std::string kD = "{0D000000-0000-0000-0000-000000000001}";
  {
    TFROldStoreGPSS a(Path("Forms/a.stg"));
    PutOldConf(a, kA, "a1", "Forms", 1);
    // Two forms in a.stg and one in d.stg, so their form jobs must announce a maximum of 2 and 1.
    PutOldRes(a, kA, *c_, 2, Marked(2));
    PutOldRes(a, kA, *c_, 3, Marked(3));
  }
  {
    TFRStoreGPSS b(Path("Forms/b.stg"));
    TFRConfiguration conf;
    conf.GUID = "{0B000000-0000-0000-0000-000000000001}";
    // With a version set, b.stg counts as current; it is there to take up a place in the folder
    // without being converted.
    conf.Version = 3;
    b.SaveConfiguration(conf);
  }
  Touch("Forms/c.stg", "plain text");
  {
    TFROldStoreGPSS d(Path("Forms/d.stg"));
    PutOldConf(d, kD, "d1", "Forms", 1);
    PutOldRes(d, kD, *a_, 1, Marked(4));
  }
  Run();

  // The store's own packing jobs (one per configuration correction #2 saves) aside.
  std::vector<Job> jobs = Jobs();
  std::erase_if(jobs, [](const Job& job) { return job.Caption == "Упаковка хранилища"; });
  struct Expected {
    const char* id;
    const char* caption;
    int32_t kind, max;
    std::vector<int32_t> positions;
  };
  // The order is that of the run: registry store, folder, then corrections. The folder job counts
  // all four .stg files but reports only those it converts, so a gives 1 and d gives 4, while b
  // and c are passed over silently. A configuration without forms still announces its job, with a
  // maximum of 0 and no positions.
  const std::vector<Expected> expected = {
      {"8D3EF4B42C2E42008896AC11409B1FA0", "Конвертация ScenarioUser.znr", ljkUnknown, 0, {}},
      {"B13B9AAAF5FC44BDBFA5E8AE22D93352", "Конвертация форм", ljkCounted, 0, {}},  // Forms
      {"B13B9AAAF5FC44BDBFA5E8AE22D93352", "Конвертация форм", ljkCounted, 1, {1}},  // C1
      {"5F883762205A4072BB66A58DE9D2B8D4", "Конвертация Forms", ljkCounted, 4, {1, 4}},
      {"B13B9AAAF5FC44BDBFA5E8AE22D93352", "Конвертация форм", ljkCounted, 2, {1, 2}},  // a
      {"B13B9AAAF5FC44BDBFA5E8AE22D93352", "Конвертация форм", ljkCounted, 1, {1}},  // d
      {"D48674074CB4482490F288997F7B22AE", "Коррект-ка сценария #2", ljkUnknown, 0, {}},
      {"E461D6E8B34E49D69766C0ECFBA18BA8", "Коррект-ка сценария #3", ljkUnknown, 0, {}},
  };
  // Stops the test on a different count, as the loop below indexes both lists with one counter.
  ASSERT_EQ(jobs.size(), expected.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(jobs[i].Id, expected[i].id);
    EXPECT_EQ(jobs[i].Caption, expected[i].caption);
    EXPECT_EQ(jobs[i].Kind, expected[i].kind);
    EXPECT_EQ(jobs[i].Max, expected[i].max);
    EXPECT_EQ(jobs[i].Positions, expected[i].positions);
  }
}

// --- Failures ----------------------------------------------------------------------------

TEST_F(ScenarioConvertTest, ADamagedRegistryStoreLeavesNoStoreAndIsConvertedNextTime) {
  TFROldStoreReg old = UserRegistry();
  PutOldRes(old, kC1, *c_, 1, Marked(1));
  const std::string second = "{0C200000-0000-0000-0000-000000000002}";
  PutOldConf(old, second, "second", "Forms", 0);
  const uint8_t damaged[] = {0x40, 0x00, 0x00, 0x64, 0x01, 0x02};  // claims 64 bytes
  // Replaces the good record written just above. The temporary registry object lives to the end of
  // the statement, so its handle stays open during the write.
  ASSERT_TRUE(ZnRegWriteBuffer(TZnRegistry("ScenarioUser").Handle(), second + "_conf", damaged,
                               sizeof damaged));
  EXPECT_THROW(Run(), std::exception);
  // C1 was intact, yet no partly filled store may stay behind: an existing store is not converted
  // again, and the second configuration would be lost for good.
  EXPECT_FALSE(FileExists(Path("Scenario.stg")));

  // Writes the record anew, after which the next run converts everything from the start.
  PutOldConf(old, second, "second", "Forms", 0);
  Run();
  EXPECT_EQ(Confs(Path("Scenario.stg")), (Strings{"Forms", kC1, second}));
}

TEST_F(ScenarioConvertTest, ADamagedOldStgKeepsTheFilesConvertedBeforeIt) {
  ASSERT_TRUE(CreateDir(Path("Forms")));
  const std::string a = Path("Forms/a.stg");
  const std::string b = Path("Forms/b.stg");
  {
    TFROldStoreGPSS old(a);
    PutOldConf(old, "{0A000000-0000-0000-0000-000000000001}", "a1", "Forms", 1);
    PutOldRes(old, "{0A000000-0000-0000-0000-000000000001}", *c_, 2, Marked(5));
  }
  {
    TFROldStoreGPSS old(b);
    PutOldConf(old, "{0B000000-0000-0000-0000-000000000001}", "b1", "Forms", 1);
    PutOldRes(old, "{0B000000-0000-0000-0000-000000000001}", *c_, 1, Marked(6));
  }
  {
    // A resource whose header claims more bytes than the file holds.
    TStructuredStorage storage(b);
    // The first three bytes claim 64 bytes and 5 are stored. That is enough for a header, so the
    // size check has to catch it and not a failed header read.
    const uint8_t damaged[] = {0x40, 0x00, 0x00, 0x01, 0x01};
    // This is the path under which the old store saved the same form, so the good resource is
    // overwritten.
    storage.WriteFile("\\{0B000000-0000-0000-0000-000000000001}\\" + std::to_string(c_->IDT) +
                          "\\1_res.zno",
                      damaged, sizeof damaged);
  }
  const Bytes bBytes = FileBytes(b);
  EXPECT_THROW(Run(), std::exception);
  // The failed file leaves no temporary copy and keeps its bytes, so it can be converted again
  // later, while a.old shows that the file before it was completed.
  EXPECT_FALSE(FileExists(Path("Forms/b.tmp")));
  EXPECT_EQ(FileBytes(b), bBytes);
  EXPECT_TRUE(FileExists(Path("Forms/a.old")));
  auto conf = Conf(a, "{0A000000-0000-0000-0000-000000000001}");
  ASSERT_TRUE(conf);
  EXPECT_EQ(conf->Version, 1) << "converted; the corrections did not run";
  // The converted forms' records outlive the failed run, so their GUIDs stay theirs.
  const TGUID guid = GuidOf(Path("Scenario.stg"), 302);
  // Checked first, since an unknown UID gives an empty GUID and the lookup below would then fail
  // for a misleading reason.
  ASSERT_FALSE(IsEmptyGUID(guid));
  EXPECT_TRUE(Entry(a, ekDecl, *c_, guid, "{0A000000-0000-0000-0000-000000000001}"));
}

TEST_F(ScenarioConvertTest, AFailedLooseImportEndsQuietlyAndTheRunGoesOn) {
  ASSERT_TRUE(CreateDir(Path("Forms")));
  // The name matches an existing slot, so the file is picked for import and fails only when its
  // content is read.
  Touch("Forms/57.fr", "no cell");
  // Run must not throw here, unlike with a damaged .stg file: a loose form that cannot be read
  // does not hold up the rest of the run.
  Run();
  EXPECT_TRUE(FileExists(Path("Forms/57.fr"))) << "left for the next run";
  EXPECT_EQ(Conf(Path("Scenario.stg"), "Forms")->Version, 3) << "the corrections ran";
  EXPECT_EQ(Lines("ScenarioConvert1").size(), 1u) << "the failure is logged";
}

TEST_F(ScenarioConvertTest, ARunNeedsMetadata) {
  // The null argument stands for the metadata. The error has to come before any store is created,
  // which the missing file confirms.
  EXPECT_EQ(Cp1251ToUtf8(ErrorOf([] { ConvertScenario(false, nullptr); })), "Нет метаданных");
  EXPECT_FALSE(FileExists(Path("Scenario.stg")));
}

}  // namespace
}  // namespace zn::test
