// The corrections of a run: the override map, correction #2 (moved forms, orders,
// addresses, packing) and correction #3 (default forms), each on a store made by the
// test, and both after a real conversion.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/ZLIB2.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "shell/scenario/ScenarioCorrect2.h"
#include "shell/scenario/ScenarioCorrect3.h"
#include "shell/scenario/ScenarioCorrectCommon.h"
#include "shell/scenario/tests/ScenarioFixture.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// Builds a distinct GUID from one byte: Guid(0xA2) has D1 = 0xC0DE00A2 and 0xA2 again in the last
// byte. Different seeds therefore never give equal GUIDs, and a failed comparison shows which form
// it was.
TGUID Guid(uint8_t seed) {
  TGUID g;
  g.D1 = 0xC0DE0000u + seed;  // stored least significant byte first: the hex starts with seed
  g.D4[7] = seed;
  return g;
}

// Raw bytes that do not compress, to make a resource that weighs in the file.
PCell Noise(int32_t size) {
  // The fixed seed gives the same bytes in each run, so the file sizes compared later do not
  // depend on chance.
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return CellCreate(CELL_NONE, bytes.data(), size);
}

// A compressed cell that a rewrite at the system's level would not give byte for byte.
PCell StoredUncompressed(PCell cell) {
  // Takes the cell over and frees it on return, so a caller that still needs the content has to
  // pass a copy.
  TCellPtr owned(cell);
  // Level zcNone still gives a valid deflate stream, only without any gain in size. A rewrite at
  // another level leaves the content alone but changes the bytes, and that is how a test can tell
  // that a rewrite took place.
  std::vector<uint8_t> packed = DeflateBuffer(owned.get(), CellGetSize(owned.get()), zcNone);
  return CellCreate(CELL_COMPRESSED, packed.data(), static_cast<int32_t>(packed.size()));
}

// Each test fills a store file inside a block, so that the store is closed before the correction
// opens the same file. Results are then read through the fixture's helpers, which open the file
// anew for each question.
class ScenarioCorrectTest : public ScenarioFixture {
 protected:
  static inline const std::string kK = "{0E000000-0000-0000-0000-00000000000E}";

  // The seeds follow the slot names of the model (gB2 for B's slot 2). gX1 and gX2 stand for forms
  // that no map record mentions.
  const TGUID gA2 = Guid(0xA2), gB2 = Guid(0xB2), gC1 = Guid(0xC1), gD2 = Guid(0xD2),
              gE1 = Guid(0xE1), gX1 = Guid(0x11), gX2 = Guid(0x12);

  std::string Store() const { return Path("Scenario.stg"); }

  // The version decides what a run does with the configuration: 1 is taken by correction #2, 2 by
  // correction #3, and 3 is current. "Forms" is the root and gets no parent; any other
  // configuration hangs under it.
  void SaveConf(TFRStoreGPSS& store, const std::string& guid, int32_t version) {
    TFRConfiguration conf;
    conf.GUID = guid;
    conf.Name = guid;
    conf.ParentGUID = guid == "Forms" ? "" : "Forms";
    conf.Version = version;
    store.SaveConfiguration(conf);
  }
  // Writes the whole map as one cell. A record holds the type, the slot number, the slot's UID and
  // the form's GUID, in that order.
  void SaveMap(TFRStoreGPSS& store, const std::vector<TCVMapRec>& recs) {
    TConvertMap map;
    for (const TCVMapRec& rec : recs) map.Add(rec);
    TCellPtr cell(map.SaveToCell());
    store.WriteConvMap(cell.get());
  }
  // The form's items; a nil resource or a false flag leaves that item out.
  void PutForm(TFRStoreGPSS& store, const std::string& conf, const TType& type, const TGUID& guid,
               std::string_view caption, double order, PCell resource, bool withDecl = true,
               bool withHistory = true) {
    // The key joins the type's IDT with the form's GUID, so forms of two types can share a GUID.
    // The move relies on this: B's form can go to gA2 while A's own form stays there.
    const TFormKey key = MakeFormKey(type.IDT, guid);
    if (withDecl) {
      TFormDecl decl;
      decl.GUID = guid;
      decl.Caption = caption;
      // Order 0 counts as not set, and correction #2 fills it in; another value, such as 7.5, is
      // kept.
      decl.Order = order;
      TCellPtr cell(decl.SaveToCell());
      store.WriteEntry(ekDecl, key, conf, cell.get());
    }
    // The resource is taken over here and freed after the write; nil writes no resource entry at
    // all.
    if (resource) {
      TCellPtr owned(resource);
      store.WriteEntry(ekRes, key, conf, owned.get());
    }
    if (withHistory) {
      TFormHistory history;
      history.Add(TFormHistoryRec("author", 42, 40000.5));
      TCellPtr cell(history.SaveToCell());
      store.WriteEntry(ekHistory, key, conf, cell.get());
    }
  }
  // B2 overrides A2, and D2 does so by way of B, so gB2 and gD2 both lead to gA2. C1 and E1 are
  // origins themselves and must not move.
  std::vector<TCVMapRec> OverrideRecords() {
    return {{a_->IDT, 2, 102, gA2}, {b_->IDT, 2, 202, gB2}, {c_->IDT, 1, 57, gC1},
            {d_->IDT, 2, 402, gD2}, {e_->IDT, 1, 501, gE1}};
  }
  TFormDecl DeclOf(const TType& type, const TGUID& guid, const std::string& conf) {
    TFormDecl decl;
    // A missing declaration is reported without stopping the test, and the default one is
    // returned, so the caller's comparisons still run.
    TCellPtr cell = Entry(Store(), ekDecl, type, guid, conf);
    EXPECT_TRUE(cell) << type.Name;
    if (cell) decl.ReadFromCell(cell.get());
    return decl;
  }
  // A missing entry gives empty bytes, not a failure.
  Bytes EntryBytes(TFREntryKind kind, const TType& type, const TGUID& guid,
                   const std::string& conf) {
    TCellPtr cell = Entry(Store(), kind, type, guid, conf);
    return cell ? CellBytes(cell.get()) : Bytes{};
  }
  // The GUIDs of the form addresses in the resource's children, in order.
  std::vector<TGUID> AddrGUIDs(PCell resource) {
    std::vector<TGUID> guids;
    // The flag false leaves the resource with the caller. Children are numbered from 1, hence the
    // loop's bounds.
    const int32_t count = TObjMaker::CreateOn(resource, false)->ChildCount(0);
    for (int32_t i = 1; i <= count; ++i) {
      auto value = ValueAt(resource, i);
      // Children that hold other values are skipped, so positions in the result count addresses,
      // not children.
      if (auto* addr = dynamic_cast<TOMFormAddr*>(value.get())) guids.push_back(addr->GUID);
    }
    return guids;
  }
};

// --- The override map ----------------------------------------------------------------

TEST_F(ScenarioCorrectTest, TheOverrideMapTiesEveryOverrideToItsOrigin) {
  {
    TFRStoreGPSS store(Store());
    // Two records name slots without a form of their own: B's slot 1 is inherited from A1 and D's
    // slot 1 is a hole. Both are reported and left out of the result.
    SaveMap(store, {{a_->IDT, 2, 102, gA2},
                    {b_->IDT, 1, 101, Guid(0xB1)},
                    {d_->IDT, 1, 0, Guid(0xD1)},
                    {b_->IDT, 2, 202, gB2},
                    {d_->IDT, 2, 402, gD2},
                    {e_->IDT, 1, 501, gE1}});
  }
  // BuildOverrideMap takes no arguments, so the run that supplies the store and the declaration
  // has to be alive around the call.
  TScenarioRun run(false, &Decl());
  std::unique_ptr<TC2Map> map = BuildOverrideMap();
  // Of six records two are reported, and A2 and E1 are their own origins, which leaves B2 and D2.
  ASSERT_EQ(map->Count(), 2);
  EXPECT_EQ(map->GetRec(0).OldGUID, gB2);
  EXPECT_EQ(map->GetRec(0).NewGUID, gA2);
  EXPECT_EQ(map->GetRec(1).OldGUID, gD2) << "through B, which overrides A's form too";
  EXPECT_EQ(map->GetRec(1).NewGUID, gA2);
  EXPECT_EQ(map->FindByOldGUID(gE1), nullptr) << "E's form is its own origin";
  EXPECT_EQ(Lines("ScenarioCorrectCommon"),
            (Strings{Format("Неожиданное состояние формы %d.1", {b_->IDT}),
                     Format("Неожиданное состояние формы %d.1", {d_->IDT})}));
}

TEST_F(ScenarioCorrectTest, AnOverrideWhoseOriginHasNoRecordIsLogged) {
  {
    TFRStoreGPSS store(Store());
    // A2, the origin of B2, has no record, so there is no GUID that B2 could be tied to.
    SaveMap(store, {{b_->IDT, 2, 202, gB2}});
  }
  TScenarioRun run(false, &Decl());
  EXPECT_EQ(BuildOverrideMap()->Count(), 0);
  // The line names the origin that lacks the record, A's slot 2, not the overriding form.
  EXPECT_EQ(Lines("ScenarioCorrectCommon"),
            (Strings{Format("Не найдена запись к карте конвертации формы %d.2", {a_->IDT})}));
}

// --- Correction #2 ---------------------------------------------------------------------

TEST_F(ScenarioCorrectTest, OverridingFormsMoveAndGetTheirOrders) {
  // The noise makes B2 heavy enough that the space left by its move would show in the size of the
  // file.
  TCellPtr bigB2(Resource({IntToCell(202), Noise(200000)}));
  // The bytes are copied now because the cell itself is given away by release() below.
  const Bytes b2Res = CellBytes(bigB2.get());
  TCellPtr x1Res(Resource({IntToCell(11)}));
  {
    TFRStoreGPSS store(Store());
    // Only the configuration itself is saved at version 1. "Forms" is left out on purpose, to see
    // that the run creates and saves it.
    SaveConf(store, kK, 1);
    SaveMap(store, OverrideRecords());
    PutForm(store, kK, *a_, gA2, "A2", 0, Marked(102));
    PutForm(store, kK, *b_, gB2, "B2", 0, bigB2.release());
    PutForm(store, kK, *d_, gD2, "D2", 0, Marked(402));
    PutForm(store, kK, *e_, gE1, "E1", 0, Marked(501));
    // Four addresses for four outcomes: two forms that move, one that stays, and a moved GUID with
    // type 0, which is no valid address.
    PutForm(store, kK, *c_, gC1, "C1", 7.5,
            Resource({FormAddrCell(b_->IDT, gB2), FormAddrCell(d_->IDT, gD2),
                      FormAddrCell(c_->IDT, gC1), FormAddrCell(0, gB2)}));
    // A copy goes in, because x1Res is compared with the inflated result at the end.
    PutForm(store, kK, *c_, gX1, "X1", 0, StoredUncompressed(CellObjCopy(x1Res.get())));
    PutForm(store, kK, *c_, gX2, "X2", 0, Marked(12));
  }
  const Bytes b2History = EntryBytes(ekHistory, *b_, gB2, kK);
  const Bytes x1Stored = EntryBytes(ekRes, *c_, gX1, kK);
  // Taken with the 200000 bytes of noise already inside, so the later limit concerns growth alone.
  const int64_t sizeBefore = FileSizeOf(Store());
  const double before = Now();
  {
    TScenarioRun run(false, &Decl());
    CorrectScenario2();
  }
  const double after = Now();

  // Moved, the old items gone; the declaration takes the new GUID, the rest is as it was.
  EXPECT_FALSE(Entry(Store(), ekDecl, *b_, gB2, kK));
  EXPECT_FALSE(Entry(Store(), ekRes, *b_, gB2, kK));
  EXPECT_FALSE(Entry(Store(), ekHistory, *b_, gB2, kK));
  const TFormDecl moved = DeclOf(*b_, gA2, kK);
  EXPECT_EQ(moved.GUID, gA2);
  EXPECT_EQ(moved.Caption, "B2");
  // B2's resource holds no form address, so it must arrive under the new GUID byte for byte.
  EXPECT_EQ(EntryBytes(ekRes, *b_, gA2, kK), b2Res);
  EXPECT_EQ(EntryBytes(ekHistory, *b_, gA2, kK), b2History);
  EXPECT_FALSE(Entry(Store(), ekDecl, *d_, gD2, kK));
  // D2 goes straight to the origin A2, not to gB2, the form it overrides directly.
  EXPECT_EQ(DeclOf(*d_, gA2, kK).Caption, "D2");
  EXPECT_EQ(DeclOf(*e_, gE1, kK).Caption, "E1") << "a form never moves onto itself";
  EXPECT_TRUE(Entry(Store(), ekRes, *e_, gE1, kK));
  EXPECT_EQ(DeclOf(*a_, gA2, kK).Caption, "A2");

  // Orders: the slot of the GUID's record, a stamp for forms the map does not know, and
  // an order set before stays.
  EXPECT_EQ(DeclOf(*a_, gA2, kK).Order, 2);
  EXPECT_EQ(moved.Order, 2) << "the record of the new GUID";
  EXPECT_EQ(DeclOf(*e_, gE1, kK).Order, 1);
  EXPECT_EQ(DeclOf(*c_, gC1, kK).Order, 7.5);
  const double x1 = DeclOf(*c_, gX1, kK).Order;
  EXPECT_GE(x1, before);
  EXPECT_LE(x1, after);
  // With time counted in days the step is 10 microseconds (86400 s / 8640000000). Forms stamped in
  // one run thus keep distinct, rising orders. The exact comparison holds because the same double
  // is added on both sides.
  EXPECT_EQ(DeclOf(*c_, gX2, kK).Order, x1 + 1.0 / 8640000000.0);

  // The addresses of moved forms follow them; others stay.
  TCellPtr c1 = Entry(Store(), ekRes, *c_, gC1, kK);
  EXPECT_EQ(AddrGUIDs(c1.get()), (std::vector<TGUID>{gA2, gA2, gC1, gB2}))
      << "an address without a type is not valid and stays";
  // A resource without such addresses is written back all the same, still compressed.
  TCellPtr x1Back = Entry(Store(), ekRes, *c_, gX1, kK);
  ASSERT_EQ(CellGetType(x1Back.get()), CELL_COMPRESSED);
  // Different bytes prove that the resource was written again; the inflated comparison below
  // proves that its content did not change.
  EXPECT_NE(CellBytes(x1Back.get()), x1Stored);
  TCellPtr x1Inflated(CellDecompress(x1Back.get()));
  EXPECT_EQ(CellBytes(x1Inflated.get()), CellBytes(x1Res.get()));

  // Correction #2 lifts the version by one step only, so correction #3 still finds its work.
  EXPECT_EQ(Conf(Store(), kK)->Version, 2);
  EXPECT_EQ(Conf(Store(), "Forms")->Version, 2) << "the base, made in memory, is saved";
  // Moving B2 writes its resource a second time before the old one is gone. Without packing the
  // file would keep about 200000 bytes of freed space.
  EXPECT_LT(FileSizeOf(Store()), sizeBefore + 100000) << "the store is packed";
  EXPECT_TRUE(Lines("ScenarioCorrect2").empty());
}

TEST_F(ScenarioCorrectTest, MissingItemsOfAMovedFormAreLogged) {
  {
    TFRStoreGPSS store(Store());
    SaveConf(store, kK, 1);
    SaveMap(store, OverrideRecords());
    PutForm(store, kK, *b_, gB2, "B2", 0, Marked(202), false);  // no declaration
    PutForm(store, kK, *d_, gD2, "D2", 0, nullptr, true, false);  // a declaration alone
  }
  {
    // A stray file beside the declarations lists B2's GUID without a declaration to read.
    TStructuredStorage storage(Store());
    std::string stray = FormEntryName(ekDecl, MakeFormKey(b_->IDT, gB2), kK);
    // Only the four characters of the extension change, so the form's GUID can still be read from
    // the name.
    stray.replace(stray.size() - 4, 4, ".bak");
    storage.WriteFile(stray, "x", 1);
  }
  {
    TScenarioRun run(false, &Decl());
    CorrectScenario2();
  }
  EXPECT_TRUE(Entry(Store(), ekRes, *b_, gB2, kK)) << "neither moved nor deleted";
  EXPECT_TRUE(Entry(Store(), ekHistory, *b_, gB2, kK));
  EXPECT_FALSE(Entry(Store(), ekRes, *b_, gA2, kK));
  // A form with a declaration alone still moves; its missing items are logged but do not hold it
  // back.
  EXPECT_TRUE(Entry(Store(), ekDecl, *d_, gA2, kK));
  // The first line is B2's. The other three belong to D2, since B2's history and resource are
  // there; D2's missing resource is reported twice.
  EXPECT_EQ(Lines("ScenarioCorrect2"),
            (Strings{"Декларация не получена", "История формы не получена",
                     "Ресурс формы не получен", "Ресурс формы не получен"}));
}

// --- Correction #3 ---------------------------------------------------------------------

TEST_F(ScenarioCorrectTest, DefaultFormsFollowTheMovedForms) {
  {
    TFRStoreGPSS store(Store());
    // The base is current and the configuration stands at 2, so only correction #3 has work here.
    SaveConf(store, "Forms", 3);
    SaveConf(store, kK, 2);
    SaveMap(store, OverrideRecords());
    TFormTypeDecl b;
    // One default form that moved and one that did not, in the same class: only the first may
    // change.
    b.CreateForm = gB2;
    b.ModifyForm = gC1;
    TCellPtr bCell(b.SaveToCell());
    store.WriteClassDecl(b_->IDT, bCell.get(), kK);
    TFormTypeDecl c;
    c.CreateForm = gC1;
    TCellPtr cCell(c.SaveToCell());
    store.WriteClassDecl(c_->IDT, cCell.get(), kK);
  }
  // C's declaration names only a form that stays, so it has to keep these bytes and cause no log
  // line.
  const Bytes cBefore = CellBytes(ClassDecl(Store(), *c_, kK).get());
  {
    TScenarioRun run(false, &Decl());
    CorrectScenario3();
  }
  TFormTypeDecl b;
  b.ReadFromCell(ClassDecl(Store(), *b_, kK).get());
  EXPECT_EQ(b.CreateForm, gA2);
  EXPECT_EQ(b.ModifyForm, gC1);
  EXPECT_TRUE(IsEmptyGUID(b.ListForm));
  EXPECT_EQ(CellBytes(ClassDecl(Store(), *c_, kK).get()), cBefore);
  EXPECT_EQ(Lines("ScenarioCorrect3"),
            (Strings{"Произведена корректировка форм по умолчанию в классе \"B\""}));
  EXPECT_EQ(Conf(Store(), kK)->Version, 3);
}

TEST_F(ScenarioCorrectTest, CurrentAndOldLayoutConfigurationsAreLeftAlone) {
  {
    TFRStoreGPSS store(Store());
    SaveConf(store, "Forms", 3);
    SaveConf(store, kK, 3);
    SaveMap(store, OverrideRecords());
    // The store still holds an unmoved form, its address and a default form under gB2. A
    // correction that ignored the version would change the file.
    PutForm(store, kK, *b_, gB2, "B2", 0, Resource({FormAddrCell(b_->IDT, gB2)}));
    TFormTypeDecl b;
    b.CreateForm = gB2;
    TCellPtr cell(b.SaveToCell());
    store.WriteClassDecl(b_->IDT, cell.get(), kK);
  }
  {
    // The old store writes its configuration into the same file, beside the new layout.
    TFROldStoreGPSS old(Store());
    PutOldConf(old, "{0E000000-0000-0000-0000-000000000000}", "old", "Forms", 0);
  }
  // The whole file is compared, so even a rewrite that kept the meaning but moved a byte would
  // show.
  const Bytes before = FileBytes(Store());
  Run();
  EXPECT_EQ(FileBytes(Store()), before);
  EXPECT_TRUE(Lines("ScenarioCorrect3").empty());
}

TEST_F(ScenarioCorrectTest, AConfigurationLeftAtVersion2IsLiftedByTheNextRun) {
  // An earlier run ended after correction #2 had saved it; every other one is current.
  {
    TFRStoreGPSS store(Store());
    SaveConf(store, "Forms", 3);
    SaveConf(store, kK, 3);
  }
  ASSERT_TRUE(CreateDir(Path("Forms")));
  {
    TFRStoreGPSS file(Path("Forms/f.stg"));
    // This file is the only place with version 2, so the run must look at each file's
    // configurations and not judge by the main store.
    SaveConf(file, "{0F000000-0000-0000-0000-00000000000F}", 2);
  }
  Run();
  EXPECT_EQ(Conf(Path("Forms/f.stg"), "{0F000000-0000-0000-0000-00000000000F}")->Version, 3);
  EXPECT_EQ(Conf(Store(), kK)->Version, 3);
}

// --- After a conversion ---------------------------------------------------------------------

TEST_F(ScenarioCorrectTest, AConvertedOverrideEndsUnderTheAncestorsForm) {
  // Makes slot 2 the default form for creation, so the conversion writes a class declaration that
  // correction #3 then has to change.
  b_->FormCreate = 2;
  TFROldStoreReg old = UserRegistry();
  // The marks equal the slots' UIDs, which lets MarkOf tell A2's resource from B2's after both end
  // under one GUID.
  PutOldRes(old, kC1, *a_, 2, Marked(102));
  PutOldRes(old, kC1, *b_, 2, Marked(202));
  PutOldRes(old, kC1, *c_, 1, Resource({OldAddr(b_->IDT, 2)}));
  Run();

  const TGUID a2 = GuidOf(Store(), 102);
  // The map keeps B2's own GUID after the move, so b2 names the place that the form has left.
  const TGUID b2 = GuidOf(Store(), 202);
  ASSERT_FALSE(IsEmptyGUID(a2));
  ASSERT_NE(a2, b2);
  EXPECT_FALSE(Entry(Store(), ekDecl, *b_, b2, kC1));
  EXPECT_EQ(DeclOf(*b_, a2, kC1).Caption, "B2");
  EXPECT_EQ(MarkOf(Entry(Store(), ekRes, *b_, a2, kC1).get()), 202);
  // 57 is the UID of C1. Its address was stored as type and slot number, was converted to b2's
  // GUID and then followed the move to a2.
  TCellPtr c1 = Entry(Store(), ekRes, *c_, GuidOf(Store(), 57), kC1);
  EXPECT_EQ(AddrGUIDs(c1.get()), (std::vector<TGUID>{a2}));
  TFormTypeDecl b;
  b.ReadFromCell(ClassDecl(Store(), *b_, kC1).get());
  EXPECT_EQ(b.CreateForm, a2);
  EXPECT_EQ(Lines("ScenarioCorrect3"),
            (Strings{"Произведена корректировка форм по умолчанию в классе \"B\""}));
  EXPECT_EQ(Conf(Store(), kC1)->Version, 3);
}

}  // namespace
}  // namespace zn::test
