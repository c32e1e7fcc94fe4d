/*
 * Pins down the exact bits and bytes behind the small helpers of the foundation layer: the physics
 * byte, the data-inf byte, point object cells, raw heap blocks and service exceptions. The two
 * byte suites are pure bit arithmetic, where a helper must change its own field and carry the
 * other bits through. The cell suite runs on a fixture, because it builds real cells and compares
 * their memory. The remaining tests check edge behaviour, such as zero-sized blocks, null
 * arguments and absent entry points.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/DataOperation.h"
#include "foundation/MMBinding.h"
#include "foundation/ServiceErrors.h"
#include "foundation/ValuePhysic.h"
#include "foundation/WinHeap.h"
#include "foundation/omDataInf.h"
#include "foundation/omSimplest.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

TEST(ValuePhysic, TextOfThePhysicsByte) {
  struct Case {
    uint8_t phys;
    const char* text;
  } cases[] = {
      {0x00, "U/S/I/S"}, {0xA8, "A/EL/O/S"}, {0x30, "U/?/I/S"}, {0x10, "U/IL/I/S"},
      {0x04, "U/S/I/I"}, {0xFF, "A/?/O/I"},  {0x83, "A/S/I/S"},
  };
  // The low two bits never show in the text: 0x83 reads like 0x80. List kinds other than 0, 1 and
  // 2 print as "?", as 0x30 (kind 3) does.
  for (const Case& c : cases) EXPECT_EQ(PhysicsToText(c.phys), c.text) << int(c.phys);
}

TEST(ValuePhysic, PartsPackUnpackAndNamedBytes) {
  // Steps of 4 keep the low two bits zero, since the parts have no place for them and packing
  // could not restore them. Bit 0x40 has to survive the round trip as well, so it belongs to one
  // of the four parts.
  for (int b = 0; b < 256; b += 4) {
    uint8_t phys = static_cast<uint8_t>(b);
    TPhysics parts = UnpackPhysics(phys);
    EXPECT_EQ(PackPhysics(parts), phys);
    EXPECT_EQ(MakePhysics(parts.IsArray, parts.ListKind, parts.IsOuter, parts.Fourth), phys);
    EXPECT_EQ(PhysicsIsList(phys), parts.ListKind == 1 || parts.ListKind == 2);
  }
  // 0xA8 and 0xAB differ only in the ignored low two bits, while 0xAC differs in bit 2, which
  // counts.
  EXPECT_TRUE(SamePhysics(0xA8, 0xAB));
  EXPECT_FALSE(SamePhysics(0xA8, 0xAC));
  EXPECT_EQ(PhysicsClearLowBits(0xFF), 0xFC);

  // Starting from 0x03 shows that the setters keep the low bits: 0x23, 0xA3, 0xAB, then 0xAF.
  // Going from kind 2 to kind 1 must clear 0x20 as well as set 0x10, giving 0x9F, and dropping bit
  // 2 leaves 0x9B.
  uint8_t phys = 0x03;
  SetPhysicsListKind(phys, 2);
  SetPhysicsArray(phys, true);
  SetPhysicsOuter(phys, true);
  SetPhysicsFourth(phys, true);
  EXPECT_EQ(phys, 0xAF);
  SetPhysicsListKind(phys, 1);
  SetPhysicsFourth(phys, false);
  EXPECT_EQ(phys, 0x9B);

  const uint8_t named[] = {PhysPlain,
                           PhysBit2,
                           PhysOuter,
                           PhysArray,
                           PhysArrayOuter,
                           PhysInnerList,
                           PhysExternalList,
                           PhysExternalListOuter,
                           PhysArrayExternalListOuter};
  const uint8_t expected[] = {0x00, 0x04, 0x08, 0x80, 0x88, 0x10, 0x20, 0x28, 0xA8};
  for (size_t i = 0; i < std::size(named); ++i) EXPECT_EQ(named[i], expected[i]) << i;
}

TEST(DataInf, SettersChangeOnlyTheirField) {
  uint8_t inf = 0xE2;  // state 2 and the unused high bits
  SetDataInfBit3(inf, true);
  EXPECT_EQ(GetDataInfState(inf), 2);
  EXPECT_TRUE(GetDataInfBit3(inf));
  SetDataInfBit2(inf, true);
  SetDataInfBit4(inf, true);
  EXPECT_EQ(inf, 0xFE);
  // State 1 replaces state 2 in the low two bits instead of being OR-ed in, which would give 3:
  // 0xFE becomes 0xFD.
  SetDataInfState(inf, 1);
  EXPECT_EQ(inf, 0xFD);
  SetDataInfBit3(inf, false);
  EXPECT_EQ(inf, 0xF5);
  EXPECT_TRUE(GetDataInfBit2(inf));
  EXPECT_TRUE(GetDataInfBit4(inf));
  EXPECT_EQ(MakeDataInf(3, true), 0x07);
  for (uint8_t s = 0; s < 4; ++s) EXPECT_EQ(DataInfOfState[s], s);
  // The byte is 0xF5 here, so its state is 1; a null pointer counts as state 2.
  EXPECT_EQ(PresenceKind(&inf), 1);
  EXPECT_EQ(PresenceKind(nullptr), 2);
}

class PointObjects : public test::CellTempFolder {};

TEST_F(PointObjects, RecordsOfFixedSizeAndTheirFirstWord) {
  uint8_t source[32];
  for (int i = 0; i < 32; ++i) source[i] = static_cast<uint8_t>(i + 1);
  TCellPtr point(NewPointObject(source));
  TCellPtr ref(NewPointRefObject(nullptr));
  std::vector<uint8_t> refBytes = test::HexBytes("20 00 00 64 00 00 00 00 18 00 00 00");
  // The twelve listed bytes are followed by 20 zero bytes, the whole content of a reference made
  // from null.
  refBytes.resize(32, 0);
  EXPECT_EQ(test::CellBytes(ref.get()), refBytes);
  EXPECT_EQ(CellGetSize(point.get()), 12 + 32);
  EXPECT_EQ(std::memcmp(CellObjProps(point.get()), source, 32), 0);
  // Source bytes 1, 2, 3, 4 read as a little-endian word.
  EXPECT_EQ(PropsFirstWord(point.get()), 0x04030201u);
  EXPECT_EQ(PropsFirstWordPtr(point.get()), CellObjProps(point.get()));
  EXPECT_EQ(PropsFirstWord(nullptr), 0u);
  EXPECT_EQ(PropsFirstWordPtr(nullptr), nullptr);
  TCellPtr bare(CellObjCreate(2));  // a record shorter than a word
  EXPECT_EQ(PropsFirstWord(bare.get()), 0u);
}

TEST(Heap, BlocksAndTheAbsentMemoryManager) {
  void* block = WinHeapAlloc(0);
  ASSERT_NE(block, nullptr);
  WinHeapFree(block);
  WinHeapFree(nullptr);
  EXPECT_FALSE(MMLibraryLoaded());
  EXPECT_EQ(MMEntryPoints().MMGetMem, nullptr);
  EXPECT_EQ(MMEntryPoints().MMFreeMem, nullptr);
  EXPECT_EQ(MMEntryPoints().MMReallocMem, nullptr);
}

TEST(ServiceErrors, CarryCodeAndFlagAndTheHooksAcceptAnything) {
  try {
    // Code is changed before the throw, and the thrown copy carries it: the help context stays 9
    // while Code becomes 3. Catching by base reference avoids slicing, so the dynamic_cast below
    // still finds the derived class.
    EZnServiceHidden e("скрыто"_cp, 9);
    e.Code = 3;
    throw e;
  } catch (const EZnService& e) {
    EXPECT_EQ(e.Message(), "скрыто"_cp);
    EXPECT_EQ(e.HelpContext, 9);
    EXPECT_EQ(e.Code, 3);
    EXPECT_TRUE(e.Flag);
    EXPECT_TRUE(e.Hidden);
    EXPECT_NE(dynamic_cast<const EZnServiceHidden*>(&e), nullptr);
  }
  // The service form: the code in the help context, the marks as given.
  EZnService shown("занято"_cp, uint8_t{9}, false, false);
  EXPECT_EQ(shown.HelpContext, 9);
  EXPECT_EQ(shown.ServiceCode(), 9);
  EXPECT_EQ(shown.Code, 9);
  EXPECT_FALSE(shown.IsCritical());
  EXPECT_FALSE(shown.Hidden);
  EZnServiceHidden hidden("нет ячеек"_cp, uint8_t{93}, false);
  EXPECT_EQ(hidden.ServiceCode(), 93);
  EXPECT_TRUE(hidden.Hidden);
  EXPECT_FALSE(hidden.Flag);
  // Nothing is asserted after these calls; they pass by returning without an exception, for a null
  // classifier too.
  RegisterIgnoredException(typeid(EZnServiceHidden));
  SetErrorClassifier(nullptr);
  SetErrorClassifier([](const std::exception&) { return true; });
}

}  // namespace
}  // namespace zn
