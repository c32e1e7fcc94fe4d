// The list of the application's actions as an option page: every action of the main
// panel's action list under a top row of its category (one top row per category text,
// compared exactly; actions without category under a row with empty text), with its
// shortcut and hint, and "Исполнить", which runs the selected action with its row as the
// invoking component. The page shows only to a designer.
//
// Main thread only.
#pragma once

#include <string>

#include "session/core/SC_Plugins.h"
#include "shell/plugins/AppOptions.h"

namespace zn {

class TZnAction;
class TZnActionList;
class TZnPopupMenu;
class TZnTree;

class TActionListPropPanel : public TAppOptPropPanelCustom {
  ZN_CLASS(TActionListPropPanel, TAppOptPropPanelCustom)

 public:
  explicit TActionListPropPanel(TComponent* owner = nullptr);
  ~TActionListPropPanel() override;

  // Only while the application has a client session of a designer.
  static bool IsPageVisible(TCustomApplication* application);

  TZnTree& List() const { return *list_; }
  TZnAction& RunAction() const { return *runAction_; }
  TZnPopupMenu& PopupMenu() const { return *popup_; }
  // The actions listed; nil: the main panel's action list of the client application.
  TZnActionList* Actions = nullptr;

  void LoadControls() override;
  // Runs the action of the selected row; nothing without one.
  void RunSelected();

 private:
  TZnActionList* ListedActions() const;
  void UpdateActions();

  TZnTree* list_ = nullptr;  // a child
  TZnAction* runAction_ = nullptr;
  TZnPopupMenu* popup_ = nullptr;
};

class TActionManPlugin : public TCoreClientPlugin {
  ZN_CLASS(TActionManPlugin, TCoreClientPlugin)

 public:
  TActionManPlugin();

  const std::string Caption;
  const std::string Description;
  const std::string ImageName = "execution";
  const std::string Category;
};

// The plug-in class and the page; the option page registry must exist.
void RegisterPluginMan();

}  // namespace zn
