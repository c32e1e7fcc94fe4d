// The list-value data part: a kind "Значение из списка" that a field can be given before
// list values exist. It has no value, no texts, no settings of its own and no property
// page; it only tells its host that new data arrived, so the host repaints as for any
// other kind.
#pragma once

#include <memory>
#include <string>

#include "shell/SC_DataPart.h"

namespace zn {

class TDPListValue : public TCustomDataPart {
  ZN_CLASS(TDPListValue, TCustomDataPart)

 public:
  explicit TDPListValue(TComponent* owner = nullptr) : TCustomDataPart(owner) {}

  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindDescription(const TClassInfo& cls);
  // None: the kind has no page.
  static const TClassInfo* ClassPropPanelClass(const TClassInfo& cls);

  std::unique_ptr<TCustomVal> CreateValue() override { return nullptr; }
  bool GetCanEdit() override { return false; }
  std::string GetBindingText() override { return std::string(); }
  std::string GetText() override { return std::string(); }
  void UpdateValue() override {}
  // Every arrival of selection data fires the change event.
  void DataSourceNotify() override { DoChanged(); }
};

// Puts the kind into the data-part class registry (once).
void RegisterListValuePart();

}  // namespace zn
