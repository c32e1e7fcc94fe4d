// "Кнопка помощи": an action button of designed forms that opens its own help file.
//
// The button keeps a help reference in its published properties FileName, Anchor and
// BrowserMode (default true). A press runs the action button's press (the
// before-message, which may stop it, Execute, the after-message) and then, when Execute
// ran, the help with the three values. A new control is 40 x 40 with the image
// "res>help"; a loaded one keeps its stored bounds.
//
// The help plug-in places the button and offers its placing action by the class name
// kUserHelpButtonClass, so it needs no include of this unit.
//
// Main thread only.
#pragma once

#include <string>

#include "dataparts/fields/ActionButtons.h"

namespace zn {

class TUserHelpPropPanel;

class TUserHelpButton : public TDActionButton {
  ZN_CLASS(TUserHelpButton, TDActionButton)

 public:
  explicit TUserHelpButton(TComponent* owner = nullptr);
  ~TUserHelpButton() override;

  // Published properties.
  std::string FileName;
  std::string Anchor;
  bool BrowserMode = true;

  // The base press, then the help when Execute ran.
  void Press(TMouseButton button) override;
  void Execute() override;

  void CreateControl() override;
  std::string GetKindCaption() override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;

 protected:
  std::string DefaultImage() const override { return "res>help"; }

 private:
  bool executed_ = false;  // set by Execute during one press
};

// The help page of a help button: the button's three values through the help page.
class TUserHelpButtonPropPanel : public TSEPropPanel {
  ZN_CLASS(TUserHelpButtonPropPanel, TSEPropPanel)

 public:
  explicit TUserHelpButtonPropPanel(TComponent* owner = nullptr);
  ~TUserHelpButtonPropPanel() override;

  TUserHelpPropPanel& HelpPanel() const { return *panel_; }
  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TUserHelpPropPanel* panel_ = nullptr;  // a child
};

// The button in the scenario entity registry and its published properties (counted).
void RegisterUserHelpButton();
void UnregisterUserHelpButton();

}  // namespace zn
