// Interim bodies of the cached-property computation: they only keep the valid mark, so
// that sessions, reloads and CalcDeclarationCache run end to end.
#include "objectmodel/declarations/omMetaConstructor.h"

namespace zn {

void TMetaConstructor::CalcCachedProps(bool markValid) {
  TDeclaration* decl = GetDeclaration();
  if (decl == nullptr || decl->isPropCalced) return;
  if (markValid) decl->isPropCalced = true;
}

void TMetaConstructor::CheckMetadata(bool, bool* found) {
  if (found != nullptr) *found = false;
}

}  // namespace zn
