/*
 * Runs the timer's event through the main loop and holds the process's one timer; a non-zero id_
 * is what marks a timer as enabled.
 */
#include "objectmodel/engine/transactions/omPeriodicalTimer.h"

#include <utility>

#include "foundation/platform/MainLoop.h"

namespace zn {

namespace {
std::unique_ptr<TPeriodicalTimer> gTimer;
}  // namespace

TMainLoopTimer::~TMainLoopTimer() {
  SetEnabled(false);
}

void TMainLoopTimer::SetEnabled(bool enabled) {
  if (enabled == Enabled()) return;
  if (!enabled) {
    MainLoop().KillTimer(id_);
    id_ = 0;
    return;
  }
  // The procedure holds its own share of the handler and reads it at each event, so SetOnTimer
  // takes effect without a new timer.
  std::shared_ptr<THandler> handler = handler_;
  id_ = MainLoop().SetTimer(interval_, [handler] {
    if (*handler) (*handler)();
  });
}

void TMainLoopTimer::SetInterval(uint32_t intervalMs) {
  interval_ = intervalMs;
  if (!Enabled()) return;
  SetEnabled(false);
  SetEnabled(true);
}

void TMainLoopTimer::SetOnTimer(THandler handler) {
  *handler_ = std::move(handler);
}

TPeriodicalTimer* PeriodicalTimer() {
  return gTimer.get();
}

void SetPeriodicalTimer(std::unique_ptr<TPeriodicalTimer> timer) {
  gTimer = std::move(timer);
}

}  // namespace zn
