// What the units of the folder share: a class joins a class registry only when it is
// not there yet, so that a second start-up of a program (or of a test) finds the
// registries as the first one left them; and the data sources a designer's placing
// action offers for the selected entity.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ClassList.h"
#include "foundation/platform/Exceptions.h"
#include "shell/DP_Decor.h"
#include "shell/DataField.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

inline void RegisterClassOnce(TClassList& list, const TClassInfo& cls) {
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (&list.GetItem(i) == &cls) return;
  list.RegisterClass(cls);
}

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
