// The application's message hook: deferred calls on the loop's thread, and the signal
// through which the rest of the application sees the messages the loop takes out.
//
// `PostSignal` (callback, data) posts message 32439 carrying the pair; when the loop's
// thread takes it out, the callback runs with the data as its sender. `PostSignalOnce`
// posts a pair only when the same pair is not pending already. Every other message fires
// the message signal (its parameter is the `TLoopMessage*`) before the window procedure
// gets it.
//
// One instance serves the process's main loop between the module's start-up and its end;
// a test may make one over a loop of its own. `PostSignal` may be called from any thread;
// everything else runs on the loop's thread (the pending list takes no lock).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/Rtti.h"

namespace zn {

inline constexpr uint32_t WM_APP_SIGNAL = WM_USER + 31415;  // 32439

class TAppSignals : public TObject {
  ZN_CLASS(TAppSignals, TObject)

 public:
  // Installs itself as the loop's message hook.
  explicit TAppSignals(TMainLoop& loop);
  // Removes the hook; deferred calls still queued are dropped with their messages.
  ~TAppSignals() override;

  // Any thread.
  void PostSignal(const TSignalHandler& callback, TObject* data);
  // The position of the same pair among the pending ones when it is pending (nothing
  // is posted then); -1 when it was posted now.
  int32_t PostSignalOnce(const TSignalHandler& callback, TObject* data);
  // The hook: 32439 runs its deferred call (handled); every other message fires the
  // message signal.
  void HandleMessage(TLoopMessage& message, bool& handled);

  TSignal& MessageSignal() { return *messageSignal_; }
  // Fired by the script function that closes the application.
  TSignal& ExitSignal() { return *exitSignal_; }
  int32_t PendingCount() const { return static_cast<int32_t>(pending_.size()); }

 private:
  struct TDeferredCall {
    TSignalHandler Callback;
    TObject* Data = nullptr;
    friend bool operator==(const TDeferredCall&, const TDeferredCall&) = default;
  };
  static void ReleaseCall(uintptr_t wParam);

  TMainLoop& loop_;
  std::unique_ptr<TSignal> messageSignal_;
  std::unique_ptr<TSignal> exitSignal_;
  std::vector<TDeferredCall> pending_;  // posted by PostSignalOnce, in posting order
};

// The process's instance, over MainLoop(); it exists between RegisterAppSignals and
// UnregisterAppSignals ("Сигналы приложения не созданы" outside).
TAppSignals& AppSignals();
void RegisterAppSignals();
void UnregisterAppSignals();

}  // namespace zn
