// Named-value trees and the saving of published properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {
namespace {

// The names of the entries of the maker's current node, child 1 skipped.
std::vector<std::string> EntryNames(TObjMaker& maker) {
  std::vector<std::string> names;
  // An entry is a node whose child 1 is the name. The level object enters the entry and goes back
  // when it is destroyed, so each round starts from the same node.
  for (int32_t i = 2; i <= maker.ChildCount(0); ++i) {
    TMakerLevel level(maker, i);
    names.push_back(maker.ReadStr(1));
  }
  return names;
}

TEST(NamedValuesTest, EntriesAreKeptSortedWithChildOneEmpty) {
  auto maker = TObjMaker::CreateNew();
  for (const char* name : {"b", "a", "c"})
    TComponentSaver::StoreValue(*maker, name, StrToCell(std::string("v") + name));
  // The empty first child is counted as well: three entries take the places 2 to 4.
  EXPECT_EQ(maker->ChildCount(0), 4);
  EXPECT_EQ(maker->GetCell(1), nullptr);
  EXPECT_TRUE(TComponentSaver::IsSortedForm(*maker));
  EXPECT_EQ(EntryNames(*maker), (std::vector<std::string>{"a", "b", "c"}));
  for (int32_t i = 2; i <= 4; ++i) {
    TMakerLevel level(*maker, i);
    // An entry consists of two children, its name and its value.
    EXPECT_EQ(maker->ChildCount(0), 2);
  }

  // Storing under a name already present replaces the value, here even a string by an integer, and
  // adds no entry. The neighbours keep theirs.
  TComponentSaver::StoreValue(*maker, "a", IntToCell(7));
  EXPECT_EQ(maker->ChildCount(0), 4);
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, "a")), 7);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*maker, "b")), "vb");
  EXPECT_EQ(TComponentSaver::FindValue(*maker, "d"), nullptr);
  // The empty first child is not an entry with an empty name, so searching for "" finds nothing.
  EXPECT_EQ(TComponentSaver::FindValue(*maker, ""), nullptr);
}

TEST(NamedValuesTest, NamesDifferingInCaseAreTwoEntries) {
  auto maker = TObjMaker::CreateNew();
  TComponentSaver saver(*maker);
  saver.WriteValue("Name", IntToCell(1));
  saver.WriteValue("name", IntToCell(2));
  saver.WriteValue("Имя"_cp, IntToCell(3));
  saver.WriteValue("имя"_cp, IntToCell(4));
  // Four entries and the empty first child. Neither Latin nor Cyrillic names may be merged by
  // case.
  EXPECT_EQ(maker->ChildCount(0), 5);
  EXPECT_EQ(CellToInt(saver.ReadValue("Name")), 1);
  EXPECT_EQ(CellToInt(saver.ReadValue("name")), 2);
  EXPECT_EQ(CellToInt(saver.ReadValue("Имя"_cp)), 3);
  EXPECT_EQ(CellToInt(saver.ReadValue("имя"_cp)), 4);
}

// Many names in a shuffled order: every one is found, and the node stays in locale order.
TEST(NamedValuesTest, ShuffledInsertionsStayOrderedAndFound) {
  std::vector<std::string> names;
  // 131 is prime, so i * 7 % 131 gives a different number for each i below 131 and the 120 names
  // have no duplicates. A repeated name would replace an entry and upset the counts below.
  for (int i = 0; i < 120; ++i) names.push_back("k" + std::to_string(i * 7 % 131));
  names.push_back("Ключ"_cp);
  names.push_back("ключ"_cp);
  // The fixed seed makes a failing order repeatable with the same library.
  std::mt19937 random(5);
  std::shuffle(names.begin(), names.end(), random);
  auto maker = TObjMaker::CreateNew();
  for (std::size_t i = 0; i < names.size(); ++i)
    TComponentSaver::StoreValue(*maker, names[i], IntToCell(static_cast<int32_t>(i)));
  std::vector<std::string> stored = EntryNames(*maker);
  ASSERT_EQ(stored.size(), names.size());
  // The order checked is the one of AnsiCompareStr, not that of the byte values. A change of the
  // comparison would leave nodes stored earlier in an order the search does not expect.
  EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end(), [](const auto& a, const auto& b) {
    return AnsiCompareStr(a, b) < 0;
  }));
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, names[i])), static_cast<int32_t>(i));
}

TEST(NamedValuesTest, OldListFormIsScannedAndNeverReordered) {
  auto maker = TObjMaker::CreateNew();
  // The names are added out of order on purpose: a search that relied on sorting could miss some
  // of them.
  maker->AddNamed("c", IntToCell(3));
  maker->AddNamed("a", IntToCell(1));
  maker->AddNamed("b", IntToCell(2));
  EXPECT_FALSE(TComponentSaver::IsSortedForm(*maker));
  // A copy of the whole tree from before the lookups, to be compared with one taken after them.
  // Both are separate blocks and are freed at the end.
  PCell before = CellObjCopy(maker->Obj());
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, "a")), 1);
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, "b")), 2);
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, "c")), 3);
  EXPECT_EQ(TComponentSaver::FindValue(*maker, "A"), nullptr);
  PCell after = CellObjCopy(maker->Obj());
  EXPECT_TRUE(CellEqual(before, after));
  CellObjFree(before);
  CellObjFree(after);
}

// --- Published properties ----------------------------------------------------------

inline constexpr uint8_t kMarkKind = 201;

// A small value class for properties that hold a value object. Its four data bytes are the number,
// low byte first, so 42 is 2A 00 00 00. DataSize, WriteTo and ReadFrom must agree on these four
// bytes.
class TMark : public TCustomValue {
  ZN_VALUE_CLASS(TMark, TCustomValue, kMarkKind)

 public:
  int32_t Value = 0;
  // Zero counts as empty, and the saver leaves empty values out. A test that wants the property
  // stored has to set another number.
  bool IsEmpty() const override { return Value == 0; }
  int32_t DataSize() const override { return 4; }
  void WriteTo(TValueCursor& cursor) const override {
    uint8_t* p = cursor.Take(4);
    // The shift works on the unsigned value, so negative numbers are split into their bytes as
    // well.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(Value) >> (8 * i));
  }
  void ReadFrom(TValueCursor& cursor) override {
    const uint8_t* p = cursor.Take(4);
    // Gathered in an unsigned number, so that a high byte of 80 or more can be shifted into the
    // top bits.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    Value = static_cast<int32_t>(v);
  }
  void Assign(const TCustomValue& source) override { Value = CheckedCast<TMark>(source).Value; }
};

class TInner : public TObject {
  ZN_CLASS(TInner, TObject)

 public:
  std::string Title;
};

enum TShade : int32_t { shRed, shGreen, shBlue };

// Has one property of each kind the saver handles. The starting values of Width, Shade and Visible
// equal the defaults given at registration, so a fresh object stores none of the three.
class TThing : public TObject {
  ZN_CLASS(TThing, TObject)

 public:
  int32_t Width = 5;
  int32_t Count = 0;
  TShade Shade = shRed;
  bool Visible = false;
  std::string Caption;
  uint32_t Options = 0;
  // Starts out null and is created by loading, through the setter that takes the new object over.
  std::unique_ptr<TMark> Mark;
  // Exists from the start. Its setter does nothing, so loading has to fill this object in place.
  std::unique_ptr<TInner> Inner = std::make_unique<TInner>();
};

// Adds a property of a kind that cannot be saved to those inherited from TThing, for the refusal
// test.
class TFloatThing : public TThing {
  ZN_CLASS(TFloatThing, TThing)

 public:
  double Ratio = 0;
};

void RegisterThingProps() {
  // The accessors are plain functions without a bound object, so one registration serves all
  // instances. In the set property the position of a name is its bit: "a" is bit 0, "c" is bit 2.
  RegisterPublishedProps(TInner::StaticClass(), {
      TextProp<TInner>("Title", [](const TInner& o) { return o.Title; },
                       [](TInner& o, std::string_view v) { o.Title = v; }),
  });
  RegisterPublishedProps(TThing::StaticClass(), {
      OrdinalProp<TThing>("Width", TPropKind::Integer, 5, [](const TThing& o) { return o.Width; },
                          [](TThing& o, int32_t v) { o.Width = v; }),
      OrdinalProp<TThing>("Count", TPropKind::Integer, std::nullopt,
                          [](const TThing& o) { return o.Count; },
                          [](TThing& o, int32_t v) { o.Count = v; }),
      OrdinalProp<TThing>("Shade", TPropKind::Enumeration, shRed,
                          [](const TThing& o) { return o.Shade; },
                          [](TThing& o, int32_t v) { o.Shade = static_cast<TShade>(v); },
                          {"shRed", "shGreen", "shBlue"}),
      OrdinalProp<TThing>("Visible", TPropKind::Boolean, 0,
                          [](const TThing& o) { return o.Visible ? 1 : 0; },
                          [](TThing& o, int32_t v) { o.Visible = v != 0; }),
      TextProp<TThing>("Caption", [](const TThing& o) { return o.Caption; },
                       [](TThing& o, std::string_view v) { o.Caption = v; }),
      OrdinalProp<TThing>("Options", TPropKind::Set, std::nullopt,
                          [](const TThing& o) { return static_cast<int32_t>(o.Options); },
                          [](TThing& o, int32_t v) { o.Options = static_cast<uint32_t>(v); },
                          {"a", "b", "c"}),
      ObjectProp<TThing>("Mark", TMark::StaticClass(),
                         [](const TThing& o) { return o.Mark.get(); },
                         [](TThing& o, std::unique_ptr<TObject> v) {
                           // Takes the object over from the smart pointer. The cast is unchecked
                           // and relies on the loader making the object from the class declared
                           // above, TMark.
                           o.Mark.reset(static_cast<TMark*>(v.release()));
                         }),
      ObjectProp<TThing>("Inner", TInner::StaticClass(),
                         [](const TThing& o) { return o.Inner.get(); },
                         [](TThing&, std::unique_ptr<TObject>) {}),
  });
  // Registered with a name and a kind but no accessors, so there is no way to read or write its
  // value.
  RegisterPublishedProps(TFloatThing::StaticClass(), {OpaqueProp("Ratio", TPropKind::Float)});
}

class ComponentSaverTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterThingProps(); }
  // The registrations outlive a single test, so they are removed again and each test starts from a
  // fresh one.
  void TearDown() override {
    for (const TClassInfo* c :
         {&TInner::StaticClass(), &TThing::StaticClass(), &TFloatThing::StaticClass()})
      UnregisterPublishedProps(*c);
  }
  // The properties of the thing, saved: a maker owning the packed block.
  static std::unique_ptr<TObjMaker> Saved(TThing& thing) {
    return TObjMaker::CreateOn(TComponentSaver::SaveToCell(thing), true);
  }
};

TEST_F(ComponentSaverTest, StoresWhatDiffersFromTheDefaults) {
  // Width, Shade, Visible and Caption are at their defaults, and Mark is null, so none of them is
  // written. Inner is written because the nested object exists, even with an empty title.
  TThing thing;
  auto saved = Saved(thing);
  // Only the integer without a default and the set are written for a fresh object.
  EXPECT_EQ(EntryNames(*saved), (std::vector<std::string>{"Count", "Inner", "Options"}));
  // Without a default there is nothing to compare with, so even 0 is stored. The empty set is
  // stored in the same way, as an empty string.
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*saved, "Count")), 0);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*saved, "Options")), "");

  thing.Width = 6;
  thing.Shade = shBlue;
  thing.Visible = true;
  thing.Caption = "Заголовок"_cp;
  // Bits 0 and 2 are set, which are the names "a" and "c". The set is stored as these names joined
  // by a comma, not as a number.
  thing.Options = 0b101;
  thing.Mark = std::make_unique<TMark>();
  thing.Mark->Value = 42;
  thing.Inner->Title = "in";
  saved = Saved(thing);
  // The whole tree comes out as one packed block, and the lookups below work on it directly.
  EXPECT_TRUE(CellObjIsPacked(saved->Obj()));
  const struct {
    const char* name;
    uint8_t type;
  } cases[] = {{"Width", CELL_INT}, {"Shade", CELL_INT}, {"Visible", CELL_INT},
               {"Caption", CELL_STR}, {"Options", CELL_STR}, {"Mark", CELL_ROUTE},
               {"Inner", CELL_OBJECT}};
  for (const auto& c : cases)
    EXPECT_EQ(CellGetType(TComponentSaver::FindValue(*saved, c.name)), c.type) << c.name;
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*saved, "Width")), 6);
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*saved, "Shade")), shBlue);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*saved, "Options")), "a,c");
  PCell mark = CellCopy(TComponentSaver::FindValue(*saved, "Mark"));
  // The value object is stored exactly as its own SaveToCell writes it, so the two cells must be
  // equal byte for byte.
  PCell expected = SaveToCell(thing.Mark.get());
  EXPECT_TRUE(CellEqual(mark, expected));
  CellFree(mark);
  CellFree(expected);
  // Passes false because the nested block belongs to the saved tree. This maker does not free it
  // and must not be used after that tree is gone.
  auto inner = TObjMaker::CreateOn(TComponentSaver::FindValue(*saved, "Inner"), false);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*inner, "Title")), "in");
  // An empty value is not written.
  thing.Mark->Value = 0;
  // The temporary maker owns the tree and ends with this statement, so the result may only be
  // compared with null, not kept.
  EXPECT_EQ(TComponentSaver::FindValue(*Saved(thing), "Mark"), nullptr);
}

TEST_F(ComponentSaverTest, LoadsWhatWasSavedAndLeavesMissingNames) {
  TThing source;
  source.Width = 9;
  source.Count = -3;
  source.Shade = shGreen;
  source.Visible = true;
  source.Caption = "x";
  source.Options = 0b110;
  source.Mark = std::make_unique<TMark>();
  source.Mark->Value = 17;
  source.Inner->Title = "nested";
  PCell block = TComponentSaver::SaveToCell(source);

  TThing target;
  TComponentSaver::LoadFromCell(target, block);
  // Freed before the checks, so the loaded object must hold its own copies and nothing that points
  // into the block.
  CellObjFree(block);
  EXPECT_EQ(target.Width, 9);
  EXPECT_EQ(target.Count, -3);
  EXPECT_EQ(target.Shade, shGreen);
  EXPECT_TRUE(target.Visible);
  EXPECT_EQ(target.Caption, "x");
  EXPECT_EQ(target.Options, 0b110u);
  // Stops the test if the object was not created, since the next line reads through the pointer.
  ASSERT_NE(target.Mark, nullptr);  // made from the declared class
  EXPECT_EQ(target.Mark->Value, 17);
  EXPECT_EQ(target.Inner->Title, "nested");

  // A tree without the names leaves the current values.
  auto empty = TObjMaker::CreateNew();
  // A name missing from the tree does not reset the property. Whoever needs the defaults back has
  // to load into a fresh object.
  TComponentSaver::LoadObject(target, *empty);
  EXPECT_EQ(target.Width, 9);
  EXPECT_EQ(target.Caption, "x");
  EXPECT_EQ(target.Mark->Value, 17);
}

TEST_F(ComponentSaverTest, RefusesUnsupportedKindsAndWrongCells) {
  TFloatThing floating;
  try {
    PCell cell = TComponentSaver::SaveToCell(floating);
    // Reached only when saving unexpectedly succeeds; the block is then freed before the failure
    // is reported.
    CellObjFree(cell);
    FAIL() << "a float property was saved";
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "Неподдерживаемый тип свойства"_cp);
  }
  auto maker = TObjMaker::CreateNew();
  // The cell itself is a good integer, so the refusal can only come from the kind of the property.
  TComponentSaver::StoreValue(*maker, "Ratio", IntToCell(1));
  try {
    TComponentSaver::LoadObject(floating, *maker);
    FAIL() << "a float property was loaded";
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "Неподдерживаемый тип свойства"_cp);
  }

  TThing thing;
  auto wrong = TObjMaker::CreateNew();
  // The text "7" is not converted: an integer property accepts an integer cell only.
  TComponentSaver::StoreValue(*wrong, "Width", StrToCell("7"));
  try {
    TComponentSaver::LoadObject(thing, *wrong);
    FAIL() << "a STR was read as an integer";
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "Ячейка не является целым числом"_cp);
  }
  // The failed load has left the property at its starting value.
  EXPECT_EQ(thing.Width, 5);

  // A nested object's value of another type is refused, not walked as references.
  auto notObject = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*notObject, "Inner", StrToCell("\x01\x02\x03\x04\x05\x06\x07\x08"));
  try {
    TComponentSaver::LoadObject(thing, *notObject);
    FAIL() << "a STR was read as an object";
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "Значение свойства не является объектом"_cp);
  }
  // The owner frees the cell even though the call throws. A string cell is not a tree of
  // properties and is refused as a whole.
  TCellPtr text(StrToCell("abc"));
  EXPECT_THROW(TComponentSaver::LoadFromCell(thing, text.get()), EZnException);
}

}  // namespace
}  // namespace zn
