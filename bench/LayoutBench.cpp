// Layout benchmark (zn_layout_bench): a 1000 x 700 panel holding a column layout of N
// rows, each a row layout of 5 panels, resized by one pixel a step on the headless
// backend. One step is SetBounds, the arrangement of the column and of every row, and the
// paint pass that follows. It prints the median step for N = 200 and N = 2,000, their
// ratio (the goal is at most 12 for ten times the items: the arrangement is linear in
// them), and how often the column arranged while the 2,000 rows were built inside one
// BeginUpdate (once). The same steps on the panel while it is hidden (its window made, so
// that its layout arranges, but none for the 5 N panels, which are moved without a window)
// give the arrangement alone.
//
//   build/bin/zn_layout_bench [steps [rows [alone]]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/ControlBenchSupport.h"
#include "controls/core/Controls.h"
#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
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

struct TResult {
  double MedianMs = 0;
  int32_t ColumnArrangements = 0;
  int32_t Panels = 0;
};

TResult Run(int32_t rows, int32_t steps, bool hidden) {
  auto backend = std::make_unique<THeadlessBackend>();
  backend->SetScreen(TRect{0, 0, 1280, 1024}, TRect{0, 0, 1280, 984});
  const TWindowHandle top =
      bench::StartControlBench(std::move(backend), std::make_unique<TBaseSkin>(), 1100, 800);
  auto* root = new TZnCustomPanel();
  root->SetBounds(0, 0, 1100, 800);
  root->SetParentWindow(top);
  auto* panel = new TZnCustomPanel();
  panel->SetColor(0xE0E0E0);
  panel->SetFrameWidth(1);
  panel->SetBounds(0, 0, 1000, 700);
  panel->SetParent(root);
  if (hidden) {
    panel->Handle();
    panel->SetVisible(false);
  }
  TZnLayout* column = TZnLayout::CreateFor(panel, false, lkColumn);
  column->SetMargin(0);
  column->SetSpacing(0);

  TResult result;
  const int32_t before = column->ArrangeCount();
  column->BeginUpdate();
  for (int32_t r = 0; r < rows; ++r) {
    TZnLayout* row = column->AddRow();
    row->SetSpacing(2);
    for (int32_t i = 0; i < 5; ++i) {
      auto* cell = new TZnCustomPanel();
      cell->SetColor(0x808080 + static_cast<TColor>(i * 0x101010));
      cell->SetFrameWidth(1);
      cell->SetBounds(0, 0, 10 + i, 10);
      cell->SetParent(panel);
      cell->SetLayout(row);
      ++result.Panels;
    }
  }
  column->EndUpdate();
  result.ColumnArrangements = column->ArrangeCount() - before;
  MainLoop().ProcessMessages();

  std::vector<double> times;
  for (int32_t s = 0; s < steps; ++s) {
    const auto t0 = std::chrono::steady_clock::now();
    panel->SetBounds(0, 0, 1000 + (s % 2 == 0 ? 1 : 0), 700);
    MainLoop().ProcessMessages();
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  result.MedianMs = times[times.size() / 2];

  delete root;
  bench::EndControlBench();
  return result;
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  const int32_t steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (argc > 2) {
    const int32_t rows = std::atoi(argv[2]);
    const zn::TResult alone = zn::Run(rows, steps, true);
    if (argc > 3) {
      std::printf("%d rows: %.3f ms the arrangement alone, %d column arrangements\n", rows, alone.MedianMs,
                  alone.ColumnArrangements);
      return 0;
    }
    const zn::TResult shown = zn::Run(rows, steps, false);
    std::printf("%d rows: %.3f ms a step, %.3f ms the arrangement alone, %d column arrangements\n", rows,
                shown.MedianMs, alone.MedianMs, shown.ColumnArrangements);
    return 0;
  }
  const zn::TResult small = zn::Run(200, steps, false);
  const zn::TResult large = zn::Run(2000, steps, false);
  const zn::TResult smallAlone = zn::Run(200, steps, true);
  const zn::TResult largeAlone = zn::Run(2000, steps, true);
  std::printf("rows   panels  step median (ms)\n");
  std::printf("%5d  %6d  %10.3f\n", 200, small.Panels, small.MedianMs);
  std::printf("%5d  %6d  %10.3f\n", 2000, large.Panels, large.MedianMs);
  std::printf("ratio 2000/200: %.2f (goal <= 12)\n", large.MedianMs / small.MedianMs);
  std::printf("the arrangement alone: %.3f ms (200), %.3f ms (2000), ratio %.2f\n", smallAlone.MedianMs,
              largeAlone.MedianMs, largeAlone.MedianMs / smallAlone.MedianMs);
  std::printf("column arrangements while building 2000 rows in one BeginUpdate: %d\n",
              large.ColumnArrangements);
  std::printf("200-row step under 16 ms: %s\n", small.MedianMs < 16.0 ? "yes" : "no");
  return 0;
}
