// Atom values: the typed scalars of the object model.
//
// An atom holds one value of one kind and a null flag. Its raw data is a byte block
// whose layout is fixed per kind; storage points, list cells, transaction actions and the
// wire keep exactly these bytes, so the layouts are a storage format (integers
// little-endian):
//
//   kind         class              raw data                                  size
//   logic        TAtomLogic         1 byte: 0 false, anything else true       1
//   character    TAtomChar          1 byte: the CP1251 code                   1
//   operation    TAtomOperation     1 byte: a TOperation code 0..14           1
//   day of week  TAtomDayOfWeek     1 byte: 0 Monday .. 6 Sunday              1
//   month        TAtomMonthOfYear   1 byte: 0 January .. 11 December          1
//   string       TAtomString        the characters, no length, no terminator  length
//   float        TAtomFloat         the 10 bytes of the 80-bit extended value 10
//   index        TAtomIndex         32-bit integer                            4
//   external     TAtomExternal      the block                                 its size
//   object ref   TAtomObjectRef     the pointer; run-time only, never stored  8
//   date         TAtomDate          32-bit day number, 01.01.0001 is day 0    4
//   time         TAtomTime          32-bit seconds since midnight             4
//   event        TAtomEvent         64-bit seconds since 01.01.0001 00:00:00  8
//   range        TAtomRange         the low bound's raw data, then the high's 2 x item
//
// Null and empty differ: a null atom holds no value and has no raw data (storing it
// stores nothing); an empty atom holds its kind's empty value (0, empty text, day 0).
// Loading no data makes an atom null again and puts the empty value into it; writing a
// value through any setter clears the null flag.
//
// Every kind has one class descriptor, `TAtomClass`: the class name that messages print,
// the factory of a null atom, the class-level operations (fixed size, text test, value
// list) and its base descriptor. Types of the object model name their atom kind by it.
//
// Atoms belong to whoever made them and are used by one thread at a time. The shared
// constants and value lists are made at start-up and only read afterwards; the kinds'
// text patterns serialise their use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "foundation/SmallBlocks.h"
#include "foundation/TimeEngine.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Rtti.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

class TAtomValue;
class TIndexList;
class TAtomLogic;
class TAtomFloat;

// Three-way comparison results of atoms; stored and sent as a byte.
enum : uint8_t { cmpLess = 0, cmpEqual = 1, cmpGreater = 2 };

// The class descriptor of an atom kind.
class TAtomClass : public TClassInfo {
 public:
  // Class-level operations; a kind inherits those it does not define.
  struct TOps {
    bool (*IsFixedSize)();
    int32_t (*GetFixedSize)();
    bool (*CanParse)(std::string_view text);
    const TIndexList* (*GetValueList)();
  };

  TAtomClass(std::string_view name, const TAtomClass* base, TClassFactory factory, const TOps& ops)
      : TClassInfo(name, base, factory), Base(base), ops_(ops) {}
  // The root descriptor (TAtomValue's), whose parent is not an atom class.
  TAtomClass(std::string_view name, const TClassInfo* parent, const TOps& ops)
      : TClassInfo(name, parent, nullptr), Base(nullptr), ops_(ops) {}

  // A new null atom of the kind; raises for an abstract kind.
  std::unique_ptr<TAtomValue> Create() const;
  // Create, then SetData.
  std::unique_ptr<TAtomValue> CreateWithData(const void* data, int32_t size) const;

  // Whether every value of the kind has the same raw size, and that size (0 when not).
  bool IsFixedSize() const { return ops_.IsFixedSize(); }
  int32_t GetFixedSize() const { return ops_.GetFixedSize(); }
  // Whether the text can be read as a value of the kind.
  bool CanParse(std::string_view text) const { return ops_.CanParse(text); }
  // All values of an enumerated kind, an owning index list of atoms (positions 1..Count);
  // nullptr for the other kinds and outside the unit's life.
  const TIndexList* GetValueList() const { return ops_.GetValueList(); }

  // The descriptor of the base kind; nullptr for TAtomValue.
  const TAtomClass* const Base;

 private:
  // "Класс %s не может создать атом": Create of an abstract kind.
  [[noreturn]] void RaiseNoFactory() const;

  const TOps ops_;
};

// Declares an atom kind's descriptor and answers it from ClassType and AtomClass. Put it
// first in the class body; it leaves the access at private. The class-level operations
// are the static members ClassIsFixedSize, ClassGetFixedSize, ClassCanParse and
// ClassGetValueList that name lookup finds from the class.
#define ZN_ATOM_CLASS(Self, BaseClass)                                                     \
 public:                                                                                   \
  static const ::zn::TAtomClass& StaticClass() {                                           \
    static const ::zn::TAtomClass info(#Self, &BaseClass::StaticClass(),                   \
                                       ::zn::detail::DefaultFactoryOf<Self>(),             \
                                       {&Self::ClassIsFixedSize, &Self::ClassGetFixedSize, \
                                        &Self::ClassCanParse, &Self::ClassGetValueList});  \
    return info;                                                                           \
  }                                                                                        \
  const ::zn::TClassInfo& ClassType() const override {                                     \
    return Self::StaticClass();                                                            \
  }                                                                                        \
  const ::zn::TAtomClass& AtomClass() const override {                                     \
    return Self::StaticClass();                                                            \
  }                                                                                        \
                                                                                           \
 private:

// The base of every atom kind.
class TAtomValue : public TObject {
 public:
  static const TAtomClass& StaticClass();
  const TClassInfo& ClassType() const override { return StaticClass(); }
  virtual const TAtomClass& AtomClass() const { return StaticClass(); }

  // Atoms are made and freed at every step of a wave: their blocks are recycled per
  // thread.
  ZN_SMALL_BLOCK_NEW

  TAtomValue() = default;
  TAtomValue(const TAtomValue&) = delete;
  TAtomValue& operator=(const TAtomValue&) = delete;

  // --- Operations of every kind ----------------------------------------------------

  // Copies the other's value (of the same class): SetData of its raw data by default.
  virtual void AssignData(const TAtomValue& source);
  // Equal raw sizes and bytes (two null atoms are the same).
  virtual bool SameData(const TAtomValue& other) const;
  // Three-way comparison with an atom of the same class: cmpLess, cmpEqual, cmpGreater.
  virtual uint8_t CompareData(const TAtomValue& other) const = 0;
  virtual int32_t GetDataSize() const = 0;
  virtual const void* GetData() const = 0;
  // Stores raw data of the given size; nil stores the kind's empty value.
  virtual void WriteData(const void* data, int32_t size) = 0;
  virtual bool GetIsNull() const { return isNull_; }
  // Whether the value is the kind's empty value (asked of non-null atoms).
  virtual bool GetIsEmpty() const = 0;
  virtual long double GetAsFloat() const { return 0; }
  virtual void SetAsFloat(long double) {}
  virtual std::string GetAsString() const = 0;
  // The sort text: its byte order follows the order of the values.
  virtual std::string GetDisplayText() const { return GetAsString(); }
  virtual void SetAsString(std::string_view text) = 0;
  // Cuts the value to a precision after it was computed or entered; never for null.
  virtual void ApplyPrecision(uint16_t) {}
  virtual void SetAsEvent(const TEvent& event);

  // --- Class-level operations ----------------------------------------------------

  static bool ClassIsFixedSize() { return false; }
  static int32_t ClassGetFixedSize() { return 0; }
  static bool ClassCanParse(std::string_view) { return true; }
  static const TIndexList* ClassGetValueList() { return nullptr; }

  bool IsFixedSize() const { return AtomClass().IsFixedSize(); }
  int32_t GetFixedSize() const { return AtomClass().GetFixedSize(); }

  // --- Instance helpers ------------------------------------------------------------

  bool IsNull() const { return GetIsNull(); }
  // Sets the null flag alone; the value stays (a node read from a filled cell without
  // data holds the kind's empty value and is not null).
  void SetNullFlag(bool isNull) { isNull_ = isNull; }
  // Raw data: a size of 0 makes the pointer nil; WriteData; the atom is null exactly when
  // the pointer is nil. A negative size raises and changes nothing.
  void SetData(const void* data, int32_t size);
  // The same class is required (a mismatch raises); null state and value are copied. A
  // nil source makes the atom null.
  void Assign(const TAtomValue* source);
  // The same class is required (a mismatch raises); then SameData. False for nil.
  bool IsEqual(const TAtomValue* other) const;

  // --- Operations on possibly-nil atoms --------------------------------------------

  // A new atom of the same class, value and null state; nullptr for nil.
  static std::unique_ptr<TAtomValue> Clone(const TAtomValue* atom);
  // Nil sorts first: (nil, nil) 1, (nil, x) 0, (x, nil) 2; else CompareData. Atoms of
  // different classes raise, null or not.
  static uint8_t Compare(const TAtomValue* a, const TAtomValue* b);
  // The truth of a comparison operation coEqual .. coLessEqual; another code raises.
  static bool CompareOp(const TAtomValue* a, uint8_t operation, const TAtomValue* b);
  // True when either is nil or both have the same class; otherwise false, or with raise
  // "Ошибка атомарных типов: A и B". Two atoms of one dynamic type, the common case of
  // every comparison, are answered inline.
  static bool CheckSameClass(const TAtomValue* a, const TAtomValue* b, bool raise) {
    if (a == nullptr || b == nullptr || typeid(*a) == typeid(*b)) return true;
    return CheckClassesOfTwoTypes(*a, *b, raise);
  }
  // The raw data; nil / 0 for a nil or null atom.
  static const void* SafeData(const TAtomValue* atom);
  static int32_t SafeDataSize(const TAtomValue* atom);
  static void SetNull(TAtomValue* atom);
  static bool IsNullOrEmpty(const TAtomValue* atom);
  // "nil"; else the class name and ": " (left out with noClass), then "NIL" or the text.
  static std::string GetDebugText(const TAtomValue* atom, bool noClass);
  static std::unique_ptr<TAtomValue> CreateWithData(const TAtomClass& atomClass, const void* data,
                                                    int32_t size);

  // Typed access. An atom of another kind raises EInvalidCast; a nil atom reads as the
  // value named and is left alone by the setters.
  static long double GetFloat(const TAtomValue* atom);  // 0
  static void SetFloat(TAtomValue* atom, long double value);
  static uint32_t GetDayNumber(const TAtomValue* atom);      // 0
  static TPackedDate GetPackedDate(const TAtomValue* atom);  // 01.01.0001
  static void SetPackedDate(TAtomValue* atom, const TPackedDate& date);
  static TPackedTime GetPackedTime(const TAtomValue* atom);  // 00:00:00
  static void SetPackedTime(TAtomValue* atom, const TPackedTime& time);
  // An event atom's event; a date's with 00:00:00; a time's on 01.01.0001; MinEvent for
  // nil; another kind raises "Несоответствие типов".
  static TEvent GetEventParts(const TAtomValue* atom);
  static void SetEvent(TAtomValue* atom, const TEvent& event);

 protected:
  // For the setters of the kinds.
  void ClearNull() { isNull_ = false; }

 private:
  // CheckSameClass of two atoms of different dynamic types: their class descriptors.
  static bool CheckClassesOfTwoTypes(const TAtomValue& a, const TAtomValue& b, bool raise);

  bool isNull_ = true;
};

// The three-way order of two plain values.
template <typename T>
uint8_t CompareValues(T a, T b) {
  return a < b ? cmpLess : a == b ? cmpEqual : cmpGreater;
}

// "передан некорректный размер данных": raw data whose size the kind cannot take.
[[noreturn]] void RaiseBadDataSize();

// Every value read from storage makes its atom here: inline, with the refusals as calls.
inline void TAtomValue::SetData(const void* data, int32_t size) {
  if (size < 0) RaiseBadDataSize();
  if (size == 0) data = nullptr;
  WriteData(data, size);
  isNull_ = data == nullptr;
}

inline std::unique_ptr<TAtomValue> TAtomClass::Create() const {
  if (Factory == nullptr) RaiseNoFactory();
  return std::unique_ptr<TAtomValue>(static_cast<TAtomValue*>(Factory()));
}

inline std::unique_ptr<TAtomValue> TAtomClass::CreateWithData(const void* data,
                                                             int32_t size) const {
  std::unique_ptr<TAtomValue> atom = Create();
  atom->SetData(data, size);
  return atom;
}

// The storage of the kinds whose raw data is one little-endian integer (the enumerated
// kinds, index, date, time, event): that number is the value, its order and its float
// form. Not a kind of its own: each kind names its descriptor's base.
template <typename T>
class TIntegerAtom : public TAtomValue {
 public:
  T GetValue() const { return value_; }
  // The kind's empty value for nil.
  static T GetValue(const TIntegerAtom* atom) { return atom != nullptr ? atom->value_ : 0; }
  void SetValue(T value) {
    value_ = value;
    ClearNull();
  }

  void AssignData(const TAtomValue& source) override {
    value_ = static_cast<const TIntegerAtom&>(source).value_;
  }
  bool SameData(const TAtomValue& other) const override {
    return value_ == static_cast<const TIntegerAtom&>(other).value_;
  }
  uint8_t CompareData(const TAtomValue& other) const override {
    return CompareValues(value_, static_cast<const TIntegerAtom&>(other).value_);
  }
  int32_t GetDataSize() const override { return static_cast<int32_t>(sizeof(T)); }
  // The host is little-endian (Coding.h), so the value is its own raw data.
  const void* GetData() const override { return &value_; }
  // The first sizeof(T) bytes; nil stores 0; a shorter block is refused and the value
  // kept.
  void WriteData(const void* data, int32_t size) override {
    if (data == nullptr) {
      value_ = 0;
      return;
    }
    if (size < static_cast<int32_t>(sizeof(T))) RaiseBadDataSize();
    value_ = detail::Load<T>(static_cast<const uint8_t*>(data));
  }
  bool GetIsEmpty() const override { return value_ == 0; }
  long double GetAsFloat() const override { return value_; }
  // Truncated toward zero.
  void SetAsFloat(long double value) override { SetValue(static_cast<T>(Trunc(value))); }

  static bool ClassIsFixedSize() { return true; }
  static int32_t ClassGetFixedSize() { return static_cast<int32_t>(sizeof(T)); }

 private:
  T value_ = 0;
};

// A new non-null atom of the kind holding the value.
template <typename TKind, typename TValue>
std::unique_ptr<TKind> CreateAtomWithValue(TValue value) {
  auto atom = std::make_unique<TKind>();
  atom->SetValue(value);
  return atom;
}

// The base of the enumerated kinds (logic, character, operation, day of week, month).
// They all keep one byte.
class TEnumAtom : public TIntegerAtom<uint8_t> {
  ZN_ATOM_CLASS(TEnumAtom, TAtomValue)

 public:
  // The ordinal.
  long double GetAsFloat() const override { return GetOrdinal(); }
  // SetOrdinal of the value truncated toward zero.
  void SetAsFloat(long double value) override;

  const TIndexList* GetValueList() const { return AtomClass().GetValueList(); }
  // 1-based ordinal; this base gives the position of the value in the value list, 0 when
  // it is not there.
  virtual int32_t GetOrdinal() const;
  virtual void SetOrdinal(int32_t ordinal) = 0;

  // The kind's first value, nullptr when it has none. The values belong to the list.
  static const TAtomValue* FirstValue(const TAtomClass& atomClass);
  // With atom nil the first value; otherwise the value after atom's position in the list.
  // False, atom unchanged, at the end.
  static bool NextValue(const TAtomClass& atomClass, const TAtomValue*& atom);

 protected:
  uint8_t Byte() const { return TIntegerAtom::GetValue(); }
  void SetByte(uint8_t value) { TIntegerAtom::SetValue(value); }
};

// Raises "Не удалось загрузить значение [class] из строки: text", with
// " / дополнительная информация: detail" behind it when the detail is not empty.
[[noreturn]] void RaiseParseError(const TAtomClass& atomClass, std::string_view text,
                                  std::string_view detail);

// Guesses the kind of a typed text: the first of date, time, logic and float whose
// CanParse accepts it, else string; the atom then reads the text. Raises what reading
// raises.
std::unique_ptr<TAtomValue> CreateAtomFromText(std::string_view text);

// Shared constants, read-only, nullptr outside the unit's life.
const TAtomLogic* AtomFalse();
const TAtomLogic* AtomTrue();
const TAtomFloat* AtomOne();  // 1.0

namespace detail {

// The text patterns of the float, date and time kinds: compiled on first use, freed at
// the unit's end, matched one caller at a time.
enum TAtomPattern : uint8_t { apFloat, apDate, apTime };
bool MatchAtomPattern(TAtomPattern pattern, std::string_view text);

// The value lists of the enumerated kinds.
enum TEnumValueList : uint8_t { evlLogic, evlChar, evlOperation, evlDayOfWeek, evlMonth };
const TIndexList* EnumValueList(TEnumValueList list);
// The position of the first atom of a value list with the same class and raw data as
// the value; NO_INDEX (0) when there is none.
int32_t IndexOfValue(const TIndexList& list, const TAtomValue& value);

}  // namespace detail

// Unit start-up: the constants, then the five value lists; shutdown frees the lists, the
// constants and the compiled patterns. Nested calls only count.
void RegisterAtomValues();
void UnregisterAtomValues();

}  // namespace zn
