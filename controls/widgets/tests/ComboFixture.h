// Drop-down controls on the headless backend: an 800 x 600 screen whose work area is the
// whole screen, the root panel over all of it, the standard skin, the image stores and
// the registry open, and panels that record the messages they get.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/tests/ExtCtrlsFixture.h"

namespace zn::testing {

// One message a recording panel got.
struct TGotMessage {
  uint32_t Msg;
  uintptr_t WParam;
  intptr_t LParam;
};

class ComboTest : public ExtCtrlsTest {
 protected:
  void SetUp() override {
    ExtCtrlsTest::SetUp();
    Backend().SetScreen(TRect{0, 0, 800, 600}, TRect{0, 0, 800, 600});
    MoveWindow(TopWindow(), 0, 0, 800, 600);
    Root().SetBounds(0, 0, 800, 600);
    Pump();
  }

  // Records the mouse, key and capture messages of the panel.
  void Record(TZnCustomPanel& panel, std::vector<TGotMessage>& log) {
    panel.WndProcHook = [&log](TZnCustomPanel&, TMessage& m) -> intptr_t {
      const bool mouse = m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MOUSEWHEEL;
      const bool key = m.Msg == WM_KEYDOWN || m.Msg == WM_KEYUP || m.Msg == WM_CHAR;
      if (mouse || key || m.Msg == WM_CAPTURECHANGED) log.push_back(TGotMessage{m.Msg, m.WParam, m.LParam});
      return 0;
    };
  }
  static std::vector<uint32_t> Numbers(const std::vector<TGotMessage>& log, bool withMoves = false) {
    std::vector<uint32_t> out;
    for (const TGotMessage& m : log)
      if (withMoves || m.Msg != WM_MOUSEMOVE) out.push_back(m.Msg);
    return out;
  }
  // Writes the screen (the popup is a window of its own) to ZN_GUI_DUMP when set.
  void DumpScreen(const std::string& name) {
    const char* folder = std::getenv("ZN_GUI_DUMP");
    if (folder != nullptr && *folder != 0) SavePng(Backend().ScreenSnapshot(), std::string(folder) + "/" + name + ".png");
  }
  void ClickAt(const TPoint& screen) {
    Backend().QueueClick(screen);
    Pump();
  }
};

}  // namespace zn::testing
