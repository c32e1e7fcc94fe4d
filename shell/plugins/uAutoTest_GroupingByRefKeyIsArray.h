// The grouping of C objects by a reference to D, the key an array: each of the
// five elements of a C's reference array to D puts the C into the B group of its owner A
// that references that D, so that a C whose array names one D twice is there twice.
#pragma once

#include <string>

#include "shell/plugins/uAutoTestList.h"

namespace zn {

class TOMAutoTestGroupingByRefKeyIsArray : public TOMAutoTestCustom {
  ZN_CLASS(TOMAutoTestGroupingByRefKeyIsArray, TOMAutoTestCustom)

 public:
  bool Run(TObject* argument) override;
  std::string GetCaption() override;
  std::string GetDescription() override { return GetCaption(); }
};

// Opens the unit's channel and appends the class to the list.
void RegisterAutoTestGroupingByRefKeyIsArray();
void UnregisterAutoTestGroupingByRefKeyIsArray();

}  // namespace zn
