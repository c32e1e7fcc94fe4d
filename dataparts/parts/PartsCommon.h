// What the units of the folder share beside the library's common steps: the checked cast
// of a published object, and the data sources a designer's placing action offers for the
// selected entity.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dataparts/DP_Common.h"
#include "foundation/ClassList.h"
#include "foundation/platform/Exceptions.h"
#include "shell/DP_Decor.h"
#include "shell/DataField.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

// An object the published-property saver hands to a setter, as the property's class: nil
// for nil, EInvalidCast for an object of another class (which is freed).
template <typename T>
std::unique_ptr<T> TakeAs(std::unique_ptr<TObject> object) {
  if (object == nullptr) return nullptr;
  auto* cast = dynamic_cast<T*>(object.get());
  if (cast == nullptr) throw EInvalidCast();
  object.release();
  return std::unique_ptr<T>(cast);
}

// The own sources of the entity or of its nearest owner that has any; without such, every
// source of the entity's directory.
inline std::vector<TCustomDataSource*> PlacingSourcesOf(TCustomScenarioEntity& entity) {
  std::vector<TCustomDataSource*> list = entity.GetDataSourceList(true);
  if (list.empty()) list = entity.GetDataSourceList(false);
  return list;
}

// Frees a field whose placing failed, with the caption label its view made beside it in
// the owner, so that nothing of the attempt stays in the form.
inline void FreeUnplacedField(TEditableDataFieldCustom& field) {
  if (TDecorLabel* label = field.LinkedLabel()) label->Release();
  field.Release();
}

}  // namespace zn
