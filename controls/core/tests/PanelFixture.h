// Panels on the headless backend: a 300 x 200 top-level window holding a white root
// panel, the control set started, and a test skin whose every kind paints with the base
// tool.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/Controls.h"
#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/PngFile.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "controls/platform/tests/PixelCheck.h"
#include "foundation/platform/MainLoop.h"

namespace zn::testing {

class TBaseToolSkin : public TSkinCustom {
 public:
  TBaseToolSkin() {
    for (uint8_t kind = 0; kind <= kLastSkinKind; ++kind)
      SetTool(kind, std::make_unique<TSkinToolCustom>());
  }
  std::string_view GetName() const override { return "base"; }
  static std::unique_ptr<TSkinCustom> Create() { return std::make_unique<TBaseToolSkin>(); }
};

// The fixture over a base fixture whose SetUp runs first (the image tests' one, for
// panels that show pictures).
template <class Base = ::testing::Test>
class PanelTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    auto backend = std::make_unique<THeadlessBackend>();
    backend_ = backend.get();
    InitializeWindowLayer(std::move(backend));
    InitializeControls();
    SkinManager().SetSkin(std::make_unique<TBaseToolSkin>());
    TCreateParams p;
    p.Bounds = TRect{0, 0, 300, 200};
    p.Style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    p.Proc = [](TWindowHandle w, TMessage& m) { DefWindowProc(w, m); };
    window_ = CreateWindow(p);
    root_ = new TZnCustomPanel();
    root_->SetColor(clWhite);
    root_->SetBounds(0, 0, 300, 200);
    root_->SetParentWindow(window_);
    Pump();
  }

  void TearDown() override {
    delete root_;
    root_ = nullptr;
    SetPanelTabFilter(nullptr);
    SetCaptionEditorHooks(TCaptionEditorHooks{});
    SetControlsDesignMode(false);
    FinalizeControls();
    FinalizeWindowLayer();
    Base::TearDown();
  }

  THeadlessBackend& Backend() { return *backend_; }
  TZnCustomPanel& Root() { return *root_; }
  TWindowHandle TopWindow() const { return window_; }

  // A panel under the parent (the root when none) at the rectangle.
  template <typename T = TZnCustomPanel>
  T* Make(const TRect& r, TWinControl* parent = nullptr) {
    auto* p = new T();
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetParent(parent != nullptr ? parent : root_);
    return p;
  }

  void Pump() { MainLoop().ProcessMessages(); }

  TPixelSurface Shot(TWinControl& control) { return Backend().Snapshot(control.Handle()); }
  TColor At(TWinControl& control, int32_t x, int32_t y) { return PixelAt(Shot(control), x, y); }

  // Writes the panel's pixels to ZN_GUI_DUMP (when set) to look at.
  void Dump(TWinControl& control, const std::string& name) {
    const char* folder = std::getenv("ZN_GUI_DUMP");
    if (folder != nullptr && *folder != 0) SavePng(Shot(control), std::string(folder) + "/" + name + ".png");
  }

  TPoint ScreenOf(TWinControl& control, int32_t x, int32_t y) {
    return THeadlessBackend::At(control.Handle(), TPoint{x, y});
  }
  void Click(TWinControl& control, int32_t x, int32_t y, uint8_t button = 0) {
    Backend().QueueClick(ScreenOf(control, x, y), button);
    Pump();
  }
  void Down(TWinControl& c, int32_t x, int32_t y) {
    Backend().QueueMouseDown(ScreenOf(c, x, y));
    Pump();
  }
  void Up(TWinControl& c, int32_t x, int32_t y) {
    Backend().QueueMouseUp(ScreenOf(c, x, y));
    Pump();
  }
  void MoveTo(TWinControl& c, int32_t x, int32_t y) {
    Backend().QueueMouseMove(ScreenOf(c, x, y));
    Pump();
  }

 private:
  THeadlessBackend* backend_ = nullptr;
  TWindowHandle window_ = 0;
  TZnCustomPanel* root_ = nullptr;
};

using PanelTest = PanelTestOn<>;

}  // namespace zn::testing
