// Attribute paths and data addresses: raw layouts, texts and their parsing, the order,
// resizing and the step operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/engine/values/tests/AtomTestSupport.h"

namespace zn {
namespace {

using test::RaisedBy;
using test::RawHex;

// The steps as "(attr,elem,flag) ...".
std::string StepsOf(const TAtomCustomPath& path) {
  std::string text;
  // Step numbers start at 1, so the loop includes GetCount() itself. A path without steps gives an
  // empty text.
  for (int32_t i = 1; i <= path.GetCount(); ++i) {
    const TPathStep s = path.GetStep(i);
    if (i > 1) text += ' ';
    text += "(" + std::to_string(s.Attr) + "," + std::to_string(s.Elem) + "," +
            std::to_string(s.Flag) + ")";
  }
  return text;
}

// A step written as StepsOf prints it: attribute, element, flag.
struct TStepText {
  // The element is signed so that a test can write -1. The default flag lets most rows name just
  // attribute and element.
  uint16_t attr;
  int32_t elem;
  uint8_t flag = 0;
};

std::unique_ptr<TAtomDataAddr> AddrOf(uint32_t ido, int32_t layer,
                                      const std::vector<TStepText>& steps) {
  // The steps are appended in list order behind the header, and the caller owns the result.
  auto addr = TAtomDataAddr::CreateIdo(ido);
  addr->SetLayer(layer);
  for (const TStepText& s : steps) addr->AddStepOf(s.attr, s.elem, s.flag);
  return addr;
}

TEST(AtomDataAddr, RawLayoutAndTextOfIdoRelationAndSteps) {
  auto addr = AddrOf(7, 2, {{5, 0}, {9, 3}});
  // 8 bytes of header, the IDO and the layer, plus two steps of 8 bytes each. The numbers are
  // stored little-endian.
  EXPECT_EQ(addr->GetDataSize(), 24);
  EXPECT_EQ(RawHex(addr.get()),
            "07 00 00 00 02 00 00 00 05 00 00 00 00 00 00 00 09 00 00 00 03 00 00 00");
  // Element 0 is left out of the text, so step (5,0) prints as "5" and (9,3) as "9.3". A nonzero
  // layer follows in brackets.
  EXPECT_EQ(addr->GetAsString(), "7 5/9.3 [2]");

  // The flag byte sits at offset 2 of its step, the reserved byte stays 0.
  auto flagged = TAtomDataAddr::CreateIdo(0x01020304);
  // 0x0506 is 1286 and appears in the raw data as 06 05. The flag shows in the bytes but not in
  // the text.
  flagged->AddStepOf(0x0506, -1, 1);
  EXPECT_EQ(RawHex(flagged.get()), "04 03 02 01 00 00 00 00 06 05 01 00 FF FF FF FF");
  EXPECT_EQ(flagged->GetAsString(), "16909060 1286.-1");

  // Loading those bytes gives the same address back.
  auto loaded = std::make_unique<TAtomDataAddr>();
  loaded->SetData(addr->GetData(), addr->GetDataSize());
  EXPECT_FALSE(loaded->IsNull());
  EXPECT_EQ(loaded->GetIdo(), 7u);
  EXPECT_EQ(loaded->GetLayer(), 2);
  EXPECT_EQ(StepsOf(*loaded), "(5,0,0) (9,3,0)");
  EXPECT_TRUE(loaded->IsEqual(addr.get()));
}

TEST(AtomDataAddr, TextsWithoutRelationOrSteps) {
  // The blank after the IDO is written even when no steps follow. With a layer there are therefore
  // two blanks in a row, as in the third text.
  EXPECT_EQ(TAtomDataAddr::CreateIdo(15)->GetAsString(), "15 ");
  EXPECT_EQ(AddrOf(15, 0, {{3, 0, 0}, {4, 0, 0}})->GetAsString(), "15 3/4");
  EXPECT_EQ(AddrOf(4000000000u, -1, {})->GetAsString(), "4000000000  [-1]");
  auto fresh = std::make_unique<TAtomDataAddr>();
  EXPECT_EQ(fresh->GetAsString(), "0 ");
}

TEST(AtomDataAddr, NewAndLoadedEmptyStates) {
  auto fresh = std::make_unique<TAtomDataAddr>();
  EXPECT_TRUE(fresh->IsNull());
  EXPECT_EQ(fresh->GetIdo(), 0u);
  EXPECT_EQ(fresh->GetLayer(), 0);
  EXPECT_EQ(fresh->GetCount(), 0);
  EXPECT_TRUE(fresh->GetIsEmpty());
  // A null address reports no raw data at all, while an address created with IDO 0 reports its 8
  // header bytes. That is how null and zero stay apart.
  EXPECT_EQ(TAtomValue::SafeDataSize(fresh.get()), 0);
  EXPECT_FALSE(fresh->IsFixedSize());

  auto zero = TAtomDataAddr::CreateIdo(0);
  EXPECT_FALSE(zero->IsNull());
  EXPECT_TRUE(zero->GetIsEmpty());
  EXPECT_EQ(RawHex(zero.get()), "00 00 00 00 00 00 00 00");

  // A stepped address of no object is still empty; loading no data clears it all.
  auto addr = AddrOf(9, 3, {{1, 2, 0}});
  // Layer 3 and one step remain, yet the address counts as empty because its IDO is 0.
  addr->SetIdo(0);
  EXPECT_TRUE(addr->GetIsEmpty());
  addr->SetData(nullptr, 0);
  EXPECT_TRUE(addr->IsNull());
  EXPECT_EQ(addr->GetCount(), 0);
  EXPECT_EQ(addr->GetLayer(), 0);

  auto layered = std::make_unique<TAtomDataAddr>();
  // Setting the layer alone is enough to clear the null flag.
  layered->SetLayer(1);
  EXPECT_FALSE(layered->IsNull());
}

TEST(AtomDataAddr, RawBlocksOfOddSizes) {
  // 22 bytes: a header of 8, one whole step of 8 and the first 6 bytes of another.
  const uint8_t bytes[] = {7, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 1, 0, 3, 0};
  struct Case {
    // For sizes above 8 the step count is (size - 8) / 8 rounded down: 12 gives 0 and 22 gives 1.
    int32_t size;
    int32_t count;
    std::string raw;
  } cases[] = {
      // A bare IDO: the header takes what there is.
      {4, 0, "07 00 00 00 00 00 00 00"},
      {8, 0, "07 00 00 00 02 00 00 00"},
      // A part of a step is dropped, never read past the buffer.
      {12, 0, "07 00 00 00 02 00 00 00"},
      {22, 1, "07 00 00 00 02 00 00 00 05 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    auto addr = std::make_unique<TAtomDataAddr>();
    addr->SetData(bytes, c.size);
    EXPECT_EQ(RawHex(addr.get()), c.raw) << c.size;
    EXPECT_EQ(addr->GetCount(), c.count) << c.size;
  }
  auto path = std::make_unique<TAtomPath>();
  // A path has no header, so the bytes that were IDO and layer above are now its first step. 13
  // bytes hold one step, and the 5 left over are dropped.
  path->SetData(bytes, 13);
  EXPECT_EQ(RawHex(path.get()), "07 00 00 00 02 00 00 00");
  path->SetData(bytes, 7);  // no whole step: an empty, non-null path
  EXPECT_FALSE(path->IsNull());
  EXPECT_EQ(path->GetCount(), 0);
}

TEST(AtomDataAddr, SetAsStringReadsOnlyAnIdo) {
  auto addr = AddrOf(7, 2, {{5, 0, 0}});
  // Blanks around the number are ignored. The text replaces the whole address, so the old layer 2
  // and the old step go too.
  addr->SetAsString("  42 ");
  EXPECT_EQ(addr->GetIdo(), 42u);
  EXPECT_EQ(addr->GetLayer(), 0);
  EXPECT_EQ(addr->GetCount(), 0);
  EXPECT_EQ(addr->GetAsString(), "42 ");

  auto empty = std::make_unique<TAtomDataAddr>();
  // Blank text is not refused here. It gives IDO 0 in an address that is not null.
  empty->SetAsString(" ");
  EXPECT_FALSE(empty->IsNull());
  EXPECT_EQ(empty->GetIdo(), 0u);

  auto stepped = AddrOf(7, 2, {{5, 0, 0}});
  // The first and last texts have the form GetAsString writes, so the text of an address with
  // steps or a layer cannot be read back.
  for (const char* text : {"15 3/4", "abc", "15 [2]"}) {
    EXPECT_EQ(RaisedBy([&] { stepped->SetAsString(text); }),
              std::string("<EConvertError> '") + text + "' is not a valid integer value");
  }
  // A refused text changes nothing.
  EXPECT_EQ(stepped->GetAsString(), "7 5 [2]");
}

TEST(AtomDataAddr, OrderIsIdoRelationCountThenStepsUnsigned) {
  // Each row is below the next.
  const std::vector<std::unique_ptr<TAtomDataAddr>> rows = [] {
    // The rows are pushed one at a time because an initializer list would have to copy its
    // elements, which unique_ptr does not allow.
    std::vector<std::unique_ptr<TAtomDataAddr>> r;
    // The larger layer cannot lift this row above the next one, because the IDO is compared first.
    r.push_back(AddrOf(1, 9, {{9, 9, 0}, {9, 9, 0}}));
    r.push_back(AddrOf(2, 0, {{9, 9, 0}, {9, 9, 0}}));
    r.push_back(AddrOf(2, 1, {}));
    // -1 is 0xFFFFFFFF when read unsigned, so it lies above layer 1.
    r.push_back(AddrOf(2, -1, {}));  // relation words compare unsigned
    r.push_back(AddrOf(2, -1, {{9, 0, 0}}));
    // Two steps rank above one, although attribute 1 is smaller than the 9 in the row before: the
    // count decides before any step is looked at.
    r.push_back(AddrOf(2, -1, {{1, 5, 0}, {1, 0, 0}}));
    r.push_back(AddrOf(2, -1, {{1, 5, 0}, {2, 0, 0}}));
    // The first step settles it, -1 against 5, so the smaller attribute in the second step is not
    // reached.
    r.push_back(AddrOf(2, -1, {{1, -1, 0}, {0, 0, 0}}));  // elements compare unsigned
    r.push_back(AddrOf(3000000000u, 0, {}));              // IDOs compare unsigned
    return r;
  }();
  // Written as i + 1 < size because the size is unsigned. Only neighbours are compared, each pair
  // in both directions.
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    EXPECT_EQ(TAtomValue::Compare(rows[i].get(), rows[i + 1].get()), cmpLess) << i;
    EXPECT_EQ(TAtomValue::Compare(rows[i + 1].get(), rows[i].get()), cmpGreater) << i;
    EXPECT_EQ(TAtomValue::Compare(rows[i].get(), rows[i].get()), cmpEqual) << i;
  }
}

TEST(AtomDataAddr, FlagsCountInSameDataButNotInTheOrder) {
  auto plain = AddrOf(7, 0, {{5, 1, 0}});
  auto flagged = AddrOf(7, 0, {{5, 1, 1}});
  // Two notions of equality meet here. The order, and the coEqual operator with it, skips the
  // flag, while SameData and IsEqual look at the raw bytes, where the flag byte differs.
  EXPECT_EQ(plain->CompareData(*flagged), cmpEqual);
  EXPECT_FALSE(plain->SameData(*flagged));
  EXPECT_FALSE(plain->IsEqual(flagged.get()));
  EXPECT_TRUE(TAtomValue::CompareOp(plain.get(), coEqual, flagged.get()));
}

TEST(AtomDataAddr, SameDataAddrPlaceIgnoresRelationAndFlags) {
  auto a = AddrOf(7, 1, {{5, 2, 0}});
  auto b = AddrOf(7, 2, {{5, 2, 1}});
  // Layers 1 and 2 and flags 0 and 1 differ, yet the place is the same.
  EXPECT_TRUE(SameDataAddrPlace(a.get(), b.get()));
  EXPECT_TRUE(SameDataAddrPlace(a.get(), a.get()));
  // This and the next three lines each change one thing that does count: IDO, element, attribute
  // and number of steps. The temporary address lives until the end of the full expression, so its
  // raw pointer is valid during the call.
  EXPECT_FALSE(SameDataAddrPlace(a.get(), AddrOf(8, 1, {{5, 2, 0}}).get()));
  EXPECT_FALSE(SameDataAddrPlace(a.get(), AddrOf(7, 1, {{5, 3, 0}}).get()));
  EXPECT_FALSE(SameDataAddrPlace(a.get(), AddrOf(7, 1, {{6, 2, 0}}).get()));
  EXPECT_FALSE(SameDataAddrPlace(a.get(), AddrOf(7, 1, {{5, 2, 0}, {1, 0, 0}}).get()));
  // One missing address never matches a present one, whereas two missing ones match each other.
  EXPECT_FALSE(SameDataAddrPlace(a.get(), nullptr));
  EXPECT_TRUE(SameDataAddrPlace(nullptr, nullptr));
  // Two null addresses are equal atoms.
  auto n1 = std::make_unique<TAtomDataAddr>();
  auto n2 = std::make_unique<TAtomDataAddr>();
  EXPECT_TRUE(SameDataAddrPlace(n1.get(), n2.get()));
}

TEST(AtomDataAddr, InsertingStepsIsRefused) {
  auto addr = AddrOf(7, 0, {{1, 0, 0}});
  // An address refuses insertion by raising an error whose whole text is "empty", and its existing
  // step stays as it was.
  EXPECT_EQ(RaisedBy([&] { addr->InsertStep(1, TPathStep{2, 0, 0}); }), "empty");
  EXPECT_EQ(RaisedBy([&] { addr->InsertStepOf(1, 2, 0); }), "empty");
  EXPECT_EQ(RaisedBy([&] { addr->UnsupportedStepOp(3); }), "empty");
  EXPECT_EQ(addr->GetAsString(), "7 1");
  auto path = std::make_unique<TAtomPath>();
  EXPECT_EQ(RaisedBy([&] { path->UnsupportedStepOp(0); }), "empty");
}

TEST(AtomPath, RawLayoutTextAndCreateSteps) {
  // The first list holds attributes, the second elements. The third attribute has no partner and
  // gets element 0. 300 is 0x012C, hence 2C 01 in the raw data.
  auto path = TAtomPath::CreateSteps({3, 4, 300}, {0, 2});
  EXPECT_FALSE(path->IsNull());
  EXPECT_EQ(RawHex(path.get()),
            "03 00 00 00 00 00 00 00 04 00 00 00 02 00 00 00 2C 01 00 00 00 00 00 00");
  EXPECT_EQ(path->GetAsString(), "3/4.2/300");
  // The surplus element 7 has no attribute to go with and is ignored.
  EXPECT_EQ(MakeAtomPath({3, 4, 300}, {0, 2, 0, 7})->GetAsString(), "3/4.2/300");
  EXPECT_TRUE(MakeAtomPath({3, 4, 300}, {0, 2})->IsEqual(path.get()));

  auto none = TAtomPath::CreateSteps({}, {});
  EXPECT_EQ(none->GetCount(), 0);
  EXPECT_EQ(none->GetAsString(), "");
  EXPECT_TRUE(none->GetIsEmpty());
  EXPECT_TRUE(none->IsEqual(std::make_unique<TAtomPath>().get()));
  none->AddStepOf(6, 0, 1);
  EXPECT_FALSE(none->IsNull());
  EXPECT_EQ(StepsOf(*none), "(6,0,1)");
  EXPECT_FALSE(none->GetIsEmpty());
}

TEST(AtomPath, FromArraysOfIdasMissingElementsAreZeroAndWideIdasRefused) {
  // 65535 is the largest attribute that fits the 16-bit field. An element without an attribute
  // makes no step.
  EXPECT_EQ(StepsOf(*AtomPathFromArrays({5, 65535}, {2})), "(5,2,0) (65535,0,0)");
  EXPECT_EQ(AtomPathFromArrays({}, {1})->GetCount(), 0);
  // Cut to 16 bits these would silently turn into 0 and 65535. They must raise instead, and the
  // check asks only that the message names the offending number.
  for (int32_t ida : {65536, -1}) {
    EXPECT_NE(RaisedBy([&] { AtomPathFromArrays({3, ida}, {}); }).find(std::to_string(ida)),
              std::string::npos)
        << ida;
  }
}

TEST(AtomPath, ParsesPathTexts) {
  // The expected steps are what was read before parsing stopped. In "1//2" the second step has no
  // digits, so reading ends after the first one without an error.
  struct Case {
    std::string text;
    std::string steps;
  } cases[] = {
      {"12.3/4/", "(12,3,0) (4,0,0)"},
      {"abc", ""},
      {"", ""},
      {"3/4.2", "(3,0,0) (4,2,0)"},
      {"007.010", "(7,10,0)"},
      {"3x/4", "(3,0,0)"},        // stops at the first stray character
      {"3/4 5", "(3,0,0) (4,0,0)"},
      {" 3", ""},                 // no leading blanks
      {"1//2", "(1,0,0)"},
      {"65535.2147483647", "(65535,2147483647,0)"},
  };
  for (const Case& c : cases) {
    // Starting from step (9,9) shows that old steps are replaced even when the text yields none,
    // as with "abc". The result is then empty but not null.
    auto path = TAtomPath::CreateSteps({9}, {9});
    path->SetAsString(c.text);
    EXPECT_FALSE(path->IsNull()) << c.text;
    EXPECT_EQ(StepsOf(*path), c.steps) << c.text;
  }
  // The text form reads back to the same steps.
  auto path = std::make_unique<TAtomPath>();
  // This holds for texts in the printed form. "3.0" would come back as "3", since element 0 is not
  // written.
  path->SetAsString("1/22.3/65535.4000");
  EXPECT_EQ(path->GetAsString(), "1/22.3/65535.4000");
}

TEST(AtomPath, BadNumbersRaiseAndKeepTheOldSteps) {
  // A dot commits the parser to an element, so a missing number after it raises, unlike a missing
  // step after a slash. 65536 and 2147483648 are each one above the largest attribute and element.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"3./4", "<EConvertError> '' is not a valid integer value"},
      {"3.x", "<EConvertError> '' is not a valid integer value"},
      {"65536", "<EConvertError> '65536' is not a valid integer value"},
      {"1/99999999999", "<EConvertError> '99999999999' is not a valid integer value"},
      {"1.2147483648", "<EConvertError> '2147483648' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    // The old step must survive even where the text begins well: in "1/99999999999" the first step
    // is readable and the second one fails.
    auto path = TAtomPath::CreateSteps({9}, {8});
    EXPECT_EQ(RaisedBy([&] { path->SetAsString(c.text); }), c.error) << c.text;
    EXPECT_EQ(path->GetAsString(), "9.8") << c.text;
  }
}

TEST(AtomPath, OrderIsCountThenSteps) {
  // Step (9,9) is larger than either step of the longer paths, but one step ranks below two.
  auto one = TAtomPath::CreateSteps({9}, {9});
  auto twoLow = TAtomPath::CreateSteps({1, 1}, {});
  auto twoHigh = TAtomPath::CreateSteps({1, 1}, {0, 1});
  auto twoFlagged = TAtomPath::CreateSteps({1, 1}, {0, 1});
  twoFlagged->SetStep(2, TPathStep{1, 1, 1});
  EXPECT_EQ(TAtomValue::Compare(one.get(), twoLow.get()), cmpLess);
  EXPECT_EQ(TAtomValue::Compare(twoLow.get(), twoHigh.get()), cmpLess);
  EXPECT_EQ(TAtomValue::Compare(twoHigh.get(), twoLow.get()), cmpGreater);
  // The flag is again left out of the order, and the next line shows that IsEqual still sees it.
  EXPECT_EQ(TAtomValue::Compare(twoHigh.get(), twoFlagged.get()), cmpEqual);
  EXPECT_FALSE(twoHigh->IsEqual(twoFlagged.get()));
  // A path and an address are different kinds.
  auto addr = TAtomDataAddr::CreateIdo(1);
  // Comparing different kinds raises an error naming both classes instead of giving some order.
  EXPECT_EQ(RaisedBy([&] { TAtomValue::Compare(one.get(), addr.get()); }),
            "Ошибка атомарных типов: TAtomPath и TAtomDataAddr"_cp);
}

TEST(AtomPath, SetCountKeepsTheFirstStepsAndZeroFills) {
  auto path = TAtomPath::CreateSteps({1, 2, 3}, {4, 5, 6});
  // TPathStep lists attribute, flag, element, unlike AddStepOf, which takes the element before the
  // flag. This sets flag 1 and element 4.
  path->SetStep(1, TPathStep{1, 1, 4});
  path->SetCount(1);
  EXPECT_EQ(StepsOf(*path), "(1,4,1)");
  // Growing again gives zero steps. The values cut off by the shrink do not come back.
  path->SetCount(3);
  EXPECT_EQ(StepsOf(*path), "(1,4,1) (0,0,0) (0,0,0)");
  EXPECT_EQ(RawHex(path.get()),
            "01 00 01 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  path->SetCount(0);
  EXPECT_FALSE(path->IsNull());  // only a count above 0 touches the flag
  EXPECT_EQ(TAtomValue::SafeDataSize(path.get()), 0);

  auto fresh = std::make_unique<TAtomPath>();
  // A null path resized to 0 stays null, the counterpart of the non-null path above that stays
  // non-null.
  fresh->SetCount(0);
  EXPECT_TRUE(fresh->IsNull());
  fresh->SetCount(2);
  EXPECT_FALSE(fresh->IsNull());
  EXPECT_EQ(RaisedBy([&] { fresh->SetCount(-1); }),
            "<Exception> List count out of bounds (-1)");

  // Resizing an address keeps its header.
  auto addr = AddrOf(7, 2, {{5, 0, 0}, {9, 3, 0}});
  addr->SetCount(0);
  EXPECT_EQ(RawHex(addr.get()), "07 00 00 00 02 00 00 00");
  // The regrown step is zero and still prints, as "0", between the IDO and the kept layer.
  addr->SetCount(1);
  EXPECT_EQ(addr->GetAsString(), "7 0 [2]");
}

TEST(AtomPath, StepAccessorsAndInsertStep) {
  auto path = TAtomPath::CreateSteps({1, 2}, {});
  // Positions 5 here and 0 below both put the new step in front, although neither is a step number
  // of the path.
  path->InsertStepOf(5, 10, 1);
  EXPECT_EQ(StepsOf(*path), "(10,1,0) (1,0,0) (2,0,0)");
  path->InsertStep(0, TPathStep{11, 1, 0});
  EXPECT_EQ(StepsOf(*path), "(11,0,1) (10,1,0) (1,0,0) (2,0,0)");

  // The last step is still (2,0,0) from the start, and these two calls change it in place. Step 2
  // is the one inserted first, pushed back by the second insertion.
  path->SetLastAttr(20);
  path->SetLastElem(21);
  path->SetStepAttr(2, 30);
  path->SetStepElem(2, 31);
  EXPECT_EQ(path->GetLastAttr(), 20);
  EXPECT_EQ(path->GetLastElem(), 21);
  EXPECT_EQ(path->GetStepAttr(2), 30);
  EXPECT_EQ(path->GetStepElem(2), 31);
  // In the order attribute, flag, element: the setters left flag 0 alone.
  EXPECT_EQ(path->GetLastStep(), (TPathStep{20, 0, 21}));
  path->SetLastStep(TPathStep{40, 1, 41});
  // The first step is (11,0,1): its zero element and its flag leave no trace in the text.
  EXPECT_EQ(path->GetAsString(), "11/30.31/1/40.41");
  EXPECT_EQ(PathFirstAttr(path.get()), 11);
  EXPECT_EQ(PathFirstElem(path.get()), 0);

  auto empty = std::make_unique<TAtomPath>();
  empty->InsertStepOf(1, 3, 4);
  EXPECT_EQ(StepsOf(*empty), "(3,4,0)");
  EXPECT_FALSE(empty->IsNull());
  EXPECT_EQ(PathFirstElem(empty.get()), 4);
  // Both helpers answer 0 for a missing path and for one without steps, so callers cannot tell
  // those from a real 0.
  EXPECT_EQ(PathFirstAttr(nullptr), 0);
  EXPECT_EQ(PathFirstElem(std::make_unique<TAtomPath>().get()), 0);

  // The address's steps start behind its header.
  auto addr = AddrOf(7, 0, {{5, 6, 0}});
  // Read from behind the 8 header bytes. Read from the start of the data, the attribute would come
  // out as 7, the IDO.
  EXPECT_EQ(PathFirstAttr(addr.get()), 5);
  EXPECT_EQ(PathFirstElem(addr.get()), 6);
}

TEST(AtomPath, StepNumbersOutsideTheStepsRaise) {
  auto path = TAtomPath::CreateSteps({1, 2}, {});
  auto empty = std::make_unique<TAtomDataAddr>();
  // An empty atom has its last step at number 0, the count itself, so both "last" accessors report
  // index 0 there.
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"List index out of bounds (0)", [&] { path->GetStep(0); }},
      {"List index out of bounds (3)", [&] { path->GetStepAttr(3); }},
      {"List index out of bounds (3)", [&] { path->SetStepElem(3, 1); }},
      {"List index out of bounds (-1)", [&] { path->SetStep(-1, TPathStep{}); }},
      {"List index out of bounds (0)", [&] { empty->GetLastStep(); }},
      {"List index out of bounds (0)", [&] { empty->SetLastAttr(1); }},
  };
  for (const auto& [message, call] : calls)
    EXPECT_EQ(RaisedBy(call), "<Exception> " + message);
  // The refused setters have left the path untouched.
  EXPECT_EQ(path->GetAsString(), "1/2");
}

TEST(AtomPath, ClonesAndChecksTheKind) {
  auto addr = AddrOf(7, 2, {{5, 0, 1}});
  std::unique_ptr<TAtomDataAddr> copy = CloneAsDataAddr(addr.get());
  EXPECT_EQ(RawHex(copy.get()), RawHex(addr.get()));
  // The copy has its own data, so changing its IDO does not reach the source.
  copy->SetIdo(8);
  EXPECT_EQ(addr->GetIdo(), 7u);
  EXPECT_EQ(CloneAsDataAddr(nullptr), nullptr);
  // The null state is cloned as well: a null atom gives a null atom, not a missing one.
  EXPECT_TRUE(CloneAsDataAddr(std::make_unique<TAtomDataAddr>().get())->IsNull());

  auto path = TAtomPath::CreateSteps({3}, {1});
  EXPECT_EQ(CloneAsPath(path.get())->GetAsString(), "3.1");
  EXPECT_EQ(CloneAsPath(nullptr), nullptr);
  // The class is checked, not the contents. Even a string atom that reads as a path is refused
  // below.
  EXPECT_EQ(RaisedBy([&] { CloneAsPath(addr.get()); }), "<EInvalidCast> Invalid class typecast");
  EXPECT_EQ(RaisedBy([&] { CloneAsDataAddr(path.get()); }),
            "<EInvalidCast> Invalid class typecast");
  auto text = TAtomString::CreateValue("3.1");
  EXPECT_EQ(RaisedBy([&] { CloneAsPath(text.get()); }), "<EInvalidCast> Invalid class typecast");

  // Assign copies the value and the null state through the raw data.
  auto target = AddrOf(1, 1, {{1, 1, 1}, {2, 2, 0}});
  target->Assign(addr.get());
  EXPECT_TRUE(target->IsEqual(addr.get()));
  target->Assign(std::make_unique<TAtomDataAddr>().get());
  EXPECT_TRUE(target->IsNull());
  EXPECT_EQ(target->GetCount(), 0);
  EXPECT_EQ(TAtomValue::GetDebugText(addr.get(), false), "TAtomDataAddr: 7 5 [2]");
}

}  // namespace
}  // namespace zn
