// The selection build of a server data source, the check whether its client needs a new
// selection, and the report rows that stream a whole list (recursively when asked).
//
// A build reads the window of rows around the current object (the list window, or the
// one object a single-object source derives), puts in the object kept by command 27 and
// the object of an open dmtNew modification, reads every fresh row (object, value tuple,
// script columns) and fills the rest of the selection: position, length, allowed
// operations, modification mode, edges, column marks and stamp. The rows of the window
// are kept with the state number each object had when its row was read, so that the
// re-query check compares state numbers only.
//
// Invariants:
// - Every build and report closes its read scope, detaches the shared script memory and
//   pops the session's numbering on the way out, also on failure; the build durations
//   change only when a build ran to its end.
// - A report walk keeps the set of objects it has descended through: an object met again
//   is not descended (and is logged), so a cyclic hierarchy ends. It walks the source's
//   own list only within the key range the user filter narrowed it to, and runs with the
//   session context's loop trap counting afresh (the thread's depth is brought back).
// - Through a transfer link a row reads the side of the joining attribute other than the
//   one its object stands on in the list (its address's layer).
// - The stamp counter and the report nesting counter are shared by every source of the
//   process and changed atomically.
//
// The state belongs to its source and is used by the source's session thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/ObjectMaker.h"
#include "objectmodel/access/omAddrs.h"
#include "session/datasource/SC_ServerDS.h"

namespace zn {

// The clock of the build durations, in milliseconds; tests set their own. Nil restores
// the monotonic clock.
using TBuildClock = std::function<int64_t()>;
void SetBuildClock(TBuildClock clock);
int64_t BuildClockNow();

// The number of report generations running in the process now.
int32_t ReportNestingCount();

// The build, freshness and report state of one server data source.
class TSrvBuildState {
 public:
  TSrvBuildState() = default;
  TSrvBuildState(const TSrvBuildState&) = delete;
  TSrvBuildState& operator=(const TSrvBuildState&) = delete;

  // The durations in milliseconds of the last three builds, newest first.
  std::array<int64_t, 3> Durations{0, 0, 0};
  // Set while the source produces report rows; the recursion level of the walk.
  bool ReportMode = false;
  int32_t ReportDepth = 0;
  // Command 27's object: with HasInserted, shown at the current row of every build (an
  // invalid address removes that row).
  bool HasInserted = false;
  std::unique_ptr<TOMDObjAddr> Inserted;
  // The rows of the last window and the state number of each when it was read.
  TSelectionList Rows;
};

}  // namespace zn
