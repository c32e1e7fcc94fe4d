/*
 * Ties the standard document type to its external-data parent inside a declaration and puts the
 * plug-in class on the type plug-in list.
 */
#include "dataparts/net/DP_BlobType.h"

#include <algorithm>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {

void TBlobTypePlugin::EnsureType(TMetaConstructor& constructor, bool onlyFind) {
  TTypes& types = constructor.GetTypes();
  TType* external = types.FindByGUID(kExternalDataTypeGUID);
  // The slot is written on every call, so a search that finds nothing also clears an older entry.
  types.Cache[tcsDocumentType] =
      FindOrCreateStdType(constructor, onlyFind, external, kDocumentTypeGUID, "Документ"_cp);
}

void RegisterBlobTypePlugin() {
  const std::vector<const TClassInfo*> registered = TypePluginClasses();
  if (std::find(registered.begin(), registered.end(), &TBlobTypePlugin::StaticClass()) !=
      registered.end())
    return;
  RegisterTypePlugin(TBlobTypePlugin::StaticClass());
}

}  // namespace zn
