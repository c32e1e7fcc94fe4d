// Form drag benchmark (zn_form_drag_bench): a 400 x 300 form holding 500 panels on an
// 800 x 600 desktop of the headless backend, dragged by its header one pixel a step (the
// mouse input, the move and the paint pass that follows). The same steps with the whole
// form (every one of its windows) invalidated after each move give what a repaint of
// everything costs. It prints the median step of both and their ratio: the goal is at most
// 0.5, since a move carries the pixels along and repaints only the uncovered strip.
//
//   build/bin/zn_form_drag_bench [steps]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "controls/core/Controls.h"
#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnForms.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "bench/ControlBenchSupport.h"
#include "foundation/Foundation.h"
#include "foundation/platform/MainLoop.h"

namespace zn {
namespace {

class TBaseSkin : public TSkinCustom {
 public:
  TBaseSkin() {
    for (uint8_t kind = 0; kind <= kLastSkinKind; ++kind) SetTool(kind, std::make_unique<TSkinToolCustom>());
  }
  std::string_view GetName() const override { return "base"; }
};

void InvalidateAll(TWinControl& control) {
  control.Invalidate();
  for (int32_t i = 0; i < control.ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(control.Controls(i))) InvalidateAll(*w);
}

// The median step in milliseconds.
double Run(int32_t steps, bool invalidateAll) {
  auto owned = std::make_unique<THeadlessBackend>();
  THeadlessBackend& backend = *owned;
  backend.SetScreen(TRect{0, 0, 1280, 1024}, TRect{0, 0, 1280, 984});
  const TWindowHandle top =
      bench::StartControlBench(std::move(owned), std::make_unique<TBaseSkin>(), 800, 600);
  auto* desktop = new TZnDesktopPanel();
  desktop->SetBounds(0, 0, 800, 600);
  desktop->SetParentWindow(top);
  desktop->Show();
  auto* form = new TZnForm();
  form->SetBounds(20, 20, 400, 300);
  form->SetParent(desktop);
  // 500 panels of 14 x 10 in 25 columns and 20 rows.
  for (int32_t i = 0; i < 500; ++i) {
    auto* cell = new TZnPanel();
    cell->SetColor(0x808080 + static_cast<TColor>((i % 7) * 0x101010));
    cell->SetFrameWidth(1);
    cell->SetBounds(4 + (i % 25) * 15, 4 + (i / 25) * 12, 14, 10);
    cell->SetParent(&form->ClientPanel());
  }
  form->Show();
  MainLoop().ProcessMessages();

  TZnFormHeader& header = form->Header();
  TPoint mouse = THeadlessBackend::At(header.Handle(), TPoint{100, 8});
  backend.QueueMouseDown(mouse);
  mouse.X += 10;
  backend.QueueMouseMove(mouse);  // beyond the drag threshold: the drag starts
  MainLoop().ProcessMessages();
  std::vector<double> times;
  for (int32_t s = 0; s < steps; ++s) {
    mouse.X += 1;
    const auto t0 = std::chrono::steady_clock::now();
    backend.QueueMouseMove(mouse);
    MainLoop().ProcessMessages();
    if (invalidateAll) {
      InvalidateAll(*form);
      MainLoop().ProcessMessages();
    }
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  backend.QueueMouseUp(mouse);
  MainLoop().ProcessMessages();
  const bool moved = form->Left() > 20;
  std::sort(times.begin(), times.end());
  delete desktop;
  bench::EndControlBench();
  if (!moved) {
    std::fprintf(stderr, "the form did not move\n");
    std::exit(1);
  }
  return times[times.size() / 2];
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  const int32_t steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  zn::InitializeFoundation();
  const double move = zn::Run(steps, false);
  const double all = zn::Run(steps, true);
  std::printf("form of 500 panels dragged by one pixel a step (%d steps)\n", steps);
  std::printf("a move:                      %8.3f ms a step\n", move);
  std::printf("a move, the whole form again: %8.3f ms a step\n", all);
  std::printf("ratio: %.3f (goal <= 0.5)\n", move / all);
  zn::FinalizeFoundation();
  return 0;
}
