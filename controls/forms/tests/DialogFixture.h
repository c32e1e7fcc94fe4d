// The dialogs' tests: forms on the headless backend with the desktop as the application's
// main form, the errors that reach the loop's error display collected, and steps run
// inside a modal run.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/tests/FormFixture.h"

namespace zn::testing {

// The first live panel of the class, nil when none.
template <typename T>
T* LivePanel() {
  for (TZnCustomPanel* p : LivePanels())
    if (auto* found = dynamic_cast<T*>(p)) return found;
  return nullptr;
}

template <typename T>
int32_t LiveCount() {
  int32_t n = 0;
  for (TZnCustomPanel* p : LivePanels())
    if (dynamic_cast<T*>(p) != nullptr) ++n;
  return n;
}

// The desktop is the application's main form; errors of the loop are collected. The base
// is a form test (StoredFormTest for dialogs that keep their placement).
template <class Base = FormTest>
class DialogTestOn : public Base {
 protected:
  using Base::Base;

  void SetUp() override {
    Base::SetUp();
    Application().SetMainForm(&this->Desktop());
    MainLoop().SetExceptionHook([this](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        Errors.push_back(e.what());
      }
    });
  }
  void TearDown() override {
    MainLoop().SetExceptionHook(nullptr);
    Base::TearDown();
  }

  void ClickButton(TZnButton& b) { this->Click(b, b.Width() / 2, b.Height() / 2); }

  // Runs the step inside the modal run of the routine, once the run has begun; after the
  // last step a run that goes on is a failure and is ended.
  void During(std::function<void()> step, bool last = true) {
    this->Backend().AddIdleAction([this, step = std::move(step), last] {
      step();
      if (!last) return;
      this->Pump();  // the input the step queued
      for (TZnCustomPanel* p : LivePanels()) {
        auto* form = dynamic_cast<TZnCustomForm*>(p);
        if (form == nullptr || !form->IsModal() || form->ModalResult() != mrNone) continue;
        ADD_FAILURE() << "the modal run did not end";
        form->SetModalResult(mrCancel);
      }
    });
  }

  // A step of the modal run of the dialog under the message box (not the last): the box
  // that shows is there, its text goes into `text`, the button (OkButton, NoButton, ...)
  // is clicked.
  void AnswerBox(std::string& text, TZnButton& (TZnMessageBox::*button)() const) {
    During(
        [this, &text, button] {
          auto* box = LivePanel<TZnMessageBox>();
          ASSERT_NE(box, nullptr);
          text = box->TextPanel().Text().Text();
          ClickButton((box->*button)());
        },
        false);
  }

  std::vector<std::string> Errors;
};

using DialogTest = DialogTestOn<>;

// A dialog of the given frame that counts its hooks; ApplyChanges raises while Fail is set.
template <class TBase>
class TCountingDialogOf : public TBase {
 public:
  int32_t Applies = 0;
  int32_t Loads = 0;
  bool Fail = false;
  void ApplyChanges() override {
    if (Fail) throw std::runtime_error("не сохранить");
    ++Applies;
  }
  void LoadControls() override {
    TBase::LoadControls();
    ++Loads;
  }
};

}  // namespace zn::testing
