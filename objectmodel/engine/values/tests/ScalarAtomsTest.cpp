// The scalar kinds: enumerated kinds, string, float, index, external block and object
// reference: raw data, texts, parsing, ordinals, comparison and precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FloatEngine.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/engine/values/tests/AtomTestSupport.h"

namespace zn {
namespace {

using test::RaisedBy;
using test::RawHex;

TEST(AtomLogic, ReadsTheSixLogicTextsAndRefusesOthers) {
  // Surrounding white space, tabs and line ends included, is dropped and Latin letters are
  // lower-cased before the text is matched.
  struct Case {
    std::string text;
    bool value;
  } accepted[] = {
      {" Y ", true},   {"y", true},  {"TRUE", true},    {"\tTrue\r\n", true},
      {"да"_cp, true}, {"n", false}, {" False", false}, {"нет"_cp, false},
  };
  for (const Case& c : accepted) {
    auto atom = std::make_unique<TAtomLogic>();
    atom->SetAsString(c.text);
    EXPECT_FALSE(atom->IsNull()) << c.text;
    EXPECT_EQ(atom->GetValue(), c.value) << c.text;
    EXPECT_EQ(RawHex(atom.get()), c.value ? "01" : "00");
  }

  auto atom = TAtomLogic::CreateValue(true);
  // The message quotes the text after trimming and lower-casing, so "  YES " appears as "yes".
  EXPECT_EQ(RaisedBy([&] { atom->SetAsString("  YES "); }),
            "Не удалось загрузить значение [TAtomLogic] из строки: yes / дополнительная "
            "информация: Константа логики не распознана"_cp);
  // Cyrillic capitals stay as they are, and so does the message's text.
  EXPECT_EQ(RaisedBy([&] { atom->SetAsString(" НЕТ"_cp); }),
            "Не удалось загрузить значение [TAtomLogic] из строки: НЕТ / дополнительная "
            "информация: Константа логики не распознана"_cp);
  // Neither refusal has changed the value.
  EXPECT_TRUE(atom->GetValue());
  auto fresh = std::make_unique<TAtomLogic>();
  // For an empty text only the fact of an error matters, whatever its wording. The atom must stay
  // null.
  EXPECT_NE(RaisedBy([&] { fresh->SetAsString(""); }), "<no error>");
  EXPECT_TRUE(fresh->IsNull());
}

TEST(AtomLogic, AnyNonZeroByteIsTrueButKeepsItsRawData) {
  const uint8_t five = 5;
  auto raw = std::make_unique<TAtomLogic>();
  // Raw loading takes the byte as it is. By bytes 05 and 01 differ, so IsEqual is false, while the
  // order compares truth values and finds both true.
  raw->SetData(&five, 1);
  auto one = TAtomLogic::CreateValue(true);
  EXPECT_TRUE(raw->GetValue());
  EXPECT_EQ(raw->GetAsString(), "true");
  EXPECT_EQ(RawHex(raw.get()), "05");
  EXPECT_FALSE(raw->IsEqual(one.get()));
  EXPECT_EQ(TAtomValue::Compare(raw.get(), one.get()), cmpEqual);
  EXPECT_FALSE(raw->GetIsEmpty());
  EXPECT_EQ(TAtomValue::Compare(AtomFalse(), AtomTrue()), cmpLess);
}

TEST(AtomLogic, OrdinalsAndFloats) {
  auto atom = TAtomLogic::CreateValue(false);
  // Ordinals start at 1: false is 1 and true is 2. The float form is that ordinal, not 0 or 1.
  EXPECT_EQ(atom->GetOrdinal(), 1);
  EXPECT_EQ(atom->GetAsFloat(), 1);
  atom->SetOrdinal(3);  // no such ordinal: unchanged
  EXPECT_FALSE(atom->GetValue());
  atom->SetOrdinal(2);
  EXPECT_TRUE(atom->GetValue());
  EXPECT_EQ(atom->GetAsFloat(), 2);
  atom->SetAsFloat(1.9);  // truncated to ordinal 1
  EXPECT_FALSE(atom->GetValue());
  auto unset = std::make_unique<TAtomLogic>();
  // Ordinal 0 is outside 1 to 2 and is ignored, so the atom stays null. The valid ordinal 1 then
  // clears the flag.
  unset->SetOrdinal(0);
  EXPECT_TRUE(unset->IsNull());
  unset->SetOrdinal(1);
  EXPECT_FALSE(unset->IsNull());
  EXPECT_FALSE(TAtomLogic::GetValue(nullptr));
}

TEST(AtomChar, OneCharacterWithOrdinalCodePlusOne) {
  auto atom = std::make_unique<TAtomChar>();
  // Only the first character is kept. Its Windows-1251 code is 0xC6, and the ordinal is one
  // higher, 0xC7.
  atom->SetAsString("Жук"_cp);
  EXPECT_EQ(atom->GetValue(), 0xC6);
  EXPECT_EQ(atom->GetAsString(), "Ж"_cp);
  EXPECT_EQ(atom->GetOrdinal(), 0xC7);
  // 66 - 1 = 65, the code of "A".
  atom->SetOrdinal(66);
  EXPECT_EQ(atom->GetAsString(), "A");
  // An empty text stores code 0, which counts as empty but not as null.
  atom->SetAsString("");
  EXPECT_EQ(atom->GetValue(), 0);
  EXPECT_TRUE(atom->GetIsEmpty());
  EXPECT_FALSE(atom->IsNull());
  // Codes compare unsigned.
  auto high = TAtomChar::CreateValue(0xFF);
  auto low = TAtomChar::CreateValue('z');
  // As a signed char 0xFF would be -1 and sort below "z", which is 0x7A.
  EXPECT_EQ(TAtomValue::Compare(high.get(), low.get()), cmpGreater);
}

TEST(AtomOperation, KeywordsThenNames) {
  // Several spellings lead to one code: symbols, English words and Russian words. Matching ignores
  // the case of Latin letters.
  struct Case {
    std::string text;
    uint8_t code;
  } cases[] = {
      {"=", doTransfer},
      {"EQUAL", doTransfer},
      {"+", doAdd},
      {"Sub", doSub},
      {"*", doMul},
      {"div", doDiv},
      {"и"_cp, loAND},
      {"OR", loOR},
      {"^", loNOT},
      {"?=", coEqual},
      {"Not Is Equal", coNotEqual},
      {">", coMore},
      {">=", coMoreEqual},
      {"больше или равно"_cp, coMoreEqual},
      {"<", coLess},
      {"меньше или равно"_cp, coLessEqual},
      {"INSIDE", coInside},
      // Not a keyword: found among the names, ignoring Latin case.
      {"coequal", coEqual},
      {"DOTRANSFER", doTransfer},
      {"LoNot", loNOT},
  };
  for (const Case& c : cases) {
    auto atom = std::make_unique<TAtomOperation>();
    atom->SetAsString(c.text);
    EXPECT_FALSE(atom->IsNull());
    EXPECT_EQ(atom->GetValue(), c.code) << c.text;
  }
  // Starting from a known code shows that a refused text leaves the value alone.
  auto atom = TAtomOperation::CreateValue(coLess);
  // Only Latin letters are lower-cased, and keywords are not trimmed.
  for (const std::string& text :
       {"Больше"_cp, std::string(" +"), std::string(""), std::string("plus")}) {
    // The message quotes the text as it was passed, with its case and its leading blank.
    EXPECT_EQ(RaisedBy([&] { atom->SetAsString(text); }), "Неизвестная операция: "_cp + text);
    EXPECT_EQ(atom->GetValue(), coLess);
  }
}

TEST(AtomOperation, TextsAndOrdinals) {
  auto atom = TAtomOperation::CreateValue(coMoreEqual);
  EXPECT_EQ(atom->GetAsString(), "coMoreEqual");
  EXPECT_EQ(atom->GetOrdinal(), 12);
  EXPECT_EQ(atom->GetDisplayText(), "coMoreEqual");
  // Ordinal 1 is the first operation, doTransfer, and that one counts as the empty value.
  atom->SetOrdinal(1);
  EXPECT_EQ(atom->GetAsString(), "doTransfer");
  EXPECT_TRUE(atom->GetIsEmpty());
  // A byte outside the codes that arrived as raw data.
  const uint8_t odd = 0x85;
  // Raw loading does not check the code. 0x85 is 133 in decimal, and that number is printed where
  // no name exists.
  atom->SetData(&odd, 1);
  EXPECT_EQ(atom->GetAsString(), "133");
  EXPECT_EQ(atom->GetOrdinal(), 6);
}

TEST(AtomDayAndMonth, ExactNamesOnly) {
  auto day = std::make_unique<TAtomDayOfWeek>();
  day->SetAsString("Воскресенье"_cp);
  // The value counts from 0 and the ordinal from 1, so the seventh day has value 6 and ordinal 7.
  EXPECT_EQ(day->GetValue(), 6);
  EXPECT_EQ(day->GetOrdinal(), 7);
  EXPECT_EQ(day->GetAsString(), "Воскресенье"_cp);
  // Neither case nor blanks are forgiven, in contrast to the logic kind, and English names are
  // unknown.
  for (const std::string& text : {"воскресенье"_cp, " Среда"_cp, std::string("Monday")})
    EXPECT_EQ(RaisedBy([&] { day->SetAsString(text); }), "Неизвестный день недели"_cp) << text;
  EXPECT_EQ(day->GetValue(), 6);

  auto month = std::make_unique<TAtomMonthOfYear>();
  month->SetAsString("Май"_cp);
  EXPECT_EQ(month->GetValue(), 4);
  EXPECT_EQ(month->GetOrdinal(), 5);
  // Ordinal 12 is stored as 11, the 0B in the raw data below.
  month->SetOrdinal(12);
  EXPECT_EQ(month->GetAsString(), "Декабрь"_cp);
  EXPECT_EQ(RaisedBy([&] { month->SetAsString("май"_cp); }), "Неизвестный месяц"_cp);
  EXPECT_EQ(month->GetValue(), 11);
  EXPECT_EQ(RawHex(month.get()), "0B");
}

TEST(AtomString, RawDataIsTheCharactersAlone) {
  // Two characters make two bytes: no length in front and no terminator behind.
  auto atom = TAtomString::CreateValue("Аб"_cp);
  EXPECT_EQ(RawHex(atom.get()), "C0 E1");
  EXPECT_EQ(atom->GetDataSize(), 2);
  auto empty = TAtomString::CreateValue("");
  EXPECT_FALSE(empty->IsNull());
  EXPECT_TRUE(empty->GetIsEmpty());
  EXPECT_EQ(TAtomValue::SafeDataSize(empty.get()), 0);
  // A string with an embedded zero keeps it.
  auto zero = std::make_unique<TAtomString>();
  // The explicit size carries the text past its zero byte. Taken as a plain C string it would end
  // after "a".
  zero->SetData("a\0b", 3);
  EXPECT_EQ(RawHex(zero.get()), "61 00 62");
}

TEST(AtomString, ComparesBytesUnsignedAndCaseSensitive) {
  // The bytes decide, not the alphabet: "B" is 0x42 and "a" is 0x61, so capitals come first.
  // Cyrillic "Ё" is 0xA8 and sorts below "Е", 0xC5. A text that is the beginning of another ranks
  // below it.
  struct Case {
    std::string a, b;
    uint8_t result;
  } cases[] = {
      {"B", "a", cmpLess},       {"a", "B", cmpGreater},    {"ab", "abc", cmpLess},
      {"я"_cp, "z", cmpGreater}, {"Ё"_cp, "Е"_cp, cmpLess}, {"x", "x", cmpEqual},
      {"", "a", cmpLess},
  };
  for (const Case& c : cases) {
    auto a = TAtomString::CreateValue(c.a);
    auto b = TAtomString::CreateValue(c.b);
    EXPECT_EQ(TAtomValue::Compare(a.get(), b.get()), c.result) << c.a << " " << c.b;
  }
}

TEST(AtomString, WriteAtGrowsWithBlanks) {
  // Positions count from 1, and count is the number of characters to write. Writing "XY" at 5 into
  // "ab" first fills places 3 and 4 with blanks. For "X" with count 3 the text grows to three
  // characters, but one is overwritten, giving "Xb ".
  struct Case {
    std::string start, text;
    int32_t position, count;
    std::string result;
  } cases[] = {
      {"abcdef", "XY", 2, 2, "aXYdef"}, {"abcdef", "XYZ", 2, 1, "aXcdef"},
      {"abc", "XY", 3, 2, "abXY"},      {"ab", "XY", 5, 2, "ab  XY"},
      {"ab", "X", 1, 3, "Xb "},  // count beyond the text: grows to the count
      {"abc", "XY", 1, 0, "abc"},       {"", "XY", 1, 2, "XY"},
  };
  for (const Case& c : cases) {
    auto atom = TAtomString::CreateValue(c.start);
    atom->WriteAt(c.text, c.position, c.count);
    EXPECT_EQ(atom->GetValue(), c.result) << c.start << " " << c.text << " " << c.position;
  }
  auto unset = std::make_unique<TAtomString>();
  unset->WriteAt("ab", 1, 2);
  EXPECT_TRUE(unset->IsNull());  // the null flag is left as it is
  EXPECT_EQ(unset->GetValue(), "ab");
  // Position 0 is refused with an error, since the first character is number 1.
  EXPECT_EQ(RaisedBy([&] { unset->WriteAt("x", 0, 1); }),
            "TAtomString.WriteAt: неверная позиция 0"_cp);
}

TEST(AtomString, PrecisionCutsLongerTexts) {
  // The precision is the greatest length kept, and 0 means no limit. 0x8000 and 0xFFFF must not
  // cut either, whether they are read as large or, in a signed 16-bit number, as negative.
  struct Case {
    uint16_t precision;
    std::string result;
  } cases[] = {{3, "abc"},         {6, "abcdef"},      {10, "abcdef"}, {0, "abcdef"},
               {0xFFFF, "abcdef"}, {0x8000, "abcdef"}, {1, "a"}};
  for (const Case& c : cases) {
    auto atom = TAtomString::CreateValue("abcdef");
    atom->ApplyPrecision(c.precision);
    EXPECT_EQ(atom->GetValue(), c.result) << c.precision;
  }
}

TEST(AtomFloat, RawDataIsTheTenByteExtendedValue) {
  auto atom = TAtomFloat::CreateValue(-3.5);
  // -3.5 is -1.75 times 2. The first 8 bytes are the mantissa, whose top byte E0 stands for 1.75.
  // The last two, 0xC000 in little-endian order, are the sign bit and the biased exponent 0x4000.
  EXPECT_EQ(RawHex(atom.get()), "00 00 00 00 00 00 00 E0 00 C0");
  // 2.0 has the same exponent 0x4000, mantissa 1.0 (top byte 0x80) and no sign bit.
  const uint8_t two[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x40};
  atom->SetData(two, 10);
  EXPECT_EQ(atom->GetValue(), 2.0L);
  // Any other size is refused and the value kept.
  for (int32_t size : {9, 11, 1})
    EXPECT_EQ(RaisedBy([&] { atom->SetData(two, size); }), "передан некорректный размер данных"_cp);
  EXPECT_EQ(atom->GetValue(), 2.0L);
  EXPECT_FALSE(atom->IsNull());
  // Size 0 is the one exception to the fixed size of 10: it makes the atom null and resets the
  // number to zero.
  atom->SetData(nullptr, 0);
  EXPECT_TRUE(atom->IsNull());
  EXPECT_EQ(atom->GetValue(), 0.0L);
}

TEST(AtomFloat, TextsAndSortTexts) {
  // The decimal sign is a comma. 1e-11 needs more than the ten decimals of the fixed form, so it
  // appears with an exponent of three digits.
  struct Case {
    long double value;
    std::string text;
  } cases[] = {{1.5L, "1,5"}, {2.0L, "2"},        {-0.25L, "-0,25"},
               {0, "0"},      {1e-11L, "1E-011"}, {123456.789L, "123456,789"}};
  for (const Case& c : cases) EXPECT_EQ(TAtomFloat::CreateValue(c.value)->GetAsString(), c.text);

  // The sort texts order as the values do.
  std::vector<long double> values = {-1000.5L, -2, -1.5L, -1, -0.5L, 0,  0.25L,
                                     0.5L,     1,  1.25L, 10, 99.5L, 100};
  std::vector<std::string> texts;
  // The display text is a sort key, not the readable form: as plain texts "10" would come before
  // "2", and negative numbers would run backwards.
  for (long double v : values) texts.push_back(TAtomFloat::CreateValue(v)->GetDisplayText());
  for (std::size_t i = 1; i < texts.size(); ++i)
    EXPECT_LT(CompareStr(texts[i - 1], texts[i]), 0) << texts[i - 1] << " / " << texts[i];

  auto atom = std::make_unique<TAtomFloat>();
  // Point and comma are both read as the decimal sign. 1.25 is exact in binary, so plain equality
  // can be used.
  for (const char* text : {"1.25", "1,25"}) {
    atom->SetAsString(text);
    EXPECT_EQ(atom->GetValue(), 1.25L);
  }
  EXPECT_EQ(RaisedBy([&] { atom->SetAsString("x"); }),
            "<EConvertError> 'x' is not a valid floating point value");
  // The refused text has left the last good value in place.
  EXPECT_EQ(atom->GetValue(), 1.25L);
}

TEST(AtomFloat, ComparisonWithTolerance) {
  // The pairs lie on both sides of the tolerance: a difference of 5e-11 still counts as equal,
  // while 2e-10 already gives an order.
  struct Case {
    long double a, b;
    uint8_t result;
  } cases[] = {{1, 2, cmpLess},          {2, 1, cmpGreater},   {1, 1 + 5e-11L, cmpEqual},
               {1, 1 + 2e-10L, cmpLess}, {-1, -2, cmpGreater}, {0, -0.0L, cmpEqual}};
  for (const Case& c : cases) {
    auto a = TAtomFloat::CreateValue(c.a);
    auto b = TAtomFloat::CreateValue(c.b);
    EXPECT_EQ(TAtomValue::Compare(a.get(), b.get()), c.result) << double(c.a) << " " << double(c.b);
  }
  // The emptiness test has a tolerance as well: a tiny nonzero value is empty, whatever its sign.
  EXPECT_TRUE(TAtomFloat::CreateValue(-5e-11L)->GetIsEmpty());
  EXPECT_FALSE(TAtomFloat::CreateValue(2e-10L)->GetIsEmpty());
}

TEST(AtomFloat, NotANumberHasOnePlaceBehindEveryNumber) {
  const long double nan = std::nanl("");
  // Written in ascending order, so the expected result follows from the indexes alone. The last
  // entry must be above even 1e300.
  const long double values[] = {-1e300L, -1, 0, 2.5L, 1e300L, nan};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    for (std::size_t j = 0; j < std::size(values); ++j) {
      auto a = TAtomFloat::CreateValue(values[i]);
      auto b = TAtomFloat::CreateValue(values[j]);
      // On the diagonal this asks that NaN equal itself, which the language's own == denies.
      // Without a fixed place for NaN the order would not be consistent for sorting.
      const uint8_t expected = i < j ? cmpLess : i == j ? cmpEqual : cmpGreater;
      EXPECT_EQ(TAtomValue::Compare(a.get(), b.get()), expected) << i << " vs " << j;
    }
  }
}

TEST(AtomFloat, TextReadsBackTheValueAtEveryMagnitude) {
  // Tenth powers and numbers of three digits from 1e-300 to 1e300, both signs. Between
  // 1e-10 and 1e-8 the ten decimals of the fixed form hold only the first digit of the
  // three-digit numbers, which is the form's own precision.
  for (int32_t exponent = -300; exponent <= 300; ++exponent) {
    for (const char* mantissa : {"1", "7,25"}) {
      // mantissa[1] is the terminating zero for "1" and the comma for "7,25", so only the
      // three-digit numbers are skipped. 7,25E-10 has its digits in decimals 10 to 12, of which
      // the fixed form keeps the 7. From E-8 on all three digits fit.
      if (mantissa[1] != 0 && exponent >= -10 && exponent < -8) continue;
      for (const char* sign : {"", "-"}) {
        // The same text form is used for both signs, e.g. "-7,25E-300".
        const std::string written = std::string(sign) + mantissa + "E" + IntToStr(exponent);
        auto atom = std::make_unique<TAtomFloat>();
        atom->SetAsString(written);
        const std::string text = atom->GetAsString();
        auto back = std::make_unique<TAtomFloat>();
        back->SetAsString(text);
        // Exact equality, not the tolerant comparison: at 1e-300 any two values would lie within
        // the tolerance and prove nothing.
        EXPECT_EQ(back->GetValue(), atom->GetValue()) << written << " written as " << text;
      }
    }
  }
}

// A kind derived from the float kind, to compare across the two classes.
class TAtomTestFloat : public TAtomFloat {
  ZN_ATOM_CLASS(TAtomTestFloat, TAtomFloat)
};

TEST(AtomFloat, SameDataComparesTheRawDataAsEveryKindDoes) {
  auto value = [](long double v) { return TAtomFloat::CreateValue(v); };
  // Sets the null flag on an atom that already has a number, so a comparison that looked at the
  // number would tell two null atoms apart.
  auto nullHolding = [](long double v) {
    auto atom = TAtomFloat::CreateValue(v);
    atom->SetNullFlag(true);
    return atom;
  };
  auto derived = std::make_unique<TAtomTestFloat>();
  derived->SetValue(2);
  struct Case {
    // Names the case in a failure message, since the atoms themselves are not printed.
    const char* what;
    std::unique_ptr<TAtomValue> a, b;
    bool same;
  };
  std::vector<Case> cases;
  cases.push_back({"equal values", value(1), value(1), true});
  // The order calls these two equal, but their bytes differ, so SameData must not.
  cases.push_back({"equal within the tolerance of the order", value(1), value(1 + 5e-11L), false});
  // Equal as numbers, but the sign bit differs in the raw data.
  cases.push_back({"zero and minus zero", value(0), value(-0.0L), false});
  cases.push_back(
      {"two null atoms", std::make_unique<TAtomFloat>(), std::make_unique<TAtomFloat>(), true});
  cases.push_back({"null atoms holding other values", nullHolding(5), nullHolding(7), true});
  // The null atom has raw size 0 and the zero has 10 bytes, so the sizes already settle it.
  cases.push_back({"a null atom and zero", std::make_unique<TAtomFloat>(), value(0), false});
  cases.push_back({"zero and a null atom", value(0), std::make_unique<TAtomFloat>(), false});
  cases.push_back({"a float and a derived kind", value(2), std::move(derived), true});
  for (const Case& c : cases) {
    // The base's definition: equal raw sizes and bytes.
    const int32_t size = TAtomValue::SafeDataSize(c.a.get());
    // The answer is worked out anew from sizes and bytes, as a yardstick for SameData. With size 0
    // the byte comparison is skipped, because there may be no data to point at.
    const bool bytes = size == TAtomValue::SafeDataSize(c.b.get()) &&
                       (size == 0 || std::memcmp(TAtomValue::SafeData(c.a.get()),
                                                 TAtomValue::SafeData(c.b.get()), size) == 0);
    EXPECT_EQ(bytes, c.same) << c.what;
    // Asked from both sides, since with a derived kind the two calls start from different classes.
    EXPECT_EQ(c.a->SameData(*c.b), c.same) << c.what;
    EXPECT_EQ(c.b->SameData(*c.a), c.same) << c.what;
  }
}

TEST(AtomFloat, PrecisionRoundsHalvesAwayFromZero) {
  // The precision is the number of decimals kept. At 2 decimals 2.675 becomes 2.68 and -2.675
  // becomes -2.68. With 1 decimal 0.04 vanishes to 0.
  struct Case {
    uint16_t precision;
    long double value, result;
  } cases[] = {{2, 2.675L, 2.68L}, {2, -2.675L, -2.68L}, {0, 2.5L, 3},
               {0, -2.5L, -3},     {1, 0.04L, 0},        {3, 1.0005L, 1.001L}};
  for (const Case& c : cases) {
    auto atom = TAtomFloat::CreateValue(c.value);
    atom->ApplyPrecision(c.precision);
    // Results such as 2.68 have no exact binary form, so the tolerant comparison is used.
    EXPECT_TRUE(SameFloat(atom->GetValue(), c.result)) << double(c.value) << " " << c.precision;
  }
  auto unset = std::make_unique<TAtomFloat>();
  // Rounding an unset value must not turn it into a set one.
  unset->ApplyPrecision(2);
  EXPECT_TRUE(unset->IsNull());
}

TEST(AtomFloat, PrecisionOfWholeNumbersGivesWhatTheRoundingGives) {
  // Whole numbers are answered without the rounding when their scaled value is below
  // 2^53; on both sides of that bound the bytes must be the rounding's.
  struct Case {
    // The pairs sit close to the bound on the scaled value. With 3 decimals 2^43 scales to about
    // 8.8e15, below 2^53 (about 9.0e15), and 2^44 scales to about twice that, above it. With 1
    // decimal 2^49 and 2^50 fall on either side in the same way.
    uint16_t precision;
    long double value;
  } cases[] = {{0, 3},        {0, -3},    {0, 0},       {0, -0.0L},       {2, 3},
               {2, -0.0L},    {15, -5},   {27, -0.0L},  {0, 0x1p53L - 1}, {0, 0x1p53L},
               {0, -0x1p53L}, {0, 1e17L}, {0, 9e18L},   {3, 0x1p43L},     {3, 0x1p44L},
               {65535, 3},    {0, 2.5L},  {2, -1.005L}, {0, INFINITY},    {0, NAN},
               // Around the whole-number test: fractions next to whole numbers, the
               // largest whole numbers below and at 2^53 of either sign, the smallest
               // numbers and denormals, and scales that push a whole number over 2^53.
               {0, 0.5L},     {0, -0.5L}, {0, 1.5L},    {0, 0x1p52L + 0.5L},
               {0, 0x1p52L + 1},          {0, -(0x1p53L - 1)},        {0, 0x1p-16382L},
               {0, 0x1p-16400L},
               {0, -0x1p-16400L},         {0, 1 + 0x1p-63L},          {0, 0x1p40L + 0x1p-20L},
               {1, 0x1p50L},  {1, 0x1p49L}, {2, 0.25L}, {5, 7},       {0, -INFINITY},
               {0, -NAN},     {2, NAN},   {1, 1e-3L}};
  for (const Case& c : cases) {
    auto atom = TAtomFloat::CreateValue(c.value);
    atom->ApplyPrecision(c.precision);
    // The cast matters for 65535, which reaches the rounding as -1. The rounding is called
    // directly here, so the atom's result is measured against it and not against fixed numbers.
    const long double rounded = RoundToDigits(static_cast<int16_t>(c.precision), c.value);
    // Bytes are compared because values would hide two differences: 0 equals -0 as a number, and
    // NaN does not equal itself.
    EXPECT_EQ(RawHex(atom.get()), RawHex(TAtomFloat::CreateValue(rounded).get()))
        << double(c.value) << " " << c.precision;
  }
  // What the rounding refuses (too many decimals, a scaled value too large) is refused
  // for a whole number too.
  for (const Case& c : {Case{28, 3}, Case{27, 3}, Case{0, 0x1p63L}, Case{0, -0x1p63L},
                        Case{0, 1e30L}}) {
    // The limits are close: 9e18 passes above, while 2^63, about 9.22e18, is refused. 27 decimals
    // pass for -0 but not for 3, whose scaled value is 3e27.
    auto whole = TAtomFloat::CreateValue(c.value);
    // "<no error>" is what the helper returns when nothing was raised, so any error text passes
    // here.
    EXPECT_NE(RaisedBy([&] { whole->ApplyPrecision(c.precision); }), "<no error>") << c.precision;
  }
}

TEST(AtomIndex, SignedTextUnsignedOrder) {
  auto minus = TAtomIndex::CreateValue(-1);
  auto one = TAtomIndex::CreateValue(1);
  EXPECT_EQ(RawHex(minus.get()), "FF FF FF FF");
  EXPECT_EQ(minus->GetAsString(), "-1");
  // Read unsigned, the four FF bytes are 4294967295, so -1 ranks above 1 although it prints as
  // negative.
  EXPECT_EQ(TAtomValue::Compare(minus.get(), one.get()), cmpGreater);
  EXPECT_EQ(TAtomValue::Compare(one.get(), minus.get()), cmpLess);
  // The leading zeros give the display texts a common width, so that they sort like the numbers.
  EXPECT_EQ(one->GetDisplayText(), "000000000000001");

  auto atom = std::make_unique<TAtomIndex>();
  // 258 is 0x0102, stored with its low byte first.
  atom->SetAsString("258");
  EXPECT_EQ(RawHex(atom.get()), "02 01 00 00");
  // The fraction is cut off towards zero, so -2.9 gives -2 and not -3.
  atom->SetAsFloat(-2.9L);
  EXPECT_EQ(atom->GetValue(), -2);
  EXPECT_EQ(atom->GetAsFloat(), -2);
  EXPECT_EQ(RaisedBy([&] { atom->SetAsString("12a"); }),
            "<EConvertError> '12a' is not a valid integer value");
  // Less than four bytes is refused and the value kept. More is accepted, unlike the float kind,
  // which insists on its exact size.
  const uint8_t short_[3] = {1, 2, 3};
  EXPECT_EQ(RaisedBy([&] { atom->SetData(short_, 3); }), "передан некорректный размер данных"_cp);
  EXPECT_EQ(atom->GetValue(), -2);
  const uint8_t longer[6] = {7, 0, 0, 0, 9, 9};
  atom->SetData(longer, 6);  // the first four bytes
  EXPECT_EQ(atom->GetValue(), 7);
}

TEST(AtomExternal, ComparesEqualSizedBlocksByteByByte) {
  struct Case {
    // The size is compared before the contents: {9} ranks below {1, 1} although its first byte is
    // larger.
    std::vector<uint8_t> a, b;
    uint8_t result;
  } cases[] = {
      {{1, 2}, {1, 3}, cmpLess},        {{1, 3}, {1, 2}, cmpGreater},
      {{0x80}, {0x7F}, cmpGreater},                              // bytes are unsigned
      {{1, 2, 3}, {1, 2, 3}, cmpEqual}, {{9}, {1, 1}, cmpLess},  // the smaller block first
      {{1, 1}, {9}, cmpGreater},        {{}, {}, cmpEqual},
  };
  for (const Case& c : cases) {
    auto a = std::make_unique<TAtomExternal>();
    auto b = std::make_unique<TAtomExternal>();
    // For an empty vector data() may be a null pointer, which is fine here because LoadData
    // accepts one with size 0.
    a->LoadData(c.a.data(), static_cast<int32_t>(c.a.size()));
    b->LoadData(c.b.data(), static_cast<int32_t>(c.b.size()));
    EXPECT_EQ(TAtomValue::Compare(a.get(), b.get()), c.result);
  }
}

TEST(AtomExternal, BlockTextAndEmptiness) {
  auto atom = std::make_unique<TAtomExternal>();
  // Loading nothing still sets the atom: it is empty but not null, and it has no data to point at.
  atom->LoadData(nullptr, 0);
  EXPECT_FALSE(atom->IsNull());
  EXPECT_TRUE(atom->GetIsEmpty());
  EXPECT_EQ(atom->GetData(), nullptr);
  atom->LoadData(nullptr, 3);  // a block of that size, zero-filled
  EXPECT_EQ(RawHex(atom.get()), "00 00 00");
  // The size is passed separately because the bytes are binary and carry no end mark of their own.
  atom->SetData("\xAB\xCD", 2);
  EXPECT_EQ(atom->GetSize(), 2);
  EXPECT_EQ(RawHex(atom.get()), "AB CD");
  // A fixed label, not the contents. A block therefore cannot be restored from its text, and
  // reading one is refused below.
  EXPECT_EQ(atom->GetAsString(), "External Val");
  EXPECT_EQ(RaisedBy([&] { atom->SetAsString("AB"); }), "Empty");
  EXPECT_EQ(RawHex(atom.get()), "AB CD");
  // A negative size is refused before it can be used as a length.
  EXPECT_EQ(RaisedBy([&] { atom->LoadData(nullptr, -1); }),
            "передан некорректный размер данных"_cp);
}

TEST(AtomObjectRef, HoldsAFullPointerAndNeverReadsOneFromText) {
  // A local object, which the atoms only point to. They must not delete it when they go.
  TObject object;
  auto atom = TAtomObjectRef::CreateObject(&object);
  EXPECT_FALSE(atom->IsNull());
  EXPECT_EQ(atom->GetObject(), &object);
  // The raw data is as wide as a pointer on the platform, so its size can differ between builds.
  EXPECT_EQ(atom->GetDataSize(), static_cast<int32_t>(sizeof(void*)));
  TObject* stored = nullptr;
  // Copied out bytewise, because the raw data need not be aligned for a pointer.
  std::memcpy(&stored, TAtomValue::SafeData(atom.get()), sizeof stored);
  EXPECT_EQ(stored, &object);
  EXPECT_EQ(atom->GetAsString(),
            std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(&object))));

  // Raw data round trip through another atom.
  auto copy = std::make_unique<TAtomObjectRef>();
  // The bytes of the pointer are copied, so both atoms refer to the same object.
  copy->SetData(TAtomValue::SafeData(atom.get()), TAtomValue::SafeDataSize(atom.get()));
  EXPECT_EQ(copy->GetObject(), &object);
  // On a 64-bit platform four bytes are half a pointer. They are refused and the old reference
  // stays.
  EXPECT_EQ(RaisedBy([&] { copy->SetData(TAtomValue::SafeData(atom.get()), 4); }),
            "передан некорректный размер данных"_cp);
  EXPECT_EQ(copy->GetObject(), &object);

  // A decimal text would be a pointer made up by whoever wrote it.
  const std::string address = atom->GetAsString();
  EXPECT_EQ(RaisedBy([&] { copy->SetAsString(address); }),
            "Ссылка на объект не читается из строки: "_cp + address);
  EXPECT_EQ(copy->GetObject(), &object);
  for (const char* text : {"", "0"}) {
    // Set again in each round, so that the nullptr found afterwards must come from the text and
    // not from the round before.
    copy->SetObject(&object);
    copy->SetAsString(text);
    // An empty text and "0" are the two accepted ones. Both mean no object, held in an atom that
    // is not null.
    EXPECT_EQ(copy->GetObject(), nullptr);
    EXPECT_FALSE(copy->IsNull());
    EXPECT_TRUE(copy->GetIsEmpty());
  }
  // The static form accepts a missing atom and answers with no object.
  EXPECT_EQ(TAtomObjectRef::GetObject(nullptr), nullptr);
}

TEST(AtomObjectRef, OrdersBySignedPointerValueAndSetObjectKeepsTheNullFlag) {
  // Both objects come from one array, which gives their addresses a defined order for min and max.
  TObject objects[2];
  TObject* low = std::min(&objects[0], &objects[1]);
  TObject* high = std::max(&objects[0], &objects[1]);
  auto a = TAtomObjectRef::CreateObject(low);
  auto b = TAtomObjectRef::CreateObject(high);
  auto none = TAtomObjectRef::CreateObject(nullptr);
  EXPECT_EQ(TAtomValue::Compare(a.get(), b.get()), cmpLess);
  EXPECT_EQ(TAtomValue::Compare(b.get(), a.get()), cmpGreater);
  // No object has pointer value 0 and ranks below the address of the real object.
  EXPECT_EQ(TAtomValue::Compare(none.get(), a.get()), cmpLess);
  auto unset = std::make_unique<TAtomObjectRef>();
  // The pointer is stored and can be read back, yet the atom still counts as null. Code that sets
  // an object this way cannot rely on IsNull to tell that one is there.
  unset->SetObject(low);
  EXPECT_TRUE(unset->IsNull());
  EXPECT_EQ(unset->GetObject(), low);
}

}  // namespace
}  // namespace zn
