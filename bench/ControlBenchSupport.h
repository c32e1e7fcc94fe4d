// The start every control benchmark shares: the window layer on a headless backend, the
// control set with one skin, and a visible top-level window for the benchmark's panels.
// EndControlBench undoes it in reverse, after the benchmark has freed its panels.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "controls/core/Controls.h"
#include "controls/core/SkinTools.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"

namespace zn::bench {

inline TWindowHandle StartControlBench(std::unique_ptr<THeadlessBackend> backend,
                                       std::unique_ptr<TSkinCustom> skin, int32_t width,
                                       int32_t height) {
  InitializeWindowLayer(std::move(backend));
  InitializeControls();
  SkinManager().SetSkin(std::move(skin));
  TCreateParams p;
  p.Bounds = TRect{0, 0, width, height};
  p.Style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
  p.Proc = [](TWindowHandle w, TMessage& m) { DefWindowProc(w, m); };
  return CreateWindow(p);
}

inline void EndControlBench() {
  FinalizeControls();
  FinalizeWindowLayer();
}

}  // namespace zn::bench
