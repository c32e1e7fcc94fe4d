// The window layer over the headless backend for a test, and windows that record what
// they get.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/platform/Canvas.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"

namespace zn::testing {

// One message a recording window got.
struct TSeen {
  TWindowHandle Window;
  uint32_t Msg;
  uintptr_t WParam;
  intptr_t LParam;
};

class THeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<THeadlessBackend>();
    backend_ = backend.get();
    InitializeWindowLayer(std::move(backend));
  }
  void TearDown() override { FinalizeWindowLayer(); }

  THeadlessBackend& Backend() { return *backend_; }

  // A window whose messages go to the log (those in `ignored` excepted), then to
  // `handler` when one is set for the window, else to the default handling. A handler
  // that leaves Result at -1 passes the message to the default handling too.
  TWindowHandle Make(TWindowHandle parent, const TRect& bounds, uint32_t style = WS_VISIBLE,
                     uint32_t exStyle = 0, uint32_t classStyle = 0) {
    TCreateParams p;
    p.Parent = parent;
    p.Bounds = bounds;
    p.Style = style;
    p.ExStyle = exStyle;
    p.ClassStyle = classStyle;
    p.Proc = [this](TWindowHandle w, TMessage& m) { Record(w, m); };
    return CreateWindow(p);
  }

  // A window that fills its client area with a colour on each WM_PAINT.
  TWindowHandle MakeFilled(TWindowHandle parent, const TRect& bounds, TColor color,
                           uint32_t style = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           uint32_t exStyle = 0, uint32_t classStyle = 0) {
    TWindowHandle w = Make(parent, bounds, style, exStyle, classStyle);
    OnPaint(w, [color, w](TCanvas& c) { c.FillRect(GetClientRect(w), color); });
    return w;
  }

  void On(TWindowHandle window, std::function<void(TMessage&)> handler) {
    handlers_[window] = std::move(handler);
  }
  void OnPaint(TWindowHandle window, std::function<void(TCanvas&)> paint) {
    painters_[window] = std::move(paint);
  }

  // The messages of the numbers given, in order (all when none is given).
  std::vector<TSeen> Seen(std::vector<uint32_t> only = {}) const {
    std::vector<TSeen> out;
    for (const TSeen& s : log_)
      if (only.empty() || std::find(only.begin(), only.end(), s.Msg) != only.end())
        out.push_back(s);
    return out;
  }
  std::vector<uint32_t> SeenNumbers(std::vector<uint32_t> only = {}) const {
    std::vector<uint32_t> out;
    for (const TSeen& s : Seen(only)) out.push_back(s.Msg);
    return out;
  }
  void ClearSeen() { log_.clear(); }

  // Runs every turn that is ready.
  void Pump() { MainLoop().ProcessMessages(); }

 private:
  void Record(TWindowHandle w, TMessage& m) {
    log_.push_back(TSeen{w, m.Msg, m.WParam, m.LParam});
    if (m.Msg == WM_PAINT) {
      auto painter = painters_.find(w);
      TCanvas* canvas = BeginPaint(w);
      if (painter != painters_.end() && canvas != nullptr) painter->second(*canvas);
      EndPaint(w);
    }
    auto handler = handlers_.find(w);
    if (handler != handlers_.end()) {
      m.Result = -1;
      auto h = handler->second;
      h(m);
      if (m.Result != -1) return;
      m.Result = 0;
    }
    DefWindowProc(w, m);
  }

  THeadlessBackend* backend_ = nullptr;
  std::vector<TSeen> log_;
  std::map<TWindowHandle, std::function<void(TMessage&)>> handlers_;
  std::map<TWindowHandle, std::function<void(TCanvas&)>> painters_;
};

}  // namespace zn::testing
