// The scratch window: "Тестирование" (Ctrl+Alt+T) opens a plain form with one multi-line
// editor, for trying out pieces under development. The action is enabled from the start;
// a designer's session enables it too, and the end of any session disables it.
//
// Main thread only.
#pragma once

#include <string>

#include "session/core/SC_Plugins.h"

namespace zn {

class TZnAction;
class TZnForm;

class TTmpTestingPlugin : public TCoreClientPlugin {
  ZN_CLASS(TTmpTestingPlugin, TCoreClientPlugin)

 public:
  TTmpTestingPlugin();

  const std::string Caption;
  const std::string Description;
  const std::string ImageName = "res>warning";
  const std::string Category;

  TZnAction& TestingAction() const { return *action_; }
  // A new form owned by the plug-in, on the main panel beside the action.
  TZnForm* ShowScratchWindow();
  void SessionStarted() override;
  void SessionEnding() override;

 private:
  TZnAction* action_ = nullptr;  // a component of the plug-in
};

void RegisterTmpTestingPlugin();

}  // namespace zn
