// What the units of the form data parts share: the client session of a plug-in, a class
// registry entry made once, a copy of an attribute address, the steps that put a new
// entity where the designer clicked, and the chooser of an attribute of a source's class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/ClassList.h"
#include "foundation/platform/Types.h"
#include "objectmodel/access/omAddrs.h"

namespace zn {

class TClientSession;
class TCoreCustomPlugin;
class TCustomDataSource;
class TCustomScenarioEntity;
class TOMSelectEntityDialog;
class TScenarioEntity;
class TZnData;

// The client session of the plug-in's application; nil without one.
TClientSession* SessionOf(const TCoreCustomPlugin& plugin);

// Registers the class unless the registry holds it already, so that a second start-up of
// a program (or of a test) finds the registries as the first one left them.
inline void RegisterOnce(TClassList& list, const TClassInfo& cls) {
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (&list.GetItem(i) == &cls) return;
  list.RegisterClass(cls);
}

// A copy of the address; nil for nil.
inline std::unique_ptr<TOMAttrAddr> CopyAttrAddr(const TOMAttrAddr* addr) {
  if (addr == nullptr) return nullptr;
  auto copy = std::make_unique<TOMAttrAddr>();
  copy->Assign(*addr);
  return copy;
}

// A new entity made for the designer's selected owner: bound to the owner, the session
// and the source, realised, placed at the point, shown. The caller frees it on failure.
void SetUpPlacedEntity(TScenarioEntity& entity, TCustomScenarioEntity& owner, TClientSession& session,
                       TCustomDataSource* source, TPoint point);

using TEntityChooserRunner = std::function<bool(TOMSelectEntityDialog& dialog)>;

// Runs the entity chooser rooted at the source's class (its tree options when given),
// through the runner when set, else modally on the main form beside the field's button.
// Answers a copy of the chosen attribute; nil when cancelled or when a type was chosen.
// Raises "В источнике данных не назначен класс" when the source has no class or no
// access object.
std::unique_ptr<TOMAttrAddr> ChooseSourceAttr(TCustomDataSource* source, std::optional<uint32_t> options,
                                              TZnData& field, const TEntityChooserRunner& runner);

}  // namespace zn
