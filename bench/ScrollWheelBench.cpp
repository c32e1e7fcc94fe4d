// Scroll wheel benchmark (zn_scroll_wheel_bench): a 400 x 300 scroll panel of the headless
// backend whose PaintClient draws rows of 20 pixels, only those that meet the clip, over a
// content of 10^3 and of 10^6 rows. Each step is one wheel notch down (3 lines of one row
// each): the bar moves, Scrolled moves the client's pixels by ScrollClient, and the paint
// pass repaints the uncovered strip. It prints the median step of both and their ratio:
// the goal is at most 1.2, since a notch costs the strip, not the content.
//
//   build/bin/zn_scroll_wheel_bench [steps]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "controls/core/Controls.h"
#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnScrollBars.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "bench/ControlBenchSupport.h"
#include "foundation/Foundation.h"
#include "foundation/platform/MainLoop.h"

namespace zn {
namespace {

constexpr int32_t kRowHeight = 20;

class TBaseSkin : public TSkinCustom {
 public:
  TBaseSkin() {
    for (uint8_t kind = 0; kind <= kLastSkinKind; ++kind) SetTool(kind, std::make_unique<TSkinToolCustom>());
  }
  std::string_view GetName() const override { return "base"; }
};

// Rows of 20 pixels; the vertical bar counts pixels, one line a row.
class TRowsPanel : public TZnScrollPanel {
 public:
  explicit TRowsPanel(int32_t rows) : rows_(rows) {}

  void Scrolled(TZnCustomScrollBar& bar, int32_t& position) override {
    if (&bar != &VertScroll()) return;
    ScrollClient(ClientPanel().ClientRect(), 0, bar.Position() - position);
  }
  void PaintClient(TCanvas& canvas) override {
    const int32_t top = VertScroll().Position();
    const TRect clip = canvas.ClipRect();
    const int32_t first = std::max(0, (top + clip.Top) / kRowHeight);
    const int32_t last = std::min(rows_ - 1, (top + clip.Bottom - 1) / kRowHeight);
    const int32_t width = ClientPanel().Width();
    for (int32_t row = first; row <= last; ++row) {
      const int32_t y = row * kRowHeight - top;
      canvas.FillRect(TRect{0, y, width, y + kRowHeight}, row % 2 == 0 ? 0xFFFFFF : 0xF0E0D0);
      ++painted;
    }
  }
  void UpdateScrollBars() override {
    TZnPanelScroll& v = VertScroll();
    v.SetVisible(true);
    v.LineStep = kRowHeight;
    v.SetMax(rows_ * kRowHeight);
    v.SetPageSize(ClientPanel().Height());
  }

  int64_t painted = 0;

 private:
  int32_t rows_;
};

struct TResult {
  double Median;
  double RowsPerStep;
};

TResult Run(int32_t rows, int32_t steps) {
  auto owned = std::make_unique<THeadlessBackend>();
  THeadlessBackend& backend = *owned;
  const TWindowHandle top =
      bench::StartControlBench(std::move(owned), std::make_unique<TBaseSkin>(), 800, 600);
  // Layouts arrange under a parent panel: the scroll panel sits on a root panel.
  auto* root = new TZnCustomPanel();
  root->SetBounds(0, 0, 800, 600);
  root->SetParentWindow(top);
  auto* panel = new TRowsPanel(rows);
  panel->SetBounds(0, 0, 400, 300);
  panel->SetParent(root);
  MainLoop().ProcessMessages();
  panel->UpdateScrollBars();
  MainLoop().ProcessMessages();

  const TPoint at = THeadlessBackend::At(panel->ClientPanel().Handle(), TPoint{50, 50});
  std::vector<double> times;
  const int64_t paintedBefore = panel->painted;
  for (int32_t s = 0; s < steps; ++s) {
    const auto t0 = std::chrono::steady_clock::now();
    backend.QueueWheel(at, -WHEEL_DELTA);
    MainLoop().ProcessMessages();
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  const bool moved = panel->VertScroll().Position() == steps * 3 * kRowHeight &&
                     panel->ClientPanel().Height() > 200;
  const double rowsPerStep = static_cast<double>(panel->painted - paintedBefore) / steps;
  std::sort(times.begin(), times.end());
  delete root;
  bench::EndControlBench();
  if (!moved) {
    std::fprintf(stderr, "the client panel was not laid out or the wheel did not scroll %d rows\n", steps * 3);
    std::exit(1);
  }
  return TResult{times[times.size() / 2], rowsPerStep};
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  // Steps stay within the smaller content: 3 rows a notch, 1000 rows, 15 rows a page.
  const int32_t steps = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 300) : 300;
  zn::InitializeFoundation();
  const zn::TResult small = zn::Run(1000, steps);
  const zn::TResult large = zn::Run(1000000, steps);
  std::printf("one wheel notch on a 400 x 300 scroll panel of 20-pixel rows (%d steps)\n", steps);
  std::printf("10^3 rows: %8.3f ms a step, %.1f rows painted a step\n", small.Median, small.RowsPerStep);
  std::printf("10^6 rows: %8.3f ms a step, %.1f rows painted a step\n", large.Median, large.RowsPerStep);
  std::printf("ratio: %.3f (goal <= 1.2)\n", large.Median / small.Median);
  zn::FinalizeFoundation();
  return 0;
}
