/*
 * Supplies the kind's caption and description, names no property page by returning nil, and
 * registers the part's class, which needs an existing data-part class list and throws
 * EInvalidOperation without one.
 */
#include "dataparts/parts/DP_ListValuePart.h"

#include "dataparts/parts/PartsCommon.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

std::string TDPListValue::ClassKindCaption(const TClassInfo&) {
  return "Значение из списка"_cp;
}

std::string TDPListValue::ClassKindDescription(const TClassInfo&) {
  return "Производит простые вычислительные операции над данными для отображения"_cp;
}

const TClassInfo* TDPListValue::ClassPropPanelClass(const TClassInfo&) {
  return nullptr;
}

void RegisterListValuePart() {
  TClassList* list = DataPartClassList();
  if (list == nullptr) throw EInvalidOperation("DataPartClassList");
  RegisterOnce(*list, DataPartClassOf<TDPListValue>());
}

}  // namespace zn
