/*
 * Checks how typed values are stored in cells, rebuilt from them, compared, cloned and held in
 * lists. The small value classes defined here differ in kind, content and ancestry, so that each
 * test can tell a decision made by class from one made by the stored kind byte. Saving writes the
 * kind and then the data through a cursor; loading checks the kind before reading. The class
 * registrations are shared by the tests of the suite, and their order decides which class a kind
 * leads to.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Values.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

// The kinds of the test classes lie far from those of the system's own values.
constexpr uint8_t kNumberKind = 201;
constexpr uint8_t kMarkKind = 202;
// This is the kind of TLateValue; TTwinValue carries kNumberKind in spite of its name.
constexpr uint8_t kTwinKind = 203;

// A value without data.
class TMarkValue : public TCustomValue {
  ZN_VALUE_CLASS(TMarkValue, TCustomValue, kMarkKind)

 public:
  void WriteTo(TValueCursor&) const override {}
  void ReadFrom(TValueCursor&) override {}
  void Assign(const TCustomValue&) override {}
};

// A 32-bit number.
class TNumberValue : public TCustomValue {
  ZN_VALUE_CLASS(TNumberValue, TCustomValue, kNumberKind)

 public:
  TNumberValue() = default;
  explicit TNumberValue(int32_t n) : N(n) {}

  std::string GetText() const override { return std::to_string(N); }
  bool IsEmpty() const override { return N == 0; }
  bool IsEqual(const TCustomValue& other) const override {
    // The cast is unchecked, so the other value must be a TNumberValue or a descendant of it.
    // SameAs refuses values of different classes even when their content is equal.
    return static_cast<const TNumberValue&>(other).N == N;
  }
  // Must agree with the four bytes that WriteTo and ReadFrom take from the cursor; change the
  // three together.
  int32_t DataSize() const override { return 4; }
  void WriteTo(TValueCursor& cursor) const override { PutI32(cursor.Take(4), N); }
  // Take raises an error when fewer than four bytes are left, so a cut cell fails here instead of
  // giving a partial number.
  void ReadFrom(TValueCursor& cursor) override { N = GetI32(cursor.Take(4)); }
  void Assign(const TCustomValue& source) override {
    N = static_cast<const TNumberValue&>(source).N;
  }

  int32_t N = 0;
};

// Another class with the same kind and content as TNumberValue.
class TTwinValue : public TNumberValue {
  ZN_VALUE_CLASS(TTwinValue, TNumberValue, kNumberKind)

 public:
  using TNumberValue::TNumberValue;
};

// A subclass that keeps its parent's kind.
class TSubNumberValue : public TNumberValue {
  // Declared without a kind, so ValueKind is inherited and answers kNumberKind.
  ZN_CLASS(TSubNumberValue, TNumberValue)
};

// A subclass with a kind of its own.
class TLateValue : public TMarkValue {
  ZN_VALUE_CLASS(TLateValue, TMarkValue, kTwinKind)
};

class StoredValues : public test::CellTempFolder {
 protected:
  static void SetUpTestSuite() {
    static bool registered = false;
    // Registrations are counted, so setting the suite up again in the same process must not add a
    // second set.
    if (registered) return;
    registered = true;
    // TNumberValue has to come before TTwinValue: both have kind 201, and the lookup returns the
    // class registered first.
    RegisterValueClasses({&TNumberValue::StaticClass(), &TMarkValue::StaticClass(),
                          &TTwinValue::StaticClass(), &TLateValue::StaticClass()});
  }
};

TEST_F(StoredValues, StoredFormIsKindByteThenData) {
  TMarkValue mark;
  TCellPtr empty(SaveToCell(&mark));
  // The leading 05 is the length of the whole cell: four header bytes and the kind, 0xCA = 202.
  // The number below adds four data bytes, which makes 09, and is stored lowest byte first.
  EXPECT_EQ(test::CellBytes(empty.get()), test::HexBytes("05 00 00 0A CA"));

  TNumberValue n(0x01020304);
  TCellPtr cell(SaveToCell(&n));
  EXPECT_EQ(test::CellBytes(cell.get()), test::HexBytes("09 00 00 0A C9 04 03 02 01"));
  TNumberValue back;
  LoadFromCell(back, cell.get());
  EXPECT_EQ(back.N, 0x01020304);
  EXPECT_EQ(TCustomValue::CreateFromCell<TNumberValue>(cell.get())->N, 0x01020304);

  EXPECT_EQ(SaveToCell(nullptr), nullptr);
  LoadFromCell(back, nullptr);  // nothing
  EXPECT_EQ(back.N, 0x01020304);
}

TEST_F(StoredValues, AForeignOrDamagedCellIsRefused) {
  TNumberValue n(7);
  // The temporary value lives until the end of this statement, long enough to be saved; the cell
  // is used after it is gone.
  TCellPtr foreign(SaveToCell(std::make_unique<TMarkValue>().get()));
  EXPECT_EQ(test::ErrorOf([&] { LoadFromCell(n, foreign.get()); }), "Несовпадение типов"_cp);
  // The kind is checked before any data is read, so the refused load leaves the old number in
  // place.
  EXPECT_EQ(n.N, 7);
  // A cell without even a kind byte is reported as a type mismatch, not as missing data.
  TCellPtr noKind(CellCreate(CELL_ROUTE, nullptr, 0));
  EXPECT_EQ(test::ErrorOf([&] { LoadFromCell(n, noKind.get()); }), "Несовпадение типов"_cp);
  // The kind is right but two bytes of the number are missing.
  const uint8_t shortData[] = {kNumberKind, 1, 2};
  TCellPtr cut(CellCreate(CELL_ROUTE, shortData, 3));
  EXPECT_EQ(test::ErrorOf([&] { LoadFromCell(n, cut.get()); }),
            "Данные значения выходят за пределы ячейки"_cp);
}

TEST_F(StoredValues, CellsRecreateTheirRegisteredClass) {
  TNumberValue n(42);
  TCellPtr cell(SaveToCell(&n));
  std::unique_ptr<TCustomValue> made = CreateValueFromCell(cell.get());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassType(), TNumberValue::StaticClass());  // registered first of its kind
  EXPECT_EQ(made->GetText(), "42");
  EXPECT_EQ(CreateValueFromCell(nullptr), nullptr);

  const uint8_t unknown[] = {250};
  TCellPtr strange(CellCreate(CELL_ROUTE, unknown, 1));
  EXPECT_EQ(test::ErrorOf([&] { CreateValueFromCell(strange.get()); }),
            "Не зарегистрирован класс значения с типом 250"_cp);

  EXPECT_EQ(FindValueClass(kNumberKind), &TNumberValue::StaticClass());
  EXPECT_EQ(FindValueClass(kTwinKind), &TLateValue::StaticClass());
  EXPECT_EQ(FindValueClass(250), nullptr);
  EXPECT_EQ(TSubNumberValue().ValueKind(), kNumberKind);
}

// A class that a unit registers at its start and takes out at its end.
class TUnitValue : public TMarkValue {
  ZN_VALUE_CLASS(TUnitValue, TMarkValue, 251)
};

TEST_F(StoredValues, AClassTakenOutAgainIsFoundOnlyWhileARegistrationRemains) {
  // Two registrations of one class need two removals. After the first removal kind 251 is still
  // found, after the second it is not, and a third does nothing.
  RegisterValueClasses({&TUnitValue::StaticClass()});
  RegisterValueClasses({&TUnitValue::StaticClass()});
  UnregisterValueClasses({&TUnitValue::StaticClass()});
  EXPECT_EQ(FindValueClass(251), &TUnitValue::StaticClass());
  UnregisterValueClasses({&TUnitValue::StaticClass()});
  EXPECT_EQ(FindValueClass(251), nullptr);
  UnregisterValueClasses({&TUnitValue::StaticClass()});  // nothing left to take out
  EXPECT_EQ(FindValueClass(kNumberKind), &TNumberValue::StaticClass());
}

TEST_F(StoredValues, ComparingCloningAndTexts) {
  TNumberValue a(5), b(5), c(6);
  TTwinValue twin(5);
  EXPECT_TRUE(SameAs(nullptr, nullptr));
  EXPECT_FALSE(SameAs(&a, nullptr));
  EXPECT_FALSE(SameAs(nullptr, &a));
  EXPECT_TRUE(SameAs(&a, &b));
  EXPECT_FALSE(SameAs(&a, &c));
  EXPECT_FALSE(SameAs(&a, &twin));  // equal content, other class

  std::unique_ptr<TCustomValue> copy = Clone(&twin);
  // The copy is a TTwinValue although a lookup of its kind would give TNumberValue, so cloning
  // follows the object's class and not the kind.
  EXPECT_EQ(copy->ClassType(), TTwinValue::StaticClass());
  EXPECT_TRUE(SameAs(copy.get(), &twin));
  EXPECT_EQ(Clone(nullptr), nullptr);

  EXPECT_EQ(GetTextNilSafe(nullptr), "[nil]");
  EXPECT_EQ(GetTextNilSafe(&a), "5");
  TMarkValue mark;
  // TMarkValue defines neither GetText nor IsEmpty; the inherited ones answer with the class name
  // and with false.
  EXPECT_EQ(GetTextNilSafe(&mark), "TMarkValue");
  EXPECT_TRUE(IsEmptyOrNil(nullptr));
  EXPECT_FALSE(IsEmptyOrNil(&mark));
  EXPECT_TRUE(IsEmptyOrNil(std::make_unique<TNumberValue>(0).get()));
}

TEST_F(StoredValues, ValueListsOwnTheirValues) {
  TValueList list;
  EXPECT_EQ(list.FreeMode(), freeObject);
  // The list is in freeObject mode and takes over the new object, so the test must not delete it.
  list.Add(AsItem(new TNumberValue(1)));
  list.Add(AsItem(new TMarkValue));
  EXPECT_EQ(list.GetItem(0)->GetText(), "1");
  EXPECT_EQ(list.GetItem(1)->GetText(), "TMarkValue");
  EXPECT_NE(TValueList::StaticClass().CreateInstance(), nullptr);
}

}  // namespace
}  // namespace zn
