// The interface settings: the skin and the outline dragging of windows and splitters,
// kept in the configuration store "TInterfaceOptsPlugin" ("Skin" STR, "SimpleDrag" BOOL).
// The plug-in applies the stored values when the application makes it; the option page
// "Настройка интерфейса программы" edits and stores them. Its check box "Запретить
// полупрозрачности" is shown but neither loaded nor applied: what it controls is not
// settled.
//
// Main thread only.
#pragma once

#include <string>

#include "session/core/SC_Plugins.h"
#include "shell/plugins/AppOptions.h"

namespace zn {

class TZnCheckBox;
class TZnComboBox;

inline constexpr std::string_view kInterfaceOptsStore = "TInterfaceOptsPlugin";

class TInterfaceOptsPanel : public TAppOptPropPanelCustom {
  ZN_CLASS(TInterfaceOptsPanel, TAppOptPropPanelCustom)

 public:
  explicit TInterfaceOptsPanel(TComponent* owner = nullptr);

  TZnComboBox& SkinCombo() const { return *skins_; }
  TZnCheckBox& DragCheck() const { return *drag_; }
  TZnCheckBox& TranslucencyCheck() const { return *translucency_; }

  void LoadControls() override;
  // Selects the skin named by the combo's text, sets the drag flag, then stores both.
  void ApplyChanges() override;

 private:
  TZnComboBox* skins_ = nullptr;  // children
  TZnCheckBox* drag_ = nullptr;
  TZnCheckBox* translucency_ = nullptr;
};

class TInterfaceOptsPlugin : public TCoreClientPlugin {
  ZN_CLASS(TInterfaceOptsPlugin, TCoreClientPlugin)

 public:
  // Applies the stored skin and drag flag.
  TInterfaceOptsPlugin();
};

// Reads the store: a stored "Skin" selects that skin (nothing when it is current); a
// stored "SimpleDrag" sets the drag flag.
void LoadInterfaceOptions();

// The plug-in class and the page; the option page registry must exist.
void RegisterInterfaceOpts();

}  // namespace zn
