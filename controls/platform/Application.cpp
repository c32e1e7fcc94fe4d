/*
 * Passes the loop calls on to the main loop and keeps the program-wide state beside it: modal
 * depth, active state, main window and main form. Changes of modal and active state go out through
 * signals after the field is updated, so a listener reads the new value.
 */
#include "controls/platform/Application.h"

#include "controls/platform/WindowCore.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/Errors.h"

namespace zn {

TApplication::TApplication(TMainLoop& loop)
    : loop_(loop),
      modalSignal_(std::make_unique<TSignal>(this)),
      activeSignal_(std::make_unique<TSignal>(this)) {}

TApplication::~TApplication() = default;

void TApplication::HandleMessage() {
  loop_.HandleMessage();
}

void TApplication::ProcessMessages() {
  loop_.ProcessMessages();
}

void TApplication::Run() {
  loop_.Run();
}

void TApplication::Terminate() {
  loop_.Terminate();
}

bool TApplication::Terminated() const {
  return loop_.Terminated();
}

void TApplication::ModalStarted() {
  ++modalLevel_;
  modalSignal_->Fire(1);
}

void TApplication::ModalFinished() {
  // The level stops at zero, but the signal fires even for an unmatched finish.
  if (modalLevel_ > 0) --modalLevel_;
  modalSignal_->Fire(0);
}

void TApplication::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  activeSignal_->Fire(active ? 1 : 0);
}

void TApplication::WindowDestroyed(TWindowHandle window) {
  // Handle 0 means no main window, so it must not count as a match.
  if (window == 0 || window != mainWindow_) return;
  mainWindow_ = 0;
  Terminate();
}

void TApplication::SetMainForm(TComponent* form) {
  if (form == mainForm_) return;
  if (mainForm_ != nullptr) mainForm_->RemoveFreeNotification(this);
  mainForm_ = form;
  // The notification request lets Notification clear the pointer when the form is removed.
  if (form != nullptr) form->FreeNotification(this);
}

void TApplication::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == mainForm_) mainForm_ = nullptr;
}

TApplication& Application() {
  TWindowCore& core = Core();
  return *core.Application;
}

}  // namespace zn
