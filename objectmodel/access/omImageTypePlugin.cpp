/*
 * Ties the image type to one plug-in slot of the types container: EnsureType fills the slot,
 * GetImageType reads it back, so both must use the same slot constant.
 */
#include "objectmodel/access/omImageTypePlugin.h"

#include <algorithm>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {

namespace {

// The image type's place among the plug-ins' slots of the types container.
constexpr TTypesCacheSlot kImageTypeSlot = tcsPluginSlot0;

}  // namespace

void TImageTypePlugin::EnsureType(TMetaConstructor& constructor, bool onlyFind) {
  TTypes& types = constructor.GetTypes();
  TType* external = types.FindByGUID(kExternalDataTypeGUID);
  // The slot is assigned on each call, so a search that finds nothing overwrites an earlier entry
  // with nil.
  types.Cache[kImageTypeSlot] =
      FindOrCreateStdType(constructor, onlyFind, external, kImageTypeGUID, "Изображение"_cp);
}

TType* GetImageType(const TTypes& types) {
  // The cast yields nil both for an empty slot and for an object that is not a TType.
  return dynamic_cast<TType*>(types.Cache[kImageTypeSlot]);
}

void RegisterImageTypePlugin() {
  const std::vector<const TClassInfo*> registered = TypePluginClasses();
  // Classes are compared by the address of their class info, not by name.
  if (std::find(registered.begin(), registered.end(), &TImageTypePlugin::StaticClass()) !=
      registered.end())
    return;
  RegisterTypePlugin(TImageTypePlugin::StaticClass());
}

}  // namespace zn
