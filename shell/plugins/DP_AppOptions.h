// The application's settings window "Настройки программы" and the plug-in whose action
// ("Настройка приложения", Ctrl+Alt+O) opens it.
//
// The window holds one page of every registered option page class (AppOptions.h) that
// says it shows for the application's session, at the top level of its page tree, which
// is then sorted; OK and Apply apply every page. While a window lives the action stays
// disabled, so only one is open at a time.
//
// Main thread only.
#pragma once

#include <string>

#include "controls/forms/ZnPropPanels.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TZnAction;

inline constexpr std::string_view kAppOptionsActionName = "A373F3C3372C24C33A15817F12858C696";

class TAppOptionsDialog : public TZnTreePageDialog {
  ZN_CLASS(TAppOptionsDialog, TZnTreePageDialog)

 public:
  // The pages for the application (nil: those that show without one).
  explicit TAppOptionsDialog(TComponent* owner = nullptr, TCustomApplication* application = nullptr);
  ~TAppOptionsDialog() override;
};

class TAppOptionsPlugin : public TCoreClientPlugin {
  ZN_CLASS(TAppOptionsPlugin, TCoreClientPlugin)

 public:
  TAppOptionsPlugin();
  ~TAppOptionsPlugin() override;

  const std::string Caption;
  const std::string Description;
  const std::string ImageName = "configure";
  const std::string Category;

  TZnAction& OptionsAction() const { return *action_; }
  // A new window owned by the plug-in, beside the action, not waited for.
  TAppOptionsDialog* ShowOptions();
  void SessionStarted() override;

 private:
  TZnAction* action_ = nullptr;  // a component of the plug-in
};

// Makes the option page registry (first) and puts the plug-in into the plug-in class
// registry; the shutdown frees the registry (last).
void RegisterAppOptionsPlugin();
void UnregisterAppOptionsPlugin();

}  // namespace zn
