// Stored values: small self-describing value objects that are saved into a cell and
// made again from it without knowing their class in advance.
//
// Every value class declares a kind byte with its class reference (ZN_VALUE_CLASS); the
// stored form carries it in front of the value's data:
//
//   byte   content
//   0..3   cell header: type CELL_ROUTE (10), total size 4 + 1 + DataSize
//   4      the kind byte of the class
//   5..    DataSize bytes written by WriteTo
//
// A process-wide registry of value classes, in registration order, turns a kind byte
// back into a class; the first class registered with a kind answers for it. Classes are
// registered by their subsystem's start-up; a unit whose shutdown frees what its start-up
// made takes its classes out again.
//
//     class TMyValue : public TCustomValue {
//       ZN_VALUE_CLASS(TMyValue, TCustomValue, 42)
//      public:
//       ...
//     };
//     RegisterValueClasses({&TMyValue::StaticClass()});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "foundation/platform/Rtti.h"

namespace zn {

// The class reference of a value class: the class's info and its kind byte.
class TValueClassInfo : public TClassInfo {
 public:
  constexpr TValueClassInfo(std::string_view name, const TClassInfo* parent, TClassFactory factory,
                            uint8_t valueKind)
      : TClassInfo(name, parent, factory), ValueKind(valueKind) {}

  const uint8_t ValueKind;
};

// ZN_CLASS for a value class with its kind byte; it also answers the kind from the
// object (ValueKind). A subclass declared with plain ZN_CLASS keeps its parent's kind.
#define ZN_VALUE_CLASS(Self, ParentClass, Kind)                                     \
 public:                                                                            \
  static const ::zn::TValueClassInfo& StaticClass() {                               \
    static const ::zn::TValueClassInfo info(#Self, &ParentClass::StaticClass(),     \
                                            ::zn::detail::DefaultFactoryOf<Self>(), \
                                            static_cast<uint8_t>(Kind));            \
    return info;                                                                    \
  }                                                                                 \
  const ::zn::TClassInfo& ClassType() const override {                              \
    return Self::StaticClass();                                                     \
  }                                                                                 \
  uint8_t ValueKind() const override {                                              \
    return static_cast<uint8_t>(Kind);                                              \
  }                                                                                 \
                                                                                    \
 private:

// The moving byte position over a value's data in its cell, for WriteTo and ReadFrom.
// It never passes the end of the data: Take raises EZnException "Данные значения
// выходят за пределы ячейки" instead, so damaged cells are never read beyond.
class TValueCursor {
 public:
  TValueCursor(uint8_t* begin, uint8_t* end) : Pos(begin), End(end) {}

  // The next count bytes, passed over.
  uint8_t* Take(int32_t count);
  int32_t Left() const { return static_cast<int32_t>(End - Pos); }

  uint8_t* Pos;
  uint8_t* const End;
};

class TCustomValue : public TObject {
  ZN_CLASS(TCustomValue, TObject)

 public:
  // Create: an empty value (a value class's default constructor).
  TCustomValue() = default;
  TCustomValue(const TCustomValue&) = delete;
  TCustomValue& operator=(const TCustomValue&) = delete;

  // The text of the value; the class name here.
  virtual std::string GetText() const;
  // The kind byte of the class (ZN_VALUE_CLASS).
  virtual uint8_t ValueKind() const = 0;
  // True when the value holds nothing; false here.
  virtual bool IsEmpty() const { return false; }
  // Compares with a value of the same class; true here.
  virtual bool IsEqual(const TCustomValue& other) const;
  // The number of bytes WriteTo writes; 0 here.
  virtual int32_t DataSize() const { return 0; }
  virtual void WriteTo(TValueCursor& cursor) const = 0;
  virtual void ReadFrom(TValueCursor& cursor) = 0;
  // Copies another value of the same class.
  virtual void Assign(const TCustomValue& source) = 0;

  // CreateFromCell: a new value of the class, loaded from the cell (LoadFromCell).
  static std::unique_ptr<TCustomValue> CreateFromCell(const TValueClassInfo& valueClass,
                                                      PCell cell);
  template <typename T>
  static std::unique_ptr<T> CreateFromCell(PCell cell) {
    auto value = std::make_unique<T>();
    LoadFromCell(*value, cell);
    return value;
  }
};

// A new cell of the stored form (the caller owns it); nil for nil.
PCell SaveToCell(const TCustomValue* value);
// Nothing for a nil cell. A cell whose kind byte is not the value's ValueKind raises
// EZnException "Несовпадение типов" and leaves the value as it was; otherwise ReadFrom
// reads the data after the kind byte.
void LoadFromCell(TCustomValue& value, PCell cell);
// Both nil: true; one nil or different classes: false; else a.IsEqual(b).
bool SameAs(const TCustomValue* a, const TCustomValue* b);
// A new value of the same class filled by Assign; nullptr for nullptr.
std::unique_ptr<TCustomValue> Clone(const TCustomValue* value);
bool IsEmptyOrNil(const TCustomValue* value);
// GetText, or "[nil]".
std::string GetTextNilSafe(const TCustomValue* value);

// Appends the classes to the registry (from any thread).
void RegisterValueClasses(std::span<const TValueClassInfo* const> classes);
inline void RegisterValueClasses(std::initializer_list<const TValueClassInfo*> classes) {
  RegisterValueClasses(std::span<const TValueClassInfo* const>(classes.begin(), classes.size()));
}
// Takes out the last registration of each class (from any thread); nothing for a class
// that is not registered.
void UnregisterValueClasses(std::span<const TValueClassInfo* const> classes);
inline void UnregisterValueClasses(std::initializer_list<const TValueClassInfo*> classes) {
  UnregisterValueClasses(std::span<const TValueClassInfo* const>(classes.begin(), classes.size()));
}
// The first registered class of that kind; nullptr when none.
const TValueClassInfo* FindValueClass(uint8_t kind);
// nil for a nil cell; otherwise a new value of the class registered for the cell's kind
// byte, loaded from the cell. A kind without a class raises EZnException "Не
// зарегистрирован класс значения с типом N".
std::unique_ptr<TCustomValue> CreateValueFromCell(PCell cell);

// A list that owns its values (free mode 1), counted from 0.
class TValueList : public TObjList {
  ZN_CLASS(TValueList, TObjList)

 public:
  TValueList() : TObjList(freeObject) {}

  TCustomValue* GetItem(int32_t i) const { return ItemAs<TCustomValue>(Get(i)); }
};

}  // namespace zn
