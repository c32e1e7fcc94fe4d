/*
 * Saves value objects into cells and makes them again from those cells. SaveToCell writes the kind
 * byte and lets the value write its data through a cursor; CreateValueFromCell reads that byte,
 * finds the class in the registry, makes an object and has LoadFromCell fill it. The registry is
 * one process-wide list under a mutex, and a class must be in it before cells of its kind can be
 * turned back into values.
 */
#include "foundation/Values.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// Kind byte, then the data.
constexpr int32_t kKindSize = 1;

// Held by the callers of Registry(), which does not lock by itself.
std::mutex gRegistryLock;

// Lives until the program ends; a unit that registered a class may take it out again.
std::vector<const TValueClassInfo*>& Registry() {
  static std::vector<const TValueClassInfo*> registry;
  return registry;
}

// A new object of a value class by its virtual constructor.
std::unique_ptr<TCustomValue> NewValue(const TClassInfo& valueClass) {
  std::unique_ptr<TObject> made = valueClass.CreateInstance();
  // The cast checks that the factory really made a value. Until it succeeds, made still owns the
  // object and frees it when the error is raised.
  auto* value = dynamic_cast<TCustomValue*>(made.get());
  if (!value) RaiseErrorFmt("Класс значения %s не может быть создан"_cp, {valueClass.Name});
  made.release();
  return std::unique_ptr<TCustomValue>(value);
}

}  // namespace

uint8_t* TValueCursor::Take(int32_t count) {
  // The check comes before Pos moves, so a refused Take leaves the cursor where it was. A negative
  // count would move it backwards.
  if (count < 0 || count > Left()) RaiseError("Данные значения выходят за пределы ячейки"_cp);
  uint8_t* at = Pos;
  Pos += count;
  return at;
}

std::string TCustomValue::GetText() const {
  return std::string(ClassName());
}

bool TCustomValue::IsEqual(const TCustomValue&) const {
  return true;
}

std::unique_ptr<TCustomValue> TCustomValue::CreateFromCell(const TValueClassInfo& valueClass,
                                                           PCell cell) {
  std::unique_ptr<TCustomValue> value = NewValue(valueClass);
  LoadFromCell(*value, cell);
  return value;
}

PCell SaveToCell(const TCustomValue* value) {
  if (!value) return nullptr;
  const int32_t size = value->DataSize();
  if (size < 0) AlgorithmicError("TCustomValue.DataSize < 0");
  // The smart pointer frees the cell if WriteTo or the check after it raises.
  TCellPtr cell(CellCreate(CELL_ROUTE, nullptr, kKindSize + size));
  uint8_t* data = CellGetData(cell.get());
  data[0] = value->ValueKind();
  TValueCursor cursor(data + kKindSize, data + kKindSize + size);
  value->WriteTo(cursor);
  // Take already stops a WriteTo that writes too much; this catches one that writes too little.
  if (cursor.Left() != 0) AlgorithmicError("TCustomValue.WriteTo <> DataSize");
  return cell.release();
}

void LoadFromCell(TCustomValue& value, PCell cell) {
  if (!cell) return;
  const int32_t size = CellGetDataSize(cell);
  uint8_t* data = CellGetData(cell);
  // The size is tested first because an empty cell has no kind byte to compare.
  if (size < kKindSize || data[0] != value.ValueKind()) RaiseError("Несовпадение типов"_cp);
  TValueCursor cursor(data + kKindSize, data + size);
  value.ReadFrom(cursor);
}

bool SameAs(const TCustomValue* a, const TCustomValue* b) {
  if (!a || !b) return !a && !b;
  // IsEqual may rely on both objects having the same class, so this test must precede it.
  if (a->ClassType() != b->ClassType()) return false;
  return a->IsEqual(*b);
}

std::unique_ptr<TCustomValue> Clone(const TCustomValue* value) {
  if (!value) return nullptr;
  std::unique_ptr<TCustomValue> copy = NewValue(value->ClassType());
  // A class without its own class reference would be copied as an ancestor.
  if (typeid(*copy) != typeid(*value)) {
    RaiseErrorFmt("Класс значения %s не может быть создан"_cp, {value->ClassName()});
  }
  copy->Assign(*value);
  return copy;
}

bool IsEmptyOrNil(const TCustomValue* value) {
  return !value || value->IsEmpty();
}

std::string GetTextNilSafe(const TCustomValue* value) {
  return value ? value->GetText() : std::string("[nil]");
}

void RegisterValueClasses(std::span<const TValueClassInfo* const> classes) {
  std::lock_guard<std::mutex> guard(gRegistryLock);
  // Null entries are dropped because FindValueClass reads ValueKind through each stored pointer.
  for (const TValueClassInfo* c : classes)
    if (c) Registry().push_back(c);
}

void UnregisterValueClasses(std::span<const TValueClassInfo* const> classes) {
  std::lock_guard<std::mutex> guard(gRegistryLock);
  std::vector<const TValueClassInfo*>& registry = Registry();
  for (const TValueClassInfo* c : classes) {
    // The search runs from the back: with A, B, A registered, the second A goes.
    // std::next(last).base() is the forward iterator to the element found.
    auto last = std::find(registry.rbegin(), registry.rend(), c);
    if (last != registry.rend()) registry.erase(std::next(last).base());
  }
}

const TValueClassInfo* FindValueClass(uint8_t kind) {
  std::lock_guard<std::mutex> guard(gRegistryLock);
  for (const TValueClassInfo* c : Registry())
    if (c->ValueKind == kind) return c;
  return nullptr;
}

std::unique_ptr<TCustomValue> CreateValueFromCell(PCell cell) {
  if (!cell) return nullptr;
  // A cell without a kind byte is refused by LoadFromCell.
  const uint8_t kind = CellGetDataSize(cell) >= kKindSize ? CellGetData(cell)[0] : 0;
  const TValueClassInfo* valueClass = FindValueClass(kind);
  if (!valueClass) RaiseErrorFmt("Не зарегистрирован класс значения с типом %d"_cp, {kind});
  return TCustomValue::CreateFromCell(*valueClass, cell);
}

}  // namespace zn
