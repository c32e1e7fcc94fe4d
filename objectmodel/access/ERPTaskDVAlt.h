// The data-version task of the ERP configuration. Its one step, at data version 1,
// resets the passwords of "admin", "designer" and "system" to the initial password, as
// the task of every configuration does; a missing user is logged on "ERPTaskDVAlt".
#pragma once

#include <string>

#include "objectmodel/access/DataVersionAlteration.h"

namespace zn {

inline constexpr const char* kERPMetaKey = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";

class TERPTaskDVAlt : public TTaskDVAlt {
 public:
  TERPTaskDVAlt();
  std::string GetMetaKey() const override { return kERPMetaKey; }
};

// The unit's start-up: its channel, then its task; the shutdown frees them in reverse.
void RegisterERPTaskDVAlt();
void UnregisterERPTaskDVAlt();

}  // namespace zn
