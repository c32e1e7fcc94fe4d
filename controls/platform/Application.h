// The application object of the window layer: the one loop's message handling as the
// control set calls it, the modal state, the main window and the active state.
//
// `HandleMessage` waits for one turn of the loop and takes it; `ProcessMessages` takes
// every turn that is ready without waiting. A modal loop brackets itself with
// `ModalStarted` and `ModalFinished`. Destroying the main window terminates the
// application. The active state is the backend's (a top-level window of the program has
// the system's focus); each change fires `ActiveSignal` with the new state as its
// parameter. Made by InitializeWindowLayer; main thread only, except Terminate.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Helpers.h"
#include "foundation/Signals.h"
#include "foundation/platform/Component.h"
#include "foundation/platform/MainLoop.h"

namespace zn {

class TApplication : public TComponent {
  ZN_CLASS(TApplication, TComponent)

 public:
  explicit TApplication(TMainLoop& loop);
  ~TApplication() override;

  void HandleMessage();
  void ProcessMessages();
  // HandleMessage until terminated.
  void Run();
  // Any thread.
  void Terminate();
  bool Terminated() const;

  void ModalStarted();
  void ModalFinished();
  int32_t ModalLevel() const { return modalLevel_; }
  // Fired with 1 when a modal loop starts and 0 when one finishes.
  TSignal& ModalSignal() { return *modalSignal_; }

  TWindowHandle MainWindow() const { return mainWindow_; }
  void SetMainWindow(TWindowHandle window) { mainWindow_ = window; }
  // The form the message routines and dialogs are parented to; forgotten when it goes.
  TComponent* MainForm() const { return mainForm_; }
  void SetMainForm(TComponent* form);

  bool Active() const { return active_; }
  // Fires ActiveSignal when the state changes.
  void SetActive(bool active);
  TSignal& ActiveSignal() { return *activeSignal_; }

  // The window layer tells it of every destroyed window.
  void WindowDestroyed(TWindowHandle window);

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TMainLoop& loop_;
  std::unique_ptr<TSignal> modalSignal_;
  std::unique_ptr<TSignal> activeSignal_;
  int32_t modalLevel_ = 0;
  TWindowHandle mainWindow_ = 0;
  TComponent* mainForm_ = nullptr;  // not owned
  bool active_ = false;
};

// The running layer's application object ("Оконный слой не запущен" when none runs).
TApplication& Application();

}  // namespace zn
