// The grouping over a two-element reference: a C reaches its owner A through element 1
// of its reference to A and goes into the B group of that owner whose element 2 names
// the same A as the C's element 2.
#pragma once

#include <string>

#include "shell/plugins/uAutoTestList.h"

namespace zn {

class TOMAutoTestGroupingOfDouble : public TOMAutoTestCustom {
  ZN_CLASS(TOMAutoTestGroupingOfDouble, TOMAutoTestCustom)

 public:
  bool Run(TObject* argument) override;
  std::string GetCaption() override;
  std::string GetDescription() override { return GetCaption(); }
};

// Opens the unit's channel and appends the class to the list.
void RegisterAutoTestGroupingOfDouble();
void UnregisterAutoTestGroupingOfDouble();

}  // namespace zn
