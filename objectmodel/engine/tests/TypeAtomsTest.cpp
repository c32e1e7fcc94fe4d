// The atoms for types and attributes: which class a type's values have, and the plain
// and interval atoms made for it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/omTypeAtoms.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::ErrorOf;
using test::ErrorOfClass;

// Writes an atom's data as upper-case hex pairs with one space between bytes and none at the end;
// data of size 0 gives an empty string. The high half of each byte comes first, so 9 becomes "09".
std::string Hex(const TAtomValue* atom) {
  const auto* data = static_cast<const uint8_t*>(TAtomValue::SafeData(atom));
  std::string text;
  for (int32_t i = 0; i < TAtomValue::SafeDataSize(atom); ++i) {
    static const char digits[] = "0123456789ABCDEF";
    if (i > 0) text += ' ';
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

// The standard types with the atom classes the meta constructor gives the ones used
// here, a user class and a structure.
class TypeAtomsTest : public ::testing::Test {
 protected:
  // Only types 4, 10 and 11 receive an atom class. Type 15 is left without one on purpose: tests
  // below use it as the listed type that has no class cached.
  void SetUp() override {
    test::AddStandardTypes(decl_);
    decl_.GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    decl_.GetType(10)->SetAtomClass(&TAtomString::StaticClass());
    decl_.GetType(11)->SetAtomClass(&TAtomDate::StaticClass());
    order_ = AddType(decl_, "Order", tkClass, {31});
    point_ = AddType(decl_, "Point", tkStruct, {28});
  }

  TDeclaration decl_;
  // Both pointers refer to types held by decl_, which must outlive their use.
  TType* order_ = nullptr;
  TType* point_ = nullptr;
};

TEST_F(TypeAtomsTest, ATypeGivesItsOwnAtomClassAndAClassTypeDataAddresses) {
  EXPECT_EQ(GetAtomValueClass(decl_, 4), &TAtomLogic::StaticClass());
  EXPECT_EQ(GetAtomValueClass(decl_, 11), &TAtomDate::StaticClass());
  EXPECT_EQ(GetAtomValueClass(decl_, order_->IDT), &TAtomDataAddr::StaticClass());
  EXPECT_EQ(GetAtomValueClass(decl_, 30), &TAtomDataAddr::StaticClass());
  // A structure has no fallback, whereas a class type without an atom class falls back to data
  // addresses.
  EXPECT_EQ(GetAtomValueClass(decl_, point_->IDT), nullptr);
  EXPECT_EQ(GetAtomValueClass(decl_, 15), nullptr) << "no class cached";
  // IDT 0 is a valid question with a nil answer, while 99, outside the table, raises EListError.
  EXPECT_EQ(GetAtomValueClass(decl_, 0), nullptr);
  EXPECT_NE(ErrorOfClass<EListError>([&] { GetAtomValueClass(decl_, 99); }), "<no error>");
  // A class set on the type itself takes precedence over the data address fallback.
  order_->SetAtomClass(&TAtomString::StaticClass());
  EXPECT_EQ(GetAtomValueClass(decl_, order_->IDT), &TAtomString::StaticClass());
}

// The class a type at hand carries is taken only where the lookup by its IDT would find
// that very type; a class type without a class of its own is left to the lookup.
TEST_F(TypeAtomsTest, TheListedClassIsTheTypesOwnOnlyForTheTypeListedAtItsIDT) {
  // Carries the IDT of the string type but is a different object from the one in the table. Its
  // date class differs from the listed string class, so a wrong answer would show.
  TType copy(&decl_);
  copy.IDT = 10;
  copy.SetAtomClass(&TAtomDate::StaticClass());
  TType unlisted(&decl_);
  unlisted.SetAtomClass(&TAtomDate::StaticClass());
  TType beyond(&decl_);
  // One more than the count is outside the table, so the check has to test the range before it
  // reads the entry.
  beyond.IDT = decl_.Types().Count() + 1;
  beyond.SetAtomClass(&TAtomDate::StaticClass());
  // Built without a declaration, so there is no table to look in and the answer must still be nil.
  TType outside;
  outside.SetAtomClass(&TAtomDate::StaticClass());
  struct TCase {
    const char* name;
    const TType* type;
    const TAtomClass* expected;
  };
  const TCase cases[] = {
      {"a listed type", decl_.GetType(10), &TAtomString::StaticClass()},
      {"another listed type", decl_.GetType(11), &TAtomDate::StaticClass()},
      {"a listed type without a class", decl_.GetType(15), nullptr},
      {"a class type without a class", order_, nullptr},
      {"a copy at a listed IDT", &copy, nullptr},
      {"a type never listed", &unlisted, nullptr},
      {"an IDT beyond the table", &beyond, nullptr},
      {"a type of no declaration", &outside, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListedAtomClass(*c.type), c.expected);
    // A nil answer does not promise that the lookup is nil too: for order_ the lookup gives
    // TAtomDataAddr. The two are therefore compared only when a class was returned.
    if (c.expected != nullptr) {
      EXPECT_EQ(GetAtomValueClass(decl_, c.type->IDT), c.expected);
    }
  }
}

TEST_F(TypeAtomsTest, AtomsOfATypeArePlainOrRangesWithTheGivenData) {
  std::unique_ptr<TAtomValue> text = CreateAtomOfType(decl_, 10, 0, 3, "abc");
  EXPECT_EQ(text->ClassType(), TAtomString::StaticClass());
  EXPECT_EQ(text->GetAsString(), "abc");
  // Size 0 with no data makes a null atom of the class, not an error.
  EXPECT_TRUE(CreateAtomOfType(decl_, 10, 0, 0, nullptr)->IsNull());

  // Two four-byte little-endian bounds, 1 and 9, which together make the 8 bytes passed for a date
  // range.
  const uint8_t bounds[] = {1, 0, 0, 0, 9, 0, 0, 0};
  std::unique_ptr<TAtomValue> range = CreateAtomOfType(decl_, 11, 1, 8, bounds);
  ASSERT_EQ(range->ClassType(), TAtomRange::StaticClass());
  EXPECT_EQ(static_cast<TAtomRange&>(*range).GetItemClass(), &TAtomDate::StaticClass());
  EXPECT_EQ(Hex(range.get()), "01 00 00 00 09 00 00 00");
  std::unique_ptr<TAtomValue> empty = CreateAtomOfType(decl_, 11, 1, 0, nullptr);
  EXPECT_TRUE(empty->IsNull());
  // Even a null range knows the class of its bounds.
  EXPECT_EQ(static_cast<TAtomRange&>(*empty).GetItemClass(), &TAtomDate::StaticClass());
  // Four bytes would hold only one of the two bounds.
  EXPECT_EQ(ErrorOf([&] { CreateAtomOfType(decl_, 11, 1, 4, bounds); }),
            "передан некорректный размер данных"_cp)
      << "the data of a range is checked against its size";

  // An eight-byte address whose first byte is the IDO, 7. Its text ends with a space, which the
  // comparison includes.
  const uint8_t addr[] = {7, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(CreateAtomOfType(decl_, order_->IDT, 0, 8, addr)->GetAsString(), "7 ");

  // Only 0 (plain) and 1 (range) are accepted; 2 is the first value outside.
  EXPECT_EQ(ErrorOf([&] { CreateAtomOfType(decl_, 11, 2, 0, nullptr); }),
            "CASE OUT OF RANGE: AComplex");
  EXPECT_EQ(ErrorOf([&] { CreateAtomOfType(decl_, point_->IDT, 0, 0, nullptr); }),
            "AtomValueClass = nil");
  // Both the type and the complexity are wrong here, so the message tells which check runs first.
  EXPECT_EQ(ErrorOf([&] { CreateAtomOfType(decl_, point_->IDT, 2, 0, nullptr); }),
            "AtomValueClass = nil")
      << "the class is asked first";
  EXPECT_NE(ErrorOf([&] { CreateAtomOfType(decl_, 10, 1, 0, nullptr); }), "<no error>")
      << "a string has no fixed size for bounds";
}

TEST_F(TypeAtomsTest, AnAttributesAtomsFollowItsValueAndKeyTypes) {
  TAttr* when = AddAttr(*order_, "when", decl_.GetType(11));
  EXPECT_EQ(CreateAtomForAttr(*when)->ClassType(), TAtomDate::StaticClass());
  EXPECT_TRUE(CreateAtomForAttr(*when)->IsNull());
  // The same attribute and type now give a range: the choice is read from the physics byte on each
  // call.
  when->Physic = 0x04;  // an interval
  EXPECT_EQ(CreateAtomForAttr(*when)->ClassType(), TAtomRange::StaticClass());
  // No key type has been set on this attribute, and that ends in the same error as a type without
  // an atom class.
  EXPECT_EQ(ErrorOf([&] { CreateKeyAtomForAttr(*when); }), "AtomValueClass = nil");

  TAttr* lines = AddAttr(*order_, "lines", point_, 0x10);
  EXPECT_EQ(ErrorOf([&] { CreateAtomForAttr(*lines); }), "AtomValueClass = nil");
  // The key atom depends on KeyType alone, so it can be made although the value type, a structure,
  // has none.
  lines->KeyType = decl_.GetType(10);
  EXPECT_EQ(CreateKeyAtomForAttr(*lines)->ClassType(), TAtomString::StaticClass());
  lines->KeyType = decl_.GetType(11);
  // KeyComplex does for the key what the interval bit does for the value: 1 makes a range, and 3
  // is refused.
  lines->KeyComplex = 1;
  EXPECT_EQ(CreateKeyAtomForAttr(*lines)->ClassType(), TAtomRange::StaticClass());
  lines->KeyComplex = 3;
  EXPECT_EQ(ErrorOf([&] { CreateKeyAtomForAttr(*lines); }), "CASE OUT OF RANGE: AComplex");
}

}  // namespace
}  // namespace zn
