// The timer component: calls OnTimer every Interval milliseconds on the main loop while
// it is enabled and has a handler.
//
// A new interval, a new handler or enabling restarts the count. A tick that comes late
// (the loop was busy) runs once and counts the next interval from then. Ticks come in
// any turn of the loop, nested modal loops included. A handler may free its own timer.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/platform/Component.h"
#include "foundation/platform/MainLoop.h"

namespace zn {

class TTimer : public TComponent {
  ZN_CLASS(TTimer, TComponent)

 public:
  using THandler = std::function<void(TTimer& sender)>;

  // Over the main loop (1000 ms, enabled, no handler).
  explicit TTimer(TComponent* owner = nullptr);
  TTimer(TComponent* owner, TMainLoop& loop);
  ~TTimer() override;

  uint32_t Interval() const { return interval_; }
  // 0 stops the timer.
  void SetInterval(uint32_t ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  const THandler& OnTimer() const { return onTimer_; }
  void SetOnTimer(THandler handler);

 private:
  void Restart();
  void Tick();

  TMainLoop& loop_;
  uint32_t interval_ = 1000;
  bool enabled_ = true;
  THandler onTimer_;
  uint32_t id_ = 0;
};

}  // namespace zn
