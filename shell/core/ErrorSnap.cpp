/*
 * Fills an error snapshot in steps that fail independently: caption and time first, then the log
 * tail, then the screen picture. Clock and grabber are replaceable function objects kept in
 * function-local statics, where an empty one selects the built-in source.
 */
#include "shell/core/ErrorSnap.h"

#include <exception>
#include <string>
#include <utility>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "shell/core/ScreenShots.h"

namespace zn {

namespace {

constinit TUnitLog gSnapLog("ErrorSnap");

TSnapshotClock& SnapshotClock() {
  static TSnapshotClock clock;
  return clock;
}

TScreenGrabber& ScreenGrabber() {
  static TScreenGrabber grabber;
  return grabber;
}

// A failure that a snapshot swallows is still told to the log.
void LogSkipped(std::string_view part, const std::exception& error) {
  gSnapLog.WriteOrByName(std::string(part) + ": " + error.what());
}

}  // namespace

TSnapshotClock SetSnapshotClock(TSnapshotClock clock) {
  return std::exchange(SnapshotClock(), std::move(clock));
}

TScreenGrabber SetScreenGrabber(TScreenGrabber grabber) {
  return std::exchange(ScreenGrabber(), std::move(grabber));
}

void TakeScreen(TErrorSnap& snap) {
  // Cleared before the grab, so that a grabber that throws cannot leave the picture of an earlier
  // error.
  snap.SetImage(nullptr);
  const TScreenGrabber& grabber = ScreenGrabber();
  snap.SetImage(grabber ? grabber() : TakeScreenShot());
}

void CreateSnapshot(TErrorSnap& snap, std::string_view title, std::string_view logFile,
                    std::string_view label) {
  snap.Caption = title;
  const TSnapshotClock& clock = SnapshotClock();
  snap.Time = clock ? clock() : Now();
  // Separate try blocks, so a missing log does not cost the picture; exceptions not derived from
  // std::exception still pass on.
  try {
    snap.AddLogTail(logFile, label);
  } catch (const std::exception& error) {
    LogSkipped("Снимок ошибки без журнала"_cp, error);
  }
  try {
    TakeScreen(snap);
  } catch (const std::exception& error) {
    LogSkipped("Снимок ошибки без изображения экрана"_cp, error);
  }
}

}  // namespace zn
