// The grouping of C objects by a reference to D: each C goes into the B group of its
// owner A that references the C's own D.
#pragma once

#include <string>

#include "shell/plugins/uAutoTestList.h"

namespace zn {

class TOMAutoTestGroupingByRef : public TOMAutoTestCustom {
  ZN_CLASS(TOMAutoTestGroupingByRef, TOMAutoTestCustom)

 public:
  bool Run(TObject* argument) override;
  std::string GetCaption() override;
  std::string GetDescription() override { return GetCaption(); }
};

// Opens the unit's channel and appends the class to the list.
void RegisterAutoTestGroupingByRef();
void UnregisterAutoTestGroupingByRef();

}  // namespace zn
