// The data-version task of the mail-sending configuration, in the order of its steps:
//   1, data version 1, in a transaction of its own: resets the passwords of "admin",
//      "designer" and "system" to the initial password, as the task of every
//      configuration does (a missing user is logged on "PostSendingTaskDVAlt");
//   4, without a transaction of its own: recalculates lists and attributes of the
//      super-object, each recalculation in the transactions it opens itself.
#pragma once

#include <string>

#include "objectmodel/access/DataVersionAlteration.h"

namespace zn {

inline constexpr const char* kPostSendingMetaKey = "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}";

class TPostSendingTaskDVAlt : public TTaskDVAlt {
 public:
  TPostSendingTaskDVAlt();
  std::string GetMetaKey() const override { return kPostSendingMetaKey; }

 private:
  void RebuildLists();
};

// The unit's start-up: its channel, then its task; the shutdown frees them in reverse.
void RegisterPostSendingTaskDVAlt();
void UnregisterPostSendingTaskDVAlt();

}  // namespace zn
