// Forms on the headless backend: a desktop panel 800 x 600 (or the size a fixture asks
// for) filling the main window at the screen's top-left, the screen 1280 x 1024 with the
// work area (0, 0, 1280, 984), the control set started with a skin whose every kind
// paints with the base tool.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/Controls.h"
#include "controls/core/SizeEditor.h"
#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/core/tests/PanelFixture.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnForms.h"
#include "controls/platform/Application.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/TestFolder.h"

namespace zn::testing {

class FormTest : public ::testing::Test {
 protected:
  // The virtual clock starts at the given milliseconds.
  explicit FormTest(uint64_t clockStart = 0) : clockStart_(clockStart) {}

  void SetUp() override {
    auto backend = std::make_unique<THeadlessBackend>(clockStart_);
    backend_ = backend.get();
    InitializeWindowLayer(std::move(backend));
    backend_->SetScreen(TRect{0, 0, 1280, 1024}, TRect{0, 0, 1280, 984});
    InitializeControls();
    SkinManager().SetSkin(std::make_unique<TBaseToolSkin>());
    const TSize size = DesktopSize();
    TCreateParams p;
    p.Bounds = TRect{0, 0, size.cx, size.cy};
    p.Style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    p.Proc = [](TWindowHandle w, TMessage& m) { DefWindowProc(w, m); };
    window_ = CreateWindow(p);
    desktop_ = new TZnDesktopPanel();
    desktop_->SetBounds(0, 0, size.cx, size.cy);
    desktop_->SetParentWindow(window_);
    desktop_->Show();
    Pump();
  }

  void TearDown() override {
    delete desktop_;
    desktop_ = nullptr;
    SetSimpleDrag(false);
    SetControlsDesignMode(false);
    FinalizeControls();
    FinalizeWindowLayer();
  }

  // The size of the main window and of the desktop on it.
  virtual TSize DesktopSize() const { return TSize{800, 600}; }

  // Lives until after the fixture's end (a painter the desktop uses).
  std::unique_ptr<TObject> Keep;

  THeadlessBackend& Backend() { return *backend_; }
  TZnDesktopPanel& Desktop() { return *desktop_; }

  // A form of the class on the parent (the desktop when none) at the rectangle, hidden.
  template <typename T>
  T* MakeForm(const TRect& r, TWinControl* parent = nullptr) {
    auto* f = new T();
    f->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    f->SetParent(parent != nullptr ? parent : desktop_);
    return f;
  }
  // A focusable panel with a tab stop on the parent.
  TZnPanel* Field(TWinControl& parent, const TRect& r, bool tabStop = true) {
    auto* p = new TZnPanel();
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetOptions(p->Options() | opFocusable);
    p->SetTabStop(tabStop);
    p->SetParent(&parent);
    return p;
  }

  void Pump() { MainLoop().ProcessMessages(); }
  TPoint ScreenOf(TWinControl& control, int32_t x, int32_t y) {
    return THeadlessBackend::At(control.Handle(), TPoint{x, y});
  }
  void Click(TWinControl& control, int32_t x, int32_t y, uint8_t button = 0, uint8_t shift = 0) {
    Backend().QueueClick(ScreenOf(control, x, y), button, shift);
    Pump();
  }
  void Key(uint16_t key, uint8_t shift = 0) {
    Backend().QueueKey(key, shift);
    Pump();
  }
  // Writes the window's pixels to ZN_GUI_DUMP (when set) to look at.
  void Dump(TWinControl& control, const std::string& name) {
    const char* folder = std::getenv("ZN_GUI_DUMP");
    if (folder != nullptr && *folder != 0)
      SavePng(Backend().Snapshot(control.Handle()), std::string(folder) + "/" + name + ".png");
  }

 private:
  uint64_t clockStart_ = 0;
  THeadlessBackend* backend_ = nullptr;
  TWindowHandle window_ = 0;
  TZnDesktopPanel* desktop_ = nullptr;
};

// A form test in a folder of its own with the registry file open, for the stored forms'
// placement and parts.
class StoredFormTest : public FormTest {
 protected:
  void SetUp() override {
    folder_.SetUp();
    ASSERT_TRUE(SetCurrentDir(folder_.Dir()));
    ASSERT_TRUE(ZnRegOpenFile("zn.znr", 0));
    FormTest::SetUp();
  }
  void TearDown() override {
    FormTest::TearDown();
    ZnRegCloseFile();
    folder_.TearDown();
  }

 private:
  class TFolder : public TestFolder {
   public:
    void SetUp() override { TestFolder::SetUp(); }
    void TearDown() override { TestFolder::TearDown(); }
    void TestBody() override {}
    const std::string& Dir() const { return dir_; }
  } folder_;
};

}  // namespace zn::testing
