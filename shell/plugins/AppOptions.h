// The option pages of the application's settings window.
//
// A unit contributes a page by deriving it from TAppOptPropPanelCustom and registering it
// with RegisterAppOptionPage<T>() at start-up. The registry (AppOptionPageClasses) is a
// class list with TAppOptPropPanelCustom as its base, so it takes only such pages, kept in
// class-name order. Beside each class it keeps the class-level question whether the page
// shows for the application's current session (IsPageVisible, asked before any page
// exists: a static function of the application that a page class hides with its own) and how to add a page of the class to a
// tree-page control.
//
// The registry lives from RegisterAppOptions (the first start-up of the option units)
// to UnregisterAppOptions (the last shutdown); the calls nest.
//
// Main thread only.
#pragma once

#include <functional>

#include "controls/forms/ZnPropPanels.h"
#include "foundation/ClassList.h"

namespace zn {

class TCustomApplication;

class TAppOptPropPanelCustom : public TZnPropPanelCustom {
  ZN_CLASS(TAppOptPropPanelCustom, TZnPropPanelCustom)

 public:
  explicit TAppOptPropPanelCustom(TComponent* owner = nullptr) : TZnPropPanelCustom(owner) {}

  // Whether pages of the class show now in the application (nil: none); true in the base.
  static bool IsPageVisible(TCustomApplication* application) {
    (void)application;
    return true;
  }
};

// How a registered page class is asked and made.
struct TAppOptionPageEntry {
  std::function<bool(TCustomApplication* application)> IsPageVisible;
  // Adds a page of the class at the top of the control's tree and returns it.
  std::function<TAppOptPropPanelCustom*(TZnTreePageControl& pages)> AddPage;
};

// The registry; raises "Реестр страниц настроек не создан" outside its lifetime.
TClassList& AppOptionPageClasses();
bool AppOptionPagesRegistered();
// The entry of a registered class; nil for another class.
const TAppOptionPageEntry* AppOptionPageEntry(const TClassInfo& pageClass);
void RegisterAppOptionPageEntry(const TClassInfo& pageClass, TAppOptionPageEntry entry);

template <typename T>
void RegisterAppOptionPage() {
  static_assert(std::is_base_of_v<TAppOptPropPanelCustom, T>, "an option page");
  // The class list refuses a class outside its base first.
  AppOptionPageClasses().RegisterClass(T::StaticClass());
  RegisterAppOptionPageEntry(T::StaticClass(),
                             TAppOptionPageEntry{[](TCustomApplication* app) { return T::IsPageVisible(app); },
                                                 [](TZnTreePageControl& pages) -> TAppOptPropPanelCustom* {
                                                   return pages.AddPage<T>(nullptr, "");
                                                 }});
}

void RegisterAppOptions();
void UnregisterAppOptions();

}  // namespace zn
