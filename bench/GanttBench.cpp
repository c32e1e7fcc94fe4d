// Gantt chart benchmark (zn_gantt_bench): a TZnGanttTreeCtrl in one top-level window of
// the headless backend, its chart 1200 x 800, rows of one band each. It prints the median
// full repaint of the chart with 10^2 rows and with 10^4 rows and their ratio (goal: at
// most 1.2: a frame paints the rows the tree has in view, never all of them), then with
// 10^4 rows the zoom step (SetScalePreset, PrepareScales and the repaint), a page scroll
// of the rows with its repaint, and ComputeDateRange over the rows (each goal: under
// 50 ms, median and worst).
//
//   build/bin/zn_gantt_bench [frames]      (200 a measure by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/ControlBenchSupport.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/platform/PngFile.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/gantt/GanttCtrl.h"
#include "foundation/Foundation.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"

namespace zn {
namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::time_point since) { return std::chrono::duration<double, std::milli>(TClock::now() - since).count(); }

struct TStats {
  double Median = 0;
  double Worst = 0;
};

TStats Measure(int32_t count, const std::function<void()>& step) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const auto start = TClock::now();
    step();
    MainLoop().ProcessMessages();
    times.push_back(Ms(start));
  }
  std::sort(times.begin(), times.end());
  return TStats{times[times.size() / 2], times.back()};
}

// The control in its window; the splitter leaves the chart 1200 pixels.
class TBench {
 public:
  explicit TBench(int32_t rows) {
    auto backend = std::make_unique<THeadlessBackend>();
    backend_ = backend.get();
    const TWindowHandle top =
        bench::StartControlBench(std::move(backend), std::make_unique<TSkinStandart>(), 1500, 800);
    root_ = new TZnCustomPanel();
    root_->SetBounds(0, 0, 1500, 800);
    root_->SetParentWindow(top);
    ctrl_ = new TZnGanttTreeCtrl();
    ctrl_->SetBounds(0, 0, 1500, 800);
    ctrl_->SetParent(root_);
    MainLoop().ProcessMessages();
    ctrl_->Splitter().SetPosition(1994);
    TZnGanttTree& tree = ctrl_->Tree();
    tree.BeginUpdate();
    // Bands around the middle of the time axis, where the frames are taken.
    const double middle = (ctrl_->Chart().StartDate() + ctrl_->Chart().EndDate()) / 2 - 12;
    for (int32_t i = 0; i < rows; ++i) {
      auto* row = CreateTreeItem<TZnGanttTreeItem>(&tree);
      row->GetText().SetText("Задача "_cp + std::to_string(i));
      auto band = std::make_unique<TZnGanttBand>(row);
      band->SetStartDate(middle + i % 20);
      band->SetEndDate(middle + i % 20 + 3 + i % 7);
      band->SetBandColor(0xC86432);
      band->LabelText().SetText(std::to_string(i));
      row->SetElement(0, std::move(band));
    }
    tree.EndUpdate();
    MainLoop().ProcessMessages();
  }
  ~TBench() {
    delete root_;
    bench::EndControlBench();
  }

  TZnGanttPanel& Chart() { return ctrl_->Chart(); }
  // The window's pixels to ZN_GUI_DUMP/gantt-bench.png, to look at (when the variable is set).
  void Dump() {
    const char* folder = std::getenv("ZN_GUI_DUMP");
    if (folder != nullptr && *folder != 0) SavePng(backend_->Snapshot(root_->Handle()), std::string(folder) + "/gantt-bench.png");
  }

 private:
  THeadlessBackend* backend_ = nullptr;
  TZnCustomPanel* root_ = nullptr;
  TZnGanttTreeCtrl* ctrl_ = nullptr;
};

TStats FullFrames(int32_t rows, int32_t frames, int32_t& width, int32_t& height) {
  TBench bench(rows);
  TZnGanttPanel& chart = bench.Chart();
  width = chart.Width();
  height = chart.Height();
  // In the middle of the rows and of the time axis.
  chart.VertScroll().SetPosition(chart.VertScroll().Max() / 2);
  chart.HorizScroll().SetPosition(chart.HorizScroll().Max() / 2);
  MainLoop().ProcessMessages();
  if (rows > 1000) bench.Dump();
  return Measure(frames, [&] { chart.ClientPanel().Invalidate(); });
}

int Run(int32_t frames) {
  int32_t width = 0;
  int32_t height = 0;
  const TStats small = FullFrames(100, frames, width, height);
  const TStats large = FullFrames(10000, frames, width, height);
  std::printf("chart %d x %d, one band a row\n", width, height);
  std::printf("full frame, 10^2 rows: median %.3f ms\n", small.Median);
  std::printf("full frame, 10^4 rows: median %.3f ms\n", large.Median);
  std::printf("ratio 10^4 / 10^2: %.3f (goal: at most 1.2)\n", large.Median / small.Median);

  TBench bench(10000);
  TZnGanttPanel& chart = bench.Chart();
  uint8_t preset = chart.ScalePreset();
  const TStats zoom = Measure(std::max(10, frames / 10), [&] {
    preset = static_cast<uint8_t>((preset + 1) % kScalePresetCount);
    chart.SetScalePreset(preset);
    chart.PrepareScales();
  });
  std::printf("zoom step (preset, scales, repaint), 10^4 rows: median %.3f ms, worst %.3f ms (goal: under 50)\n",
              zoom.Median, zoom.Worst);
  chart.SetScalePreset(tsDays);
  MainLoop().ProcessMessages();
  bool down = true;
  const TStats page = Measure(frames, [&] {
    TZnPanelScroll& bar = chart.VertScroll();
    if (bar.Position() + bar.PageSize() >= bar.Max()) down = false;
    if (bar.Position() == 0) down = true;
    bar.ScrollStep(down ? scPageForward : scPageBack);
  });
  std::printf("page scroll of the rows, 10^4 rows: median %.3f ms, worst %.3f ms (goal: under 50)\n", page.Median,
              page.Worst);
  std::pair<double, double> range;
  const TStats dates = Measure(std::max(10, frames / 10), [&] { range = chart.ComputeDateRange(); });
  std::printf("ComputeDateRange over 10^4 rows: median %.3f ms, worst %.3f ms (goal: under 50; %.0f .. %.0f)\n",
              dates.Median, dates.Worst, range.first, range.second);
  return 0;
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  const int32_t frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  zn::InitializeFoundation();
  const int rc = zn::Run(frames);
  zn::FinalizeFoundation();
  return rc;
}
