// The grouping of C objects by a reference to D, the owner an array: a C reaches
// up to five owners A through its five-element reference to A, and goes into the B group
// of each that references the C's D, once per element.
#pragma once

#include <string>

#include "shell/plugins/uAutoTestList.h"

namespace zn {

class TOMAutoTestGroupingByRefTransportIsArray : public TOMAutoTestCustom {
  ZN_CLASS(TOMAutoTestGroupingByRefTransportIsArray, TOMAutoTestCustom)

 public:
  bool Run(TObject* argument) override;
  std::string GetCaption() override;
  std::string GetDescription() override { return GetCaption(); }
};

// Opens the unit's channel and appends the class to the list.
void RegisterAutoTestGroupingByRefTransportIsArray();
void UnregisterAutoTestGroupingByRefTransportIsArray();

}  // namespace zn
