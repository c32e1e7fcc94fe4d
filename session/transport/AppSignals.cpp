/*
 * Carries a callback and its data through the loop's queue as a heap-allocated pair. The posting
 * side owns the pair until the message is queued; after that it is freed by HandleMessage or, for
 * a message dropped unhandled, by ReleaseCall. The pending list holds separate copies compared by
 * value.
 */
#include "session/transport/AppSignals.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// Made and freed by the module's start-up and end, on the main thread.
TAppSignals* gAppSignals = nullptr;

}  // namespace

TAppSignals::TAppSignals(TMainLoop& loop)
    : loop_(loop),
      messageSignal_(std::make_unique<TSignal>()),
      exitSignal_(std::make_unique<TSignal>()) {
  loop_.SetMessageHook(
      [this](TLoopMessage& message, bool& handled) { HandleMessage(message, handled); });
}

TAppSignals::~TAppSignals() {
  loop_.SetMessageHook(nullptr);
}

void TAppSignals::ReleaseCall(uintptr_t wParam) {
  delete reinterpret_cast<TDeferredCall*>(wParam);
}

void TAppSignals::PostSignal(const TSignalHandler& callback, TObject* data) {
  auto call = std::make_unique<TDeferredCall>(TDeferredCall{callback, data});
  loop_.PostMessage(WM_APP_SIGNAL, reinterpret_cast<uintptr_t>(call.get()),
                    reinterpret_cast<intptr_t>(data), ReleaseCall);
  call.release();
}

// With A and B pending, posting B again returns 1, while C returns -1 and takes position 2.
int32_t TAppSignals::PostSignalOnce(const TSignalHandler& callback, TObject* data) {
  const TDeferredCall call{callback, data};
  auto it = std::find(pending_.begin(), pending_.end(), call);
  if (it != pending_.end()) return static_cast<int32_t>(it - pending_.begin());
  // Posted first, so a post that throws leaves no pending entry to block later attempts.
  PostSignal(callback, data);
  pending_.push_back(call);
  return -1;
}

void TAppSignals::HandleMessage(TLoopMessage& message, bool& handled) {
  if (message.Msg != WM_APP_SIGNAL) {
    messageSignal_->Fire(reinterpret_cast<intptr_t>(&message));
    return;
  }
  handled = true;
  std::unique_ptr<TDeferredCall> call(reinterpret_cast<TDeferredCall*>(message.TakeWParam()));
  if (!call) return;
  auto it = std::find(pending_.begin(), pending_.end(), *call);
  // Removed before the callback runs, so the callback can post the same pair again.
  if (it != pending_.end()) pending_.erase(it);
  if (call->Callback.Proc) call->Callback.Proc(call->Callback.Obj, call->Data, 0);
}

TAppSignals& AppSignals() {
  if (!gAppSignals) RaiseError("Сигналы приложения не созданы"_cp);
  return *gAppSignals;
}

void RegisterAppSignals() {
  if (!gAppSignals) gAppSignals = new TAppSignals(MainLoop());
}

void UnregisterAppSignals() {
  delete gAppSignals;
  // Cleared so that AppSignals raises again and a later registration makes a new instance.
  gAppSignals = nullptr;
}

}  // namespace zn
