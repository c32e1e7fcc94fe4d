// Registries of classes by name.
//
// `TClassList` keeps class references sorted by class name (case-sensitive, in the
// locale order of AnsiCompareStr, which is total) and finds them by binary search.
// A registry made with a base class accepts only that class and its descendants.
// Subsystems that create objects from stored class names register their classes at
// start-up and look them up later; the process-wide `GlobalClassRegistry` is the
// unrestricted registry for classes found by stored name.
//
// Registration and lookup may come from any thread; a lock keeps the list and its
// finder consistent.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/BinaryFind.h"
#include "foundation/platform/Rtti.h"

namespace zn {

// Binary search over the registered classes; the key is a std::string_view of a name.
class TClassFind : public TCustomBinaryFind {
  ZN_CLASS(TClassFind, TCustomBinaryFind)

 public:
  explicit TClassFind(const std::vector<const TClassInfo*>& list) : list_(list) {}

  int32_t Compare(const void* key, int32_t index) override;
  int32_t GetCount() override { return static_cast<int32_t>(list_.size()); }

 private:
  const std::vector<const TClassInfo*>& list_;
};

class TClassList : public TObject {
  ZN_CLASS(TClassList, TObject)

 public:
  // baseClass nullptr: any class may be registered.
  explicit TClassList(const TClassInfo* baseClass = nullptr);

  // Registers the classes in order. Raises EZnException for a class outside the base
  // class ('Попытка зарегистрировать класс "X" в списке, котором разрешены наследники
  // "B"') or a name already present ('Класс "X" уже зарегистрирован'); the classes before
  // the refused one stay registered.
  void RegisterClasses(std::span<const TClassInfo* const> classes);
  void RegisterClasses(std::initializer_list<const TClassInfo*> classes) {
    RegisterClasses(std::span<const TClassInfo* const>(classes.begin(), classes.size()));
  }
  void RegisterClass(const TClassInfo& aClass) { RegisterClasses({&aClass}); }

  // The class of exactly that name; raises EZnException 'Класс "X" не зарегистрирован'.
  const TClassInfo& ClassByName(std::string_view name) const;
  // The class at 0-based position i in name order; EListError outside 0..Count-1.
  const TClassInfo& GetItem(int32_t i) const;
  int32_t GetCount() const;

  const TClassInfo* const BaseClass;

 private:
  mutable std::mutex lock_;
  std::vector<const TClassInfo*> list_;
  mutable TClassFind finder_{list_};
};

// Start-up of the module: the first call makes the global registry, nested calls only
// count; the matching last shutdown frees it.
void RegisterClassList();
void UnregisterClassList();
// The global registry; nullptr outside the module's lifetime.
TClassList* GlobalClassRegistry();

}  // namespace zn
