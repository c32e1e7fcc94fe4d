// The grouping of C objects by a date key: each C goes into the B group of its owner A
// whose key is the C's own "Key".
#pragma once

#include <string>

#include "shell/plugins/uAutoTestList.h"

namespace zn {

class TOMAutoTestGroupingByKey : public TOMAutoTestCustom {
  ZN_CLASS(TOMAutoTestGroupingByKey, TOMAutoTestCustom)

 public:
  bool Run(TObject* argument) override;
  std::string GetCaption() override;
  std::string GetDescription() override { return GetCaption(); }
};

// Opens the unit's channel and appends the class to the list.
void RegisterAutoTestGroupingByKey();
void UnregisterAutoTestGroupingByKey();

}  // namespace zn
