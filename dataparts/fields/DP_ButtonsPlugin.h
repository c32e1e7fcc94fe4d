// The buttons plug-in: one designer action per action-button kind, each placing a new
// button of its kind on the selected entity, and the mapper that decides when they are
// offered.
//
//   name                           image               creates
//   "PlaceOkButtonAction"          "button:ok"         TDOkButton
//   "PlaceCancelButtonAction"      "button:cancel"     TDCancelButton
//   "PlaceApplyButtonAction"       "button:apply"      TDApplyButton
//   "PlaceCreateButtonAction"      "button:new"        TDCreateButton
//   "PlaceCreateGridButtonAction"  "button:new"        TGridCreateButton
//   "PlaceModifyButtonAction"      "button:view"       TDModifyButton
//   "PlaceDeleteButtonAction"      "button:cancel"     TDDeleteButton
//   "PlaceScriptButtonAction"      "button:execution"  TDScriptButton
//
// The actions (kind 4, no shortcut) go to the client session when it starts, in this
// order. The mapper offers all eight on an entity of a designed data form in the desktop
// or form layout, and the scenario actions "EditTextAction" and "CreateLabelAction" on a
// selected action button; those two belong to the standard scenario actions above this
// layer and are found by name, so without them nothing is offered.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TDActionButton;

inline constexpr int32_t kPlaceButtonActionCount = 8;

class TActionButtonsPlugin : public TCoreClientPlugin {
  ZN_CLASS(TActionButtonsPlugin, TCoreClientPlugin)

 public:
  TActionButtonsPlugin();
  std::string Caption() const;
  std::string Description() const;
  std::string Category() const;
  std::string ImageName() const { return "button"; }
  // From 0, in the order of the unit's table.
  TDesignAction& PlaceAction(int32_t index) const { return *actions_.at(static_cast<size_t>(index)); }
  void SessionStarted() override;

  // A new button of the action's kind under the selected entity, bound to the session
  // and its selection's data source, placed at the selection's point and shown; on
  // failure it is freed and the error goes on. Nil without a session or selection.
  TDActionButton* PlaceButton(int32_t index);

 private:
  std::array<TDesignAction*, kPlaceButtonActionCount> actions_{};  // owned by the plug-in
};

class TActionButtonsMapper : public TCustomActionMapper {
  ZN_CLASS(TActionButtonsMapper, TCustomActionMapper)

 public:
  TActionButtonsMapper() = default;
  void MapActions() override;
};

// The plug-in and the mapper in their class registries; nested calls count.
void RegisterButtonsPlugin();
void UnregisterButtonsPlugin();

}  // namespace zn
