// The registry of the data actions: the start-up step that fills the process-wide action
// class list in its one fixed order. The 1-based position of a class is the number that
// every stored transaction record names it by, so the order below is a stored format:
// never reorder, only append.
#pragma once

#include "foundation/SysLog.h"

namespace zn {

// The unit's channel "omTransactionActions".
extern constinit TUnitLog gTransactionActionsLog;

// Makes the action class list (or empties it) and registers the 26 classes in order.
void RegisterTransactionActions();
// Frees the list.
void UnregisterTransactionActions();

}  // namespace zn
