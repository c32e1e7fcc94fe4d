/*
 * Gives the value atoms their text forms, sort order, raw-data loading and rounding. A value comes
 * in through a typed setter, which clears the null flag, through SetAsString, or as raw bytes
 * through WriteData, which does not touch that flag. The enumerated kinds match text against
 * tables that are filled once and then shared, and raise before the atom changes when nothing
 * matches. CompareData casts its argument without a check, so both atoms must be of one class, and
 * it looks at the values alone, not at the null flag.
 */
#include "objectmodel/engine/values/omScalarAtoms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/FloatEngine.h"
#include "foundation/RoundToXReplacement.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// The logic value of a trimmed text with its Latin letters lower-cased; false when it is
// none of the six logic texts.
bool ParseLogic(std::string_view text, bool& value) {
  // Both sides are in CP1251, so the Russian words match byte for byte. Only Latin letters are
  // folded: "TRUE" is read, "ДА" is not.
  const std::string s = LowerCase(Trim(text));
  for (const std::string_view t :
       {std::string_view("false"), std::string_view("n"), std::string_view("нет"_cp)})
    if (s == t) {
      value = false;
      return true;
    }
  for (const std::string_view t :
       {std::string_view("true"), std::string_view("y"), std::string_view("да"_cp)})
    if (s == t) {
      value = true;
      return true;
    }
  // The caller's variable keeps what it held, so callers set it before the call.
  return false;
}

// The keywords of each operation code, in code order.
struct TOperationWords {
  uint8_t Code;
  std::vector<std::string_view> Words;
};

const std::vector<TOperationWords>& OperationKeywords() {
  // Words must be stored in lower case, because SetAsString folds the text and then compares for
  // equality; a capital Latin letter here would never match. The views do not own their
  // characters, so they may refer only to strings that live as long as this table.
  static const std::vector<TOperationWords> words = {
      {doTransfer, {"=", "равно"_cp, "equal"}},
      {doAdd, {"+", "add"}},
      {doSub, {"-", "sub"}},
      {doMul, {"*", "mul"}},
      {doDiv, {"/", "div"}},
      {loAND, {"&", "and", "и"_cp}},
      {loOR, {"|", "or", "или"_cp}},
      {loNOT, {"^", "not", "не"_cp}},
      {coEqual, {"?=", "isequal", "is equal"}},
      {coNotEqual, {"?<>", "not isequal", "not is equal"}},
      {coMore, {">", "more", "больше"_cp}},
      {coMoreEqual, {">=", "more equal", "больше или равно"_cp}},
      {coLess, {"<", "less", "меньше"_cp}},
      {coLessEqual, {"<=", "less equal", "меньше или равно"_cp}},
      {coInside, {"inside"}},
  };
  return words;
}

// The name of a code from a table, or the decimal code when the table has none.
std::string NameOrCode(const std::string& name, uint8_t code) {
  return name.empty() ? IntToStr(code) : name;
}

}  // namespace

// Pointers to long-lived strings are kept, so the returned reference stays valid after the call.
// An index of 7 or more gives one shared empty string, which NameOrCode takes as the sign to write
// the number: day 9 is written "9".
const std::string& DayOfWeekName(uint8_t day) {
  static const std::string* names[7] = {&"Понедельник"_cp, &"Вторник"_cp, &"Среда"_cp,
                                        &"Четверг"_cp,     &"Пятница"_cp, &"Суббота"_cp,
                                        &"Воскресенье"_cp};
  static const std::string none;
  return day < 7 ? *names[day] : none;
}

const std::string& MonthOfYearName(uint8_t month) {
  static const std::string* names[12] = {
      &"Январь"_cp, &"Февраль"_cp, &"Март"_cp,     &"Апрель"_cp,  &"Май"_cp,    &"Июнь"_cp,
      &"Июль"_cp,   &"Август"_cp,  &"Сентябрь"_cp, &"Октябрь"_cp, &"Ноябрь"_cp, &"Декабрь"_cp};
  static const std::string none;
  return month < 12 ? *names[month] : none;
}

// --- TAtomLogic ----------------------------------------------------------------------

std::unique_ptr<TAtomLogic> TAtomLogic::CreateValue(bool value) {
  return CreateAtomWithValue<TAtomLogic>(value);
}

uint8_t TAtomLogic::CompareData(const TAtomValue& other) const {
  return CompareValues(GetValue(), static_cast<const TAtomLogic&>(other).GetValue());
}

std::string TAtomLogic::GetAsString() const {
  return GetValue() ? "true" : "false";
}

void TAtomLogic::SetAsString(std::string_view text) {
  bool value = false;
  // The error leaves the method before SetValue, so a refused text keeps the old value and null
  // flag.
  if (!ParseLogic(text, value))
    RaiseParseError(StaticClass(), LowerCase(Trim(text)), "Константа логики не распознана"_cp);
  SetValue(value);
}

void TAtomLogic::SetOrdinal(int32_t ordinal) {
  if (ordinal == 2)
    SetValue(true);
  else if (ordinal == 1)
    SetValue(false);
}

// Runs the real parser and drops its result, so it accepts exactly the texts that SetAsString
// accepts.
bool TAtomLogic::ClassCanParse(std::string_view text) {
  bool value = false;
  return ParseLogic(text, value);
}

// --- TAtomChar -----------------------------------------------------------------------

std::unique_ptr<TAtomChar> TAtomChar::CreateValue(uint8_t code) {
  return CreateAtomWithValue<TAtomChar>(code);
}

std::string TAtomChar::GetAsString() const {
  // Code 0 gives a text of one zero byte, not an empty text; SetAsString reads both back as code
  // 0.
  return std::string(1, static_cast<char>(Byte()));
}

void TAtomChar::SetAsString(std::string_view text) {
  // The cast keeps codes above 127 positive where char is signed: "Я" is byte 0xDF and is stored
  // as 223, not -33.
  SetValue(text.empty() ? 0 : static_cast<uint8_t>(text[0]));
}

// --- TAtomOperation ------------------------------------------------------------------

std::unique_ptr<TAtomOperation> TAtomOperation::CreateValue(uint8_t code) {
  return CreateAtomWithValue<TAtomOperation>(code);
}

std::string TAtomOperation::GetAsString() const {
  return NameOrCode(OperationName(Byte()), Byte());
}

void TAtomOperation::SetAsString(std::string_view text) {
  // Blanks are not trimmed here, unlike in the logic texts, so " +" matches no keyword.
  const std::string s = LowerCase(text);
  // Whole words are compared, not beginnings, so ">=" passes the earlier row of ">" and stops at
  // coMoreEqual.
  for (const TOperationWords& entry : OperationKeywords())
    for (const std::string_view word : entry.Words)
      if (s == word) {
        SetValue(entry.Code);
        return;
      }
  for (uint8_t code = 0; code < kOperationCount; ++code)
    if (SameText(text, OperationName(code))) {
      SetValue(code);
      return;
    }
  // No code outside 0..14 is ever stored, so an unknown text is refused.
  RaiseErrorFmt("Неизвестная операция: %s"_cp, {text});
}

// --- TAtomDayOfWeek, TAtomMonthOfYear ------------------------------------------------

std::unique_ptr<TAtomDayOfWeek> TAtomDayOfWeek::CreateValue(uint8_t day) {
  return CreateAtomWithValue<TAtomDayOfWeek>(day);
}

std::string TAtomDayOfWeek::GetAsString() const {
  // The decimal text of a code outside the range is for output only: SetAsString knows just the
  // seven names and raises for "9".
  return NameOrCode(DayOfWeekName(Byte()), Byte());
}

void TAtomDayOfWeek::SetAsString(std::string_view text) {
  for (uint8_t day = 0; day < 7; ++day)
    if (text == DayOfWeekName(day)) {
      SetValue(day);
      return;
    }
  RaiseError("Неизвестный день недели"_cp);
}

std::unique_ptr<TAtomMonthOfYear> TAtomMonthOfYear::CreateValue(uint8_t month) {
  return CreateAtomWithValue<TAtomMonthOfYear>(month);
}

std::string TAtomMonthOfYear::GetAsString() const {
  return NameOrCode(MonthOfYearName(Byte()), Byte());
}

void TAtomMonthOfYear::SetAsString(std::string_view text) {
  for (uint8_t month = 0; month < 12; ++month)
    if (text == MonthOfYearName(month)) {
      SetValue(month);
      return;
    }
  RaiseError("Неизвестный месяц"_cp);
}

// --- TAtomString ---------------------------------------------------------------------

std::unique_ptr<TAtomString> TAtomString::CreateValue(std::string_view text) {
  return CreateAtomWithValue<TAtomString>(text);
}

void TAtomString::SetValue(std::string_view text) {
  value_.assign(text);
  ClearNull();
}

void TAtomString::WriteAt(std::string_view text, int32_t position, int32_t count) {
  // The position is tested before the count, so a bad position raises even when there is nothing
  // to write.
  if (position < 1) RaiseErrorFmt("TAtomString.WriteAt: неверная позиция %d"_cp, {position});
  if (count <= 0) return;
  const std::size_t start = static_cast<std::size_t>(position) - 1;
  const std::size_t end = start + static_cast<std::size_t>(count);
  // Growing first keeps start inside the string, as replace requires. With "ab", text "xyz",
  // position 4 and count 2, start is 3 and end is 5: the value grows to five characters and
  // becomes "ab xy".
  if (value_.size() < end) value_.resize(end, ' ');
  // The removed and inserted lengths are equal, so nothing after them moves. A text shorter than
  // count leaves the rest of the range alone: "X" written to "abcdef" at position 2 with count 3
  // gives "aXcdef".
  value_.replace(start, std::min<std::size_t>(count, text.size()),
                 text.substr(0, std::min<std::size_t>(count, text.size())));
}

uint8_t TAtomString::CompareData(const TAtomValue& other) const {
  const int c = CompareStr(value_, static_cast<const TAtomString&>(other).value_);
  return c < 0 ? cmpLess : c == 0 ? cmpEqual : cmpGreater;
}

void TAtomString::WriteData(const void* data, int32_t size) {
  if (data == nullptr)
    value_.clear();
  else
    value_.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void TAtomString::ApplyPrecision(uint16_t precision) {
  // Read as signed, 65535 becomes -1 and, like 0, means no limit; with 3, "abcdef" becomes "abc".
  const int16_t n = static_cast<int16_t>(precision);
  if (!IsNull() && n > 0 && value_.size() > static_cast<std::size_t>(n)) value_.resize(n);
}

// --- TAtomFloat ----------------------------------------------------------------------

std::unique_ptr<TAtomFloat> TAtomFloat::CreateValue(long double value) {
  return CreateAtomWithValue<TAtomFloat>(value);
}

// Stricter than CompareData: 1 and 1 + 1e-11 compare as equal there but differ here, because their
// bytes differ. Two null atoms are the same whatever value_ holds.
bool TAtomFloat::SameData(const TAtomValue& other) const {
  if (typeid(other) != typeid(*this)) return TAtomValue::SameData(other);
  const bool null = IsNull();
  if (null != other.IsNull()) return false;
  return null || SameFloat80(&value_, &static_cast<const TAtomFloat&>(other).value_);
}

uint8_t TAtomFloat::CompareData(const TAtomValue& other) const {
  const long double o = static_cast<const TAtomFloat&>(other).value_;
  // Not-a-number has one place, behind every number and equal to itself: every other
  // comparison with it is false, which would make it greater than anything both ways
  // and leave a list keyed by numbers without an order.
  const bool nan = std::isnan(value_);
  if (nan || std::isnan(o)) return nan == std::isnan(o) ? cmpEqual : nan ? cmpGreater : cmpLess;
  // The tolerance is tested before the order, so a difference below 1e-10 never counts as less or
  // greater.
  if (SameFloat(o, value_)) return cmpEqual;
  return o >= value_ ? cmpLess : cmpGreater;
}

void TAtomFloat::WriteData(const void* data, int32_t size) {
  if (data == nullptr) {
    value_ = 0;
    return;
  }
  // Tested before value_ is assigned, so a refused block changes nothing. Null data has already
  // been handled, and its size is ignored.
  if (size != kFloat80Size) RaiseBadDataSize();
  value_ = GetFloat80(static_cast<const uint8_t*>(data));
}

bool TAtomFloat::GetIsEmpty() const {
  return SameFloat(0, value_);
}

std::string TAtomFloat::GetAsString() const {
  return FloatToShortText(value_);
}

std::string TAtomFloat::GetDisplayText() const {
  return FloatToKeyText(value_);
}

void TAtomFloat::SetAsString(std::string_view text) {
  SetValue(StrToFloatAnySep(text));
}

void TAtomFloat::ApplyPrecision(uint16_t precision) {
  if (IsNull()) return;
  value_ = Rounded(value_, precision);
}

long double TAtomFloat::RoundedAny(long double value, uint16_t precision) {
  // Read as signed, 65534 becomes -2 and goes straight to RoundToDigits. The range tests stand
  // before Power10 so that it is not called with digits outside 0..kMaxPower10. For 5 with 2
  // digits the scaled value is 500, so 5 is returned; 2^52 with 1 digit scales past 2^53 and takes
  // the full rounding.
  const int16_t digits = static_cast<int16_t>(precision);
  // A whole number whose scaled value stays below 2^53 comes back from the rounding as it
  // is (zero as plus zero): the scaled value is exact and its allowance far below a half.
  // Most computed values are such numbers, so the rounding itself is left out for them.
  // A scaled value below 2^53 has the value itself below it; with no decimals (scale 1)
  // that is the whole test, read from the bits.
  if (digits >= 0 && digits <= kMaxPower10 && detail::IsWholeBelow2p53(value) &&
      (digits == 0 || std::fabs(value * Power10(digits)) < 0x1p53L))
    return value == 0 ? 0 : value;
  return RoundToDigits(digits, value);
}

bool TAtomFloat::ClassCanParse(std::string_view text) {
  return detail::MatchAtomPattern(detail::apFloat, text);
}

// --- TAtomIndex ----------------------------------------------------------------------

std::unique_ptr<TAtomIndex> TAtomIndex::CreateValue(int32_t value) {
  return CreateAtomWithValue<TAtomIndex>(value);
}

uint8_t TAtomIndex::CompareData(const TAtomValue& other) const {
  // As unsigned, -1 is 4294967295 and sorts after 5, though its text is still "-1".
  return CompareValues(static_cast<uint32_t>(GetValue()),
                       static_cast<uint32_t>(static_cast<const TAtomIndex&>(other).GetValue()));
}

std::string TAtomIndex::GetAsString() const {
  return IntToStr(GetValue());
}

std::string TAtomIndex::GetDisplayText() const {
  return FloatToKeyText(GetValue());
}

void TAtomIndex::SetAsString(std::string_view text) {
  SetValue(StrToInt(text));
}

// --- TAtomExternal -------------------------------------------------------------------

void TAtomExternal::LoadData(const void* data, int32_t size) {
  // A negative size must stop here, since the cast below would turn it into a huge length.
  if (size < 0) RaiseBadDataSize();
  // The zero fill is the result when data is null: LoadData(nullptr, 4) gives four zero bytes,
  // while WriteData(nullptr, 4) empties the block.
  block_.assign(static_cast<std::size_t>(size), 0);
  if (data != nullptr && size > 0) std::memcpy(block_.data(), data, static_cast<std::size_t>(size));
  ClearNull();
}

uint8_t TAtomExternal::CompareData(const TAtomValue& other) const {
  const std::vector<uint8_t>& o = static_cast<const TAtomExternal&>(other).block_;
  // Size decides before content: the two bytes FF FF sort before the three bytes 00 00 00.
  if (block_.size() != o.size()) return o.size() < block_.size() ? cmpGreater : cmpLess;
  // Blocks of one size are ordered by their first differing byte, read unsigned.
  const int c = block_.empty() ? 0 : std::memcmp(block_.data(), o.data(), block_.size());
  return c < 0 ? cmpLess : c == 0 ? cmpEqual : cmpGreater;
}

void TAtomExternal::WriteData(const void* data, int32_t size) {
  if (data == nullptr) {
    block_.clear();
    return;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  block_.assign(bytes, bytes + size);
}

std::string TAtomExternal::GetAsString() const {
  return "External Val";
}

void TAtomExternal::SetAsString(std::string_view) {
  RaiseError("Empty");
}

// --- TAtomObjectRef ------------------------------------------------------------------

std::unique_ptr<TAtomObjectRef> TAtomObjectRef::CreateObject(TObject* object) {
  auto atom = std::make_unique<TAtomObjectRef>();
  atom->SetObject(object);
  // SetObject leaves the null flag alone, so it is cleared here. A null object therefore gives an
  // atom that is empty but not null.
  atom->ClearNull();
  return atom;
}

uint8_t TAtomObjectRef::CompareData(const TAtomValue& other) const {
  // Comparing the addresses as integers gives unrelated objects a definite order. It depends on
  // where they lie in memory, so it can differ from run to run.
  return CompareValues(
      reinterpret_cast<intptr_t>(object_),
      reinterpret_cast<intptr_t>(static_cast<const TAtomObjectRef&>(other).object_));
}

void TAtomObjectRef::WriteData(const void* data, int32_t size) {
  if (data == nullptr) {
    object_ = nullptr;
    return;
  }
  if (size != static_cast<int32_t>(sizeof(object_))) RaiseBadDataSize();
  // Copying bytes works even when data is not aligned for a pointer.
  std::memcpy(&object_, data, sizeof(object_));
}

std::string TAtomObjectRef::GetAsString() const {
  return IntToStr(static_cast<int64_t>(reinterpret_cast<intptr_t>(object_)));
}

void TAtomObjectRef::SetAsString(std::string_view text) {
  // The test is on the exact text, so "00" and " 0" are refused too, and the old reference is
  // kept.
  if (!text.empty() && text != "0")
    RaiseErrorFmt("Ссылка на объект не читается из строки: %s"_cp, {text});
  object_ = nullptr;
  // After "" or "0" the atom is not null, although it refers to no object.
  ClearNull();
}

}  // namespace zn
