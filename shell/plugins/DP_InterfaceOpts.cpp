/*
 * Applies the stored skin and window dragging mode at start and lets the user change them on an
 * option page. The plug-in's constructor calls LoadInterfaceOptions; the page fills its controls
 * from the live settings, not from the store, and ApplyChanges writes the store again.
 */
#include "shell/plugins/DP_InterfaceOpts.h"
#include "shell/plugins/ServicePlugins.h"

#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/ExtCells.h"
#include "foundation/ConfigStore.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constexpr std::string_view kSkinKey = "Skin";
constexpr std::string_view kSimpleDragKey = "SimpleDrag";

}  // namespace

void LoadInterfaceOptions() {
  TConfigStore store(kInterfaceOptsStore);
  // A key missing from the store leaves the current setting untouched.
  if (PCell skin = store.ReadCell(kSkinKey)) {
    const std::string name = CellToStr(skin);
    if (SkinManagerOrNull() != nullptr && SkinManager().GetSkinName() != name) SkinManager().SelectSkin(name);
  }
  if (PCell drag = store.ReadCell(kSimpleDragKey)) SetSimpleDrag(CellToBool(drag, false));
}

// --- TInterfaceOptsPanel ----------------------------------------------------------------

TInterfaceOptsPanel::TInterfaceOptsPanel(TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = "Настройка интерфейса программы"_cp;
  ImageName = "desktop";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  // The Add calls below name no parent; the target directs them into the column and has to live
  // until the last of them.
  TBuilderTarget target(*column);
  skins_ = AddComboBox("Скин"_cp, ckLeft, nullptr);
  drag_ = AddCheckBox("Перетаскивание окна рамкой"_cp, nullptr);
  translucency_ = AddCheckBox("Запретить полупрозрачности"_cp, nullptr);
}

void TInterfaceOptsPanel::LoadControls() {
  // Emptied first, so that loading the page again does not double the list.
  skins_->Clear();
  TSkinManager& skins = SkinManager();
  for (int32_t i = 0; i < skins.GetSkinCount(); ++i) skins_->AddItem(skins.GetSkinClass(i).Name, "", i);
  skins_->SelectByText(skins.GetSkinName());
  drag_->SetChecked(SimpleDrag() ? 1 : 0);
}

void TInterfaceOptsPanel::ApplyChanges() {
  TSkinManager& skins = SkinManager();
  const std::string chosen = skins_->GetText();
  // An empty text means no choice. The current skin is not selected a second time.
  if (!chosen.empty() && chosen != skins.GetSkinName()) skins.SelectSkin(chosen);
  SetSimpleDrag(drag_->IsChecked());
  TConfigStore store(kInterfaceOptsStore);
  // Both values are read back from where they took effect, so the store holds what is in force
  // rather than what was typed. If selecting the skin raises, the store is not written.
  store.WriteCell(kSkinKey, StrToCell(skins.GetSkinName()));
  store.WriteCell(kSimpleDragKey, BoolToCell(SimpleDrag() ? 1 : 0));
}

// --- TInterfaceOptsPlugin ---------------------------------------------------------------

TInterfaceOptsPlugin::TInterfaceOptsPlugin() { LoadInterfaceOptions(); }

void RegisterInterfaceOpts() {
  RegisterPluginClassOnce(TInterfaceOptsPlugin::StaticClass());
  RegisterAppOptionPage<TInterfaceOptsPanel>();
}

}  // namespace zn
