// The atom kinds that hold one plain value: the five enumerated kinds (logic, character,
// operation, day of week, month), string, float, index, external block and the reference
// to a run-time object. Raw layouts are in omAtomValues.h.
//
// Each kind has a constructor with a value (`CreateValue`), a typed getter that gives
// the kind's empty value for a nil atom (`GetValue`) and a typed setter (`SetValue`) that
// clears the null flag.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DataOperation.h"
#include "foundation/platform/Coding.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

// A logic value: false < true. Written "false" / "true"; read (trimmed, Latin letters
// lower-cased) from "false", "n", "нет" and "true", "y", "да".
class TAtomLogic : public TEnumAtom {
  ZN_ATOM_CLASS(TAtomLogic, TEnumAtom)

 public:
  static std::unique_ptr<TAtomLogic> CreateValue(bool value);
  bool GetValue() const { return Byte() != 0; }
  static bool GetValue(const TAtomLogic* atom) { return atom != nullptr && atom->GetValue(); }
  void SetValue(bool value) { SetByte(value ? 1 : 0); }

  uint8_t CompareData(const TAtomValue& other) const override;
  std::string GetAsString() const override;
  void SetAsString(std::string_view text) override;
  // 1 false, 2 true; SetOrdinal of another number changes nothing.
  int32_t GetOrdinal() const override { return GetValue() ? 2 : 1; }
  void SetOrdinal(int32_t ordinal) override;

  static bool ClassCanParse(std::string_view text);
  static const TIndexList* ClassGetValueList() { return detail::EnumValueList(detail::evlLogic); }
};

// A character of the CP1251 code page; ordinal code + 1.
class TAtomChar : public TEnumAtom {
  ZN_ATOM_CLASS(TAtomChar, TEnumAtom)

 public:
  static std::unique_ptr<TAtomChar> CreateValue(uint8_t code);

  // The one character.
  std::string GetAsString() const override;
  // The first character of the text; code 0 for an empty text.
  void SetAsString(std::string_view text) override;
  int32_t GetOrdinal() const override { return Byte() + 1; }
  void SetOrdinal(int32_t ordinal) override { SetByte(static_cast<uint8_t>(ordinal - 1)); }

  static const TIndexList* ClassGetValueList() { return detail::EnumValueList(detail::evlChar); }
};

// A TOperation code; ordinal (code AND 127) + 1. Written as the enumeration name.
class TAtomOperation : public TEnumAtom {
  ZN_ATOM_CLASS(TAtomOperation, TEnumAtom)

 public:
  static std::unique_ptr<TAtomOperation> CreateValue(uint8_t code);

  // The enumeration name; the decimal code for a code outside 0..14.
  std::string GetAsString() const override;
  // Keywords ("+", "больше или равно", ...) with Latin letters lower-cased, then the
  // enumeration names ignoring Latin case; another text raises "Неизвестная операция".
  void SetAsString(std::string_view text) override;
  int32_t GetOrdinal() const override { return (Byte() & 127) + 1; }
  void SetOrdinal(int32_t ordinal) override { SetByte(static_cast<uint8_t>(ordinal - 1)); }

  static const TIndexList* ClassGetValueList() {
    return detail::EnumValueList(detail::evlOperation);
  }
};

// A day of the week, 0 Monday .. 6 Sunday, written by its Russian name.
class TAtomDayOfWeek : public TEnumAtom {
  ZN_ATOM_CLASS(TAtomDayOfWeek, TEnumAtom)

 public:
  static std::unique_ptr<TAtomDayOfWeek> CreateValue(uint8_t day);

  // The name; the decimal code for a code outside 0..6.
  std::string GetAsString() const override;
  // The exact name (case and blanks count); another text raises
  // "Неизвестный день недели".
  void SetAsString(std::string_view text) override;
  int32_t GetOrdinal() const override { return (Byte() & 127) + 1; }
  void SetOrdinal(int32_t ordinal) override { SetByte(static_cast<uint8_t>(ordinal - 1)); }

  static const TIndexList* ClassGetValueList() {
    return detail::EnumValueList(detail::evlDayOfWeek);
  }
};

// A month, 0 January .. 11 December, written by its Russian name.
class TAtomMonthOfYear : public TEnumAtom {
  ZN_ATOM_CLASS(TAtomMonthOfYear, TEnumAtom)

 public:
  static std::unique_ptr<TAtomMonthOfYear> CreateValue(uint8_t month);

  // The name; the decimal code for a code outside 0..11.
  std::string GetAsString() const override;
  // The exact name; another text raises "Неизвестный месяц".
  void SetAsString(std::string_view text) override;
  int32_t GetOrdinal() const override { return (Byte() & 127) + 1; }
  void SetOrdinal(int32_t ordinal) override { SetByte(static_cast<uint8_t>(ordinal - 1)); }

  static const TIndexList* ClassGetValueList() { return detail::EnumValueList(detail::evlMonth); }
};

// A text of single-byte characters, compared byte by byte (case-sensitive).
class TAtomString : public TAtomValue {
  ZN_ATOM_CLASS(TAtomString, TAtomValue)

 public:
  static std::unique_ptr<TAtomString> CreateValue(std::string_view text);
  const std::string& GetValue() const { return value_; }
  static std::string GetValue(const TAtomString* atom) {
    return atom != nullptr ? atom->value_ : std::string();
  }
  void SetValue(std::string_view text);

  // Writes the first count characters of the text (at most its length) at the 1-based
  // position, growing the value with blanks to position + count - 1 characters when it
  // is shorter. The null flag is left as it is; a position below 1 raises.
  void WriteAt(std::string_view text, int32_t position, int32_t count);

  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t GetDataSize() const override { return static_cast<int32_t>(value_.size()); }
  const void* GetData() const override { return value_.data(); }
  void WriteData(const void* data, int32_t size) override;
  bool GetIsEmpty() const override { return value_.empty(); }
  std::string GetAsString() const override { return value_; }
  void SetAsString(std::string_view text) override { SetValue(text); }
  // Cuts a longer text to n characters, n taken as a signed 16-bit number above 0.
  void ApplyPrecision(uint16_t precision) override;

 private:
  std::string value_;
};

namespace detail {

// Whether the 80-bit value is a whole number of magnitude below 2^53 (zeros included),
// told by its bits: the exponent puts the binary point within the 64-bit significand,
// whose explicit integer bit is set, and no bit below the point is set. NaNs, infinities,
// denormals and the encodings that are not normal numbers answer false.
inline bool IsWholeBelow2p53(long double value) {
  uint8_t bytes[kFloat80Size];
  std::memcpy(bytes, &value, kFloat80Size);
  uint64_t significand = 0;
  std::memcpy(&significand, bytes, sizeof significand);
  const int32_t exponent = ((bytes[9] & 0x7F) << 8 | bytes[8]) - 16383;
  if (exponent == -16383) return significand == 0;
  if ((significand >> 63) == 0 || exponent < 0 || exponent >= 53) return false;
  return (significand << (exponent + 1)) == 0;
}

}  // namespace detail

// An 80-bit extended float. Values closer than 1e-10 are equal; empty is within 1e-10 of
// 0. Written with at most ten decimals; read with "." or "," as the separator.
class TAtomFloat : public TAtomValue {
  ZN_ATOM_CLASS(TAtomFloat, TAtomValue)

 public:
  static std::unique_ptr<TAtomFloat> CreateValue(long double value);
  long double GetValue() const { return value_; }
  static long double GetValue(const TAtomFloat* atom) { return atom != nullptr ? atom->value_ : 0; }
  void SetValue(long double value) {
    value_ = value;
    ClearNull();
  }

  // As the base's test (a null atom has no data, else the 10 bytes are compared), read
  // here without the virtual size and data calls; those are final so that the two agree.
  bool SameData(const TAtomValue& other) const override;
  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t GetDataSize() const final { return 10; }
  // The first 10 bytes of the in-memory value are the stored form (see Coding.h).
  const void* GetData() const final { return &value_; }
  // Exactly 10 bytes, else "передан некорректный размер данных" and the value is kept.
  void WriteData(const void* data, int32_t size) override;
  bool GetIsEmpty() const override;
  long double GetAsFloat() const override { return value_; }
  void SetAsFloat(long double value) override { SetValue(value); }
  std::string GetAsString() const override;
  std::string GetDisplayText() const override;
  void SetAsString(std::string_view text) override;
  // Rounds to n decimals, halves away from zero.
  void ApplyPrecision(uint16_t precision) override;
  // The value ApplyPrecision makes of a value that is not null. A whole number below 2^53
  // with no decimals asked for, most computed values, is answered here.
  static long double Rounded(long double value, uint16_t precision) {
    if (precision == 0 && detail::IsWholeBelow2p53(value)) return value == 0 ? 0 : value;
    return RoundedAny(value, precision);
  }
  // Rounded for any value and precision.
  static long double RoundedAny(long double value, uint16_t precision);

  static bool ClassIsFixedSize() { return true; }
  static int32_t ClassGetFixedSize() { return 10; }
  // The whole text is an optional "-", digits, and optionally "," or "." and digits.
  static bool ClassCanParse(std::string_view text);

 private:
  long double value_ = 0;
};

// A 32-bit integer, compared unsigned, written as a signed decimal number.
class TAtomIndex : public TIntegerAtom<int32_t> {
  ZN_ATOM_CLASS(TAtomIndex, TAtomValue)

 public:
  static std::unique_ptr<TAtomIndex> CreateValue(int32_t value);

  // Unsigned.
  uint8_t CompareData(const TAtomValue& other) const override;
  std::string GetAsString() const override;
  // The float sort text of the value.
  std::string GetDisplayText() const override;
  // The runtime's integer conversion (EConvertError for a bad text).
  void SetAsString(std::string_view text) override;
};

// A block of external data of any size. Blocks of equal size compare byte by byte as
// unsigned bytes; otherwise the smaller block sorts first.
class TAtomExternal : public TAtomValue {
  ZN_ATOM_CLASS(TAtomExternal, TAtomValue)

 public:
  // Sets the block (zeros when data is nil) and clears the null flag.
  void LoadData(const void* data, int32_t size);
  int32_t GetSize() const { return static_cast<int32_t>(block_.size()); }

  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t GetDataSize() const override { return GetSize(); }
  // The block; nil when it is empty.
  const void* GetData() const override { return block_.empty() ? nullptr : block_.data(); }
  void WriteData(const void* data, int32_t size) override;
  bool GetIsEmpty() const override { return block_.empty(); }
  // "External Val".
  std::string GetAsString() const override;
  // Raises "Empty": a block has no text form to read.
  void SetAsString(std::string_view text) override;

 private:
  std::vector<uint8_t> block_;
};

// A reference to a run-time object, not owned. Its raw data is the pointer itself, so
// it lives only in memory and is never stored; order is by signed pointer value.
class TAtomObjectRef : public TAtomValue {
  ZN_ATOM_CLASS(TAtomObjectRef, TAtomValue)

 public:
  static std::unique_ptr<TAtomObjectRef> CreateObject(TObject* object);
  TObject* GetObject() const { return object_; }
  static TObject* GetObject(const TAtomObjectRef* atom) {
    return atom != nullptr ? atom->object_ : nullptr;
  }
  // Sets the reference without touching the null flag.
  void SetObject(TObject* object) { object_ = object; }

  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t GetDataSize() const override { return static_cast<int32_t>(sizeof(object_)); }
  const void* GetData() const override { return &object_; }
  // Exactly the pointer's size when data is given, else "передан некорректный размер
  // данных" and the reference is kept.
  void WriteData(const void* data, int32_t size) override;
  bool GetIsEmpty() const override { return object_ == nullptr; }
  // The pointer as a decimal number.
  std::string GetAsString() const override;
  // Only an empty text or "0" (the nil reference) is read: a pointer is never made from
  // text. Any other text raises.
  void SetAsString(std::string_view text) override;

  static bool ClassCanParse(std::string_view text) { return TAtomFloat::ClassCanParse(text); }

 private:
  TObject* object_ = nullptr;
};

// Day and month names by index (0 Monday, 0 January); empty outside the range.
const std::string& DayOfWeekName(uint8_t day);
const std::string& MonthOfYearName(uint8_t month);

}  // namespace zn
