// Entity addresses: their stored bytes, equality, validity and debug texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {
namespace {

// Dumps the whole stored cell, not just its data. In the texts compared below the first byte is
// the total size: 1E is 30, the 25 bytes that DataSize reports plus five in front of them.
std::string Hex(const TCustomValue& value) {
  TCellPtr cell(SaveToCell(&value));
  const uint8_t* p = cell.get();
  std::string text;
  for (int32_t i = 0; i < CellGetSize(cell.get()); ++i) {
    if (i) text += ' ';
    text += Format("%.2X", {p[i]});
  }
  return text;
}

// The address rebuilt from its stored cell by the value-class registry.
template <typename T>
std::unique_ptr<T> RoundTrip(const T& addr) {
  TCellPtr cell(SaveToCell(&addr));
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell.get());
  auto* typed = dynamic_cast<T*>(value.get());
  EXPECT_NE(typed, nullptr);
  // Both pointers refer to the same object, so ownership has to leave value before the returned
  // pointer takes it; otherwise the object would be deleted twice.
  value.release();
  return std::unique_ptr<T>(typed);
}

TGUID SampleGuid() {
  TGUID g;
  // The digits are the bytes in stored order. The first three GUID fields are kept low byte first,
  // so 33 22 11 00 prints as 00112233 and 55 44 as 4455, while the last eight bytes print as they
  // stand. The result 16 is the byte count of a whole GUID.
  EXPECT_EQ(HexToGUID("33221100554477668899AABBCCDDEEFF", g), 16);
  return g;
}

TEST(AddrsTest, StoredBytesFollowTheFixedLayout) {
  TOMTypeAddr type(5);
  type.AddStep(3, 0);
  type.AddStep(7, 2);
  // 25 is made of 4 bytes of text length, 1 byte of step count, two steps of 8 bytes (attribute
  // and element, 4 each) and 4 bytes of IDT. The kind byte in front is not counted.
  EXPECT_EQ(type.DataSize(), 25);
  EXPECT_EQ(Hex(type),
            "1E 00 00 0A 01 00 00 00 00 02 03 00 00 00 00 00 00 00 07 00 00 00 02 00 00 00 05 "
            "00 00 00");

  // The constructor takes IDT, element, IDA, but the bytes hold IDT, IDA, element: 5, 9, 1.
  // Swapping the last two would still compile, as all are integers.
  TOMAttrAddr attr(5, 1, 9);
  TCellPtr cell(SaveToCell(&attr));
  std::string data;
  // Starts behind the four header bytes and the kind byte. The kind is checked separately below,
  // through CellGetData, which points at that byte.
  for (int32_t i = 5; i < CellGetSize(cell.get()); ++i)
    data += Format(i > 5 ? " %.2X" : "%.2X", {cell.get()[i]});
  EXPECT_EQ(data, "00 00 00 00 00 05 00 00 00 09 00 00 00 01 00 00 00");
  EXPECT_EQ(CellGetData(cell.get())[0], 2);

  TOMFormAddr form(4, SampleGuid());
  EXPECT_EQ(GUIDToString(form.GUID), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  EXPECT_EQ(Hex(form),
            "1D 00 00 0A 0A 00 00 00 00 04 00 00 00 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE "
            "FF");
}

TEST(AddrsTest, EveryClassRoundTripsThroughTheRegistry) {
  TOMTypeAddr type(8);
  type.AddStep(4, 1);
  EXPECT_TRUE(RoundTrip(type)->IsEqual(type));
  TOMAttrAddr attr(8, 2, 3);
  attr.AddStep(1, 0);
  EXPECT_TRUE(RoundTrip(attr)->IsEqual(attr));
  TOMFormAddrOld old;
  old.IDT = 3;
  old.Index = 4;
  EXPECT_TRUE(RoundTrip(old)->IsEqual(old));
  TOMVarAddr var(12);
  EXPECT_EQ(RoundTrip(var)->VarId, 12);
  TOMFormAddr form(4, SampleGuid());
  EXPECT_TRUE(RoundTrip(form)->IsEqual(form));
  auto dobj = TOMDObjAddr::CreateByID(77);
  dobj->ObjTypeId = 6;
  auto dobjBack = RoundTrip(*dobj);
  EXPECT_TRUE(dobjBack->IsEqual(*dobj));
  // Checked apart from IsEqual, so the test does not depend on which fields that comparison
  // covers.
  EXPECT_EQ(dobjBack->ObjTypeId, 6);
  EXPECT_EQ(dobjBack->GetDataAddr().GetIdo(), 77u);
  EXPECT_TRUE(TOMAddr::IsValid(dobjBack.get()));
}

TEST(AddrsTest, SocketsLoseTheirIdsButStayEqual) {
  TOMSocketAddr socket(5, 4, 9);
  EXPECT_TRUE(TOMAddr::IsValid(&socket));
  // IDS does not come back from the cell: 4 turns into 0, and a socket address with IDS 0 is not
  // valid. SameAs still holds because it does not compare IDS.
  auto back = RoundTrip(socket);
  EXPECT_EQ(back->IDS, 0);
  EXPECT_FALSE(TOMAddr::IsValid(back.get()));
  EXPECT_TRUE(SameAs(back.get(), &socket));
}

TEST(AddrsTest, EqualityIgnoresTextsButNotNumbers) {
  TOMAttrAddr a(5, 0, 9), b(5, 0, 9);
  a.IsText = b.IsText = true;
  a.Text = "x";
  b.Text = "y";
  EXPECT_TRUE(SameAs(&a, &b));
  TOMAttrAddr e0(5, 0, 9), e1(5, 1, 9);
  EXPECT_FALSE(SameAs(&e0, &e1));
  TOMTypeAddr t1(5), t2(5);
  t2.AddStep(1, 0);
  EXPECT_FALSE(SameAs(&t1, &t2));
  TOMTypeAddr plain(5);
  EXPECT_FALSE(SameAs(&plain, &e0));  // different classes
  // SameAs answers false for two different classes, but IsEqual casts its argument to its own
  // class and raises on a foreign one. Call it directly only when the classes are known to match.
  EXPECT_THROW(TOMDObjAddr().IsEqual(plain), EInvalidCast);
}

TEST(AddrsTest, Validity) {
  TOMVarAddr noVar(0);
  TOMFormAddr zeroGuid(4, TGUID{});
  TOMTypeAddr texted(5);
  // Only the text is set here, not IsText. The flag is found true after reading, so the address
  // comes back as a text address and is not valid, although its IDT 5 is kept.
  texted.Text = "ab";
  auto textedBack = RoundTrip(texted);
  TOMDObjAddr noData;
  TOMTypeAddr type(5);
  TOMAttrAddr noAttr(5, 0, 0);
  const struct {
    const char* what;
    const TOMAddr* addr;
    bool valid;
  } cases[] = {
      {"variable 0", &noVar, false},     {"all-zero GUID", &zeroGuid, false},
      {"stored text", textedBack.get(), false}, {"no data address", &noData, false},
      {"type", &type, true},             {"attribute 0", &noAttr, false},
      {"nothing", nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TOMAddr::IsValid(c.addr), c.valid) << c.what;
  EXPECT_TRUE(noVar.IsEmpty());
  EXPECT_FALSE(type.IsEmpty());
  EXPECT_TRUE(textedBack->IsText);
  EXPECT_EQ(textedBack->Text, "ab");
  EXPECT_EQ(textedBack->IDT, 5);
}

TEST(AddrsTest, EmptyDataAddressesWriteNoBytes) {
  TOMDObjAddr none;
  TCellPtr cell(SaveToCell(&none));
  // The kind byte and three 4-byte numbers, 13 bytes in all. The last number starts at 1 + 4 + 4 =
  // 9 and is zero, with nothing behind it.
  EXPECT_EQ(CellGetDataSize(cell.get()), 1 + 4 + 4 + 4);
  EXPECT_EQ(GetI32(CellGetData(cell.get()) + 9), 0);  // S
  auto back = RoundTrip(none);
  EXPECT_EQ(back->GetDataAddr().GetIdo(), 0u);
  EXPECT_FALSE(TOMAddr::IsValid(back.get()));
}

TEST(AddrsTest, CellsOfAnotherKindOrDamagedAreRefused) {
  TOMVarAddr var(3);
  TCellPtr cell(SaveToCell(&var));
  TOMFormAddr form;
  try {
    LoadFromCell(form, cell.get());
    // FAIL returns from the test and does not throw, so the handler below sees only what
    // LoadFromCell raises.
    FAIL();
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "Несовпадение типов"_cp);
  }
  // A text length beyond the cell.
  TOMTypeAddr type(1);
  TCellPtr typeCell(SaveToCell(&type));
  // Offset 1 passes over the kind byte. An address without text or steps has 4 + 1 + 4 = 9 data
  // bytes, so a length of 1000 runs past the end of the cell.
  PutI32(CellGetData(typeCell.get()) + 1, 1000);
  TOMTypeAddr read;
  EXPECT_THROW(LoadFromCell(read, typeCell.get()), EZnException);
}

TEST(AddrsTest, PathsAndMetadataAddresses) {
  TOMAttrAddr attr(5, 2, 9);
  attr.AddStep(3, 0);
  attr.AddStep(7, 1);
  // The full steps are the path plus the attribute itself as the last one: two steps and IDA 9
  // make three. Numbering starts at 1, and each step is given as attribute, then element.
  ASSERT_EQ(attr.FullStepCount(), 3);
  EXPECT_TRUE(SameStep(attr.GetFullStep(2), {7, 1}));
  EXPECT_TRUE(SameStep(attr.GetFullStep(3), {9, 2}));
  // GetStep gives access to the stored step, so this changes the address itself. PathText then
  // shows 3:4, and it leaves out the final attribute 9.
  attr.GetStep(1).Elem = 4;
  EXPECT_EQ(attr.PathText(), "A=3:4, A=7:1");

  std::unique_ptr<TAttrAddr> meta = attr.ToMetaAddr();
  EXPECT_EQ(meta->IDT, 5);
  EXPECT_EQ(meta->IDA, 9);
  ASSERT_EQ(TMetaPath::Count(meta->GetPath()), 2);
  EXPECT_EQ(meta->GetPath()->GetItem(2)->IDA, 7);
  auto back = TOMAttrAddr::CreateFromMeta(*meta);
  EXPECT_EQ(back->PathText(), "A=3, A=7");  // elements are dropped
  EXPECT_EQ(back->IDA, 9);
  EXPECT_EQ(TOMTypeAddr(5).ToMetaAddr()->GetPath(), nullptr);

  TOMSocketAddr socket(5, 4, 9);
  auto socketMeta = socket.ToMetaAddr();
  EXPECT_EQ(socketMeta->IDS, 4);
  // Unlike the stored cell, the metadata address keeps IDS in both directions.
  EXPECT_EQ(TOMSocketAddr::CreateFromMeta(*socketMeta)->IDS, 4);

  TOMTypeAddr many(1);
  // Fills the path exactly to its limit, so the next step is the first one refused.
  for (int i = 0; i < TOMPathAddr::kMaxSteps; ++i) many.AddStep(i, 0);
  EXPECT_THROW(many.AddStep(1, 0), EZnException);
}

TEST(AddrsTest, DebugTexts) {
  TOMTypeAddr type(5);
  type.AddStep(3, 0);
  type.AddStep(7, 2);
  // Element 0 means no element and is left out of the text: the step (3, 0) prints as A=3, the
  // step (7, 2) as A=7:2.
  EXPECT_EQ(type.PathText(), "A=3, A=7:2");
  // The access object gives the entity part; without a model the entities are nothing.
  EXPECT_EQ(type.GetText(), "TypeAddr: IDT=5, [A=3, A=7:2] ([nil])");
  EXPECT_EQ(TOMAttrAddr(5, 1, 9).GetText(), "AttrAddr: IDT=5, IDA=9, Elem=1 ([nil])");
  EXPECT_EQ(TOMFormAddr(4, SampleGuid()).GetText(),
            "Formddr: IDT=4, UIDF={00112233-4455-6677-8899-AABBCCDDEEFF} ()");
  EXPECT_EQ(TOMDObjAddr().GetText(), "DObjAddr: [nil]");
  EXPECT_EQ(TOMVarAddr(0).GetText(), "TOMVarAddr: 0");
  TOMFormAddrOld old;
  old.IDT = 2;
  old.Index = 3;
  EXPECT_EQ(old.GetText(), "Formddr: IDT=2, Index=3");
}

TEST(AddrsTest, AssignCopiesWhatBothClassesShare) {
  TOMSocketAddr socket(5, 4, 9);
  socket.AddStep(2, 0);
  socket.IsText = true;
  socket.Text = "t";
  TOMTypeAddr type;
  // The target is of a different class than the source and takes over the part they share: IDT,
  // steps and the text flag.
  type.Assign(socket);
  EXPECT_EQ(type.IDT, 5);
  EXPECT_EQ(type.StepCount(), 1);
  EXPECT_TRUE(type.IsText);
  std::unique_ptr<TCustomValue> copy = Clone(&socket);
  auto& cloned = CheckedCast<TOMSocketAddr>(*copy);
  // IDS survives cloning although it is lost in a stored cell, so a clone cannot be replaced by
  // saving and loading.
  EXPECT_EQ(cloned.IDS, 4);
  EXPECT_EQ(cloned.Text, "t");

  auto dobj = TOMDObjAddr::CreateByID(5);
  TOMDObjAddr target;
  target.Assign(*dobj);
  EXPECT_EQ(target.GetDataAddr().GetIdo(), 5u);
  target.GetDataAddr().SetIdo(6);
  EXPECT_EQ(dobj->GetDataAddr().GetIdo(), 5u);  // a copy, not shared
}

}  // namespace
}  // namespace zn
