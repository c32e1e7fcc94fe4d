// The shell's part of error snapshots: taking one when an unexpected error comes, with the
// end of the log and a shot of the screen. The snapshot itself (its block, the log walk,
// its files) is the session layer's TErrorSnap.
//
// Main thread only.
#pragma once

#include <functional>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/DateUtils.h"
#include "session/core/SC_Server.h"

namespace zn {

// Where a snapshot takes its time and its screen shot; the defaults are the local clock
// (Now) and TakeScreenShot. Each setter answers the former source; an empty function
// puts the default back.
using TSnapshotClock = std::function<TDateTime()>;
using TScreenGrabber = std::function<PCell()>;
TSnapshotClock SetSnapshotClock(TSnapshotClock clock);
TScreenGrabber SetScreenGrabber(TScreenGrabber grabber);

// Frees the snapshot's old picture and keeps a new screen shot; a failure raises and
// leaves the snapshot without picture.
void TakeScreen(TErrorSnap& snap);

// Fills the snapshot: the title, the time, then the log tail of the file under the label
// and the screen. A missing log or a failed screen shot leaves that part out and raises
// nothing.
void CreateSnapshot(TErrorSnap& snap, std::string_view title, std::string_view logFile,
                    std::string_view label);

}  // namespace zn
