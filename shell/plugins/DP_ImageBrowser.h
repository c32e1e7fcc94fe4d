// The image browser: "Браузер икон" (Ctrl+I) opens a new image library window for a
// designer. The action is disabled until a designer's session starts and again when the
// session ends.
//
// Main thread only.
#pragma once

#include <string>

#include "session/core/SC_Plugins.h"

namespace zn {

class TZnAction;
class TZnImageDialog;

class TImageBrowserPlugin : public TCoreClientPlugin {
  ZN_CLASS(TImageBrowserPlugin, TCoreClientPlugin)

 public:
  TImageBrowserPlugin();

  const std::string Caption;
  const std::string Description;
  const std::string ImageName = "image::::view";
  const std::string Category;

  TZnAction& BrowserAction() const { return *action_; }
  // A new window owned by the plug-in, on the main window beside the action.
  TZnImageDialog* ShowBrowser();
  void SessionStarted() override;
  void SessionEnding() override;

 private:
  TZnAction* action_ = nullptr;  // a component of the plug-in
};

void RegisterImageBrowserPlugin();

}  // namespace zn
