/*
 * Keeps the single registry of option page classes: a class list for order and base checks, and a
 * map from the class to its entry. A nesting count makes the registry at the first start and frees
 * it at the last shutdown. Outside that time registering raises, while looking up an entry answers
 * nil.
 */
#include "shell/plugins/AppOptions.h"

#include <map>
#include <memory>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

struct TPageRegistry {
  TPageRegistry() : Classes(&TAppOptPropPanelCustom::StaticClass()) {}
  TClassList Classes;
  std::map<const TClassInfo*, TAppOptionPageEntry> Entries;
};

std::unique_ptr<TPageRegistry> gRegistry;
int32_t gStarts = 0;

}  // namespace

TClassList& AppOptionPageClasses() {
  if (!gRegistry) RaiseError("Реестр страниц настроек не создан"_cp, false);
  return gRegistry->Classes;
}

bool AppOptionPagesRegistered() { return gRegistry != nullptr; }

const TAppOptionPageEntry* AppOptionPageEntry(const TClassInfo& pageClass) {
  if (!gRegistry) return nullptr;
  auto found = gRegistry->Entries.find(&pageClass);
  // The pointer leads into a map node: later registrations leave it valid, freeing the registry
  // does not.
  return found != gRegistry->Entries.end() ? &found->second : nullptr;
}

void RegisterAppOptionPageEntry(const TClassInfo& pageClass, TAppOptionPageEntry entry) {
  if (!gRegistry) RaiseError("Реестр страниц настроек не создан"_cp, false);
  gRegistry->Entries[&pageClass] = std::move(entry);
}

void RegisterAppOptions() {
  if (gStarts++ == 0) gRegistry = std::make_unique<TPageRegistry>();
}

void UnregisterAppOptions() {
  // A surplus shutdown is ignored, so the count cannot fall below zero and upset the next start.
  if (gStarts == 0) return;
  if (--gStarts == 0) gRegistry.reset();
}

}  // namespace zn
