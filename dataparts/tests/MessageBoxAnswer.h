// Answering the message box a form asks while closing, from a test on the headless
// backend: the answer is an idle action, which runs inside the box's modal run once the
// box shows, so it must be queued just before the step that asks.
//
// Include it after a store fixture's headers: they name ::testing from inside zn, before
// the form fixtures declare zn::testing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/platform/HeadlessBackend.h"

namespace zn::testing {

// What the box showed, kept when it was answered.
struct TAskedBox {
  std::string Caption;
  std::string Text;
  uint8_t Buttons = 0;
  bool Shown = false;
};

// The next idle turn finds the live message box, keeps its texts and buttons, runs the
// look (while the box is still up) and gives the box the modal result.
inline void AnswerMessageBox(THeadlessBackend& backend, TAskedBox& asked, int32_t result,
                             std::function<void()> look = nullptr) {
  backend.AddIdleAction([&asked, result, look = std::move(look)] {
    auto* box = LivePanel<TZnMessageBox>();
    ASSERT_NE(box, nullptr) << "no message box";
    asked.Shown = true;
    asked.Caption = box->GetCaption()->Text();
    asked.Text = box->TextPanel().Text().Text();
    asked.Buttons = box->Buttons();
    if (look) look();
    box->SetModalResult(result);
  });
}

}  // namespace zn::testing
