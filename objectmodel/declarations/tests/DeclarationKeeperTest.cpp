// The metadata container: its bytes, loading every format, the repairs of a load and the
// refusals of both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/tests/ContainerSample.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/declarations/tests/OldContainerWriter.h"
#include "store/local/IndexKeeper.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddStandardTypes;
using test::AddType;
using test::CellBytes;
using test::Cp;
using test::ErrorOf;
using test::HexBytes;
using test::InheritAttr;
using test::MakeSample;
using test::RawValue;
using test::StoredElement;
using test::TSample;
using test::ViewElement;

// The match is on the whole string, so a log line with one extra word or space counts as absent.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives the tests two separate views of a load: shown_ collects what the notifier hands over for
// display, and KeeperLines() what the keeper wrote to the log. Some repairs reach both and others
// only the log, so a test has to check the right one.
class DeclarationKeeperTest : public test::FuncRegistryTest {
 protected:
  void SetUp() override {
    FuncRegistryTest::SetUp();
    // The lambda holds this, so TearDown must take the notifier away before the fixture dies;
    // otherwise a later load would push into a destroyed vector.
    SetMetaLoadNotifier([this](const std::string& text) { shown_.push_back(text); });
  }
  void TearDown() override {
    SetMetaLoadNotifier(nullptr);
    FuncRegistryTest::TearDown();
  }
  // Lines pile up over the loads of one test. Where an earlier load could have produced the same
  // line, rec_.Reset() has to come first, as the GUID test does.
  std::vector<std::string> KeeperLines() { return rec_.Lines("omDeclarationKeeper"); }

  // Turns a whole declaration into its container bytes, so that two declarations can be compared
  // with one vector comparison.
  static std::vector<uint8_t> Saved(const TDeclaration& d) {
    TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
    return CellBytes(obj.get());
  }
  // The container is freed when this returns, so the tests also show that a loaded declaration
  // does not lean on the cell it came from.
  static std::unique_ptr<TDeclaration> Reload(const TDeclaration& d) {
    TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
    return TomDeclarationKeeper::LoadFromCellObj(obj.get());
  }

  // Grows across the loads of a test in the order of the messages; a test that loads twice clears
  // it before it looks at the second result.
  std::vector<std::string> shown_;
};

// A small declaration over the standard types: class 32 with one string attribute.
TType* AddClass(TDeclaration& d, const char* name, std::vector<int32_t> ancestors = {31}) {
  // Ancestors are given as IDTs. The standard types take 1 to 31, so the first class added gets
  // IDT 32, the next 33, and {31} makes the last standard type the parent.
  return AddType(d, Cp(name), tkClass, std::move(ancestors));
}

// --- Bytes ---------------------------------------------------------------------------

TEST_F(DeclarationKeeperTest, RootValuesAndEveryTopLevelElementHaveTheStoredForm) {
  TSample s = MakeSample(false);
  TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(*s.decl));
  ASSERT_TRUE(CellObjIsPacked(obj.get()));
  // With false the cell stays the property of obj and the keeper only works over it; with true the
  // ownership moves, as the damaged-container test shows.
  auto root = CreateKeeperOn(TObjMaker::CreateOn(obj.get(), false));
  // Value 6 is the format version. The loader picks its way of reading by it, and the tests below
  // write 0 or 3 here to steer it.
  EXPECT_EQ(root->ReadValue(6), TKeeperValue(3));
  EXPECT_EQ(root->ReadValue(1), TKeeperValue(s.decl->Version));
  EXPECT_EQ(root->ReadValue(3), TKeeperValue(CellToHex(s.decl->ExtData())));
  EXPECT_EQ(root->ReadValue(4), TKeeperValue(s.decl->GUID));
  EXPECT_EQ(root->ReadValue(5), TKeeperValue(12));
  EXPECT_EQ(root->ReadValue(7), TKeeperValue(77));
  EXPECT_EQ(root->ReadValue(8), TKeeperValue(s.decl->LastModifyTime));
  TCellPtr props(CellObjCopy(s.decl->PropObject()));
  EXPECT_EQ(RawValue(*root, 9), CellBytes(props.get()));
  EXPECT_FALSE(root->Exists(2));

  // List 1 holds the types and list 3 the roles. The counts are asserted, not just expected,
  // because the loop below reads that many elements.
  ASSERT_EQ(root->ItemCount(1), 35);
  ASSERT_EQ(root->ItemCount(3), 3);
  for (auto [list, count] : {std::pair{1, 35}, std::pair{3, 3}}) {
    for (int32_t n = 1; n <= count; ++n) {
      // StoredElement gives the element as it lies in the container, still compressed, which is
      // why its first bytes can be looked at. ViewElement is used below where the values inside
      // are wanted.
      PCell cell = StoredElement(obj.get(), list, n);
      ASSERT_EQ(CellGetType(cell), CELL_NONE) << list << "/" << n;
      ASSERT_GE(CellGetDataSize(cell), 2);
      EXPECT_EQ(CellGetData(cell)[0], 0x78);
      EXPECT_EQ(CellGetData(cell)[1], 0xDA) << "a zlib stream of the best compression";
    }
  }
}

TEST_F(DeclarationKeeperTest, TypeAttributeAndSocketSlotsHaveTheirPackedRecords) {
  TSample s = MakeSample(false);
  // The byte strings below contain these two UIDs as 0F and 0A. If the standard types were
  // numbered otherwise, the records would differ for a reason that has nothing to do with the
  // keeper.
  ASSERT_EQ(UIDOf(s.decl->Types().NumberType()), 15);
  ASSERT_EQ(UIDOf(s.decl->Types().StringType()), 10);
  TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(*s.decl));

  auto book = ViewElement(obj.get(), 1, 33);
  TContainerIndexKeeper& b = *book.keeper;
  b.OpenChild(2, 1);
  // One byte of state, then two 16-bit numbers, low byte first: 01 is inherited, 20 00 is 32, 00
  // 00 is the IDV. Format 2 has 3 bytes here, without the IDV.
  EXPECT_EQ(RawValue(b, 1), HexBytes("01 20 00 00 00")) << "inherited from IDT 32, IDV 0";
  // An inherited slot has no record of its own; the load takes the attribute object from the
  // ancestor instead.
  EXPECT_FALSE(b.Exists(2));
  b.CloseChild();

  auto goods = ViewElement(obj.get(), 1, 32);
  TContainerIndexKeeper& g = *goods.keeper;
  EXPECT_EQ(g.ReadValue(1), TKeeperValue(s.goods->UID));
  EXPECT_EQ(g.ReadValue(2), TKeeperValue(Cp("Товар")));
  EXPECT_EQ(g.ReadValue(3), TKeeperValue(int32_t{tkClass}));
  EXPECT_EQ(g.ReadValue(5), TKeeperValue(false));
  EXPECT_EQ(g.ReadValue(8), TKeeperValue(CellToHex(s.goods->Icon())));
  EXPECT_EQ(g.ReadValue(9), TKeeperValue(1)) << "NameAttr as its IDA";
  EXPECT_EQ(g.ReadValue(10), TKeeperValue(1)) << "FormCreate as its IDF";
  EXPECT_EQ(g.ReadValue(17), TKeeperValue(2)) << "PrimaryAttr as its IDA";
  EXPECT_EQ(g.ItemCount(1), 1);
  EXPECT_EQ(g.ItemCount(2), 5);
  EXPECT_EQ(g.ItemCount(3), 1);

  g.OpenChild(2, 2);
  EXPECT_EQ(RawValue(g, 1), HexBytes("00 00 00 00 00"));
  // Little-endian fields at fixed offsets: 2C 01 00 00 at offset 2 is UID 300, 0F at 7 is the
  // value type 15, 0A at 15 is the key type 10, 07 at 30 is CID 7. The tests that damage a
  // container write at offsets 2 and 15, so a change of this layout has to be carried over to
  // them.
  EXPECT_EQ(RawValue(g, 2), HexBytes("48 00 2C 01 00 00 10 0F 00 00 00 00 00 00 00 0A 00 00 00"
                                     "02 06 00 01 02 00 03 00 00 00 00 07 00 00 00 03 04 05 01 01"));
  EXPECT_EQ(g.ItemCount(1), 1) << "VTL_LEGAL";
  EXPECT_EQ(g.ItemCount(2), 2) << "VTL_TABOO";
  g.OpenChild(3, 1);
  // The UID starts at offset 4: F5 01 00 00 is 501. The options stand before it at offset 2.
  EXPECT_EQ(RawValue(g, 1), HexBytes("00 01 24 00 F5 01 00 00"));
  EXPECT_EQ(RawValue(g, 2).size(), 32u);
  EXPECT_EQ(RawValue(g, 2)[0], skConstant);
  // A functional is stored as its class name, with its parameters in the child list numbered one
  // higher: name in 5, parameters in 6, each parameter's text in value 1.
  EXPECT_EQ(g.ReadValue(5), TKeeperValue("TAtomConstSourceFunc"));
  g.OpenChild(6, 1);
  EXPECT_EQ(g.ReadValue(1), TKeeperValue("42"));
  g.CloseChild();
  EXPECT_FALSE(g.Exists(7)) << "Priority 0 is not written";
  g.CloseChild();
  g.CloseChild();

  g.OpenChild(2, 4);  // ИмяАвтора: S, then X
  g.OpenChild(3, 1);
  // The eight steps lie from offset 3 as 16-bit numbers, in pairs of IDA and IDS. Here 03 00 01 00
  // makes the get step attribute 3, socket 1, and the other six numbers are zero.
  EXPECT_EQ(RawValue(g, 2), HexBytes("00 00 00 03 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                     "01 02 00 00 02 00 00 00 00 09 00 00 00"));
  g.CloseChild();
  g.OpenChild(3, 2);
  std::vector<uint8_t> x = RawValue(g, 2);
  // Offset 11 is 3 + 4 * 2, the fifth step number, which is GetCtxA; GetCtxS follows at 13.
  EXPECT_EQ(std::vector<uint8_t>(x.begin() + 11, x.begin() + 15), HexBytes("01 00 01 00"))
      << "context step: IDA 1, IDS 1";
  EXPECT_EQ(x[20], ifkCloseCtx);
  // A close-context parameter is a UID squeezed into 16 bits at offset 21. A larger UID makes the
  // save refuse, which the sixteen-bit test below checks with 100000.
  EXPECT_EQ(std::vector<uint8_t>(x.begin() + 21, x.begin() + 23), HexBytes("04 00"));
  EXPECT_EQ(GetI32(&x[24]), s.author->UID) << "Mst";
  g.CloseChild();
  g.CloseChild();

  g.OpenChild(2, 1);
  EXPECT_EQ(g.ReadValue(3), TKeeperValue(Cp("Наименование")));
  // The element names are joined into one text with CRLF between them. A break after the last
  // would read back as a third, empty name, while the loaded attribute must have two.
  EXPECT_EQ(g.ReadValue(11), TKeeperValue(Cp("один\r\nдва"))) << "no line break after the last";
  EXPECT_EQ(g.ReadValue(5), TKeeperValue("TInFunc_Direct"));
  g.OpenChild(6, 1);
  EXPECT_EQ(g.ReadValue(1), TKeeperValue("=*"));
  g.CloseChild();
  // Asserted because the next step opens the second parameter, which has to exist.
  ASSERT_EQ(g.ItemCount(6), 2);
  g.OpenChild(6, 2);
  EXPECT_EQ(g.ReadValue(1),
            TKeeperValue(dynamic_cast<TFuncEx&>(*s.name->InitFunc()).GetParam(2)->GetAsString()));
  g.CloseChild();
  g.CloseChild();

  // List 3 of a type holds its resources, while list 3 of an attribute holds sockets and list 3 of
  // the root holds roles; the meaning of a list number depends on the level that is open.
  g.OpenChild(3, 1);
  EXPECT_EQ(g.ReadValue(1), TKeeperValue(int32_t{rrsBase}));
  EXPECT_EQ(g.ReadValue(4), TKeeperValue(Cp("Форма товара")));
  EXPECT_EQ(g.ReadValue(5), TKeeperValue(2));
  EXPECT_EQ(g.ReadValue(6), TKeeperValue(1));
  g.CloseChild();

  auto author = ViewElement(obj.get(), 1, 34);
  TContainerIndexKeeper& a = *author.keeper;
  a.OpenChild(2, 1);
  a.OpenChild(3, 2);  // the deleted socket: its header only
  std::vector<uint8_t> header = RawValue(a, 1);
  // Only the first four bytes are compared; the UID that follows them is left out of the check.
  EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.begin() + 4), HexBytes("00 00 40 00"));
  EXPECT_FALSE(a.Exists(2));
  a.CloseChild();
  a.CloseChild();
  a.OpenChild(2, 3);  // a deleted attribute keeps no steps
  a.OpenChild(3, 1);
  std::vector<uint8_t> old = RawValue(a, 2);
  // Sixteen bytes from offset 3 are the eight 16-bit steps. They are zero although the record
  // itself is still written, unlike a deleted socket in a live attribute, which keeps its header
  // alone.
  EXPECT_EQ(std::vector<uint8_t>(old.begin() + 3, old.begin() + 19), std::vector<uint8_t>(16, 0));
  a.CloseChild();
  a.CloseChild();

  auto role = ViewElement(obj.get(), 3, 1);
  TContainerIndexKeeper& r = *role.keeper;
  EXPECT_EQ(r.ReadValue(1), TKeeperValue(0));
  EXPECT_EQ(r.ReadValue(4), TKeeperValue(true));
  EXPECT_EQ(r.ReadValue(5), TKeeperValue(11));
  r.OpenChild(1, 1);
  EXPECT_EQ(r.ReadValue(1), TKeeperValue(true));
  EXPECT_EQ(RawValue(r, 2), HexBytes("03"));
  // The subject of an access is stored by GUID, not by UID or position, so the load has to search
  // for it among the entities.
  EXPECT_EQ(r.ReadValue(3), TKeeperValue(s.goods->GUID));
  EXPECT_EQ(r.ReadValue(4), TKeeperValue(5));
  r.CloseChild();
}

// --- Round trips ---------------------------------------------------------------------

// The UIDs of a socket's eight steps.
std::vector<int32_t> StepUIDs(const TSocket& s) {
  return {UIDOf(s.GetA),    UIDOf(s.GetS),    UIDOf(s.SetA),     UIDOf(s.SetS),
          UIDOf(s.GetCtxA), UIDOf(s.GetCtxS), UIDOf(s.GetCtxA2), UIDOf(s.GetCtxS2)};
}

// Equal bytes alone would not show whether an inherited slot shares the ancestor's object or got a
// copy, since the container holds just the origin. So the test compares the bytes first and then
// follows the pointers one by one.
TEST_F(DeclarationKeeperTest, ALoadedDeclarationSavesToTheSameBytesWithItsLinksRestored) {
  TSample s = MakeSample(true);
  const std::vector<uint8_t> first = Saved(*s.decl);
  std::unique_ptr<TDeclaration> d = Reload(*s.decl);
  EXPECT_EQ(Saved(*d), first);

  // The registry must stand at the highest UID of the source.
  EXPECT_EQ(d->UIDRegistry().LastUID, s.decl->MaxUID());
  EXPECT_TRUE(CellEqual(d->ExtData(), s.decl->ExtData()));
  TCellPtr props(CellObjCopy(s.decl->PropObject()));
  EXPECT_EQ(CellBytes(d->PropObject()), CellBytes(props.get()));
  EXPECT_FALSE(d->isOldEmbedding);
  EXPECT_TRUE(Has(KeeperLines(), "Новый способ вложения объектов данных"_cp));
  // front() on an empty vector would be undefined, but the message after an EXPECT is evaluated
  // only when the check fails, and then the vector has an element.
  EXPECT_TRUE(shown_.empty()) << shown_.front();

  TType& goods = *d->GetType(32);
  TType& book = *d->GetType(33);
  TType& author = *d->GetType(34);
  // Stored as the IDA, 1 here and 2 for PrimaryAttr, and turned back into a pointer to the
  // attribute of the loaded type.
  EXPECT_EQ(goods.NameAttr, goods.Attrs()->GetAttr(1));
  EXPECT_EQ(goods.PrimaryAttr, goods.Attrs()->GetAttr(2));
  EXPECT_EQ(goods.Ancestors().GetItem(1), d->GetType(31));
  EXPECT_EQ(book.Attrs()->GetAttr(1), goods.Attrs()->GetAttr(1)) << "the ancestor's own object";
  EXPECT_EQ(book.Attrs()->GetAttr(4), goods.Attrs()->GetAttr(4));
  // The IDV of an inherited slot survives in format 3. The format 2 test below shows the same slot
  // coming back with 0.
  EXPECT_EQ(book.Attrs()->GetIDV(2), 5);
  EXPECT_TRUE(book.Attrs()->isHole(5));
  EXPECT_TRUE(goods.Attrs()->isHole(5));
  EXPECT_EQ(book.Resources()->GetResource(1), goods.Resources()->GetResource(1));
  // A redefined attribute is an object of its own, yet its sockets may still be inherited one by
  // one: slot 1 shares the socket object of the ancestor's attribute.
  TAttr& redefined = *book.Attrs()->GetAttr(2);
  EXPECT_EQ(redefined.Sockets()->GetState(1), srsInherited);
  EXPECT_EQ(redefined.Sockets()->GetSocket(1), goods.Attrs()->GetAttr(2)->Sockets()->GetSocket(1));
  EXPECT_EQ(redefined.Sockets()->isPassive(1), 1);

  TAttr& price = *goods.Attrs()->GetAttr(2);
  EXPECT_EQ(price.UID, 300);
  EXPECT_EQ(price.CID, 7);
  EXPECT_TRUE(price.isHidden);
  EXPECT_TRUE(price.HasOption(TAttr::isMount));
  EXPECT_EQ(price.RefDescr, s.price->RefDescr);
  // References must lead to the types of the loaded declaration d, not to those of the sample, so
  // the comparison is by pointer with d's own types.
  EXPECT_EQ(price.KeyType, d->Types().StringType());
  EXPECT_EQ(price.VTL_TABOO.GetItem(2), d->Types().DateType());
  TSocket& constant = *price.Sockets()->GetSocket(1);
  EXPECT_EQ(constant.UID, 501);
  EXPECT_TRUE(constant.HasOption(TSocket::SET) && constant.HasOption(TSocket::REVERSE));
  EXPECT_EQ(constant.SourceFunc()->ClassName(), std::string_view("TAtomConstSourceFunc"));
  EXPECT_EQ(dynamic_cast<TFuncEx&>(*constant.SourceFunc()).GetParam(1)->GetAsString(), "42");
  EXPECT_EQ(author.Attrs()->GetAttr(1)->Sockets()->GetSocket(1)->Priority, 3);
  // Only the header of this socket is stored, so its options and its deleted state have to come
  // from there; the slot stays occupied and later IDS numbers do not move.
  TSocket& deleted = *author.Attrs()->GetAttr(1)->Sockets()->GetSocket(2);
  EXPECT_TRUE(deleted.isDeleted);
  EXPECT_TRUE(deleted.HasOption(TSocket::RESET));

  // Each tuple is the IDA and IDS of a socket in type 32 and the sample's socket it must match, so
  // {4, 2, s.X} compares socket 2 of attribute 4 with X.
  for (auto [ida, ids, original] : {std::tuple{4, 1, s.S}, std::tuple{3, 1, s.H},
                                    std::tuple{4, 2, s.X}, std::tuple{1, 1, s.Y}}) {
    const TSocket& loaded = *goods.Attrs()->GetAttr(ida)->Sockets()->GetSocket(ids);
    EXPECT_EQ(StepUIDs(loaded), StepUIDs(*original)) << ida << "." << ids;
  }
  for (auto [ida, original] : {std::pair{1, s.N}, std::pair{2, s.B}}) {
    EXPECT_EQ(StepUIDs(*author.Attrs()->GetAttr(ida)->Sockets()->GetSocket(1)),
              StepUIDs(*original));
  }
  // Mst is stored as a UID and must come back as the loaded type 34.
  EXPECT_EQ(goods.Attrs()->GetAttr(4)->Sockets()->GetSocket(2)->Mst, &author);
  EXPECT_FALSE(d->GetType(35)->Attrs()->GetAttr(1)->Sockets()->GetSocket(1)->isDeleted)
      << "the sockets of deleted types keep no steps and are left alone";

  TRoleEntity& manager = *d->Roles().GetRole(1);
  EXPECT_EQ(manager.GetAccess(1)->Subject, &goods);
  EXPECT_EQ(manager.GetAccess(1)->AccessValue, 5);
  // A subject may be a role as well as a type; this access points to another role of the same
  // declaration.
  EXPECT_EQ(manager.GetAccess(2)->Subject, d->Roles().GetRole(2));
  EXPECT_TRUE(d->Roles().GetRole(3)->isDeleted);
}

// The sample is written in an old format, loaded, and saved again in format 3. Equal bytes with a
// direct save then prove that formats 0 and 1 lose nothing the current one can hold.
TEST_F(DeclarationKeeperTest, FieldFormatsLoadIntoTheDeclarationFormat3WritesFromThem) {
  TSample s = MakeSample(false);
  const std::vector<uint8_t> expected = Saved(*s.decl);
  for (int32_t format : {0, 1}) {
    SCOPED_TRACE(format);
    std::unique_ptr<TContainerIndexKeeper> keeper = CreateEmptyKeeper();
    test::TOldContainerWriter(*s.decl, *keeper).WriteFieldFormat(format);
    TCellPtr obj(keeper->ExtractObject());
    if (format == 0) {
      // In format 3 the stored elements are CELL_NONE cells with compressed bytes; format 0 keeps
      // them unpacked, so another cell type must appear.
      EXPECT_NE(CellGetType(StoredElement(obj.get(), 1, 32)), CELL_NONE) << "plain elements";
    }
    // A loader object is used in place of the static LoadFromCellObj because FormatVersion is read
    // from it after the load.
    TomDeclarationKeeper loader;
    TContainerIndexKeeper over(TObjMaker::CreateOn(obj.get(), false));
    std::unique_ptr<TDeclaration> d = loader.Load(over);
    EXPECT_EQ(loader.FormatVersion, format);
    EXPECT_EQ(d->GetType(32)->Attrs()->GetAttr(1)->ElementNames.Count(), 2);
    EXPECT_EQ(Saved(*d), expected);
  }
  EXPECT_TRUE(shown_.empty());
}

// Format 2 has no room for the IDV, so it loads as 0 while the origin 32 is kept. Once the test
// puts back the 5, the saved bytes equal the format 3 container, which proves that this one number
// was the whole difference.
TEST_F(DeclarationKeeperTest, Format2LoadsWithIDVZeroAndOtherwiseAsFormat3) {
  TSample s = MakeSample(true);
  TCellPtr v3(TomDeclarationKeeper::SaveToCellObj(*s.decl));
  TCellPtr v2(test::TOldContainerWriter::ToFormat2(v3.get()));
  std::unique_ptr<TDeclaration> d = TomDeclarationKeeper::LoadFromCellObj(v2.get());
  TAttrs& book = *d->GetType(33)->Attrs();
  EXPECT_EQ(book.GetIDV(2), 0);
  EXPECT_EQ(book.GetOrigin(2), 32);
  book.SetIDV(2, 5);
  EXPECT_EQ(Saved(*d), CellBytes(v3.get()));
}

// --- Refusals of the load ------------------------------------------------------------

// A container of format 0 with the given root values and a first type element.
PCell Format0(const std::function<void(TContainerIndexKeeper&)>& type) {
  std::unique_ptr<TContainerIndexKeeper> k = CreateEmptyKeeper();
  k->WriteValue(1, "{V}");
  k->WriteValue(6, 0);
  k->OpenChild(1, 1);
  type(*k);
  k->CloseChild();
  return k->ExtractObject();
}

TEST_F(DeclarationKeeperTest, ADamagedContainerFailsTheLoadAndKeepsNothing) {
  // Taken before the first case is built, so a cell that a failed load leaves behind shows as a
  // surplus at the end.
  const int64_t cells = CellHeapBlockCount();
  const struct {
    const char* what;
    std::function<PCell()> make;
    std::string error;
  } cases[] = {
      {"no root values", [] { return CellObjCreate(0); }, "Переданы пустые метаданные"_cp},
      {"no format version",
       [] {
         auto k = CreateEmptyKeeper();
         // With value 1 written the container no longer counts as empty, so the load gets past the
         // first refusal and stops at the absent format version.
         k->WriteValue(1, "{V}");
         return k->ExtractObject();
       },
       "CASE OUT OF RANGE: CellGetType(ACell)"},
      {"a type without its name",
       [] { return Format0([](TContainerIndexKeeper& k) { k.WriteValue(1, 5); }); },
       "CASE OUT OF RANGE: CellGetType(ACell)"},
      {"an attribute header cut short",
       [] {
         TDeclaration d;
         AddStandardTypes(d, 1);
         AddAttr(*d.GetType(1), "a", d.GetType(1));
         TCellPtr v3(TomDeclarationKeeper::SaveToCellObj(d));
         TCellPtr v2(test::TOldContainerWriter::ToFormat2(v3.get()));
         // The 3-byte headers of format 2 under format 3.
         auto k = CreateKeeperOn(TObjMaker::CreateOn(v2.get(), true));
         // The keeper took over the cell when it was created with true. Without the release both
         // it and v2 would free the same cell.
         v2.release();
         // Declares format 3 over slot headers of 3 bytes. The loader expects 5, because format 3
         // added the 16-bit IDV, and must refuse instead of reading past the record.
         k->WriteValue(6, 3);
         return k->ExtractObject();
       },
       "Ошибка в метаданных: запись 1 длиной 3 байт вместо 5"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCellPtr obj(c.make());
    EXPECT_EQ(ErrorOf([&] { TomDeclarationKeeper::LoadFromCellObj(obj.get()); }), c.error);
  }
  EXPECT_EQ(CellHeapBlockCount(), cells) << "nothing of a failed load is kept";
}

// Each case moves the UID of one kind of entity to the limit, which must load, and then above it,
// which must fail with the entity named in the message. The edits go into a saved container, so
// the loader meets the number as stored data.
TEST_F(DeclarationKeeperTest, AUIDBeyondWhatTheContainerCanHoldIsRefusedBeforeItIsRegistered) {
  // 36 places for entities: 32 types, the attribute slot and its socket slot, the resource
  // slot and the role. The UIDs may lie above them by the allowance for removed entities.
  TDeclaration d;
  AddStandardTypes(d);
  TType* goods = AddClass(d, "Товар");
  TAttr* attr = AddAttr(*goods, "a", d.Types().StringType());
  AddSocket(*attr);
  auto* form = new TResource(&d);
  form->Name = "f";
  goods->Resources()->Add(rrsBase, form);
  auto* role = new TRoleEntity(&d);
  role->Name = "r";
  d.Roles().Add(role);
  // The bound follows from the size of the container, so adding an entity to the declaration above
  // changes the 36 as well.
  const int64_t limit = 36 + kRemovedUIDAllowance;

  using TEdit = std::function<void(TCustomIndexKeeper&, int32_t)>;
  const struct {
    std::string entity;
    TEdit edit;
  } cases[] = {
      {"тип Товар"_cp,
       [](TCustomIndexKeeper& k, int32_t uid) {
         k.OpenChild(1, 32);
         k.WriteValue(1, uid);
         k.CloseChild();
       }},
      {"атрибут Товар.a"_cp,
       [](TCustomIndexKeeper& k, int32_t uid) {
         k.OpenChild(1, 32);
         k.OpenChild(2, 1);
         // The record is read, four bytes are replaced and the whole is written back, so that the
         // UID is the only thing wrong with it.
         std::vector<uint8_t> r = RawValue(k, 2);
         PutI32(&r[2], uid);
         k.WriteData(2, r.data(), static_cast<int32_t>(r.size()));
         k.CloseChild();
         k.CloseChild();
       }},
      {"сокет Товар.a.1"_cp,
       [](TCustomIndexKeeper& k, int32_t uid) {
         k.OpenChild(1, 32);
         k.OpenChild(2, 1);
         k.OpenChild(3, 1);
         std::vector<uint8_t> h = RawValue(k, 1);
         // In a socket the UID is part of the short header in value 1, at offset 4, and not of the
         // longer record in value 2.
         PutI32(&h[4], uid);
         k.WriteData(1, h.data(), static_cast<int32_t>(h.size()));
         k.CloseChild();
         k.CloseChild();
         k.CloseChild();
       }},
      {"ресурс Товар.f"_cp,
       [](TCustomIndexKeeper& k, int32_t uid) {
         k.OpenChild(1, 32);
         k.OpenChild(3, 1);
         k.WriteValue(2, uid);
         k.CloseChild();
         k.CloseChild();
       }},
      {"роль r"_cp,
       [](TCustomIndexKeeper& k, int32_t uid) {
         k.OpenChild(3, 1);
         k.WriteValue(2, uid);
         k.CloseChild();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entity);
    // The first value is the last one allowed and limit + 1 the first refused. 0x7FFFFFFF is the
    // largest int32_t, so the casts below lose nothing.
    for (const int64_t uid : {limit, limit + 1, int64_t{134217727}, int64_t{0x7FFFFFFF}}) {
      // A new container for every value, since the edit changes the cell in place. The keeper does
      // not own the cell, so the load through obj sees the edited UID.
      TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
      auto k = CreateKeeperOn(TObjMaker::CreateOn(obj.get(), false));
      k->SetMode(1);
      c.edit(*k, static_cast<int32_t>(uid));
      if (uid <= limit) {
        std::unique_ptr<TDeclaration> loaded = TomDeclarationKeeper::LoadFromCellObj(obj.get());
        ASSERT_NE(loaded->EntityByUID(static_cast<int32_t>(uid)), nullptr);
        EXPECT_EQ(loaded->MaxUID(), uid);
      } else {
        EXPECT_EQ(ErrorOf([&] { TomDeclarationKeeper::LoadFromCellObj(obj.get()); }),
                  Format("Ошибка в метаданных: UID %d (%s) больше, чем может быть в контейнере "
                         "(%d)"_cp,
                         {uid, c.entity, limit}));
      }
    }
  }
}

// The GUIDs are compared character by character: the first one written in small letters selects
// the new embedding, and so does an empty GUID.
TEST_F(DeclarationKeeperTest, TheFourFixedGUIDsSelectTheOldEmbeddingExactly) {
  const struct {
    const char* guid;
    bool old;
  } cases[] = {
      {"{7821EEAF-007A-4A01-910D-9E8843719B7D}", true},
      {"{2FE918CC-6466-4435-A0F5-A45F4434E49C}", true},
      {"{3D44D666-B68C-4F5F-AA15-109BF3DB9166}", true},
      {"{49D42F06-B473-442C-B533-2B3CE982D940}", true},
      {"{7821eeaf-007a-4a01-910d-9e8843719b7d}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guid);
    TDeclaration d;
    AddStandardTypes(d, 2);
    d.GUID = c.guid;
    // Without the reset a line logged for an earlier case would satisfy the check of this one.
    rec_.Reset();
    EXPECT_EQ(Reload(d)->isOldEmbedding, c.old);
    EXPECT_TRUE(Has(KeeperLines(), c.old ? "Старый способ вложения объектов данных"_cp
                                         : "Новый способ вложения объектов данных"_cp));
  }
}

TEST_F(DeclarationKeeperTest, TypeReferencesThatNameNoTypeAreSkippedOrFailTheLoad) {
  TDeclaration other;
  AddStandardTypes(other, 1);
  TType* stranger = other.GetType(1);
  // A reference is saved as a UID, so pointing to this type of another declaration puts 9999 into
  // the container, a number that no entity there has.
  stranger->UID = 9999;

  {  // ancestors and type lists: logged with the UID and skipped
    TDeclaration d;
    AddStandardTypes(d);
    TType* goods = AddClass(d, "Товар");
    goods->Ancestors().Add(stranger);
    TAttr* attr = AddAttr(*goods, "a", d.Types().StringType());
    attr->VTL_LEGAL.Add(stranger);
    attr->VTL_LEGAL.Add(d.Types().NumberType());
    std::unique_ptr<TDeclaration> loaded = Reload(d);
    EXPECT_EQ(loaded->GetType(32)->Ancestors().Count(), 1);
    const TTypeList& legal = loaded->GetType(32)->Attrs()->GetAttr(1)->VTL_LEGAL;
    // The unknown type was added first and the number type second. After the load the number type
    // stands at 1, so a skipped reference leaves no gap in the list.
    ASSERT_EQ(legal.Count(), 1);
    EXPECT_EQ(legal.GetItem(1), loaded->Types().NumberType());
    const std::vector<std::string> lines = KeeperLines();
    EXPECT_TRUE(Has(lines, "Ошибка в метаданных: тип с UID = 9999 не найден (предок типа Товар), "
                           "ссылка пропущена"_cp));
    EXPECT_TRUE(Has(lines, "Ошибка в метаданных: тип с UID = 9999 не найден (список типов атрибута "
                           "Товар.a), ссылка пропущена"_cp));
  }

  // Ancestors and type lists can lose an entry and still make sense, but an attribute needs its
  // value type and inheritance has to end somewhere, so these cases stop the load.
  const struct {
    const char* what;
    std::function<void(TDeclaration&, TAttr&)> damage;
    std::string error;
  } cases[] = {
      {"no value type", [](TDeclaration&, TAttr& a) { a.AType = nullptr; },
       "Ошибка в метаданных: не найден тип значения атрибута Товар.a (UID = 0)"_cp},
      {"a value type of another declaration", [&](TDeclaration&, TAttr& a) { a.AType = stranger; },
       "Ошибка в метаданных: не найден тип значения атрибута Товар.a (UID = 9999)"_cp},
      {"an ancestor cycle",
       [](TDeclaration& d, TAttr&) {
         // Type 33 inherits from 32, then 32 is made to inherit from 33. Each reference is valid
         // by itself; only following the chain shows the loop.
         TType* second = AddClass(d, "Второй", {32});
         d.GetType(32)->Ancestors().Add(second);
       },
       "Ошибка в метаданных: тип Товар наследует сам себя"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDeclaration d;
    AddStandardTypes(d);
    TType* goods = AddClass(d, "Товар");
    TAttr* attr = AddAttr(*goods, "a", d.Types().StringType());
    c.damage(d, *attr);
    EXPECT_EQ(ErrorOf([&] { Reload(d); }), c.error);
  }

  // A key type stored as a UID that names an attribute.
  TDeclaration d;
  AddStandardTypes(d);
  TAttr* attr = AddAttr(*AddClass(d, "Товар"), "a", d.Types().StringType());
  TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
  auto k = CreateKeeperOn(TObjMaker::CreateOn(obj.get(), false));
  k->SetMode(1);
  k->OpenChild(1, 32);
  k->OpenChild(2, 1);
  std::vector<uint8_t> r = RawValue(*k, 2);
  // Offset 15 is the key type. The UID written there is a live one, so finding an entity is not
  // enough for the loader: it must also be a type.
  PutI32(&r[15], attr->UID);
  k->WriteData(2, r.data(), static_cast<int32_t>(r.size()));
  k->CloseChild();
  k->CloseChild();
  EXPECT_EQ(ErrorOf([&] { TomDeclarationKeeper::LoadFromCellObj(obj.get()); }),
            Format("Ошибка в метаданных: не найден тип ключа атрибута Товар.a (UID = %d)"_cp,
                   {attr->UID}));
}

// --- Functionals ---------------------------------------------------------------------

TEST_F(DeclarationKeeperTest, StoredFunctionalClassesAreMappedOrKeptAsPlaceholders) {
  TDeclaration d;
  AddStandardTypes(d);
  TAttr* attr = AddAttr(*AddClass(d, "Товар"), "a", d.Types().StringType());
  // The parameter text is split at CRLF when saved, one element per line: "a\r\nb" becomes two
  // elements and "" stands for no parameters.
  auto stored = [&](const char* name, const std::string& params) {
    std::unique_ptr<TFuncEx> func = FuncManager().CreatePlaceholder(name, attr, ifkInit, fkIncoming);
    func->SetPlaceholderParams(params);
    return func;
  };
  // An old class name that the load must replace by TInFunc_AtomBack; TInFunc_Zscript in the next
  // line becomes TInFunc_Script and keeps its text as parameter 1.
  attr->SetInitFunc(stored("TInFunc_AnyMultySimpleEqualWithoutUnset", ""));
  attr->SetCalcFunc(stored("TInFunc_Zscript", "x := 1;"));
  attr->SetLimitFunc(stored("TInFunc_Unknown1", "a\r\nb"));
  std::unique_ptr<TFuncEx> out = FuncManager().CreatePlaceholder("TOutFunc_Gone", attr, ifkNone, fkOutgoing);
  // Three lines with the middle one empty. If the load dropped elements without value, the text
  // would come back as two lines.
  out->SetPlaceholderParams("a\r\n\r\nc");
  AddSocket(*attr)->SetFunc(std::move(out));
  std::unique_ptr<TDeclaration> loaded = Reload(d);
  const TAttr& a = *loaded->GetType(32)->Attrs()->GetAttr(1);
  EXPECT_EQ(dynamic_cast<TFuncEx&>(*a.Sockets()->GetSocket(1)->Func()).PlaceholderParams(),
            "a\r\n\r\nc")
      << "an empty line is an element without value";
  EXPECT_EQ(a.InitFunc()->ClassName(), std::string_view("TInFunc_AtomBack"));
  EXPECT_EQ(a.CalcFunc()->ClassName(), std::string_view("TInFunc_Script"));
  EXPECT_EQ(dynamic_cast<TFuncEx&>(*a.CalcFunc()).GetParam(1)->GetAsString(), "x := 1;");
  const auto& unknown = dynamic_cast<const TFuncEx&>(*a.LimitFunc());
  EXPECT_EQ(unknown.PlaceholderClassName(), "TInFunc_Unknown1");
  EXPECT_EQ(unknown.PlaceholderParams(), "a\r\nb");
  EXPECT_TRUE(Has(KeeperLines(), "Функционал [TInFunc_Unknown1] для атрибута [Товар] не найден."_cp));

  // Saves the loaded declaration once more: the mapped functionals now carry their present names,
  // while the unknown one keeps the name it was stored under, not that of a placeholder class.
  TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(*loaded));
  auto view = ViewElement(obj.get(), 1, 32);
  TContainerIndexKeeper& k = *view.keeper;
  k.OpenChild(2, 1);
  EXPECT_EQ(k.ReadValue(5), TKeeperValue("TInFunc_AtomBack"));
  EXPECT_EQ(k.ReadValue(7), TKeeperValue("TInFunc_Script"));
  EXPECT_EQ(k.ReadValue(9), TKeeperValue("TInFunc_Unknown1"));
  ASSERT_EQ(k.ItemCount(10), 2);
  for (auto [i, text] : {std::pair{1, "a"}, std::pair{2, "b"}}) {
    k.OpenChild(10, i);
    EXPECT_EQ(k.ReadValue(1), TKeeperValue(text));
    k.CloseChild();
  }
  k.CloseChild();
}

// The container is saved while the registry is still set, so the refusal can come only from the
// load.
TEST_F(DeclarationKeeperTest, WithoutARegistryFunctionalsCannotBeLoaded) {
  TDeclaration d;
  AddStandardTypes(d);
  AddAttr(*AddClass(d, "Товар"), "a", d.Types().StringType())
      ->SetInitFunc(FuncManager().CreateFunc(fkIncoming, 21));
  TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
  SetFuncManager(nullptr);
  EXPECT_EQ(ErrorOf([&] { TomDeclarationKeeper::LoadFromCellObj(obj.get()); }),
            "Реестр функционалов не установлен"_cp);
  // ErrorOf catches the exception, so this line is reached and the registry is back before the
  // fixture is torn down.
  SetFuncManager(&registry_);
}

// --- Repairs -------------------------------------------------------------------------

TEST_F(DeclarationKeeperTest, AnIncomingSocketWithoutItsGetStepIsDeletedWithOneMessage) {
  TDeclaration d;
  AddStandardTypes(d);
  TType* goods = AddClass(d, "Товар");
  TAttr* source = AddAttr(*goods, "src", d.Types().StringType());
  AddSocket(*source, srsHole);
  TAttr* target = AddAttr(*goods, "dst", d.Types().StringType());
  TSocket* in = AddSocket(*target);
  in->Vector = svIn;
  TSocket* stray = AddSocket(*AddAttr(*goods, "other", d.Types().StringType()));
  in->GetA = source;
  in->GetS = stray;  // IDS 1, a hole in "src"
  std::unique_ptr<TDeclaration> loaded = Reload(d);
  EXPECT_TRUE(loaded->GetType(32)->Attrs()->GetAttr(2)->Sockets()->GetSocket(1)->isDeleted);
  const std::string message = "Несвязанный входящий сокет удаляется: Товар.dst.1"_cp;
  // The comparison with a one-element list also rules out the closing summary: a hole brings the
  // deletion message alone, while an absent slot in the next test brings more.
  EXPECT_EQ(shown_, std::vector<std::string>{message});
  EXPECT_TRUE(Has(KeeperLines(), message));
}

// Steps are stored as bare numbers and looked up in the type the chain has reached. Attributes of
// another class therefore save without complaint and lead elsewhere on loading, which gives three
// kinds of damage: a missing get step, a set step that is never followed and a missing context
// step.
TEST_F(DeclarationKeeperTest, BrokenStepsAreReportedAndTheLoadGoesOn) {
  TDeclaration d;
  AddStandardTypes(d);
  TType* goods = AddClass(d, "Товар");
  TAttr* a = AddAttr(*goods, "a", d.Types().StringType());
  TSocket* in = AddSocket(*a);
  in->Vector = svIn;
  TAttr* far = AddAttr(*AddClass(d, "Склад"), "x", d.Types().StringType());
  for (int i = 0; i < 5; ++i) AddSocket(*far);
  in->GetA = far;  // stored as IDA 1 and IDS 5: in Товар that is "a", without socket 5
  in->GetS = far->Sockets()->GetSocket(5);
  TSocket* param = AddSocket(*a);
  param->Kind = skParam;
  param->SetA = far;  // a set step no chain reaches
  param->SetS = far->Sockets()->GetSocket(2);
  TSocket* trp = AddSocket(*a);
  trp->Kind = skTrpGet;
  trp->GetCtxA = far;  // not there either
  trp->GetCtxS = far->Sockets()->GetSocket(5);

  std::unique_ptr<TDeclaration> loaded = Reload(d);
  // The order counts: the missing socket of the first step, the deletion that follows from it, the
  // missing socket of the context step, and last the summary. The unfollowed set step is not
  // shown, only logged.
  EXPECT_EQ(shown_, (std::vector<std::string>{
                        "Ошибка в метаданных: Сокет не найден: a.5"_cp,
                        "Несвязанный входящий сокет удаляется: Товар.a.1"_cp,
                        "Ошибка в метаданных: Сокет не найден: a.5"_cp,
                        "Внимание, при загрузке метаданных обнаружены ошибки."_cp,
                    }));
  const std::vector<std::string> lines = KeeperLines();
  EXPECT_TRUE(Has(lines, "Найден несвязанный указатель ... Товар.a ids=2 kind=skParam SetA  "
                         "PtrVal = 1"_cp));
  EXPECT_TRUE(Has(lines, "Найден несвязанный указатель ... Товар.a ids=2 kind=skParam SetS  "
                         "PtrVal = 2"_cp));
  const TSocket& p = *loaded->GetType(32)->Attrs()->GetAttr(1)->Sockets()->GetSocket(2);
  EXPECT_FALSE(p.isDeleted);
  // By default an unlinked step is just cleared and its socket stays alive.
  EXPECT_EQ(p.SetA, nullptr);

  // With RemoveUnlinkedSockets the socket goes, and the summary says how many steps.
  shown_.clear();
  TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
  auto params = std::make_unique<TOmDeclarationKeeperParams>();
  params->RemoveUnlinkedSockets = true;
  // The keeper takes ownership of the parameters, so they have to be filled in before the move.
  TomDeclarationKeeper keeper(std::move(params));
  TContainerIndexKeeper over(TObjMaker::CreateOn(obj.get(), false));
  std::unique_ptr<TDeclaration> removed = keeper.Load(over);
  EXPECT_TRUE(removed->GetType(32)->Attrs()->GetAttr(1)->Sockets()->GetSocket(2)->isDeleted);
  EXPECT_TRUE(Has(KeeperLines(), "Несвязанный сокет удаляется: Товар.a.2"_cp));
  // N counts steps, not sockets: one socket was removed, but its SetA and SetS both remained
  // unlinked.
  EXPECT_EQ(shown_.back(), "Внимание, при загрузке метаданных обнаружены ошибки.\r\n"
                           "Несвязанные сокеты были удалены. (N=2)\r\n"
                           "Исправления вступят в силу после первой модификации метаданных."_cp);
}

// Both types are marked deleted before the save, and only type 4 comes back alive. The single
// message shows that type 28 passes without a word.
TEST_F(DeclarationKeeperTest, ADeletedAtomicTypeIsRestoredWithAMessage) {
  TDeclaration d;
  AddStandardTypes(d);
  d.GetType(4)->SetDeleted(true);   // Логика, an enumeration
  d.GetType(28)->SetDeleted(true);  // Структура stays deleted
  std::unique_ptr<TDeclaration> loaded = Reload(d);
  EXPECT_FALSE(loaded->GetType(4)->isDeleted);
  EXPECT_TRUE(loaded->GetType(28)->isDeleted);
  const std::string message = "ERROR!: Тип данных Логика восстановлен при загрузке метаданных"_cp;
  EXPECT_EQ(shown_, std::vector<std::string>{message});
  EXPECT_TRUE(Has(KeeperLines(), message));
}

// The classes get IDTs 32 to 35 in the order they are added, so the grandchild 34 is loaded before
// its parent 35. Its slot can be filled only after the parent's, which the load must therefore
// fill first.
TEST_F(DeclarationKeeperTest, InheritedSlotsComeFromTheFirstAncestorThatHasThem) {
  TDeclaration d;
  AddStandardTypes(d);
  TType* left = AddClass(d, "Левый");
  TType* right = AddClass(d, "Правый");
  AddAttr(*left, "l", d.Types().StringType());
  AddAttr(*right, "r1", d.Types().StringType());
  AddAttr(*right, "r2", d.Types().StringType());
  // The grandchild comes first, so that its source is filled on the way.
  TType* grandchild = AddClass(d, "Внук", {});
  TType* child = AddClass(d, "Потомок", {32, 33});
  grandchild->Ancestors().Add(child);
  grandchild->Attrs()->Add(amrsInherited, nullptr, 35);
  // The left class comes first among the ancestors and also has an IDA 1, but the slot names 33 as
  // its origin, so the right class supplies it.
  child->Attrs()->Add(amrsInherited, nullptr, 33);  // IDA 1 from its origin, the right one
  // Type 5 is no ancestor, so the ancestors are tried in order: the left class has no IDA 2, the
  // right one has, and "r2" is taken.
  child->Attrs()->Add(amrsInherited, nullptr, 5);   // IDA 2: origin no ancestor, first that has it
  child->Attrs()->Add(amrsInherited, nullptr, 33);  // IDA 3: nobody has it

  std::unique_ptr<TDeclaration> loaded = Reload(d);
  const TAttrs& attrs = *loaded->GetType(35)->Attrs();
  EXPECT_EQ(attrs.GetAttr(1), loaded->GetType(33)->Attrs()->GetAttr(1));
  EXPECT_EQ(attrs.GetAttr(2), loaded->GetType(33)->Attrs()->GetAttr(2));
  // An inherited attribute that nobody supplies stays null and is logged, and the load goes on;
  // for a resource, checked at the end, the same gap is an error.
  EXPECT_EQ(attrs.GetAttr(3), nullptr);
  EXPECT_EQ(loaded->GetType(34)->Attrs()->GetAttr(1), attrs.GetAttr(1));
  EXPECT_TRUE(Has(KeeperLines(), "незаполненный унаследованный атрибут"_cp));

  // A resource no ancestor supplies fails the load.
  child->Resources()->Add(rrsInherited, nullptr);
  EXPECT_EQ(ErrorOf([&] { Reload(d); }), "предок ресурса не найден"_cp);
}

// An empty GUID must mean no subject. A search that accepted it would find the class added here
// with an empty GUID and give the role access to a type nobody chose.
TEST_F(DeclarationKeeperTest, AccessSubjectsAreFoundByGUIDAndAnEmptyOneNamesNothing) {
  TDeclaration d;
  AddStandardTypes(d);
  AddClass(d, "Без GUID");  // a live type whose GUID is empty
  auto* role = new TRoleEntity(&d);
  role->GUID = "{R}";
  d.Roles().Add(role);
  role->AddAccess(new TAccessInfo(2, nullptr, 0));        // no subject: stored as ""
  role->AddAccess(new TAccessInfo(1, d.GetType(10), 0));  // the string type
  TType* lost = d.GetType(11);
  lost->GUID = "{LOST}";
  role->AddAccess(new TAccessInfo(1, lost, 0));
  TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
  std::unique_ptr<TDeclaration> loaded = TomDeclarationKeeper::LoadFromCellObj(obj.get());
  const TRoleEntity& r = *loaded->Roles().GetRole(1);
  EXPECT_EQ(r.GetAccess(1)->Subject, nullptr);
  // The kind went in as 2. Any nonzero kind becomes true in the container and comes back as 1.
  EXPECT_EQ(r.GetAccess(1)->AccessKind, 1) << "a kind is stored as a Boolean";
  EXPECT_EQ(r.GetAccess(2)->Subject, loaded->GetType(10));
  EXPECT_EQ(r.GetAccess(3)->Subject, loaded->GetType(11));

  // A subject that is not there any more.
  auto k = CreateKeeperOn(TObjMaker::CreateOn(obj.get(), false));
  k->SetMode(1);
  k->OpenChild(3, 1);
  k->OpenChild(1, 3);
  // Replaces the GUID of the third access only, where the intact container still led to type 11.
  // An unknown subject is logged and left null, and the role and its access remain.
  k->WriteValue(3, "{NOWHERE}");
  k->CloseChild();
  k->CloseChild();
  std::unique_ptr<TDeclaration> missing = TomDeclarationKeeper::LoadFromCellObj(obj.get());
  EXPECT_EQ(missing->Roles().GetRole(1)->GetAccess(3)->Subject, nullptr);
  EXPECT_TRUE(Has(KeeperLines(), "При загрузке сущность {NOWHERE} не найдена!"_cp));
}

// --- Refusals and cancellation of the save --------------------------------------------

TEST_F(DeclarationKeeperTest, AValueBeyondItsSixteenBitFieldRefusesTheSave) {
  const struct {
    const char* what;
    std::function<void(TSample&)> change;
    std::string error;
  } cases[] = {
      {"ElementCount", [](TSample& s) { s.name->ElementCount = 70000; },
       "Метаданные не сохранены: Товар.Наименование, поле ElementCount = 70000 не умещается в 16 "
       "бит формата метаданных"_cp},
      {"Element", [](TSample& s) { s.H->Element = 65536; },
       "Метаданные не сохранены: Товар.Автор.1, поле Element = 65536 не умещается в 16 бит "
       "формата метаданных"_cp},
      {"a close-context UID", [](TSample& s) { s.X->INParam = 100000; },
       "Метаданные не сохранены: Товар.ИмяАвтора.2, поле INParam = 100000 не умещается в 16 бит "
       "формата метаданных"_cp},
      {"origin", [](TSample& s) { s.book->Attrs()->AddRecord({amrsInherited, nullptr, 70000, 0}); },
       "Метаданные не сохранены: Книга.IDA 6, поле Origin = 70000 не умещается в 16 бит формата "
       "метаданных"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sample for every case, because the change spoils the declaration and would otherwise
    // trigger the next refusal too.
    TSample s = MakeSample(true);
    c.change(s);
    EXPECT_EQ(ErrorOf([&] { TomDeclarationKeeper::SaveToCellObj(*s.decl); }), c.error);
  }
}

// The flag is set before the save starts and is looked at before an attribute slot is written.
// Types 1 to 31 are thus stored, type 32 gets its own values such as the name but no slots, and
// types 33 to 35 are not begun.
TEST_F(DeclarationKeeperTest, ACancelledSaveStopsBeforeTheNextAttributeSlot) {
  TSample s = MakeSample(true);
  std::unique_ptr<TContainerIndexKeeper> keeper = CreateEmptyKeeper();
  TomDeclarationKeeper saver;
  saver.Cancelled = true;
  // Returns without an exception, so the caller has to look at Cancelled to know that the
  // container is incomplete.
  saver.Save(*s.decl, *keeper);
  EXPECT_FALSE(keeper->IsChildOpen()) << "every level is left";
  EXPECT_EQ(keeper->ItemCount(1), 32) << "the first type with attributes is cut short";
  TCellPtr obj(keeper->ExtractObject());
  auto goods = ViewElement(obj.get(), 1, 32);
  EXPECT_EQ(goods.keeper->ReadValue(2), TKeeperValue(Cp("Товар")));
  EXPECT_EQ(goods.keeper->ItemCount(2), 0);
  EXPECT_EQ(StoredElement(obj.get(), 3, 1), nullptr) << "no roles either";
}

}  // namespace
}  // namespace zn
