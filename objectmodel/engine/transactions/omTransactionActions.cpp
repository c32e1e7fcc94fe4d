/*
 * Fills the process-wide list of action classes at start-up and frees it at shutdown, with the
 * unit's log channel open in between. The order of the Register calls gives each class its number,
 * which a transaction writes into its record and an action list uses to create the action again
 * when reading. Registration must therefore come before a record is written or its actions are
 * loaded.
 */
#include "objectmodel/engine/transactions/omTransactionActions.h"

#include "objectmodel/declarations/omTrAction_Meta.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"

namespace zn {

constinit TUnitLog gTransactionActionsLog("omTransactionActions");

void RegisterTransactionActions() {
  gTransactionActionsLog.Open();
  // The list comes back empty, so numbering starts at 1 even on a repeated call.
  TTransactionActionList& list = StartTransactionActionList();
  // The stored numbers: position 1 first.
  list.Register(TActionDObjSetCurrent::StaticClass());      // 1
  list.Register(TActionDObjDelete::StaticClass());          // 2
  list.Register(TActionDObjRestore::StaticClass());         // 3
  list.Register(TActionDObjDestroy::StaticClass());         // 4
  list.Register(TActionSetAtomValue::StaticClass());        // 5
  list.Register(TActionListInsert::StaticClass());          // 6
  list.Register(TActionListDelete::StaticClass());          // 7
  list.Register(TActionRecalc::StaticClass());              // 8
  list.Register(TActionPeriodClosing::StaticClass());       // 9
  list.Register(TActionCreateNewObject::StaticClass());     // 10
  list.Register(TActionNewMeta::StaticClass());             // 11
  list.Register(TActionNewScenario::StaticClass());         // 12
  list.Register(TActionFillEmpty::StaticClass());           // 13
  list.Register(TActionClear::StaticClass());               // 14
  list.Register(TActionBlinkValue::StaticClass());          // 15
  // A number of its own beside 8, so stored entries of either class load as the class that wrote
  // them.
  list.Register(TActionRecalc2::StaticClass());             // 16
  list.Register(TActionRecalcPath::StaticClass());          // 17
  list.Register(TActionMetaOnNewMetaAfter::StaticClass());  // 18
  list.Register(TActionSetAtomValue2::StaticClass());       // 19
  list.Register(TActionScenarioClear::StaticClass());       // 20
  list.Register(TActionObjReLateFill::StaticClass());       // 21
  list.Register(TDisappearObj::StaticClass());              // 22
  list.Register(TActionClearPath::StaticClass());           // 23
  list.Register(TActionListErase::StaticClass());           // 24
  list.Register(TActionListUpdate::StaticClass());          // 25
  // A new class goes below this line as 27, since 1 to 26 may already stand in stored records.
  list.Register(TActionListTotalize::StaticClass());        // 26
}

void UnregisterTransactionActions() {
  FreeTransactionActionList();
  gTransactionActionsLog.Close();
}

}  // namespace zn
