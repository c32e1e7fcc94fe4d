/*
 * Keeps class references in a vector ordered by name and finds them by binary search, with one
 * mutex per list guarding both the vector and the finder. Registration inserts each class at the
 * position its own search returns, so the order that later lookups depend on holds after every
 * insert. A counted pair of start-up and shutdown routines owns one process-wide list and
 * publishes it through an atomic pointer.
 */
#include "foundation/ClassList.h"

#include <atomic>
#include <memory>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

int32_t TClassFind::Compare(const void* key, int32_t index) {
  const auto& name = *static_cast<const std::string_view*>(key);
  return AnsiCompareStr(name, list_[static_cast<size_t>(index)]->Name);
}

TClassList::TClassList(const TClassInfo* baseClass) : BaseClass(baseClass) {}

void TClassList::RegisterClasses(std::span<const TClassInfo* const> classes) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const TClassInfo* c : classes) {
    if (c == nullptr) AlgorithmicError("TClassList.RegisterClasses: nil class");
    if (BaseClass != nullptr && !c->InheritsFrom(*BaseClass)) {
      RaiseErrorFmt(
          "Попытка зарегистрировать класс \"%s\" в списке, котором разрешены наследники \"%s\""_cp,
          {c->Name, BaseClass->Name});
    }
    int32_t index = 0;
    // Registration and lookup share one finder, so Mode is set under the lock before each search.
    // The lower bound is the insertion point: with A and C registered, B gets index 1 and lands
    // between them.
    finder_.Mode = bfLowerBound;
    if (finder_.Find(&c->Name, index))
      RaiseErrorFmt("Класс \"%s\" уже зарегистрирован"_cp, {c->Name});
    list_.insert(list_.begin() + index, c);
  }
}

const TClassInfo& TClassList::ClassByName(std::string_view name) const {
  std::lock_guard<std::mutex> guard(lock_);
  int32_t index = 0;
  finder_.Mode = bfExact;
  if (!finder_.Find(&name, index)) RaiseErrorFmt("Класс \"%s\" не зарегистрирован"_cp, {name});
  return *list_[static_cast<size_t>(index)];
}

const TClassInfo& TClassList::GetItem(int32_t i) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (i < 0 || static_cast<size_t>(i) >= list_.size())
    throw EListError(Format("List index out of bounds (%d)", {i}));
  return *list_[static_cast<size_t>(i)];
}

int32_t TClassList::GetCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(list_.size());
}

namespace {

std::mutex gRegistryLock;
int gStartCount = 0;
std::unique_ptr<TClassList> gOwnedRegistry;
// Readers on any thread take the pointer without the lock.
std::atomic<TClassList*> gGlobalRegistry{nullptr};

}  // namespace

void RegisterClassList() {
  std::lock_guard<std::mutex> guard(gRegistryLock);
  if (gStartCount++ > 0) return;
  gOwnedRegistry = std::make_unique<TClassList>(nullptr);
  gGlobalRegistry = gOwnedRegistry.get();
}

void UnregisterClassList() {
  std::lock_guard<std::mutex> guard(gRegistryLock);
  if (gStartCount == 0) return;
  if (--gStartCount > 0) return;
  // The pointer is cleared before the list is freed, so a later reader gets null; a pointer taken
  // earlier does not outlive the reset.
  gGlobalRegistry = nullptr;
  gOwnedRegistry.reset();
}

TClassList* GlobalClassRegistry() {
  return gGlobalRegistry;
}

}  // namespace zn
