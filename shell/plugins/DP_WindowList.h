// The window list: reaching every open form of the application from a numbered pop-up
// menu ("Список окон", Ctrl+Alt+0) or by switching with Ctrl+Tab while Ctrl is held
// ("Переключение окон"), in the forms' activation order, most recent first.
//
// The forms are those of the form manager. A form without caption is listed nowhere; a
// form blocked by a modal run is shown disabled and unnumbered in the menu and left out
// of the switch window; the first ten usable forms of the menu carry "1. " .. "10. ".
//
// Switching: the first Ctrl+Tab opens the switch window (a sibling of the main panel,
// which is disabled meanwhile) and selects its second row, since the first is the current
// form; every further Ctrl+Tab moves the selection on, wrapping at the end. A 50 ms timer
// looks at the Ctrl key: once it is up, the switch window closes, the main panel is
// enabled again and the selected form gets the focus.
//
// Invariants: at most one switch window lives; the timer runs exactly while it does.
// Forms the menu or the window list are checked against the form manager again before
// they are focused, so a form that went meanwhile is never touched.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "controls/forms/ZnForms.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TTimer;
class TZnAction;
class TZnCustomForm;
class TZnPopupMenu;
class TZnTree;

// The small list window of the switching.
class TSwitchWindowDialog : public TZnSimpleForm {
  ZN_CLASS(TSwitchWindowDialog, TZnSimpleForm)

 public:
  explicit TSwitchWindowDialog(TComponent* owner = nullptr);
  ~TSwitchWindowDialog() override;

  TZnTree& List() const { return *list_; }
  // Lists the usable forms, sizes list and window to them and selects the first row.
  void FillList();
  // The next row, wrapping; the first when nothing is selected.
  void SelectNext();
  // The form of the selected row; nil when none is selected or it went meanwhile.
  TZnCustomForm* SelectedForm() const;

 protected:
  void ShowingChanged() override;

 private:
  TZnTree* list_ = nullptr;  // a child
};

class TWindowListPlugin : public TCoreClientPlugin {
  ZN_CLASS(TWindowListPlugin, TCoreClientPlugin)

 public:
  TWindowListPlugin();
  ~TWindowListPlugin() override;

  const std::string Caption;
  const std::string Description;
  const std::string ImageName = "forms";
  const std::string Category;

  TZnAction& ListAction() const { return *listAction_; }
  TZnAction& SwitchAction() const { return *switchAction_; }
  TZnPopupMenu& WindowMenu() const { return *menu_; }
  TSwitchWindowDialog* SwitchWindow() const { return switchWindow_; }
  bool Switching() const { return switchWindow_ != nullptr; }

  void BuildWindowMenu();
  void ShowWindowMenu();
  void SwitchNext();
  // One tick of the switching timer.
  void SwitchTimer();
  void SessionStarted() override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TZnCustomPanel* MainPanel() const;
  void EndSwitching(bool focusSelected);

  TZnAction* listAction_ = nullptr;  // components of the plug-in
  TZnAction* switchAction_ = nullptr;
  TZnPopupMenu* menu_ = nullptr;
  TTimer* timer_ = nullptr;
  TSwitchWindowDialog* switchWindow_ = nullptr;  // a component of the plug-in while switching
};

// Whether the form is still one of the form manager's.
bool IsManagedForm(const TZnCustomForm* form);

// Puts TWindowListPlugin into the plug-in class registry.
void RegisterWindowListPlugin();

}  // namespace zn
