/*
 * Offers one designer action per row of a single table and turns a triggered action into a new
 * button on the selected entity. The row number ties it together: the constructor makes an action
 * from each row, its handler passes the number to PlaceButton, and the mapper finds the same
 * actions in the session by the row's name. The actions must therefore be registered at session
 * start before the mapper can allow them.
 */
#include "dataparts/fields/DP_ButtonsPlugin.h"

#include <array>
#include <string_view>
#include <vector>

#include "dataparts/DP_Common.h"
#include "dataparts/fields/DP_Buttons.h"
#include "dataparts/fields/DP_DataFields.h"
#include "dataparts/fields/DP_ScriptButton.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientSession.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn {

namespace {

int32_t gStarts = 0;

// One placing action: its name, image and caption, and the button it makes.
struct TPlaceKind {
  std::string_view Name;
  std::string_view Image;
  std::string_view Caption;
  TDActionButton* (*Make)(TComponent* owner);
};

// A constructor has no address, so this wrapper gives each button class a plain function with one
// common signature that the table can hold.
template <typename T>
TDActionButton* MakeButton(TComponent* owner) {
  return new T(owner);
}

// The row order is also the order of PlaceAction and PlaceButton indexes and of registration. A
// new row needs kPlaceButtonActionCount raised with it, because the array size comes from there.
const std::array<TPlaceKind, kPlaceButtonActionCount>& PlaceKinds() {
  static const std::array<TPlaceKind, kPlaceButtonActionCount> kinds = {{
      {"PlaceOkButtonAction", "button:ok", "Кнопка \"Ок\""_cp, &MakeButton<TDOkButton>},
      {"PlaceCancelButtonAction", "button:cancel", "Кнопка \"Отмена\""_cp, &MakeButton<TDCancelButton>},
      {"PlaceApplyButtonAction", "button:apply", "Кнопка \"Применить\""_cp, &MakeButton<TDApplyButton>},
      {"PlaceCreateButtonAction", "button:new", "Кнопка \"Создать\""_cp, &MakeButton<TDCreateButton>},
      {"PlaceCreateGridButtonAction", "button:new", "Кнопка \"Создать в сетке\""_cp, &MakeButton<TGridCreateButton>},
      {"PlaceModifyButtonAction", "button:view", "Кнопка \"Изменить\""_cp, &MakeButton<TDModifyButton>},
      {"PlaceDeleteButtonAction", "button:cancel", "Кнопка \"Удалить\""_cp, &MakeButton<TDDeleteButton>},
      {"PlaceScriptButtonAction", "button:execution", "Кнопка \"Скрипт\""_cp, &MakeButton<TDScriptButton>},
  }};
  return kinds;
}

}  // namespace

// --- TActionButtonsPlugin --------------------------------------------------------------------

TActionButtonsPlugin::TActionButtonsPlugin() {
  for (int32_t i = 0; i < kPlaceButtonActionCount; ++i) {
    const TPlaceKind& kind = PlaceKinds()[static_cast<size_t>(i)];
    // The handler captures the row number by value, since the loop variable is gone when the
    // action fires. The caption is passed twice, for both text arguments of Create.
    actions_[static_cast<size_t>(i)] = TDesignAction::Create(this, kind.Name, kind.Caption, kind.Caption, kind.Image, 0,
                                                             [this, i](TObject*) { PlaceButton(i); }, {4});
  }
}

std::string TActionButtonsPlugin::Caption() const {
  return "Функциональные кнопки"_cp;
}

std::string TActionButtonsPlugin::Description() const {
  return "Предоставляет набор функциональных кнопок"_cp;
}

std::string TActionButtonsPlugin::Category() const {
  return "Дизайн"_cp;
}

void TActionButtonsPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientSession* session = SessionOf(*this))
    session->RegisterActions(std::vector<TZnCustomAction*>(actions_.begin(), actions_.end()));
}

// The index, session and selection are tested before anything is made, so these refusals leave the
// form untouched. The source and click point are read before the button exists, so its creation
// cannot influence them.
TDActionButton* TActionButtonsPlugin::PlaceButton(int32_t index) {
  if (index < 0 || index >= kPlaceButtonActionCount) return nullptr;
  TClientSession* session = SessionOf(*this);
  if (session == nullptr) return nullptr;
  TCustomScenarioEntity* owner = session->Selection().Primary();
  if (owner == nullptr) return nullptr;
  TCustomDataSource* source = session->GetSelectionDataSource();
  const TPoint point = session->Selection().ClickPoint;
  TDActionButton* button = PlaceKinds()[static_cast<size_t>(index)].Make(owner);
  try {
    SetUpPlacedEntity(*button, *owner, *session, source, point);
  } catch (...) {
    // The half-placed button would otherwise stay under its owner on the form.
    delete button;
    throw;
  }
  return button;
}

// --- TActionButtonsMapper --------------------------------------------------------------------

void TActionButtonsMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TClientSession* session = Session();
  if (session == nullptr) return;
  TCustomScenarioEntity* selected = session->Selection().Primary();
  if (selected == nullptr) return;
  TZnActionList& actions = session->Actions();
  // Placing depends on where the selected entity stands, the two text actions on what it is, so a
  // selected action button on a data form gets both groups.
  if (IsOnDataForm(selected, true, true))
    for (const TPlaceKind& kind : PlaceKinds()) AllowAction(actions.FindByName(kind.Name));
  if (dynamic_cast<TDActionButton*>(selected) != nullptr) {
    AllowAction(actions.FindByName("EditTextAction"));
    AllowAction(actions.FindByName("CreateLabelAction"));
  }
}

// --- Start-up --------------------------------------------------------------------------------

void RegisterButtonsPlugin() {
  // Only the step from 0 to 1 registers; later calls just raise the count.
  if (gStarts++ > 0) return;
  RegisterOnce(GetPluginClasses(), TActionButtonsPlugin::StaticClass());
  RegisterOnce(GetActionMapperClasses(), TActionButtonsMapper::StaticClass());
}

void UnregisterButtonsPlugin() {
  if (gStarts == 0 || --gStarts > 0) return;
}

}  // namespace zn
