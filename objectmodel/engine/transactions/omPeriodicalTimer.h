// The periodic timer of the transaction engines: one per process, whose event runs on
// the main thread. The engine made with the periodic-timer parameter takes it over; the
// timer is set up, enabled and disabled on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zn {

class TPeriodicalTimer {
 public:
  using THandler = std::function<void()>;

  virtual ~TPeriodicalTimer() = default;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual uint32_t Interval() const = 0;
  // Milliseconds between events; a running timer starts its wait again.
  virtual void SetInterval(uint32_t intervalMs) = 0;
  // The event (empty: none); a running timer keeps running.
  virtual void SetOnTimer(THandler handler) = 0;
};

// A timer of the process's main loop (foundation/platform/MainLoop.h).
class TMainLoopTimer : public TPeriodicalTimer {
 public:
  TMainLoopTimer() = default;
  // Disables the timer.
  ~TMainLoopTimer() override;
  TMainLoopTimer(const TMainLoopTimer&) = delete;
  TMainLoopTimer& operator=(const TMainLoopTimer&) = delete;

  bool Enabled() const override { return id_ != 0; }
  void SetEnabled(bool enabled) override;
  uint32_t Interval() const override { return interval_; }
  void SetInterval(uint32_t intervalMs) override;
  void SetOnTimer(THandler handler) override;

 private:
  uint32_t id_ = 0;  // the main loop's timer while enabled
  uint32_t interval_ = 1000;
  // Shared with the running timer's procedure, which may outlive a change of handler.
  std::shared_ptr<THandler> handler_ = std::make_shared<THandler>();
};

// The process's timer; nil outside the transaction engine unit's life.
TPeriodicalTimer* PeriodicalTimer();
// Made and freed by the transaction engine unit's start-up and shutdown.
void SetPeriodicalTimer(std::unique_ptr<TPeriodicalTimer> timer);

}  // namespace zn
