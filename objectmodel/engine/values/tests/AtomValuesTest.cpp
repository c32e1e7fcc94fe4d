// The base contract of atoms: kind guessing, comparison, null and empty, copies, typed
// access, class descriptors, value lists and the unit's start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Lists.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/engine/values/tests/AtomTestSupport.h"

namespace zn {
namespace {

using test::RaisedBy;
using test::RawHex;

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::EngineValuesEnvironment);

// Each row goes through the whole path: the class chosen, the stored bytes, and the text written
// back. The bytes are little-endian, so 10:15 is 10 * 3600 + 15 * 60 = 36900 = 0x9024 and shows as
// "24 90 00 00". A row whose text fits several kinds fixes which one wins.
TEST(CreateAtomFromText, GuessesTheKindAndReadsTheText) {
  struct Case {
    std::string text;
    const TAtomClass& kind;
    std::string raw;
    // This is not always the input. Reading normalises it: "12.30" comes back as "12,3", because a
    // dot is accepted but a comma is written, and "10:15" gains its seconds without padding.
    std::string asString;
  } cases[] = {
      // 01.01.0001 is day 0, so 12.03.2021 is day 737860.
      {"12.03.2021", TAtomDate::StaticClass(), "44 42 0B 00", "12.03.2021"},
      {"10:15", TAtomTime::StaticClass(), "24 90 00 00", "10:15:0"},
      {"12:30:15", TAtomTime::StaticClass(), "D7 AF 00 00", "12:30:15"},
      {"да"_cp, TAtomLogic::StaticClass(), "01", "true"},
      {" n ", TAtomLogic::StaticClass(), "00", "false"},
      {"-3,5", TAtomFloat::StaticClass(), "00 00 00 00 00 00 00 E0 00 C0", "-3,5"},
      {"12.30", TAtomFloat::StaticClass(), "CD CC CC CC CC CC CC C4 02 40", "12,3"},
      {"7", TAtomFloat::StaticClass(), "00 00 00 00 00 00 00 E0 01 40", "7"},
      {"abc", TAtomString::StaticClass(), "61 62 63", "abc"},
      // Only Latin letters are lower-cased, so this is no logic text.
      {"Да"_cp, TAtomString::StaticClass(), "C4 E0", "Да"_cp},
      // The float test takes the whole text.
      {"12abc", TAtomString::StaticClass(), "31 32 61 62 63", "12abc"},
      {"12\n", TAtomString::StaticClass(), "31 32 0A", "12\n"},
      {"1.2.3", TAtomString::StaticClass(), "31 2E 32 2E 33", "1.2.3"},
      {"", TAtomString::StaticClass(), "", ""},
  };
  // The pointer check is an ASSERT because the lines below dereference the atom. The input text is
  // streamed into the messages, since the loop itself does not say which row failed. Even the
  // empty text must give an atom that is not null, namely an empty string.
  for (const Case& c : cases) {
    std::unique_ptr<TAtomValue> atom = CreateAtomFromText(c.text);
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->ClassType(), c.kind) << c.text << ": " << atom->ClassName();
    EXPECT_FALSE(atom->IsNull()) << c.text;
    EXPECT_EQ(RawHex(atom.get()), c.raw) << c.text;
    EXPECT_EQ(atom->GetAsString(), c.asString) << c.text;
  }
}

// Once a kind has accepted a text, a failure while reading it is final: the guess does not fall
// back to a string atom. RaisedBy turns the outcome into text, with "<no error>" when nothing was
// raised.
TEST(CreateAtomFromText, PassesOnTheErrorOfAKindThatAcceptedTheText) {
  // The date test looks at the shape only; the calendar then refuses month 99.
  EXPECT_EQ(RaisedBy([] { CreateAtomFromText("01.99.2021"); }), "CASE OUT OF RANGE: AMonth");
  // The five-digit year breaks the date shape, so no calendar check runs. Two dots also rule out a
  // float, which leaves a plain string and no error.
  EXPECT_EQ(RaisedBy([] { CreateAtomFromText("12.03.99999"); }), "<no error>");
}

// A missing atom (nullptr) and a null atom (one without a value) are treated differently here. A
// missing one has a place in the order and is compared with anything, while a null one still has a
// class that must match.
TEST(AtomCompare, NilSortsFirstAndClassesMustAgree) {
  auto one = TAtomFloat::CreateValue(1);
  auto nullFloat = std::make_unique<TAtomFloat>();
  auto nullString = std::make_unique<TAtomString>();
  auto text = TAtomString::CreateValue("x");

  EXPECT_EQ(TAtomValue::Compare(nullptr, nullptr), cmpEqual);
  EXPECT_EQ(TAtomValue::Compare(nullptr, one.get()), cmpLess);
  EXPECT_EQ(TAtomValue::Compare(one.get(), nullptr), cmpGreater);

  // The message names the left operand's class first, so swapping the operands swaps the names, as
  // the last check of this group shows.
  const std::string mismatch = "Ошибка атомарных типов: TAtomFloat и TAtomString"_cp;
  EXPECT_EQ(RaisedBy([&] { TAtomValue::Compare(one.get(), text.get()); }), mismatch);
  // A null value does not get round the class check. Code that compares atoms of mixed kinds must
  // sort out the classes first, even where one or both sides hold nothing.
  EXPECT_EQ(RaisedBy([&] { TAtomValue::Compare(one.get(), nullString.get()); }), mismatch);
  EXPECT_EQ(RaisedBy([&] { TAtomValue::Compare(nullFloat.get(), nullString.get()); }), mismatch);
  EXPECT_EQ(RaisedBy([&] { TAtomValue::Compare(text.get(), one.get()); }),
            "Ошибка атомарных типов: TAtomString и TAtomFloat"_cp);
  // With false as the last argument a mismatch is only reported through the result and nothing is
  // raised. A missing atom agrees with any class, even when the argument is true.
  EXPECT_FALSE(TAtomValue::CheckSameClass(one.get(), text.get(), false));
  EXPECT_TRUE(TAtomValue::CheckSameClass(one.get(), nullptr, true));

  // Kinds related by inheritance are still different classes.
  auto logic = TAtomLogic::CreateValue(true);
  // Both kinds derive from TEnumAtom and hold one byte, yet the check wants the very same class
  // and not a common base.
  auto code = TAtomChar::CreateValue(1);
  EXPECT_FALSE(TAtomValue::CheckSameClass(logic.get(), code.get(), false));
}

TEST(AtomCompare, FloatsWithinTheToleranceAreEqual) {
  // Summed in double precision, the sum lies one step above 0.3.
  const double a = 0.1, b = 0.2;
  // In doubles 0.1 + 0.2 gives 0.30000000000000004, while the literal 0.3 lies just below 0.3. The
  // two stored values therefore differ in their last bits, by about 5.6e-17.
  auto sum = TAtomFloat::CreateValue(a + b);
  auto third = TAtomFloat::CreateValue(0.3);
  // Compare() forgives the tiny difference in both directions, while IsEqual() goes by the raw
  // bytes. The two methods can disagree on the same pair of floats, so one must not be swapped for
  // the other.
  EXPECT_EQ(TAtomValue::Compare(sum.get(), third.get()), cmpEqual);
  EXPECT_EQ(TAtomValue::Compare(third.get(), sum.get()), cmpEqual);
  // Equal by comparison, yet their raw bytes differ.
  EXPECT_FALSE(sum->IsEqual(third.get()));
}

// CompareOp() turns the three-way result into a yes or no. Each operation is tried on a smaller,
// an equal and a greater left side, so a wrong mapping of one result shows up in one column.
TEST(AtomCompare, OperationsFollowTheThreeWayResult) {
  auto one = TAtomIndex::CreateValue(1);
  auto two = TAtomIndex::CreateValue(2);
  struct Case {
    // The code is kept as a plain byte, so that values which are no comparison at all can be
    // passed too, as the last loop does.
    uint8_t op;
    bool less, equal, greater;  // (1, 2), (2, 2), (2, 1)
  } cases[] = {
      {coEqual, false, true, false}, {coNotEqual, true, false, true},
      {coMore, false, false, true},  {coMoreEqual, false, true, true},
      {coLess, true, false, false},  {coLessEqual, true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TAtomValue::CompareOp(one.get(), c.op, two.get()), c.less) << int(c.op);
    EXPECT_EQ(TAtomValue::CompareOp(two.get(), c.op, two.get()), c.equal) << int(c.op);
    EXPECT_EQ(TAtomValue::CompareOp(two.get(), c.op, one.get()), c.greater) << int(c.op);
  }
  // Being a valid operation code is not enough. coInside is even the last entry in the value list
  // of TAtomOperation, but it has no meaning for a three-way result and is refused just like the
  // unknown code 200.
  for (uint8_t op : {uint8_t(doTransfer), uint8_t(loNOT), uint8_t(coInside), uint8_t(200)})
    EXPECT_EQ(RaisedBy([&] { TAtomValue::CompareOp(one.get(), op, two.get()); }),
              "case Operation of: out of range")
        << int(op);
}

// One atom of every kind that can be made without arguments, holding a value.
std::vector<std::unique_ptr<TAtomValue>> AtomsWithValues() {
  // The atoms are made afresh on each call and belong to the caller, so a test may clear or change
  // them without touching another test. A new kind should be added here to be covered by the null,
  // clone and assign tests.
  std::vector<std::unique_ptr<TAtomValue>> atoms;
  atoms.push_back(TAtomLogic::CreateValue(true));
  atoms.push_back(TAtomChar::CreateValue('z'));
  atoms.push_back(TAtomOperation::CreateValue(coMore));
  atoms.push_back(TAtomDayOfWeek::CreateValue(3));
  atoms.push_back(TAtomMonthOfYear::CreateValue(11));
  atoms.push_back(TAtomString::CreateValue("text"));
  atoms.push_back(TAtomFloat::CreateValue(2.5));
  atoms.push_back(TAtomIndex::CreateValue(-7));
  auto external = std::make_unique<TAtomExternal>();
  external->LoadData("\x01\x02\x03", 3);
  atoms.push_back(std::move(external));
  // A reference to no object still counts as a value: the tests that walk this list require
  // IsNull() to be false for each atom in it.
  atoms.push_back(TAtomObjectRef::CreateObject(nullptr));
  // The three calendar values are 12.03.2021 as a day number, 10:15 as seconds of the day, and
  // 15.08.2023 10:25:40 as seconds since the start of 01.01.0001.
  atoms.push_back(TAtomDate::CreateValue(737860));
  atoms.push_back(TAtomTime::CreateValue(36900));
  atoms.push_back(TAtomEvent::CreateValue(63827691940LL));
  auto low = TAtomIndex::CreateValue(1);
  auto high = TAtomIndex::CreateValue(5);
  // A range stores its low bound and then its high bound without a gap. An index takes 4 bytes, so
  // the buffer needs 2 * 4 = 8; another item class would need another size and another offset for
  // the second copy.
  uint8_t bytes[8];
  std::memcpy(bytes, TAtomValue::SafeData(low.get()), 4);
  std::memcpy(bytes + 4, TAtomValue::SafeData(high.get()), 4);
  atoms.push_back(TAtomRange::CreateData(TAtomIndex::StaticClass(), bytes));
  return atoms;
}

TEST(AtomNull, LoadingNoDataMakesEveryKindNullAndEmpty) {
  // The vector is a temporary, but the range-based for keeps it alive until the loop ends, so the
  // references to its elements stay valid.
  for (std::unique_ptr<TAtomValue>& atom : AtomsWithValues()) {
    SCOPED_TRACE(std::string(atom->ClassName()));
    // A check against a starting state of null would prove nothing below, so the test of this kind
    // stops here if the atom has no value to lose.
    ASSERT_FALSE(atom->IsNull());
    const std::string raw = RawHex(atom.get());
    uint8_t byte = 1;
    // The pointer is a real one, to show that the size alone decides. A caller can thus pass the
    // data and size of a null atom straight on and get a null atom.
    atom->SetData(&byte, 0);  // size 0 drops the pointer
    EXPECT_TRUE(atom->IsNull());
    EXPECT_EQ(TAtomValue::SafeData(atom.get()), nullptr);
    EXPECT_EQ(TAtomValue::SafeDataSize(atom.get()), 0);
    EXPECT_TRUE(atom->GetIsEmpty());
    EXPECT_TRUE(TAtomValue::IsNullOrEmpty(atom.get()));

    // Cloning a null atom gives an atom of the same class without a value, not a null pointer. Two
    // null atoms of one class count as equal.
    std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(atom.get());
    EXPECT_EQ(copy->ClassType(), atom->ClassType());
    EXPECT_TRUE(copy->IsNull());
    EXPECT_TRUE(copy->IsEqual(atom.get()));
    (void)raw;
  }
}

// Copying is tried both ways: Clone() makes the new atom itself, and Assign() fills one that
// already exists. After either, class, null state and raw bytes must agree with the source.
TEST(AtomNull, CloneAndAssignCopyTheValueAndTheNullState) {
  for (std::unique_ptr<TAtomValue>& atom : AtomsWithValues()) {
    SCOPED_TRACE(std::string(atom->ClassName()));
    std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(atom.get());
    EXPECT_EQ(copy->ClassType(), atom->ClassType());
    EXPECT_FALSE(copy->IsNull());
    EXPECT_EQ(RawHex(copy.get()), RawHex(atom.get()));
    EXPECT_TRUE(copy->IsEqual(atom.get()));
    EXPECT_EQ(TAtomValue::Compare(copy.get(), atom.get()), cmpEqual);

    // The target comes from the class descriptor and starts null, so the value can only have come
    // from Assign(). The range is the hard case: its fresh target was given no item class, which
    // has to be taken over along with the bounds.
    std::unique_ptr<TAtomValue> target = atom->AtomClass().Create();
    EXPECT_TRUE(target->IsNull());
    target->Assign(atom.get());
    EXPECT_FALSE(target->IsNull());
    EXPECT_EQ(RawHex(target.get()), RawHex(atom.get()));
    // Assigning a missing atom clears the target and raises no class error, unlike assigning an
    // atom of another class.
    target->Assign(nullptr);
    EXPECT_TRUE(target->IsNull());
  }
  // Nothing in gives nothing out. A caller of Clone() must be ready for an empty pointer when its
  // source may be missing.
  EXPECT_EQ(TAtomValue::Clone(nullptr), nullptr);
}

// Both atoms would show the text "4", but neither method converts. The class check has to come
// before the first change to the target, otherwise the value 4 would be gone after the error.
TEST(AtomNull, AssignAndIsEqualRefuseAnotherClassAndChangeNothing) {
  auto target = TAtomFloat::CreateValue(4);
  auto text = TAtomString::CreateValue("4");
  EXPECT_EQ(RaisedBy([&] { target->Assign(text.get()); }),
            "Ошибка атомарных типов: TAtomFloat и TAtomString"_cp);
  // IsEqual() raises on another class where one might expect a plain false. Only a missing atom
  // gets false without an error.
  EXPECT_EQ(RaisedBy([&] { target->IsEqual(text.get()); }),
            "Ошибка атомарных типов: TAtomFloat и TAtomString"_cp);
  EXPECT_EQ(target->GetValue(), 4);
  EXPECT_FALSE(target->IsNull());
  EXPECT_FALSE(target->IsEqual(nullptr));
}

// Null means that no value was set; empty means that a value was set but counts as nothing. Floats
// are empty close to zero: 1e-11 is, 1e-9 is not. Code that must tell "not given" from "zero" has
// to ask IsNull().
TEST(AtomNull, EmptyDiffersFromNull) {
  auto tiny = TAtomFloat::CreateValue(1e-11L);
  auto midnight = TAtomTime::CreateValue(0);
  auto small = TAtomFloat::CreateValue(1e-9L);
  EXPECT_FALSE(tiny->IsNull());
  EXPECT_TRUE(TAtomValue::IsNullOrEmpty(tiny.get()));
  EXPECT_FALSE(midnight->IsNull());
  EXPECT_TRUE(TAtomValue::IsNullOrEmpty(midnight.get()));
  EXPECT_FALSE(TAtomValue::IsNullOrEmpty(small.get()));
  EXPECT_TRUE(TAtomValue::IsNullOrEmpty(nullptr));
  // An empty value still has raw data; a null atom has none.
  EXPECT_EQ(RawHex(midnight.get()), "00 00 00 00");
}

// The size is checked before the old data is dropped, so the refused call leaves "kept" in place.
TEST(AtomNull, SetDataRefusesANegativeSize) {
  auto atom = TAtomString::CreateValue("kept");
  EXPECT_EQ(RaisedBy([&] { atom->SetData("x", -1); }), "передан некорректный размер данных"_cp);
  EXPECT_EQ(atom->GetValue(), "kept");
  TAtomValue::SetNull(atom.get());
  EXPECT_TRUE(atom->IsNull());
  // Reading the value of a null string gives an empty text and no error, so the text alone does
  // not show whether the atom is null.
  EXPECT_EQ(atom->GetValue(), "");
  // Clearing a missing atom must simply return; the test fails here if the call raises.
  TAtomValue::SetNull(nullptr);
}

// The flag leaves out the class name. The capitals matter when reading a log: "NIL" is an atom
// without a value, while "nil" means there was no atom at all, in which case no class can be named
// either.
TEST(AtomText, DebugTextNamesTheClassAndTheValue) {
  auto nullString = std::make_unique<TAtomString>();
  auto one = TAtomFloat::CreateValue(1.5);
  EXPECT_EQ(TAtomValue::GetDebugText(nullString.get(), false), "TAtomString: NIL");
  EXPECT_EQ(TAtomValue::GetDebugText(nullString.get(), true), "NIL");
  EXPECT_EQ(TAtomValue::GetDebugText(one.get(), false), "TAtomFloat: 1,5");
  EXPECT_EQ(TAtomValue::GetDebugText(one.get(), true), "1,5");
  EXPECT_EQ(TAtomValue::GetDebugText(nullptr, false), "nil");
}

// The detail is optional. When it is empty, the separator and the label before it are left out as
// well, so the message ends with the text that could not be read.
TEST(AtomText, ParseErrorNamesTheClassAndTheText) {
  EXPECT_EQ(RaisedBy([] { RaiseParseError(TAtomIndex::StaticClass(), "x1", ""); }),
            "Не удалось загрузить значение [TAtomIndex] из строки: x1"_cp);
  EXPECT_EQ(RaisedBy([] { RaiseParseError(TAtomIndex::StaticClass(), "x1", "деталь"_cp); }),
            "Не удалось загрузить значение [TAtomIndex] из строки: x1 / дополнительная "
            "информация: деталь"_cp);
}

// The static getters accept a missing atom and answer with the zero or the minimum of their type.
// That lets callers read an optional value without a check, but they cannot tell it from a real
// zero.
TEST(AtomTypedAccess, NilReadsTheEmptyValueAndOtherKindsAreRefused) {
  EXPECT_EQ(TAtomValue::GetFloat(nullptr), 0);
  EXPECT_EQ(TAtomValue::GetDayNumber(nullptr), 0u);
  EXPECT_EQ(TAtomValue::GetPackedDate(nullptr), MinDate);
  EXPECT_EQ(TAtomValue::GetPackedTime(nullptr), MinTime);
  EXPECT_EQ(TAtomValue::GetEventParts(nullptr), MinEvent);

  // The text "1" would read as a number, yet GetFloat() does not convert. The typed getters go by
  // the class of the atom, not by what its content could mean.
  auto text = TAtomString::CreateValue("1");
  EXPECT_EQ(RaisedBy([&] { TAtomValue::GetFloat(text.get()); }),
            "<EInvalidCast> Invalid class typecast");
  EXPECT_EQ(RaisedBy([&] { TAtomValue::SetPackedDate(text.get(), MinDate); }),
            "<EInvalidCast> Invalid class typecast");
  // Event parts can be read from more than one kind, so this getter picks by kind and has its own
  // message where the others fail in a cast.
  EXPECT_EQ(RaisedBy([&] { TAtomValue::GetEventParts(text.get()); }), "Несоответствие типов"_cp);
  EXPECT_EQ(RaisedBy([&] { text->SetAsEvent(MinEvent); }),
            "Значение не может принять значение-событие"_cp);
  EXPECT_EQ(text->GetValue(), "1");

  auto number = std::make_unique<TAtomFloat>();
  // The atom starts null, and setting a number also ends the null state. 2.25 is exact in binary,
  // so the plain comparison below is reliable.
  TAtomValue::SetFloat(number.get(), 2.25);
  EXPECT_FALSE(number->IsNull());
  EXPECT_EQ(TAtomValue::GetFloat(number.get()), 2.25);
  // Writing to a missing atom is silently ignored, so a setter's return is no proof that the value
  // was stored anywhere.
  TAtomValue::SetFloat(nullptr, 1);
}

// A date or a time gives only half of an event, and the other half is filled with its minimum: the
// date becomes midnight of its day, and the time falls on the first day of the calendar.
TEST(AtomTypedAccess, EventPartsOfTheCalendarKinds) {
  const TPackedDate date = MakePackedDate(2023, 8, 15);
  const TPackedTime time = MakePackedTime(10, 25, 40);
  auto d = TAtomDate::CreatePacked(date);
  auto t = TAtomTime::CreatePacked(time);
  auto e = TAtomEvent::CreatePacked(MakeEvent(date, time));
  EXPECT_EQ(TAtomValue::GetEventParts(d.get()), MakeEvent(date, MinTime));
  EXPECT_EQ(TAtomValue::GetEventParts(t.get()), MakeEvent(MinDate, time));
  EXPECT_EQ(TAtomValue::GetEventParts(e.get()), MakeEvent(date, time));
  EXPECT_EQ(TAtomValue::GetPackedDate(d.get()), date);
  EXPECT_EQ(TAtomValue::GetPackedTime(t.get()), time);
  // 15.08.2023 lies 886 days after 12.03.2021, which is day 737860, and 737860 + 886 = 738746.
  EXPECT_EQ(TAtomValue::GetDayNumber(d.get()), 738746u);

  auto target = std::make_unique<TAtomEvent>();
  TAtomValue::SetEvent(target.get(), MakeEvent(date, time));
  EXPECT_FALSE(target->IsNull());
  EXPECT_EQ(target->GetPacked(), MakeEvent(date, time));
  // Reading accepts the three calendar kinds but writing does not: SetEvent() wants an event atom,
  // so the time half can never be lost without notice in a date.
  EXPECT_EQ(RaisedBy([&] { TAtomValue::SetEvent(d.get(), MinEvent); }),
            "<EInvalidCast> Invalid class typecast");

  auto packedDate = std::make_unique<TAtomDate>();
  TAtomValue::SetPackedDate(packedDate.get(), date);
  EXPECT_EQ(packedDate->GetValue(), 738746u);
  auto packedTime = std::make_unique<TAtomTime>();
  TAtomValue::SetPackedTime(packedTime.get(), time);
  // 10 * 3600 + 25 * 60 + 40 = 37540 seconds.
  EXPECT_EQ(packedTime->GetValue(), 37540u);
}

// The descriptors are compared by address where identity matters: an atom must point back to the
// one descriptor of its class, not to an equal copy. Adding a kind means adding a row here.
TEST(AtomClassDescriptor, EachKindHasItsNameSizeBaseAndFactory) {
  struct Case {
    const TAtomClass& kind;
    std::string name;
    const TAtomClass* base;
    bool fixed;
    // The size is 0 for kinds of variable length. It then means "not fixed" and not "no data", so
    // IsFixedSize() has to be asked first.
    int32_t size;
  } cases[] = {
      {TAtomLogic::StaticClass(), "TAtomLogic", &TEnumAtom::StaticClass(), true, 1},
      {TAtomChar::StaticClass(), "TAtomChar", &TEnumAtom::StaticClass(), true, 1},
      {TAtomOperation::StaticClass(), "TAtomOperation", &TEnumAtom::StaticClass(), true, 1},
      {TAtomDayOfWeek::StaticClass(), "TAtomDayOfWeek", &TEnumAtom::StaticClass(), true, 1},
      {TAtomMonthOfYear::StaticClass(), "TAtomMonthOfYear", &TEnumAtom::StaticClass(), true, 1},
      {TAtomString::StaticClass(), "TAtomString", &TAtomValue::StaticClass(), false, 0},
      {TAtomFloat::StaticClass(), "TAtomFloat", &TAtomValue::StaticClass(), true, 10},
      {TAtomIndex::StaticClass(), "TAtomIndex", &TAtomValue::StaticClass(), true, 4},
      {TAtomExternal::StaticClass(), "TAtomExternal", &TAtomValue::StaticClass(), false, 0},
      {TAtomObjectRef::StaticClass(), "TAtomObjectRef", &TAtomValue::StaticClass(), false, 0},
      {TAtomDate::StaticClass(), "TAtomDate", &TAtomValue::StaticClass(), true, 4},
      {TAtomTime::StaticClass(), "TAtomTime", &TAtomValue::StaticClass(), true, 4},
      {TAtomEvent::StaticClass(), "TAtomEvent", &TAtomValue::StaticClass(), true, 8},
      {TAtomRange::StaticClass(), "TAtomRange", &TAtomValue::StaticClass(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(c.kind.Name), c.name);
    EXPECT_EQ(c.kind.Base, c.base);
    // For the kinds in the table both links lead to the same class. They part only at the root:
    // TAtomValue has no atom base but does have TObject as its parent.
    EXPECT_EQ(c.kind.Parent, c.base);
    EXPECT_EQ(c.kind.IsFixedSize(), c.fixed);
    EXPECT_EQ(c.kind.GetFixedSize(), c.size);
    EXPECT_TRUE(c.kind.InheritsFrom(TAtomValue::StaticClass()));
    std::unique_ptr<TAtomValue> atom = c.kind.Create();
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->ClassType(), c.kind);
    EXPECT_EQ(&atom->AtomClass(), &c.kind);
    EXPECT_EQ(std::string(atom->ClassName()), c.name);
    EXPECT_TRUE(atom->IsNull());
    EXPECT_EQ(atom->IsFixedSize(), c.fixed);
    // A fixed size is the raw size of every value.
    if (c.fixed) {
      // The atom has just been created and is null, yet it reports the full size. SafeDataSize()
      // gives 0 for a null atom instead, so the two are not interchangeable when a buffer is
      // filled.
      EXPECT_EQ(atom->GetDataSize(), c.size);
    }
  }
  EXPECT_EQ(TAtomValue::StaticClass().Base, nullptr);
  EXPECT_EQ(TAtomValue::StaticClass().Parent, &TObject::StaticClass());
  EXPECT_TRUE(TAtomDate::StaticClass().InheritsFrom(TAtomValue::StaticClass()));
  EXPECT_FALSE(TAtomDate::StaticClass().InheritsFrom(TAtomFloat::StaticClass()));
  EXPECT_FALSE(TAtomValue::StaticClass().IsFixedSize());
}

// These two classes only serve as bases. They have descriptors like the others, but Create()
// raises an error naming the class and does not return an empty pointer.
TEST(AtomClassDescriptor, AbstractKindsCannotBeCreated) {
  EXPECT_EQ(RaisedBy([] { TAtomValue::StaticClass().Create(); }),
            "Класс TAtomValue не может создать атом"_cp);
  EXPECT_EQ(RaisedBy([] { TEnumAtom::StaticClass().Create(); }),
            "Класс TEnumAtom не может создать атом"_cp);
}

// The four bytes are 0x00009024 = 36900 seconds, which is 10:15. With size 0 the same pointer is
// not used and the new atom stays null.
TEST(AtomClassDescriptor, CreateWithDataLoadsRawData) {
  const uint8_t bytes[4] = {0x24, 0x90, 0, 0};
  std::unique_ptr<TAtomValue> time = TAtomValue::CreateWithData(TAtomTime::StaticClass(), bytes, 4);
  EXPECT_EQ(time->ClassType(), TAtomTime::StaticClass());
  EXPECT_FALSE(time->IsNull());
  EXPECT_EQ(time->GetAsString(), "10:15:0");
  std::unique_ptr<TAtomValue> none = TAtomValue::CreateWithData(TAtomTime::StaticClass(), bytes, 0);
  EXPECT_TRUE(none->IsNull());
}

TEST(AtomClassDescriptor, TextTestsOfTheKinds) {
  struct Case {
    const TAtomClass& kind;
    std::string text;
    // This tells whether the kind claims the text, which is not the same as being able to read it.
    // The event kind claims "anything", although its SetAsString() raises on such text, and the
    // date kind rejects one-digit days here.
    bool accepted;
  } cases[] = {
      {TAtomFloat::StaticClass(), "-3,5", true},
      {TAtomFloat::StaticClass(), "12", true},
      {TAtomFloat::StaticClass(), "1.25", true},
      {TAtomFloat::StaticClass(), "1.", false},
      {TAtomFloat::StaticClass(), ",5", false},
      {TAtomFloat::StaticClass(), "12abc", false},
      {TAtomFloat::StaticClass(), " 1", false},
      {TAtomFloat::StaticClass(), "+1", false},
      {TAtomDate::StaticClass(), "12.03.21", true},
      {TAtomDate::StaticClass(), "12.03.2021", true},
      {TAtomDate::StaticClass(), "1.03.2021", false},
      {TAtomDate::StaticClass(), "12.03.2", false},
      {TAtomDate::StaticClass(), "12.03.20211", false},
      {TAtomTime::StaticClass(), "10:15", true},
      {TAtomTime::StaticClass(), "10:15:30", true},
      {TAtomTime::StaticClass(), "1:15", false},
      {TAtomTime::StaticClass(), "10:15:3", false},
      {TAtomLogic::StaticClass(), " TRUE ", true},
      {TAtomLogic::StaticClass(), "нет"_cp, true},
      {TAtomLogic::StaticClass(), "НЕТ"_cp, false},
      {TAtomLogic::StaticClass(), "yes", false},
      {TAtomObjectRef::StaticClass(), "12", true},
      {TAtomObjectRef::StaticClass(), "x", false},
      {TAtomEvent::StaticClass(), "anything", true},
      {TAtomString::StaticClass(), "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.kind.CanParse(c.text), c.accepted) << c.kind.Name << " " << c.text;
}

// Positions in these lists start at 1, not at 0. The pointer handed back still belongs to the list
// and must not be deleted.
const TAtomValue* Item(const TIndexList& list, int32_t position) {
  return ItemAs<TAtomValue>(list.GetItem(position));
}

// The character list runs from code 33 ("!") to code 255, which makes 255 - 33 + 1 = 223 items.
// Changing a list changes its count, its ends and the walk over it, and all three are checked
// below.
TEST(AtomValueLists, EachEnumeratedKindListsItsValues) {
  struct Case {
    const TAtomClass& kind;
    int32_t count;
    std::string first, last;
  } cases[] = {
      {TAtomLogic::StaticClass(), 2, "false", "true"},
      {TAtomChar::StaticClass(), 223, "!", "\xFF"},
      {TAtomOperation::StaticClass(), 15, "doTransfer", "coInside"},
      {TAtomDayOfWeek::StaticClass(), 7, "Понедельник"_cp, "Воскресенье"_cp},
      {TAtomMonthOfYear::StaticClass(), 12, "Январь"_cp, "Декабрь"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind.Name));
    const TIndexList* list = c.kind.GetValueList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->FreeMode(), freeObject);
    EXPECT_EQ(list->Count(), c.count);
    EXPECT_EQ(Item(*list, 1)->GetAsString(), c.first);
    EXPECT_EQ(Item(*list, c.count)->GetAsString(), c.last);
    EXPECT_EQ(TEnumAtom::FirstValue(c.kind), Item(*list, 1));
    // Each item is found at its own position, which is the base ordinal; the ordinal of
    // the kinds other than the character kind agrees with it.
    for (int32_t position = 1; position <= list->Count(); ++position) {
      // The unchecked cast holds because the five kinds in the table derive from TEnumAtom, as the
      // descriptor test shows. A kind without that base must not be added to the table.
      const auto* item = static_cast<const TEnumAtom*>(Item(*list, position));
      EXPECT_EQ(detail::IndexOfValue(*list, *item), position);
      // The qualified name calls the base version directly and skips an override. For "A" the base
      // gives position 33, while the virtual call gives 66.
      EXPECT_EQ(item->TEnumAtom::GetOrdinal(), position);
      if (c.kind != TAtomChar::StaticClass()) {
        EXPECT_EQ(item->GetOrdinal(), position);
      }
    }

    // A walk visits every item once, in list order.
    int32_t visited = 0;
    // Starting from nullptr yields the first item. NextValue() moves the pointer itself and
    // returns false after the last item, which ends the loop without a step expression.
    for (const TAtomValue* atom = nullptr; TEnumAtom::NextValue(c.kind, atom);) {
      ++visited;
      EXPECT_EQ(atom, Item(*list, visited));
    }
    EXPECT_EQ(visited, c.count);
  }
  for (const TAtomClass* kind :
       {&TAtomString::StaticClass(), &TAtomFloat::StaticClass(), &TAtomDate::StaticClass()}) {
    // Kinds without a fixed set of values have no list at all. A walk over them ends at once and
    // raises nothing, so general code need not ask first.
    EXPECT_EQ(kind->GetValueList(), nullptr);
    const TAtomValue* atom = nullptr;
    EXPECT_FALSE(TEnumAtom::NextValue(*kind, atom));
    EXPECT_EQ(TEnumAtom::FirstValue(*kind), nullptr);
  }
}

// The walk looks up the position of the current value and takes the one after it. Stepping by the
// ordinal would go from 66 to position 67, which holds code 32 + 67 = 99, a "c".
TEST(AtomValueLists, WalksStepByListPosition) {
  // Code 65 sits at list position 33, its ordinal is 66: the walk goes on with code 66.
  auto a = TAtomChar::CreateValue('A');
  EXPECT_EQ(a->GetOrdinal(), 66);
  // The starting atom was made separately and is not the list's own object. It is found by its
  // value; after the step the pointer refers to the item inside the list.
  const TAtomValue* atom = a.get();
  ASSERT_TRUE(TEnumAtom::NextValue(TAtomChar::StaticClass(), atom));
  EXPECT_EQ(atom->GetAsString(), "B");
  // A code below the list's first one continues with the first item.
  auto low = TAtomChar::CreateValue(5);
  atom = low.get();
  ASSERT_TRUE(TEnumAtom::NextValue(TAtomChar::StaticClass(), atom));
  EXPECT_EQ(atom->GetAsString(), "!");
  // The last value has no next one and stays.
  const TAtomValue* last = Item(*TAtomMonthOfYear::StaticClass().GetValueList(), 12);
  // On failure the pointer must keep its value and not become nullptr, since a nullptr would make
  // the next call start again from the first item.
  atom = last;
  EXPECT_FALSE(TEnumAtom::NextValue(TAtomMonthOfYear::StaticClass(), atom));
  EXPECT_EQ(atom, last);
  // An atom of another kind is refused.
  auto day = TAtomDayOfWeek::CreateValue(1);
  // Both kinds have value lists and a one-byte value, so without the class check day 1 would pass
  // for month 1 and the walk would go on in the wrong list.
  atom = day.get();
  EXPECT_EQ(RaisedBy([&] { TEnumAtom::NextValue(TAtomMonthOfYear::StaticClass(), atom); }),
            "<EInvalidCast> Invalid class typecast");
}

// This test shuts the unit down and starts it again while other tests share it. The order of the
// calls matters: the unit must be running again when the test ends, or tests that run later would
// find no constants and no value lists.
TEST(AtomUnit, ConstantsAndNestedStartUps) {
  ASSERT_NE(AtomFalse(), nullptr);
  EXPECT_FALSE(AtomFalse()->GetValue());
  EXPECT_FALSE(AtomFalse()->IsNull());
  EXPECT_TRUE(AtomTrue()->GetValue());
  EXPECT_EQ(AtomOne()->GetValue(), 1.0L);
  // An extended 1.0 has only the top mantissa bit set (byte 80) and the exponent 0x3FFF, written
  // as FF 3F.
  EXPECT_EQ(RawHex(AtomOne()), "00 00 00 00 00 00 00 80 FF 3F");

  // A nested start-up and its shutdown change nothing.
  const TAtomLogic* before = AtomTrue();
  RegisterAtomValues();
  UnregisterAtomValues();
  // The same address shows that the inner pair neither freed the constants nor built them again,
  // so pointers held by other code survive a nested start-up.
  EXPECT_EQ(AtomTrue(), before);
  EXPECT_NE(TAtomLogic::StaticClass().GetValueList(), nullptr);

  // The last shutdown frees everything; a new start-up makes it again.
  UnregisterAtomValues();
  EXPECT_EQ(AtomFalse(), nullptr);
  EXPECT_EQ(AtomOne(), nullptr);
  EXPECT_EQ(TAtomChar::StaticClass().GetValueList(), nullptr);
  // The extra call must leave no trace. If it were remembered, the single start-up on the next
  // line would not be enough to bring the constants back.
  UnregisterAtomValues();  // one shutdown too many does nothing
  RegisterAtomValues();
  // The constants are new objects now, so the address kept in before must not be used any more and
  // only the content is checked.
  ASSERT_NE(AtomTrue(), nullptr);
  EXPECT_EQ(TAtomChar::StaticClass().GetValueList()->Count(), 223);
  // The text tests of the kinds must work after the restart too, not only the constants and lists.
  EXPECT_TRUE(TAtomFloat::StaticClass().CanParse("1,5"));
}

}  // namespace
}  // namespace zn
