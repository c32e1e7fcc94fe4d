/*
 * Keeps at most one timer registered with the loop, its id in id_, where 0 means none; setters go
 * through Restart, which drops the old registration before making another.
 */
#include "controls/platform/Timers.h"

namespace zn {

TTimer::TTimer(TComponent* owner) : TTimer(owner, MainLoop()) {}

TTimer::TTimer(TComponent* owner, TMainLoop& loop) : TComponent(owner), loop_(loop) {}

TTimer::~TTimer() {
  // The registered callback holds a bare this, so it must not outlive the object.
  if (id_ != 0) loop_.KillTimer(id_);
}

void TTimer::SetInterval(uint32_t ms) {
  // An unchanged value returns early and leaves the running count alone.
  if (ms == interval_) return;
  interval_ = ms;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TTimer::SetOnTimer(THandler handler) {
  onTimer_ = std::move(handler);
  Restart();
}

void TTimer::Restart() {
  if (id_ != 0) loop_.KillTimer(id_);
  id_ = 0;
  if (enabled_ && interval_ > 0 && onTimer_) id_ = loop_.SetTimer(interval_, [this] { Tick(); });
}

void TTimer::Tick() {
  // A copy: the handler may free this timer, and with it the handler itself.
  THandler handler = onTimer_;
  if (handler) handler(*this);
}

}  // namespace zn
