/*
 * Helpers that let a designer put a new entity on a form and pick an attribute of a data source's
 * class. SetUpPlacedEntity runs the fixed sequence that turns an already constructed entity into a
 * visible one. ChooseSourceAttr checks the source, roots a chooser dialog at a copy of its class
 * and runs it through the caller's runner or as a modal form. Only a confirmed choice leaves the
 * function, as a separate copy.
 */
#include "dataparts/DP_Common.h"

#include <utility>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omGlobal.h"
#include "session/client/ClientSession.h"
#include "session/client/ScenarioEntity.h"
#include "session/core/SC_Plugins.h"
#include "session/datasource/SC_DSBase.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn {

// Both a missing application and a session of another kind end as nil, because dynamic_cast passes
// a null pointer through.
TClientSession* SessionOf(const TCoreCustomPlugin& plugin) {
  TCustomApplication* app = plugin.Application();
  return dynamic_cast<TClientSession*>(app != nullptr ? app->Session() : nullptr);
}

void SetUpPlacedEntity(TScenarioEntity& entity, TCustomScenarioEntity& owner, TClientSession& session,
                       TCustomDataSource* source, TPoint point) {
  entity.SetOwnerEntity(&owner);
  entity.SetSession(&session);
  entity.SetDataSource(source);
  entity.Realize();
  // Placing comes between realising and showing, so the entity is moved to its point before its
  // control is shown.
  PlaceEntity(entity, point);
  entity.ShowControl();
}

std::unique_ptr<TOMAttrAddr> ChooseSourceAttr(TCustomDataSource* source, std::optional<uint32_t> options,
                                              TZnData& field, const TEntityChooserRunner& runner) {
  const TOMTypeAddr* cls = source != nullptr ? source->GetClassAddr() : nullptr;
  TOMGlobal* global = source != nullptr ? source->AccessObject() : nullptr;
  if (!TOMAddr::IsValid(cls) || global == nullptr) RaiseError("В источнике данных не назначен класс"_cp);
  auto root = std::make_unique<TOMTypeAddr>();
  // The dialog's manager takes ownership of the root address, so it is given a copy and the source
  // keeps its own.
  root->Assign(*cls);
  auto chooser = std::make_unique<TOMSelectEntityDialog>(nullptr, global);
  // The test is for presence, not for value: options of 0 are still written to the manager.
  if (options) chooser->Manager().Options = *options;
  chooser->Manager().SetRootAddr(std::move(root));
  bool confirmed = false;
  if (runner) {
    confirmed = runner(*chooser);
  } else {
    AttachToMainForm(*chooser);
    chooser->SetPlaceAction(field.FirstButton());
    confirmed = chooser->Execute();
  }
  if (!confirmed) return nullptr;
  // A type chosen from the tree is no attribute.
  return CopyAttrAddr(dynamic_cast<const TOMAttrAddr*>(chooser->Result()));
}

}  // namespace zn
